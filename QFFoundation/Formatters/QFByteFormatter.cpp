/*
 * Turns an int byte count into text, switching units at 2000 and 2048000 and using fewer decimals
 * as the number grows. Reading text back always gives 0. Objects are formatted only when they are
 * QFNumbers.
 */
#include "QFFoundation/Formatters/QFByteFormatter.h"

#include "QFFoundation/Formatters/QFNumberText.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <string>

namespace {

constexpr int32_t kKilo = 1024;
constexpr int32_t kMega = 1024 * 1024;

} // namespace

QFClassDescription* QFByteFormatter::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFByteFormatter", "QFFormatter", &QFMakeBare<QFByteFormatter> };
    static QFClassSlot slot;
    return slot.describe<QFFormatter>(kRecord, this);
}

QFString* QFByteFormatter::getStringForInt(int32_t value)
{
    std::string text;
    // Negative counts fall here too: -5 shows as "-5 Byte".
    if (value < 2000)
        text = std::to_string(value) + " Byte";
    else if (value < 10240)
        text = QFFixedNumberText(static_cast<double>(value) / kKilo, 2) + " KByte";
    else if (value < 102400)
        text = QFFixedNumberText(static_cast<double>(value) / kKilo, 1) + " KByte";
    else if (value < 2048000) // 2000 KByte, not 2 MiB
        text = std::to_string(value / kKilo) + " KByte";
    else if (value < 10485760)
        text = QFFixedNumberText(static_cast<double>(value) / kMega, 2) + " MByte";
    else if (value < 104857600)
        text = QFFixedNumberText(static_cast<double>(value) / kMega, 1) + " MByte";
    else
        text = std::to_string(value / kMega) + " MByte";
    return QFString::createWithCString(text.c_str());
}

int32_t QFByteFormatter::getIntForString(QFString*)
{
    // Always 0, whatever the text.
    return 0;
}

QFString* QFByteFormatter::getStringForObject(QFObject* object)
{
    if (!object || !object->isKindOfClassWithName(QFSTR("QFNumber")))
        return nullptr;
    // The number is read through getIntValue, so any fraction or range limit is whatever that
    // method answers.
    return getStringForInt(static_cast<QFNumber*>(object)->getIntValue());
}
