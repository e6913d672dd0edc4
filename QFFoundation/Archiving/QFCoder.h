#pragma once

#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Values/QFGeometry.h"

#include <cstdint>

class QFCompressor;
class QFData;
class QFDictionary;
class QFList;
class QFString;

/**
 * The one interface through which archivable classes write and read themselves: a class's
 * encodeWithCoder calls the typed encode operations, its initWithCoder the decode operations,
 * without knowing which coder it talks to. Positional (unkeyed) coders read values back in
 * exactly the order written, after each class recorded its version under its own name with
 * setVersionForClassname; keyed coders name every value.
 *
 * The base implements no typed operation: an unkeyed one logs "<operation>() not implemented by
 * <class>" and answers zero, a keyed one and the data-level operations raise
 * "QFCodingException", so a coder that lacks an operation is noticed.
 *
 * Decoders read what others wrote. Where a value cannot be what the class needs (a count
 * beyond what the archive holds, an object of the wrong class, bytes of a wrong length), the
 * class calls recordFailure: the coder records a "QFCodingException" as its error and answers
 * zero values from then on, and the run that drives it gives its caller null.
 *
 * Ownership: retains its error, user info (made empty by init) and compressor. Thread: one
 * run at a time, on the thread that made it.
 *
 *     void TRNote::encodeWithCoder(QFCoder* coder)
 *     {
 *         QFObject::encodeWithCoder(coder);
 *         coder->setVersionForClassname(QFSTR("TRNote"), 2);
 *         coder->encodeInt(_pitch);
 *     }
 */
class QFCoder : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    /** Makes the empty user-info dictionary. */
    void initObject() override;
    void releaseObjects() override;

    virtual bool isKeyedArchiver();
    virtual bool isKeyedUnarchiver();

    // Positional values.
    virtual void encodeBool(bool value);
    virtual void encodeChar(char value);
    virtual void encodeInt(int32_t value);
    virtual void encodeFloat(float value);
    virtual void encodeDouble(double value);
    virtual void encodeInt64(int64_t value);
    virtual void encodeRect(QFRect value);
    virtual void encodeSize(QFSize value);
    virtual void encodePoint(QFPoint value);
    /** The object is archived in full (null is allowed). */
    virtual void encodeObject(QFObject* object);
    /** Decodes as the object only when something archives it in full; else as null. */
    virtual void encodeObjectReference(QFObject* object);
    virtual void encodeBytes(const void* bytes, int32_t length);
    virtual bool decodeBool();
    virtual char decodeChar();
    virtual int32_t decodeInt();
    virtual float decodeFloat();
    virtual double decodeDouble();
    virtual int64_t decodeInt64();
    virtual QFRect decodeRect();
    virtual QFSize decodeSize();
    virtual QFPoint decodePoint();
    /** Not retained: retain what you keep. */
    virtual QFObject* decodeObject();
    /** Fills the caller's buffer; the stored block must have exactly this length. */
    virtual void decodeBytes(void* bytes, int32_t length);
    /** A new block from QFAllocateMemory that the caller frees with QFFreeMemory; null on failure. */
    virtual void* decodeBytesWithReturnedLength(int32_t* length);

    // Named values.
    virtual void encodeBoolForKey(bool value, QFString* key);
    virtual void encodeCharForKey(char value, QFString* key);
    virtual void encodeIntForKey(int32_t value, QFString* key);
    virtual void encodeFloatForKey(float value, QFString* key);
    virtual void encodeDoubleForKey(double value, QFString* key);
    virtual void encodeRectForKey(QFRect value, QFString* key);
    virtual void encodeSizeForKey(QFSize value, QFString* key);
    virtual void encodePointForKey(QFPoint value, QFString* key);
    virtual void encodeObjectForKey(QFObject* object, QFString* key);
    virtual void encodeObjectReferenceForKey(QFObject* object, QFString* key);
    virtual void encodeBytesForKey(const void* bytes, int32_t length, QFString* key);
    virtual bool decodeBoolForKey(QFString* key);
    virtual char decodeCharForKey(QFString* key);
    virtual int32_t decodeIntForKey(QFString* key);
    virtual float decodeFloatForKey(QFString* key);
    virtual double decodeDoubleForKey(QFString* key);
    virtual QFRect decodeRectForKey(QFString* key);
    virtual QFSize decodeSizeForKey(QFString* key);
    virtual QFPoint decodePointForKey(QFString* key);
    virtual QFObject* decodeObjectForKey(QFString* key);
    virtual void decodeBytesForKey(void* bytes, int32_t length, QFString* key);
    virtual void* decodeBytesWithReturnedLengthForKey(int32_t* length, QFString* key);
    virtual bool hasObjectForKey(QFString* key);

    /** The version the archive records for the class; 0 for a class it does not mention. */
    virtual int32_t getVersionForClassname(QFString* classname);
    /** Records the class's version before its positional values. */
    virtual void setVersionForClassname(QFString* classname, int32_t version);

    // Substitutes: a decoded object may name another that is to stand in its place.
    virtual void setReplacementObjectForDecodedObject(QFObject* decodedObject, QFObject* replacement);
    virtual QFObject* getReplacementObjectForDecodedObject(QFObject* decodedObject);
    virtual QFObject* getDecodedObjectForReplacementObject(QFObject* replacement);

    virtual void clearError();
    /** Retained; the same object again changes nothing. */
    virtual void setError(QFObject* error);
    virtual void setUserInfo(QFDictionary* userInfo);
    virtual QFObject* getError();
    virtual QFDictionary* getUserInfo();

    /** A new autoreleased buffer with the graph of the root, or null. */
    virtual QFData* getDataForRootObject(QFObject* rootObject);
    /** The root of the graph the data holds (autoreleased), or null. */
    virtual QFObject* getRootObjectForData(QFData* data);
    /** Applied to whole archive data by the data-level operations; none by default. */
    virtual void setCompressor(QFCompressor* compressor);
    virtual QFCompressor* getCompressor();

    /** What a coder or a class calls when a run cannot go on (a value read cannot be what the
     *  class needs, a write failed): records a "QFCodingException" with the reason as the
     *  error, which ends the run. The reason is C-formatted; no "%@". */
    void recordFailure(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /** decodeObject, checked: null stays null; an object that is not a kind of the class fails
     *  the run (recordFailure) and answers null. */
    QFObject* decodeObjectOfClass(const char* classname);

private:
    void _notImplemented(const char* operation);
    void _raiseNotImplemented(const char* operation);

    QFObject* _error = nullptr;
    QFCompressor* _compressor = nullptr;
    QFDictionary* _userInfo = nullptr;
};

/**
 * For awakeAfterUnarchiving, when every decoded object holds its values: a new list (the caller
 * owns it) with the elements of a decoded list, after checking that each is a kind of the class
 * (any object for a null class name) and that nulls appear only where allowed. A container adopts the copy, so that no other object
 * of the archive shares its list. On a failure the unarchiver (when the argument is a coder)
 * records it and the list is empty; a null list gives an empty one.
 */
QFList* QFNewListFromDecodedList(QFObject* unarchiverOrLoader, QFList* decoded, const char* classname, bool nullsAllowed);
/** Records the failure with the coder, when the argument is one, else logs it. */
void QFRecordDecodingFailure(QFObject* unarchiverOrLoader, const char* reason);

/** The typed form of QFCoder::decodeObjectOfClass. */
template <class T>
T* QFDecodeObjectOfClass(QFCoder* coder, const char* classname)
{
    return static_cast<T*>(coder->decodeObjectOfClass(classname));
}
