/*
 * Archives an object graph in a run of three steps driven by encodeRootObject. First,
 * writeObjectGraph collects the objects with the phase set to collecting; in that phase
 * encodeObject only records what each object names, and the value encoders write nothing. Next,
 * writeClassDescriptionTable writes the class table straight to the stream. Last, writeObjectTable
 * switches to writing, so the same encodeWithCoder calls now write values and encodeObject writes
 * object numbers. A failed write or setError clears _success, which stops each loop and skips the
 * later steps; _endRun releases the run's lists however the run is left.
 */
#include "QFFoundation/Archiving/QFArchiver.h"

#include "QFFoundation/Archiving/QFCompressor.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFObjectHashTable.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <bit>
#include <cstring>

namespace {

constexpr uint32_t kMagic = 0x51464F41; // "QFOA"
constexpr uint32_t kCollectionSlots = 1021;

// Geometry goes into archives as little-endian floats, unlike every other number.
void putLittleEndianFloats(unsigned char* out, const float* values, int32_t count)
{
    // Each float's bit pattern goes out lowest byte first; 1.0f, bits 0x3F800000, becomes 00 00 80
    // 3F.
    for (int32_t i = 0; i < count; i++) {
        uint32_t bits = std::bit_cast<uint32_t>(values[i]);
        for (int32_t b = 0; b < 4; b++)
            out[i * 4 + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
}

const char* nameOf(QFObject* object)
{
    // An empty string stands in when the object, its description or its name is null, so no null
    // reaches the failure text.
    QFClassDescription* description = object ? object->getClassDescription() : nullptr;
    QFString* name = description ? description->getClassname() : nullptr;
    return name ? name->getCString() : "";
}

// Ends a run however it is left, a raise included.
template <class Action>
class ScopeExit {
public:
    // The action runs in the destructor, and copying is deleted so it runs once.
    explicit ScopeExit(Action action) : _action(action) { }
    ~ScopeExit() { _action(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Action _action;
};

} // namespace

QFClassDescription* QFArchiver::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFArchiver", "QFCoder", &QFMakeBare<QFArchiver> };
    static QFClassSlot slot;
    return slot.describe<QFCoder>(kRecord, this);
}

void QFArchiver::releaseObjects()
{
    // The run's lists are released before the base class releases its own.
    _endRun();
    QFCoder::releaseObjects();
}

void QFArchiver::_endRun()
{
    QFRelease(_met);
    QFRelease(_collected);
    QFRelease(_objects);
    QFRelease(_classDescriptions);
    QFRelease(_rootObject);
    // The stream is only dropped, not released. With it null, _isWriting answers false, so the
    // encoders write nothing after a run although _phase keeps its last value.
    _stream = nullptr;
}

void QFArchiver::setSecure(bool secure)
{
    _secure = secure;
}

void QFArchiver::setError(QFObject* error)
{
    // A null error leaves _success alone; any error clears it, and every loop of the run checks
    // _success.
    if (error)
        _success = false;
    QFCoder::setError(error);
}

// Values. Outside the writing pass they write nothing.

void QFArchiver::encodeBool(bool value)
{
    encodeChar(value ? 'Y' : 'N');
}

void QFArchiver::encodeChar(char value)
{
    if (_isWriting() && !_stream->writeChar(value))
        recordFailure("Cannot write to the archive.");
}

void QFArchiver::encodeInt(int32_t value)
{
    if (_isWriting() && !_stream->writeInt(value))
        recordFailure("Cannot write to the archive.");
}

void QFArchiver::encodeFloat(float value)
{
    if (_isWriting() && !_stream->writeFloat(value))
        recordFailure("Cannot write to the archive.");
}

void QFArchiver::encodeDouble(double value)
{
    if (_isWriting() && !_stream->writeDouble(value))
        recordFailure("Cannot write to the archive.");
}

void QFArchiver::encodeInt64(int64_t value)
{
    unsigned char bytes[8];
    // Most significant byte first: 0x0102030405060708 gives the bytes 01 02 03 04 05 06 07 08.
    for (int32_t i = 0; i < 8; i++)
        bytes[i] = static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * (7 - i)));
    encodeBytes(bytes, sizeof bytes);
}

void QFArchiver::encodeRect(QFRect value)
{
    const float values[] = { value.x, value.y, value.width, value.height };
    unsigned char bytes[16];
    putLittleEndianFloats(bytes, values, 4);
    encodeBytes(bytes, sizeof bytes);
}

void QFArchiver::encodeSize(QFSize value)
{
    const float values[] = { value.width, value.height };
    unsigned char bytes[8];
    putLittleEndianFloats(bytes, values, 2);
    encodeBytes(bytes, sizeof bytes);
}

void QFArchiver::encodePoint(QFPoint value)
{
    const float values[] = { value.x, value.y };
    unsigned char bytes[8];
    putLittleEndianFloats(bytes, values, 2);
    encodeBytes(bytes, sizeof bytes);
}

void QFArchiver::encodeBytes(const void* bytes, int32_t length)
{
    if (_isWriting() && !_stream->writeBytes(bytes, length))
        recordFailure("Cannot write to the archive.");
}

void QFArchiver::encodeObject(QFObject* object)
{
    if (_phase == kCollecting) {
        // Collected once the object writing it is done: the walk keeps its own stack, so a
        // graph of any depth is collected without recursing per level.
        if (object && _met)
            _met->addObject(object);
        return;
    }
    // In the writing pass an object becomes its 1-based number, and null becomes 0.
    if (_isWriting())
        encodeInt(object ? getObjectNumber(object) : 0);
}

void QFArchiver::encodeObjectReference(QFObject* object)
{
    // Nothing is written or recorded in the collecting pass, so an object named only here is never
    // collected.
    if (!_isWriting())
        return;
    // A reference names an object only when something archives that object in full.
    const int32_t index = object ? _objects->getIndexOfObjectIdenticalTo(object) : -1;
    // Example: the object at index 2 is written as 3; null, or an object that was not collected,
    // as -1 + 1 = 0.
    encodeInt(index + 1);
}

void QFArchiver::setVersionForClassname(QFString* classname, int32_t version)
{
    // The class must be registered; a table entry is only made during a run, when the list exists.
    QFClassDescription* description = QFClassDescription::getClassDescriptionWithName(classname);
    QFAssertOr(description, return);
    description->setVersion(version);
    if (_classDescriptions)
        _addClassDescription(description);
}

void QFArchiver::_addClassDescription(QFClassDescription* description)
{
    // The identity check means a class recorded both by a version call and by an object is entered
    // once.
    if (!_classDescriptions->containsObjectIdenticalTo(description))
        _classDescriptions->addObject(description);
}

// The run

void QFArchiver::_collect(QFObject* object, QFList* immutables)
{
    // Objects that never change come first, right behind the root, so they exist before the
    // mutable objects that refer to them are read back; the last one met goes first.
    if (object == _rootObject || object->isMutable())
        _objects->addObject(object);
    else
        immutables->addObject(object);
    // Marks it collected so later copies of it on the stack are passed over.
    _collected->addObject(object);
    // Registers the class, and its base classes, before it records versions under their names.
    object->getClassDescriptionForCoding();
    // The phase is collecting here, so this call writes nothing and leaves the objects it names in
    // _met.
    object->encodeWithCoder(this);
}

bool QFArchiver::encodeRootObject(QFObject* rootObject, QFTypedStream* stream)
{
    QFAssertOr(rootObject, return false);
    QFAssertOr(stream, return false);
    // Each run starts with no error and with success assumed.
    clearError();
    _success = true;
    QFAssign(_rootObject, rootObject);
    _stream = stream;
    // Releases the run's lists on every exit, including a raise from a class's encodeWithCoder.
    ScopeExit end([this] { _endRun(); });

    writeObjectGraph();
    // Each step runs only if everything before it succeeded, so finishWriting is never reached
    // after a failure.
    if (_success)
        writeClassDescriptionTable();
    if (_success)
        writeObjectTable();
    if (_success)
        _stream->finishWriting();
    return _success;
}

void QFArchiver::writeObjectGraph()
{
    _phase = kCollecting;
    // Leftovers of an earlier run are dropped first.
    QFRelease(_objects);
    QFRelease(_classDescriptions);
    QFRelease(_collected);
    QFRelease(_met);
    _objects = QFNew<QFList>();
    _classDescriptions = QFNew<QFList>();
    _collected = new QFObjectHashTable;
    _collected->initWithCapacityAndIdentity(kCollectionSlots, true);
    _collected->disableRetaining(); // the object lists keep them
    _met = QFNew<QFList>();
    QFList* immutables = QFNew<QFList>();
    QFScopedRelease<QFList> keepImmutables(immutables);
    QFList* pending = QFNew<QFList>(); // a stack, its top at the end
    QFScopedRelease<QFList> keepPending(pending);

    // Depth first: each object's objects are visited in the order it wrote them, each one's
    // own before the next, and one already collected is passed over, as a recursive walk would.
    pending->addObject(_rootObject);
    // A failure stops the walk, and the objects still on the stack are then not collected.
    while (pending->getCount() > 0 && _success) {
        // Retained before removal, since the stack may hold its last reference.
        QFObject* object = QFRetain(pending->getLastObject());
        QFScopedRelease<QFObject> keep(object);
        pending->removeLastObject();
        if (_collected->containsObject(object))
            continue;
        _collect(object, immutables);
        // Pushed in reverse so the first object named lies on top. Example: the root names A then
        // B, the stack becomes B, A, and A and everything it names are collected before B.
        for (int32_t i = _met->getCount() - 1; i >= 0; i--)
            pending->addObject(_met->getObjectAtIndex(i));
        _met->removeAllObjects();
    }
    _placeImmutables(immutables);

    // Classes entered by version calls while collecting keep their places; each object's class is
    // added after them, in archive order, when not yet present.
    for (int32_t i = 0; i < _objects->getCount(); i++) {
        QFClassDescription* description = _objects->getObjectAtIndex(i)->getClassDescriptionForCoding();
        if (description)
            _addClassDescription(description);
        else
            QFLog("Some archived object does not have a class description");
    }
    // The collection aids are freed, since the writing pass needs only the lists.
    QFRelease(_met);
    QFRelease(_collected);
}

void QFArchiver::_placeImmutables(QFList* immutables)
{
    if (immutables->getCount() == 0)
        return;
    // Example: collected [R, M1, M2] with immutables [I1, I2] becomes [R, I2, I1, M1, M2]. Index 0
    // is always the root, since the root is collected first and always goes to _objects.
    QFList* ordered = QFNew<QFList>();
    ordered->ensureCapacity(_objects->getCount() + immutables->getCount());
    ordered->addObject(_objects->getObjectAtIndex(0));
    for (int32_t i = immutables->getCount() - 1; i >= 0; i--)
        ordered->addObject(immutables->getObjectAtIndex(i));
    for (int32_t i = 1; i < _objects->getCount(); i++)
        ordered->addObject(_objects->getObjectAtIndex(i));
    QFRelease(_objects);
    _objects = ordered;
}

void QFArchiver::writeClassDescriptionTable()
{
    _classDescriptions->setIndexed(true);
    const int32_t count = _classDescriptions->getCount();
    // Written straight to the stream because the phase is still collecting here, so encodeInt
    // would write nothing. The layout is 1, the count, then each class's number, version and name.
    bool written = _stream->writeInt(1) && _stream->writeInt(count);
    for (int32_t i = 0; written && i < count; i++) {
        auto* description = static_cast<QFClassDescription*>(_classDescriptions->getObjectAtIndex(i));
        written = _stream->writeInt(i + 1) && _stream->writeInt(description->getVersion())
            && _stream->writeString(description->getClassname());
    }
    if (!written)
        recordFailure("Cannot write to the archive.");
}

void QFArchiver::writeObjectTable()
{
    _objects->setIndexed(true);
    // From here on the value encoders write and encodeObject writes numbers.
    _phase = kWriting;
    const int32_t count = _objects->getCount();
    encodeInt(count);
    // All class numbers come before any object's values.
    for (int32_t i = 0; _success && i < count; i++)
        encodeInt(getClassNumber(_objects->getObjectAtIndex(i)->getClassDescriptionForCoding()));
    // Second pass: each object's encodeWithCoder runs again in archive order, and the loop stops
    // at the first failure.
    for (int32_t i = 0; _success && i < count; i++)
        _objects->getObjectAtIndex(i)->encodeWithCoder(this);
}

int32_t QFArchiver::getClassNumber(QFClassDescription* d)
{
    // A null description answers 0.
    QFAssertOr(d != 0, return 0);
    const int32_t index = _classDescriptions ? _classDescriptions->getIndexOfObjectIdenticalTo(d) : -1;
    // A class outside the table is reported through QFFatalError and recorded as a failure, which
    // ends the run; with index -1 the answer is 0.
    if (index == -1) {
        QFString* name = d->getClassname();
        QFFatalError("QFArchiver: Cannot create classnumber for unregistered class %s", name ? name->getCString() : "");
        recordFailure("Class %s is not in the class table.", name ? name->getCString() : "");
    }
    return index + 1;
}

int32_t QFArchiver::getObjectNumber(QFObject* object)
{
    const int32_t index = _objects ? _objects->getIndexOfObjectIdenticalTo(object) : -1;
    // Only a non-null object outside the list counts as a failure; encodeObject writes 0 for null
    // itself.
    if (index == -1 && object) {
        // A class that writes other objects in its second pass than in its first.
        QFFatalError("QFArchiver: Cannot create objectnumber for %s", object->getDescription()->getCString());
        recordFailure("An object of class %s was not collected.", nameOf(object));
    }
    return index + 1;
}

// Data and files

QFData* QFArchiver::getDataForRootObject(QFObject* rootObject)
{
    QFTypedStream* stream = QFNew<QFTypedStream>();
    QFScopedRelease<QFTypedStream> keep(stream);
    stream->initForWritingWithData(nullptr);
    if (!encodeRootObject(rootObject, stream))
        return nullptr;
    // Retained and autoreleased so the data outlives the stream, which is released on return.
    QFData* data = QFAutorelease(QFRetain(stream->getData()));
    if (QFCompressor* compressor = getCompressor())
        data = compressor->compressData(data);
    return data;
}

QFObject* QFArchiver::getRootObjectForData(QFData* data)
{
    // A fresh unarchiver reads the data; only the compressor is shared with it.
    QFUnarchiver* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    unarchiver->setCompressor(getCompressor());
    return unarchiver->getRootObjectForData(data);
}

bool QFArchiver::writeRootObjectToFile(QFObject* rootObject, QFFilePath* filePath)
{
    QFAssertOr(filePath, return false);
    // The stream is made in memory and replaces the file as a whole, so a failed run or a full
    // disk leaves the old file as it was.
    QFData* data = getDataForRootObject(rootObject);
    // False when the run failed and gave null data, or when the file could not be written.
    return data && data->writeToFileAtomically(filePath, true);
}

QFFilePath* QFArchiver::getSecureFilePath(QFFilePath* filePath)
{
    QFString* path = filePath ? filePath->getPosixPath() : nullptr;
    const int32_t length = path ? path->getLength() : 0;
    if (length == 0)
        return nullptr;
    // Example: "/a/song" becomes "/a/son-", and "/a/son-" becomes "/a/son+"; a null or empty path
    // answers null.
    QFString* start = path->getSubstringToIndex(length - 1);
    const bool endsInDash = path->getCharacterAtIndex(length - 1) == u'-';
    return QFFilePath::createWithPosixPath(QFString::createWithFormat("%@%s", start, endsInDash ? "+" : "-"));
}

bool QFArchiver::writeObjectsToFile(QFDictionary* objects, QFFilePath* filePath)
{
    QFAssertOr(objects, return false);
    QFAssertOr(filePath, return false);
    // Reset here, and again by encodeRootObject for each object value.
    _success = true;
    QFData* buffer = QFAutorelease(QFNew<QFData>());
    QFFile* file = QFAutorelease(QFNew<QFFile>());
    // The file writes into the buffer in memory, and the stream writes through the same file, so
    // object streams land inline between the chunk headers.
    file->openDataForWriting(buffer);
    QFTypedStream* stream = QFNew<QFTypedStream>();
    QFScopedRelease<QFTypedStream> keep(stream);
    stream->initForWritingWithFile(file);
    // Whatever happens below, nothing reaches the disk before the whole file is made.
    bool written = file->writeInt(static_cast<int32_t>(kMagic));

    QFList* keys = objects->getKeys();
    // Keys and values are paired by index, so both lists must be in the same order.
    for (int32_t i = 0; written && _success && i < keys->getCount(); i++) {
        QFObject* keyObject = keys->getObjectAtIndex(i);
        // A raise leaves before anything reaches the disk, because the buffer is only in memory.
        if (!keyObject->isKindOfClassWithName(QFSTR("QFString")))
            QFExceptionRaise(QFSTR("QFCodingException"), "QFArchiver::writeObjectsToFile: All keys have to be strings");
        auto* key = static_cast<QFString*>(keyObject);
        if (key->getLength() != 4)
            QFExceptionRaise(QFSTR("QFCodingException"),
                             "QFArchiver::writeObjectsToFile: All keys have to be strings of a length of 4 ascii chars.");
        // The length check counts characters, while the four bytes are taken from the C string.
        written = file->writeBytes(key->getCString(), 4);
        QFObject* value = objects->getObjects()->getObjectAtIndex(i);

        if (key->isEqual(QFSTR("VRSN"))) {
            if (!value || !value->isKindOfClassWithName(QFSTR("QFNumber")))
                QFExceptionRaise(QFSTR("QFCodingException"), "QFArchiver::writeObjectsToFile: The version 'VERS' has to be a QFNumber.");
            // A version chunk is the length 4 followed by the int.
            written = written && file->writeInt(4) && file->writeInt(static_cast<QFNumber*>(value)->getIntValue());
        } else if (value && value->isMemberOfClassWithName(QFSTR("QFString"))) {
            auto* text = static_cast<QFString*>(value);
            const int32_t length = text->getLength();
            // An empty string writes only its length, 0.
            written = written && file->writeInt(length) && (length == 0 || file->writeBytes(text->getCString(), length));
        } else if (value && value->isMemberOfClassWithName(QFSTR("QFData"))) {
            written = written && file->writeInt(static_cast<QFData*>(value)->getLength())
                && file->writeData(static_cast<QFData*>(value));
        } else if (value) {
            // The length is known once the graph is written behind it.
            const int32_t lengthPosition = file->getPosition();
            written = written && file->writeInt(0) && encodeRootObject(value, stream);
            const int32_t end = file->getPosition();
            if (written) {
                file->setPosition(lengthPosition);
                written = file->writeInt(end - lengthPosition - 4);
                file->setPosition(end);
            }
        } else {
            // A null value becomes a chunk of length 0.
            written = written && file->writeInt(0);
        }
    }
    // close runs first, so the file is closed even when a write already failed.
    written = file->close() && written;
    if (!_success || !written)
        return false;
    // A secure write replaces the file in one step: a temporary file beside it is written,
    // flushed and renamed over it, so the old file stays whole until the new one is complete.
    return buffer->writeToFileAtomically(filePath, _secure);
}
