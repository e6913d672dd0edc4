/*
 * Stores a date in keyed archives as text: encoding writes the local time in archiveFormat under
 * "dateAsString". Decoding parses that text with the same format and takes its time only when
 * parsing succeeds, so seconds survive and the local zone is assumed.
 */
#include "QFFoundation/Values/QFDate.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

QFString* archiveFormat()
{
    return QFSTR("%d.%m.%Y %H:%M:%S");
}

} // namespace

void QFDate::encodeValuesWithCoder(QFCoder* coder)
{
    QFObject::encodeValuesWithCoder(coder);
    coder->encodeObjectForKey(getStringWithFormat(archiveFormat()), QFSTR("dateAsString"));
}

void QFDate::decodeValuesWithCoder(QFCoder* coder)
{
    QFObject::decodeValuesWithCoder(coder);
    QFObject* text = coder->decodeObjectForKey(QFSTR("dateAsString"));
    if (!text || !text->isKindOfClassWithName(QFSTR("QFString")))
        return;
    if (QFDate* date = createWithStringAndFormat(static_cast<QFString*>(text), archiveFormat()))
        _time = date->_time;
}
