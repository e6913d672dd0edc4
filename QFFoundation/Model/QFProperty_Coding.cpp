// Positional coding of the member descriptors. Relationships keep only the property's part in
// this form; keyed archives code all four from their declared members.
#include "QFFoundation/Model/QFAttribute.h"
#include "QFFoundation/Model/QFAttributeType.h"
#include "QFFoundation/Model/QFProperty.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Formatters/QFFormatter.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

// Written into every archive. A reader compares the stored number against 1 and 2 to learn which
// fields follow.
constexpr int32_t kAttributeTypeVersion = 2;

} // namespace

void QFProperty::encodeWithCoder(QFCoder* coder)
{
    // Each coder writes its superclass part first. The decode methods must read the fields in
    // exactly this order, because the archive is positional.
    QFObject::encodeWithCoder(coder);
    coder->encodeObject(_key);
}

void QFProperty::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    QFAssign(_key, QFDecodeObjectOfClass<QFString>(coder, "QFString"));
}

void QFAttribute::encodeWithCoder(QFCoder* coder)
{
    QFProperty::encodeWithCoder(coder);
    coder->encodeObject(_type);
    coder->encodeObject(_defaultFormatter);
    // The transient flag comes last, after the type and the formatter, and initWithCoder reads it
    // in that same slot.
    coder->encodeBool(isTransient());
}

void QFAttribute::initWithCoder(QFCoder* coder)
{
    QFProperty::initWithCoder(coder);
    QFAssign(_type, QFDecodeObjectOfClass<QFAttributeType>(coder, "QFAttributeType"));
    QFAssign(_defaultFormatter, QFDecodeObjectOfClass<QFFormatter>(coder, "QFFormatter"));
    setIsTransient(coder->decodeBool());
}

void QFAttributeType::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    // Every archive written here is marked with version 2, so all five fields below are always
    // present in it.
    coder->setVersionForClassname(QFSTR("QFAttributeType"), kAttributeTypeVersion);
    coder->encodeObject(_name);
    coder->encodeObject(_cType);
    coder->encodeObject(_classname);
    coder->encodeInt(_maxLength);
    coder->encodeObject(_enumName);
}

void QFAttributeType::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("QFAttributeType"));
    QFAssign(_name, QFDecodeObjectOfClass<QFString>(coder, "QFString"));
    QFAssign(_cType, QFDecodeObjectOfClass<QFString>(coder, "QFString"));
    // A version 0 archive holds only the name and C type. A version 1 archive adds the classname.
    // A version 2 archive adds the maximum length and the enum name. Fields an older archive lacks
    // keep their current values.
    if (version >= 1)
        QFAssign(_classname, QFDecodeObjectOfClass<QFString>(coder, "QFString"));
    if (version >= 2) {
        _maxLength = coder->decodeInt();
        QFAssign(_enumName, QFDecodeObjectOfClass<QFString>(coder, "QFString"));
    }
}
