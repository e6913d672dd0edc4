/*
 * Turns an object stream back into an object graph in one run started by
 * decodeRootObjectFromStream. The class table fills _classTable and _classesByName, the object
 * table creates one object per entry into _objects, and then each object reads its values through
 * the decode methods, which pull typed values from _stream and resolve object numbers against
 * _objects. After the bodies are read, every object hears didDecodeWithUnarchiver, substitutes
 * take their objects' places in _objects, and awakeAfterUnarchiving runs while _success holds.
 * _success is shared by every step: once it is false, the decodes answer zero without reading.
 * _endRun drops the per-run state so that each run starts empty.
 */
#include "QFFoundation/Archiving/QFUnarchiver.h"

#include "QFFoundation/Archiving/QFCompressor.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Formatters/QFByteFormatter.h"
#include "QFFoundation/Formatters/QFDecibelFormatter.h"
#include "QFFoundation/Formatters/QFFrequencyFormatter.h"
#include "QFFoundation/Formatters/QFGeometryFormatter.h"
#include "QFFoundation/Formatters/QFNumberFormatter.h"
#include "QFFoundation/Formatters/QFPerCentFormatter.h"
#include "QFFoundation/Model/QFAttribute.h"
#include "QFFoundation/Model/QFAttributeType.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Model/QFUndoStackFrame.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFDate.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"

#include <bit>
#include <cstring>
#include <vector>

namespace {

// The smallest a class entry and an object's class reference can be: what a count read from
// the archive may claim is bounded by the bytes left.
constexpr int64_t kSmallestClassEntry = 5 + 5 + 6; // number, version, empty name
constexpr int64_t kSmallestClassReference = 5;

// Assembles four bytes, least significant first, into a float's bit pattern, so the result does
// not depend on the host's byte order; for example, bytes 00 00 80 3F give the bits 0x3F800000.
float littleEndianFloat(const unsigned char* bytes)
{
    uint32_t bits = 0;
    for (int32_t b = 0; b < 4; b++)
        bits |= static_cast<uint32_t>(bytes[b]) << (8 * b);
    return std::bit_cast<float>(bits);
}

// Creates one instance of each listed class, asks it for its class description (the first use,
// which registers the class), and releases it again; the fold runs once per class, left to right.
template <class... Classes>
void registerClasses()
{
    (QFScopedRelease<Classes>(QFNew<Classes>())->getClassDescription(), ...);
}

// Classes register on their first use; an archive may name a framework class this process has
// not used yet, so the framework's archivable classes are registered before the first run.
void registerFoundationClasses()
{
    // A function-local static is initialized exactly once per process, even when first calls race,
    // so the lambda's registrations run only once.
    static const bool registered = [] {
        registerClasses<QFString, QFList, QFDictionary, QFNumber, QFValue, QFData, QFStorage, QFMethodInvocation, QFFilePath,
                        QFClassDescription, QFProperty, QFAttribute, QFAttributeType, QFRelationship, QFNotification,
                        QFUndoManager, QFUndoStackFrame, QFDate, QFFormatter, QFNumberFormatter, QFFrequencyFormatter,
                        QFPerCentFormatter, QFDecibelFormatter, QFByteFormatter, QFGeometryFormatter>();
        return true;
    }();
    (void)registered;
}

// Answers an empty C string when the object, its description or its name is null, so the log line
// never receives null.
const char* nameOf(QFObject* object)
{
    QFClassDescription* description = object ? object->getClassDescription() : nullptr;
    QFString* name = description ? description->getClassname() : nullptr;
    return name ? name->getCString() : "";
}

} // namespace

QFClassDescription* QFUnarchiver::getClassDescription()
{
    // The record gives the class name, the superclass name and a factory that makes a bare
    // instance.
    static constexpr QFClassRecord kRecord { "QFUnarchiver", "QFCoder", &QFMakeBare<QFUnarchiver> };
    static QFClassSlot slot;
    return slot.describe<QFCoder>(kRecord, this);
}

// Ends any run first, then drops the settings that outlive runs (the name map and the allowed
// names) before the superclass releases its own.
void QFUnarchiver::releaseObjects()
{
    _endRun();
    QFRelease(_classNameMap);
    QFRelease(_allowedClassNames);
    QFCoder::releaseObjects();
}

// Releases only the per-run state; _classNameMap and _allowedClassNames stay, so one configured
// unarchiver can decode several streams.
void QFUnarchiver::_endRun()
{
    QFRelease(_substitutes);
    QFRelease(_objects);
    QFRelease(_classTable);
    QFRelease(_classesByName);
    QFRelease(_stream);
}

void QFUnarchiver::setPostsProgressNotifications(bool posts)
{
    _postsProgress = posts;
}

void QFUnarchiver::decodeClassNameAsClassName(QFString* archivedClassname, QFString* classname)
{
    QFAssertOr(archivedClassname && classname, return);
    if (!_classNameMap)
        _classNameMap = QFNew<QFDictionary>();
    // The key is the archived name and the value the name to create; _readClassTable looks names
    // up by the archived name before anything else uses them.
    _classNameMap->setObjectForKey(classname->getImmutableString(), archivedClassname->getImmutableString());
}

void QFUnarchiver::setAllowedClassNames(QFList* classnames)
{
    QFAssign(_allowedClassNames, classnames);
}

void QFUnarchiver::setError(QFObject* error)
{
    // Any non-null error clears _success, so later decodes answer zero and the run stops at its
    // next check; passing null leaves _success unchanged.
    if (error)
        _success = false;
    QFCoder::setError(error);
}

// Values. Once a read failed every operation answers zero without reading.

bool QFUnarchiver::_read(bool succeeded)
{
    // Every stream read in a run passes its result through here, so a short or mistyped read
    // records its reason at the point it happened.
    if (!succeeded)
        recordFailure("The archive ends early or holds another value than the one read.");
    return succeeded;
}

bool QFUnarchiver::decodeBool()
{
    // Only the exact character 'Y' is true; every other character is false, and so is the zero
    // answered after a failure.
    return decodeChar() == 'Y';
}

char QFUnarchiver::decodeChar()
{
    QFAssertOr(_stream, return 0);
    char value = 0;
    // A run that already failed does not touch the stream, so the position stays where the failure
    // left it.
    if (!_success || !_read(_stream->readChar(&value)))
        return 0;
    return value;
}

int32_t QFUnarchiver::decodeInt()
{
    QFAssertOr(_stream, return 0);
    int32_t value = 0;
    if (!_success || !_read(_stream->readInt(&value)))
        return 0;
    return value;
}

float QFUnarchiver::decodeFloat()
{
    QFAssertOr(_stream, return 0);
    float value = 0;
    if (!_success || !_read(_stream->readFloat(&value)))
        return 0;
    return value;
}

double QFUnarchiver::decodeDouble()
{
    QFAssertOr(_stream, return 0);
    double value = 0;
    if (!_success || !_read(_stream->readDouble(&value)))
        return 0;
    return value;
}

int64_t QFUnarchiver::decodeInt64()
{
    // Reads through decodeBytes, so a failed read leaves the block zeroed and answers 0. The bytes
    // fold most significant first: 00 00 00 00 00 00 01 02 gives 0x0102, which is 258.
    unsigned char bytes[8] = {};
    decodeBytes(bytes, sizeof bytes);
    uint64_t value = 0;
    for (unsigned char byte : bytes)
        value = (value << 8) | byte;
    return static_cast<int64_t>(value);
}

QFRect QFUnarchiver::decodeRect()
{
    // Four floats of four bytes each, in the order the QFRect initializer takes them; after a
    // failure all the bytes are zero, so every field is 0.0.
    unsigned char bytes[16] = {};
    decodeBytes(bytes, sizeof bytes);
    return QFRect { littleEndianFloat(bytes), littleEndianFloat(bytes + 4), littleEndianFloat(bytes + 8),
                    littleEndianFloat(bytes + 12) };
}

QFSize QFUnarchiver::decodeSize()
{
    unsigned char bytes[8] = {};
    decodeBytes(bytes, sizeof bytes);
    return QFSize { littleEndianFloat(bytes), littleEndianFloat(bytes + 4) };
}

QFPoint QFUnarchiver::decodePoint()
{
    unsigned char bytes[8] = {};
    decodeBytes(bytes, sizeof bytes);
    return QFPoint { littleEndianFloat(bytes), littleEndianFloat(bytes + 4) };
}

QFObject* QFUnarchiver::decodeObject()
{
    // Object numbers are 1-based indexes into _objects, and 0 stands for null. With 3 objects, 1
    // answers the first created (the root) and 3 the last, while 4 or -1 fails the run.
    const int32_t number = decodeInt();
    if (!_success || number == 0)
        return nullptr;
    const int32_t count = _objects ? _objects->getCount() : 0;
    if (number < 0 || number > count) {
        recordFailure("Object number %d outside the archive's %d objects.", number, count);
        return nullptr;
    }
    return _objects->getObjectAtIndex(number - 1);
}

void QFUnarchiver::decodeBytes(void* bytes, int32_t length)
{
    QFAssertOr(_stream, return);
    // A negative length, or a null buffer for a non-empty read, is refused before the stream is
    // touched.
    QFAssertOr(length >= 0 && (bytes || length == 0), return);
    if (_success && _read(_stream->readBytes(bytes, length)))
        return;
    // After any failure the caller's buffer is zeroed, so the fixed-size decoders built on this
    // (decodeInt64, decodeRect, decodeSize, decodePoint) see zeros rather than stale bytes.
    if (length > 0)
        std::memset(bytes, 0, static_cast<size_t>(length));
}

void* QFUnarchiver::decodeBytesWithReturnedLength(int32_t* length)
{
    QFAssertOr(_stream, return nullptr);
    QFAssertOr(length, return nullptr);
    *length = 0;
    if (!_success)
        return nullptr;
    int32_t stored = 0;
    void* bytes = _stream->readBytesWithLength(&stored);
    // A null answer from the stream counts as a failed read and leaves *length at 0.
    if (!_read(bytes != nullptr))
        return nullptr;
    *length = stored;
    return bytes;
}

int32_t QFUnarchiver::getVersionForClassname(QFString* classname)
{
    // Asked by every object that reads its values: found by hash, since an archive may hold
    // as many classes as objects.
    auto* entry = _classesByName && classname ? static_cast<QFClassDescription*>(_classesByName->getObjectForKey(classname)) : nullptr;
    // _classesByName keeps only the first entry for each name, so an archive that lists a name
    // twice reports the first entry's version.
    return entry ? entry->getVersion() : 0;
}

// Substitutes

void QFUnarchiver::setReplacementObjectForDecodedObject(QFObject* decodedObject, QFObject* replacement)
{
    // Outside a run _substitutes is null and the call does nothing. Keys compare by identity, so
    // distinct but equal objects keep separate replacements.
    if (!decodedObject || !replacement || !_substitutes)
        return;
    _substitutes->setObjectForIdenticalKey(replacement, decodedObject);
}

QFObject* QFUnarchiver::getReplacementObjectForDecodedObject(QFObject* decodedObject)
{
    return decodedObject && _substitutes ? _substitutes->getObjectForIdenticalKey(decodedObject) : nullptr;
}

QFObject* QFUnarchiver::getDecodedObjectForReplacementObject(QFObject*)
{
    QFFatalError("QFUnarchiver::getDecodedObjectForReplacementObject() not implemeneted.");
    return nullptr;
}

void QFUnarchiver::_putSubstitutesInPlace()
{
    // Removes each decoded object that has a replacement from _objects, then appends all the
    // replacements at the end. Replaced objects therefore lose their positions, and this runs only
    // after every body has been read.
    QFList* decoded = _substitutes->getKeys();
    QFList* replacements = _substitutes->getObjects();
    for (int32_t i = 0; i < decoded->getCount(); i++) {
        QFObject* object = decoded->getObjectAtIndex(i);
        const int32_t index = _objects->getIndexOfObjectIdenticalTo(object);
        // A key not found in _objects is skipped, and its replacement is still appended below.
        if (index != -1)
            _objects->removeObjectAtIndex(index);
    }
    for (int32_t i = 0; i < replacements->getCount(); i++)
        _objects->addObject(replacements->getObjectAtIndex(i));
}

// The run

bool QFUnarchiver::_readClassTable(int32_t* classCount)
{
    int32_t header = 0;
    int32_t count = 0;
    // Any header value is accepted here; isObjectStreamData is the test for one.
    if (!_read(_stream->readInt(&header)) || !_read(_stream->readInt(&count)))
        return false;
    // Bounding the count by the bytes left keeps a damaged count from reserving huge capacity.
    // With 160 bytes left, at most 160 / 16 = 10 classes are accepted, and a claim of 11 fails the
    // run.
    if (count < 0 || count > _stream->getRemainingLength() / kSmallestClassEntry) {
        recordFailure("The archive claims %d classes.", count);
        return false;
    }
    _classTable->ensureCapacity(count);
    for (int32_t i = 0; i < count; i++) {
        int32_t number = 0;
        int32_t version = 0;
        // Autoreleased, so the early returns below need no release.
        QFString* name = QFAutorelease(QFNew<QFString>());
        if (!_read(_stream->readInt(&number)) || !_read(_stream->readInt(&version)) || !_read(_stream->readString(name)))
            return false;
        // The mapped name replaces the archived one before anything else sees it, so the
        // allowed-names check and the registry lookup both use the mapped name; objects later
        // address entries by their 1-based position in this table.
        QFString* mapped = _classNameMap ? static_cast<QFString*>(_classNameMap->getObjectForKey(name)) : nullptr;
        auto* entry = QFNew<QFClassDescription>();
        entry->setClassname(mapped ? mapped : name->getImmutableString());
        entry->setVersion(version);
        _classTable->addObject(entry);
        entry->release();
        // When two entries share a name, only the first one goes into the name index.
        if (!_classesByName->containsKey(entry->getClassname()))
            _classesByName->setObjectForKey(entry, entry->getClassname());
    }
    *classCount = count;
    return true;
}

bool QFUnarchiver::_readObjectTable()
{
    int32_t count = 0;
    if (!_read(_stream->readInt(&count)))
        return false;
    // Each object entry holds at least one class number, so with 100 bytes left at most 100 / 5 =
    // 20 objects are accepted.
    if (count < 0 || count > _stream->getRemainingLength() / kSmallestClassReference) {
        recordFailure("The archive claims %d objects.", count);
        return false;
    }
    const int32_t classCount = _classTable->getCount();
    // The registered class of each entry, found when an object first needs it.
    std::vector<QFClassDescription*> registered(static_cast<size_t>(classCount), nullptr);
    _objects->ensureCapacity(count);
    for (int32_t i = 0; i < count; i++) {
        int32_t classNumber = 0;
        if (!_read(_stream->readInt(&classNumber)))
            return false;
        if (classNumber < 1 || classNumber > classCount) {
            recordFailure("Class number %d outside the archive's %d classes.", classNumber, classCount);
            return false;
        }
        // A reference into the cache, so the lookup below fills it once and later objects of the
        // same class skip the allowed-name, registry and pool checks; 1000 objects of 3 classes
        // cost 3 lookups.
        QFClassDescription*& description = registered[static_cast<size_t>(classNumber - 1)];
        if (!description) {
            auto* entry = static_cast<QFClassDescription*>(_classTable->getObjectAtIndex(classNumber - 1));
            // Checked before the registry lookup and before any object is made, so a class that is
            // not allowed fails the run without an instance of it ever being created.
            if (_allowedClassNames && !_allowedClassNames->containsObject(entry->getClassname())) {
                recordFailure("Class %s is not allowed here.", entry->getClassname()->getCString());
                return false;
            }
            description = QFClassDescription::getClassDescriptionWithName(entry->getClassname());
            if (!description) {
                recordFailure("Class %s is not registered.", entry->getClassname()->getCString());
                return false;
            }
            // A pool pushes itself onto the thread's stack when it is made: only the code that
            // opens a pool may make one, never an archive.
            if (description->getClassname()->isEqual(QFSTR("QFAutoreleasePool"))
                || description->isSubclassOfClassWithName(QFSTR("QFAutoreleasePool"))) {
                recordFailure("Class %s cannot be made from an archive.", description->getClassname()->getCString());
                return false;
            }
        }
        // Objects are created in archive order, so index k holds object number k + 1 for
        // decodeObject; initAlternativeWithArgument prepares each one with this unarchiver before
        // any values are read.
        QFObject* object = description->createNewObject();
        if (!object) {
            recordFailure("Cannot create an object of class %s.", description->getClassname()->getCString());
            return false;
        }
        object->initAlternativeWithArgument(this);
        _objects->addObject(object);
        object->release();
    }
    return true;
}

bool QFUnarchiver::_readBodies()
{
    const int32_t count = _objects->getCount();
    // Spreads the posts over the run: with 250 objects step is 3, so posts go out at k = 0, 3, 6
    // and so on, 84 in all; fewer than 100 objects give step 1 and a post for every object.
    const int32_t step = count / 100 + 1;
    for (int32_t k = 0; k < count; k++) {
        if (_postsProgress && k % step == 0) {
            QFDictionary* info = QFDictionary::createWithObjectsAndKeys(
                QFNumber::createWithFloat(static_cast<float>(k) / static_cast<float>(count)), QFSTR("progress"));
            QFNotificationCenter::getDefaultCenter()->postNotificationWithStyle(QFSTR("QFCodingProgressNotification"), this, info,
                                                                               QFPostNow);
        }
        QFObject* object = _objects->getObjectAtIndex(k);
        // Bodies are read in object order, root first. Every object already exists, so
        // decodeObject may answer an object whose values are not read yet.
        object->initWithCoder(this);
        // A failed body stops the run at once; the objects after it never read their values.
        if (!_success) {
            QFLog("Decoding %s failed.", nameOf(object));
            return false;
        }
    }
    return true;
}

bool QFUnarchiver::_awakeObjects()
{
    // Stops as soon as _success is cleared, leaving the later objects unawakened.
    for (int32_t i = 0; _success && i < _objects->getCount(); i++)
        _objects->getObjectAtIndex(i)->awakeAfterUnarchiving(this);
    return _success;
}

QFObject* QFUnarchiver::decodeRootObjectFromStream(QFTypedStream* stream)
{
    QFAssertOr(stream, return nullptr);
    // Registration comes before the class table is read, so framework class names resolve even on
    // a process's first run.
    registerFoundationClasses();
    QFAssign(_stream, stream);
    clearError();
    // Clearing the error and resetting _success keeps an earlier run's failure out of this one;
    // the fresh tables keep any object number from carrying over.
    _success = true;
    QFRelease(_classTable);
    QFRelease(_classesByName);
    QFRelease(_substitutes);
    QFRelease(_objects);
    _classTable = QFNew<QFList>();
    _classesByName = QFNew<QFDictionary>();
    _classesByName->setIndexed(true);
    _substitutes = QFNew<QFDictionary>();
    _objects = QFNew<QFList>();

    QFObject* root = nullptr;
    // A class's decoder may raise on what it read; the run then fails like any other.
    QFGuard(
        [&] {
            int32_t classCount = 0;
            if (!_readClassTable(&classCount) || !_readObjectTable() || !_readBodies())
                return;
            if (_objects->getCount() == 0) {
                recordFailure("The archive holds no object.");
                return;
            }
            // Object 1 is the root; it is retained so it outlives _endRun's release of _objects.
            root = QFRetain(_objects->getObjectAtIndex(0));
            for (int32_t i = 0; i < _objects->getCount(); i++)
                _objects->getObjectAtIndex(i)->didDecodeWithUnarchiver(this);
            _putSubstitutesInPlace();
            _awakeObjects();
        },
        [&](QFException* exception) { setError(exception); });
    // On failure the retained root is dropped, so the caller gets null.
    if (!_success)
        QFRelease(root);
    // Runs on both paths, so the unarchiver releases the caller's stream after every run.
    _endRun();
    return QFAutorelease(root);
}

QFObject* QFUnarchiver::getRootObjectForData(QFData* data)
{
    if (!data || data->getLength() == 0)
        return nullptr;
    // A compressor that answers null ends the call with null before any run starts, so the coder's
    // error is left as it was.
    if (QFCompressor* compressor = getCompressor()) {
        data = compressor->decompressData(data);
        if (!data)
            return nullptr;
    }
    QFTypedStream* stream = QFNew<QFTypedStream>();
    // The scoped release frees this reference when the function returns.
    QFScopedRelease<QFTypedStream> keep(stream);
    stream->initForReadingWithData(data);
    return decodeRootObjectFromStream(stream);
}

QFObject* QFUnarchiver::readRootObjectFromFile(QFFilePath* filePath)
{
    // The whole file is read into memory; a file that cannot be read answers null.
    QFData* data = QFData::createWithContentsOfFile(filePath);
    return data ? getRootObjectForData(data) : nullptr;
}

bool QFUnarchiver::isObjectStreamData(QFData* data)
{
    static constexpr unsigned char kHeader[] = { 'i', 0, 0, 0, 1 };
    // Data shorter than the prefix answers false without its bytes being read.
    if (!data || data->getLength() < static_cast<int32_t>(sizeof kHeader))
        return false;
    // The bytes are read only between lockBytes and unlockBytes.
    data->lockBytes();
    const bool found = std::memcmp(data->bytes(), kHeader, sizeof kHeader) == 0;
    data->unlockBytes();
    return found;
}

bool QFUnarchiver::hasObjectStreamHeader(QFTypedStream* stream)
{
    QFAssertOr(stream, return false);
    int32_t header = 0;
    // Consumes one int whatever its value, so the stream is no longer at its start afterwards; a
    // short read answers false.
    return stream->readInt(&header) && header == 1;
}

void QFUnarchiver::registerArchivableClasses()
{
    // The same once-only registration that every run performs.
    registerFoundationClasses();
}
