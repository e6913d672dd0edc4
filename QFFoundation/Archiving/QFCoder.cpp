/*
 * Gives the archiving base class its default behaviour for the coding operations, plus the shared
 * failure handling that decoders rely on. Positional encode and decode defaults log through
 * _notImplemented and answer a zero value. Keyed defaults and the two data-level operations raise
 * a "QFCodingException" instead, so a subclass overrides only what its format supports. The coder
 * keeps three references (error, compressor, user info), assigned with QFAssign and released in
 * releaseObjects. recordFailure keeps the first error of a run, and decodeObjectOfClass,
 * QFRecordDecodingFailure and QFNewListFromDecodedList send their class and null checks into it,
 * so one failed check marks the whole run.
 */
#include "QFFoundation/Archiving/QFCoder.h"

#include "QFFoundation/Archiving/QFCompressor.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <cstdarg>
#include <cstdio>

QFClassDescription* QFCoder::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFCoder", "QFObject", &QFMakeBare<QFCoder> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFCoder::initObject()
{
    QFObject::initObject();
    // The reference from QFNew is the one releaseObjects gives back; until setUserInfo replaces
    // it, getUserInfo answers this empty dictionary rather than null.
    _userInfo = QFNew<QFDictionary>();
}

void QFCoder::releaseObjects()
{
    QFRelease(_error);
    QFRelease(_compressor);
    QFRelease(_userInfo);
    QFObject::releaseObjects();
}

bool QFCoder::isKeyedArchiver()
{
    // The base reads and writes neither keyed form, so both queries answer false.
    return false;
}

bool QFCoder::isKeyedUnarchiver()
{
    return false;
}

// The unkeyed family only logs, so a class that uses an operation its coder lacks goes on with
// zero values; the keyed family raises, which ends the run at the coder's frame.

void QFCoder::_notImplemented(const char* operation)
{
    // A missing description or class name logs an empty name rather than dereferencing null.
    QFClassDescription* description = getClassDescription();
    QFString* name = description ? description->getClassname() : nullptr;
    QFLog("%s() not implemented by %s", operation, name ? name->getCString() : "");
}

void QFCoder::_raiseNotImplemented(const char* operation)
{
    char format[128];
    // The operation name is baked into the format first, and "%%@" survives as "%@" for
    // QFExceptionRaise to fill with this coder; "decodeIntForKey" becomes "decodeIntForKey() not
    // implemented by %@.".
    std::snprintf(format, sizeof format, "%s() not implemented by %%@.", operation);
    QFExceptionRaise(QFSTR("QFCodingException"), format, this);
}

void QFCoder::encodeBool(bool)
{
    // Nothing is written: the value is dropped after the log line.
    _notImplemented("encodeBool");
}

void QFCoder::encodeChar(char)
{
    _notImplemented("encodeChar");
}

void QFCoder::encodeInt(int32_t)
{
    _notImplemented("encodeInt");
}

void QFCoder::encodeFloat(float)
{
    _notImplemented("encodeFloat");
}

void QFCoder::encodeDouble(double)
{
    _notImplemented("encodeDouble");
}

void QFCoder::encodeInt64(int64_t)
{
    _notImplemented("encodeInt64");
}

void QFCoder::encodeRect(QFRect)
{
    _notImplemented("encodeRect");
}

void QFCoder::encodeSize(QFSize)
{
    _notImplemented("encodeSize");
}

void QFCoder::encodePoint(QFPoint)
{
    _notImplemented("encodePoint");
}

void QFCoder::encodeObject(QFObject*)
{
    _notImplemented("encodeObject");
}

void QFCoder::encodeObjectReference(QFObject*)
{
    _notImplemented("encodeObjectReference");
}

void QFCoder::encodeBytes(const void*, int32_t)
{
    _notImplemented("encodeBytes");
}

bool QFCoder::decodeBool()
{
    _notImplemented("decodeBool");
    // Answers false, the zero value each unkeyed decode default gives back after logging.
    return false;
}

char QFCoder::decodeChar()
{
    _notImplemented("decodeChar");
    return 0;
}

int32_t QFCoder::decodeInt()
{
    _notImplemented("decodeInt");
    return 0;
}

float QFCoder::decodeFloat()
{
    _notImplemented("decodeFloat");
    return 0;
}

double QFCoder::decodeDouble()
{
    _notImplemented("decodeDouble");
    return 0;
}

int64_t QFCoder::decodeInt64()
{
    _notImplemented("decodeInt64");
    return 0;
}

QFRect QFCoder::decodeRect()
{
    _notImplemented("decodeRect");
    return QFRect {};
}

QFSize QFCoder::decodeSize()
{
    _notImplemented("decodeSize");
    return QFSize {};
}

QFPoint QFCoder::decodePoint()
{
    _notImplemented("decodePoint");
    return QFPoint {};
}

QFObject* QFCoder::decodeObject()
{
    _notImplemented("decodeObject");
    return nullptr;
}

void QFCoder::decodeBytes(void*, int32_t)
{
    _notImplemented("decodeBytes");
}

void* QFCoder::decodeBytesWithReturnedLength(int32_t* length)
{
    // The length pointer is optional; when given it is set to 0, so it agrees with the null block.
    _notImplemented("decodeBytesWithReturnedLength");
    if (length)
        *length = 0;
    return nullptr;
}

void QFCoder::encodeBoolForKey(bool, QFString*)
{
    _raiseNotImplemented("encodeBoolForKey");
}

void QFCoder::encodeCharForKey(char, QFString*)
{
    _raiseNotImplemented("encodeCharForKey");
}

void QFCoder::encodeIntForKey(int32_t, QFString*)
{
    _raiseNotImplemented("encodeIntForKey");
}

void QFCoder::encodeFloatForKey(float, QFString*)
{
    _raiseNotImplemented("encodeFloatForKey");
}

void QFCoder::encodeDoubleForKey(double, QFString*)
{
    _raiseNotImplemented("encodeDoubleForKey");
}

void QFCoder::encodeRectForKey(QFRect, QFString*)
{
    _raiseNotImplemented("encodeRectForKey");
}

void QFCoder::encodeSizeForKey(QFSize, QFString*)
{
    _raiseNotImplemented("encodeSizeForKey");
}

void QFCoder::encodePointForKey(QFPoint, QFString*)
{
    _raiseNotImplemented("encodePointForKey");
}

void QFCoder::encodeObjectForKey(QFObject*, QFString*)
{
    _raiseNotImplemented("encodeObjectForKey");
}

void QFCoder::encodeObjectReferenceForKey(QFObject*, QFString*)
{
    _raiseNotImplemented("encodeObjectReferenceForKey");
}

void QFCoder::encodeBytesForKey(const void*, int32_t, QFString*)
{
    _raiseNotImplemented("encodeBytesForKey");
}

bool QFCoder::decodeBoolForKey(QFString*)
{
    _raiseNotImplemented("decodeBoolForKey");
    return false;
}

char QFCoder::decodeCharForKey(QFString*)
{
    _raiseNotImplemented("decodeCharForKey");
    return 0;
}

int32_t QFCoder::decodeIntForKey(QFString*)
{
    _raiseNotImplemented("decodeIntForKey");
    return 0;
}

float QFCoder::decodeFloatForKey(QFString*)
{
    _raiseNotImplemented("decodeFloatForKey");
    return 0;
}

double QFCoder::decodeDoubleForKey(QFString*)
{
    _raiseNotImplemented("decodeDoubleForKey");
    return 0;
}

QFRect QFCoder::decodeRectForKey(QFString*)
{
    _raiseNotImplemented("decodeRectForKey");
    return QFRect {};
}

QFSize QFCoder::decodeSizeForKey(QFString*)
{
    _raiseNotImplemented("decodeSizeForKey");
    return QFSize {};
}

QFPoint QFCoder::decodePointForKey(QFString*)
{
    _raiseNotImplemented("decodePointForKey");
    return QFPoint {};
}

QFObject* QFCoder::decodeObjectForKey(QFString*)
{
    _raiseNotImplemented("decodeObjectForKey");
    return nullptr;
}

void QFCoder::decodeBytesForKey(void*, int32_t, QFString*)
{
    _raiseNotImplemented("decodeBytesForKey");
}

void* QFCoder::decodeBytesWithReturnedLengthForKey(int32_t* length, QFString*)
{
    _raiseNotImplemented("decodeBytesWithReturnedLengthForKey");
    if (length)
        *length = 0;
    return nullptr;
}

bool QFCoder::hasObjectForKey(QFString*)
{
    // Raises like the keyed decodes rather than answering false as though the key were absent.
    _raiseNotImplemented("hasObjectForKey");
    return false;
}

int32_t QFCoder::getVersionForClassname(QFString*)
{
    // Logs and answers 0, the same answer the header gives for a class the archive does not
    // mention, so every class reads as version 0.
    _notImplemented("getVersionForClassname");
    return 0;
}

void QFCoder::setVersionForClassname(QFString*, int32_t)
{
    _notImplemented("setVersionForClassname");
}

// The base records no substitutes: this setter ignores its arguments, and both lookups answer
// null.
void QFCoder::setReplacementObjectForDecodedObject(QFObject*, QFObject*)
{
}

QFObject* QFCoder::getReplacementObjectForDecodedObject(QFObject*)
{
    return nullptr;
}

QFObject* QFCoder::getDecodedObjectForReplacementObject(QFObject*)
{
    return nullptr;
}

void QFCoder::clearError()
{
    // Goes through the virtual setError, so a subclass that watches setError also sees the
    // clearing.
    setError(nullptr);
}

void QFCoder::setError(QFObject* error)
{
    QFAssign(_error, error);
}

void QFCoder::setUserInfo(QFDictionary* userInfo)
{
    QFAssign(_userInfo, userInfo);
}

QFObject* QFCoder::getError()
{
    return _error;
}

QFDictionary* QFCoder::getUserInfo()
{
    return _userInfo;
}

QFData* QFCoder::getDataForRootObject(QFObject*)
{
    // The data-level operations raise with a fixed format, and this coder fills the "%@".
    QFExceptionRaise(QFSTR("QFCodingException"), "getDataForRootObject() not implemented by %@.", this);
    return nullptr;
}

QFObject* QFCoder::getRootObjectForData(QFData*)
{
    QFExceptionRaise(QFSTR("QFCodingException"), "getRootObjectForData() not implemented by %@.", this);
    return nullptr;
}

void QFCoder::setCompressor(QFCompressor* compressor)
{
    // Retained here and released in releaseObjects; the base itself applies it nowhere.
    QFAssign(_compressor, compressor);
}

QFCompressor* QFCoder::getCompressor()
{
    return _compressor;
}

// Decoding checks

void QFCoder::recordFailure(const char* format, ...)
{
    char reason[512];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf truncates a reason longer than 511 characters and always terminates it.
    std::vsnprintf(reason, sizeof reason, format, arguments);
    va_end(arguments);
    QFLog("QFCodingException: %s", reason);
    // The first failure explains the run; later ones follow from it. Setting it again still
    // tells a coder that watches its errors that the run failed.
    if (_error) {
        setError(_error);
        return;
    }
    // QFNew hands over an owned exception; setError retains it, so the release below leaves _error
    // with the reference that is kept.
    auto* error = QFNew<QFException>();
    error->setNameReasonAndUserInfo(QFSTR("QFCodingException"), QFString::createWithCString(reason), nullptr);
    setError(error);
    error->release();
}

QFObject* QFCoder::decodeObjectOfClass(const char* classname)
{
    // Null passes through unchecked, so an absent object never fails the class check.
    QFObject* object = decodeObject();
    if (!object || object->isKindOfClassWithName(QFString::createWithCString(classname)))
        return object;
    QFClassDescription* description = object->getClassDescription();
    QFString* found = description ? description->getClassname() : nullptr;
    // For example, classname "TRNote" meeting a QFString records "TRNote expected, QFString
    // decoded." and answers null.
    recordFailure("%s expected, %s decoded.", classname, found ? found->getCString() : "an object without class");
    return nullptr;
}

void QFRecordDecodingFailure(QFObject* unarchiverOrLoader, const char* reason)
{
    // Only a coder gets the failure recorded as its error; any other argument, null included, only
    // logs, and nothing ends its run.
    if (unarchiverOrLoader && unarchiverOrLoader->isKindOfClassWithName(QFSTR("QFCoder")))
        static_cast<QFCoder*>(unarchiverOrLoader)->recordFailure("%s", reason);
    else
        QFLog("QFCodingException: %s", reason);
}

QFList* QFNewListFromDecodedList(QFObject* unarchiverOrLoader, QFList* decoded, const char* classname, bool nullsAllowed)
{
    QFList* list = QFNew<QFList>();
    if (!decoded)
        return list;
    // A null class name skips the class check, but nulls are still checked against nullsAllowed.
    QFString* name = classname ? QFString::createWithCString(classname) : nullptr;
    for (int32_t i = 0; i < decoded->getCount(); i++) {
        QFObject* element = decoded->getObjectAtIndex(i);
        // An element fails when it is non-null but not a kind of the named class, or when it is
        // null and nulls are not allowed; with "TRNote", nullsAllowed false and [note, null],
        // index 1 gives "A list of TRNote holds null at 1.".
        if (element ? name && !element->isKindOfClassWithName(name) : !nullsAllowed) {
            char reason[256];
            std::snprintf(reason, sizeof reason, "A list of %s holds %s at %d.", classname ? classname : "objects",
                          element ? "another object" : "null", i);
            // Every element is checked before any is copied, so a failure leaves the returned list
            // empty.
            QFRecordDecodingFailure(unarchiverOrLoader, reason);
            list->removeAllObjects();
            return list;
        }
    }
    // Set before addObjectsFromList, so the copy is made with nulls already allowed; without
    // nullsAllowed, any null has already failed above.
    if (nullsAllowed)
        list->setNilObjectsAllowed(true);
    list->addObjectsFromList(decoded);
    return list;
}
