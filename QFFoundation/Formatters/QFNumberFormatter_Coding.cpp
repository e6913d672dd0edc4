#include "QFFoundation/Formatters/QFNumberFormatter.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

constexpr int32_t kVersion = 2;
// From this version on the fixed texts follow the prefixes.
constexpr int32_t kFirstVersionWithDefaultStrings = 2;

// Keyed archives store members without asking their class, so a member is looked at as the
// object it is before it is used as the one it should be.
bool isNullOrKindOf(const void* member, const char* classname)
{
    const auto* object = static_cast<const QFObject*>(member);
    return !object || const_cast<QFObject*>(object)->isKindOfClassWithName(QFString::createStaticWithConstCString(classname));
}

} // namespace

void QFNumberFormatter::encodeWithCoder(QFCoder* coder)
{
    QFFormatter::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("QFNumberFormatter"), kVersion);
    coder->encodeInt(_precision);
    coder->encodeFloat(_minValue);
    coder->encodeFloat(_maxValue);
    coder->encodeObject(_unit);
    coder->encodeBool(_shouldRemoveTrailingZeros);
    coder->encodeBool(_precisionRelatesToAllDigits);
    coder->encodeObject(_positivePrefix);
    coder->encodeObject(_negativePrefix);
    coder->encodeObject(_defaultStringValues);
}

void QFNumberFormatter::initWithCoder(QFCoder* coder)
{
    QFFormatter::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("QFNumberFormatter"));
    _precision = coder->decodeInt();
    _minValue = coder->decodeFloat();
    _maxValue = coder->decodeFloat();
    // The texts may not hold their characters yet: they are kept as decoded and copied once
    // the whole graph is read.
    QFAssign(_unit, QFDecodeObjectOfClass<QFString>(coder, "QFString"));
    _shouldRemoveTrailingZeros = coder->decodeBool();
    _precisionRelatesToAllDigits = coder->decodeBool();
    QFAssign(_positivePrefix, QFDecodeObjectOfClass<QFString>(coder, "QFString"));
    QFAssign(_negativePrefix, QFDecodeObjectOfClass<QFString>(coder, "QFString"));
    if (version >= kFirstVersionWithDefaultStrings) {
        // An archive without fixed texts keeps the empty dictionary made by initObject.
        if (auto* strings = QFDecodeObjectOfClass<QFDictionary>(coder, "QFDictionary"))
            QFAssign(_defaultStringValues, strings);
    }
}

void QFNumberFormatter::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFFormatter::awakeAfterUnarchiving(unarchiverOrLoader);
    // Keyed archives set the members directly, so both forms are checked here.
    if (_precision < 0) {
        QFRecordDecodingFailure(unarchiverOrLoader, "A number formatter of negative precision.");
        return;
    }
    if (!isNullOrKindOf(_unit, "QFString") || !isNullOrKindOf(_positivePrefix, "QFString") || !isNullOrKindOf(_negativePrefix, "QFString")
        || !isNullOrKindOf(_decimalSeparator, "QFString")) {
        QFRecordDecodingFailure(unarchiverOrLoader, "A number formatter's unit, prefix or separator is not a text.");
        return;
    }
    if (!isNullOrKindOf(_defaultStringValues, "QFDictionary")) {
        QFRecordDecodingFailure(unarchiverOrLoader, "A number formatter's fixed texts are not a dictionary.");
        return;
    }
    if (!_defaultStringValues)
        _defaultStringValues = QFNew<QFDictionary>();
    QFAssignCopy(_unit, _unit);
    QFAssignCopy(_positivePrefix, _positivePrefix);
    QFAssignCopy(_negativePrefix, _negativePrefix);
    QFAssignCopy(_decimalSeparator, _decimalSeparator);
}
