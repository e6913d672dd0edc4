/*
 * Turns a keyed-archive document back into an object graph, and keeps a process-wide cache of
 * documents parsed from files. _run calls four stages in order: _createObjects makes one object
 * per "objects" entry and maps each "@id" to it; _decodeObjects lets each object read its entry
 * through the decode...ForKey methods; _checkDecodedMembers checks declared member classes;
 * _awakeObjects awakens the objects. Keyed reads go through _indexOfKey, which finds a key either
 * plain or as "@" plus the key, the latter resolving by id. A recorded failure or exception clears
 * _success, and the run then answers null and drops what it made.
 */
#include "QFFoundation/Archiving/QFKeyValueUnarchiver.h"

#include "QFFoundation/Archiving/QFCompressor.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Model/QFAttribute.h"
#include "QFFoundation/Model/QFAttributeType.h"
#include "QFFoundation/Model/QFClassModel.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFString_Internal.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Look-ups for one run, emptied by _endRun.
struct QFKeyValueUnarchiver::Tables {
    // Filled completely in _createObjects before any object decodes, so a reference to an object
    // later in the list still resolves during decoding.
    std::unordered_map<int64_t, QFObject*> objectsById; // not retained: _decodedObjects holds them
    // Parallel to _decodedObjects; objects marked true skip the member check and awakening.
    std::vector<bool> madeByDelegate;                   // by object index
    // First index of each key, plain and after a leading "@", in a large current dictionary.
    QFDictionary* indexedDictionary = nullptr;
    // Both maps take a key's UTF-16 units to its first index; referenceKeys holds the keys that
    // begin with "@", stored without that character.
    std::unordered_map<std::u16string, int32_t> plainKeys;
    std::unordered_map<std::u16string, int32_t> referenceKeys;
};

namespace {

// Dictionaries with more keys than this get a look-up table: lists write one key per element.
constexpr int32_t kLargestScannedDictionary = 16;

// The document cache: path text to document, kept for the process.
struct DocumentCache {
    // Guards both fields; documents is read or changed only while it is held.
    std::mutex lock;
    QFDictionary* documents = nullptr;
    bool enabled = true;
};

DocumentCache& documentCache()
{
    // Initialised once, safely across threads, as a function static; the cache is never deleted.
    static DocumentCache* cache = new DocumentCache;
    return *cache;
}

QFString* cacheKeyOf(QFFilePath* filePath)
{
    // A path with no POSIX form gives a null key, and such a file is parsed on every read and
    // never cached.
    QFString* path = filePath->getPosixPath();
    return path ? path->getImmutableString() : nullptr;
}

std::u16string unitsOf(const QFStringContent& content, int32_t from)
{
    std::u16string units;
    // Callers pass 0, or 1 only for a non-empty string starting with "@", so the reserved size is
    // never negative.
    units.reserve(static_cast<size_t>(content.getLength() - from));
    for (int32_t i = from; i < content.getLength(); i++)
        units += content.unitAt(i);
    return units;
}

bool isWholeNumber(QFObject* object)
{
    // Only int ('i') and 64-bit ('l') numbers qualify, so a float such as 3.0 is rejected as an id
    // or a reference.
    auto* number = dynamic_cast<QFNumber*>(object);
    return number && (number->getType() == 'i' || number->getType() == 'l');
}

const char* textOf(QFString* text)
{
    return text ? text->getCString() : "";
}

const char* classnameOf(QFObject* object)
{
    // Gives "" when there is no object or no description, for use in failure messages.
    QFClassDescription* description = object ? object->getClassDescription() : nullptr;
    return textOf(description ? description->getClassname() : nullptr);
}

// Makes and releases one instance of each class, since asking an instance for its class
// description is what registers the class.
template <class... Classes>
void registerClasses()
{
    (QFScopedRelease<Classes>(QFNew<Classes>())->getClassDescription(), ...);
}

// Classes register on their first use, and a document may name one this process has not used.
void registerArchivableClasses()
{
    // Runs once per process, even with several threads decoding at the same time.
    static const bool registered = [] {
        QFUnarchiver::registerArchivableClasses();
        registerClasses<QFClassModel>();
        return true;
    }();
    (void)registered;
}

// The class a member's value must be a kind of: an object attribute's class, a relationship's
// destination (of its elements, for a to-many one); null when any object will do.
QFString* expectedClassOf(QFClassDescription* description, QFString* key, bool* toMany)
{
    *toMany = false;
    // An attribute takes precedence over a relationship with the same key, and an attribute type
    // with no class name allows any value.
    if (QFAttribute* attribute = description->getAttributeForKey(key)) {
        QFAttributeType* type = attribute->getType();
        return type ? type->getClassname() : nullptr;
    }
    QFRelationship* relationship = description->getRelationshipForKey(key);
    if (!relationship)
        return nullptr;
    *toMany = relationship->isToMany();
    return relationship->getDestinationClassname();
}

bool isKindOf(QFObject* object, QFString* classname)
{
    // Null values, a null class name and "QFObject" all pass without consulting the object's
    // class.
    return !object || !classname || classname->isEqual(QFSTR("QFObject")) || object->isKindOfClassWithName(classname);
}

} // namespace

// The delegate's defaults

QFObject* QFKeyValueUnarchiverDelegate::createObjectForDictionary(QFKeyValueUnarchiver*, QFDictionary*)
{
    // Null means the unarchiver makes the object from "@isa" itself.
    return nullptr;
}

void QFKeyValueUnarchiverDelegate::willDecodeObject(QFKeyValueUnarchiver*, QFObject*, QFDictionary*)
{
}

void QFKeyValueUnarchiverDelegate::didDecodeObject(QFKeyValueUnarchiver*, QFObject*, QFDictionary*)
{
}

// Documents

QFDictionary* QFKeyValueUnarchiver::getDocumentForData(QFData* data)
{
    // Empty data gives null without calling a parser.
    if (!data || data->getLength() == 0)
        return nullptr;
    QFUnarchiver* objectStreams = QFAutorelease(QFNew<QFUnarchiver>());
    // A stream whose root is not a dictionary falls through to the XML parse of the same data.
    if (objectStreams->isObjectStreamData(data)) {
        if (auto* document = dynamic_cast<QFDictionary*>(objectStreams->getRootObjectForData(data)))
            return document;
    }
    return QFDictionary::createWithXMLPropertyListData(data);
}

QFDictionary* QFKeyValueUnarchiver::getDocumentForFile(QFFilePath* filePath)
{
    if (!filePath)
        return nullptr;
    QFString* key = cacheKeyOf(filePath);
    DocumentCache& cache = documentCache();
    // With no key, the cache is neither read nor filled.
    if (key) {
        std::lock_guard<std::mutex> guard(cache.lock);
        if (cache.enabled && cache.documents) {
            // Retained for the caller, should another thread empty the cache meanwhile.
            if (QFObject* found = cache.documents->getObjectForKey(key))
                return static_cast<QFDictionary*>(QFAutorelease(QFRetain(found)));
        }
    }
    QFDictionary* document = nullptr;
    // Exceptions from either parser are caught and give a null document, so a damaged file logs
    // and answers null instead of raising.
    QFGuard(
        [&] {
            QFUnarchiver* objectStreams = QFAutorelease(QFNew<QFUnarchiver>());
            // A stream whose root is no dictionary gives null here; unlike getDocumentForData, no
            // XML parse is tried afterwards.
            if (objectStreams->isObjectStreamFile(filePath))
                document = dynamic_cast<QFDictionary*>(objectStreams->readRootObjectFromFile(filePath));
            else
                document = QFDictionary::createWithContentsOfFile(filePath);
        },
        [&](QFException*) { document = nullptr; });
    if (!document) {
        QFLog("QFKeyValueUnarchiver: parsing XML from %s failed.", textOf(key));
        return nullptr;
    }
    if (key) {
        std::lock_guard<std::mutex> guard(cache.lock);
        // Checked again under the lock, because caching may have been switched off while the file
        // was being parsed.
        if (cache.enabled) {
            if (!cache.documents) {
                cache.documents = QFNew<QFDictionary>();
                cache.documents->setIndexed(true);
            }
            cache.documents->setObjectForKey(document, key);
        }
    }
    return document;
}

void QFKeyValueUnarchiver::setCachesDocuments(bool caches)
{
    DocumentCache& cache = documentCache();
    QFDictionary* dropped = nullptr;
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        cache.enabled = caches;
        if (!caches)
            std::swap(dropped, cache.documents);
    }
    // Released only after the lock is dropped, so freeing the documents does not happen while the
    // lock is held.
    QFRelease(dropped);
}

bool QFKeyValueUnarchiver::cachesDocuments()
{
    DocumentCache& cache = documentCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    return cache.enabled;
}

void QFKeyValueUnarchiver::forgetDocumentForFile(QFFilePath* filePath)
{
    QFString* key = filePath ? cacheKeyOf(filePath) : nullptr;
    if (!key)
        return;
    DocumentCache& cache = documentCache();
    QFObject* dropped = nullptr;
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        if (cache.documents) {
            // Retained before removal, so its last release, below, happens after the lock is
            // dropped.
            dropped = QFRetain(cache.documents->getObjectForKey(key));
            cache.documents->removeObjectForKey(key);
        }
    }
    QFRelease(dropped);
}

// The coder

QFClassDescription* QFKeyValueUnarchiver::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFKeyValueUnarchiver", "QFCoder", &QFMakeBare<QFKeyValueUnarchiver> };
    static QFClassSlot slot;
    return slot.describe<QFCoder>(kRecord, this);
}

void QFKeyValueUnarchiver::initObject()
{
    QFCoder::initObject();
    _tables = new Tables;
    // Objects are awakened unless setAwakesObjects(false) is called.
    _awakesObjects = true;
}

void QFKeyValueUnarchiver::releaseObjects()
{
    // _endRun uses _tables, so it runs before they are deleted; _decodedObjects, which _endRun
    // keeps, is released here.
    _endRun();
    QFRelease(_decodedObjects);
    delete _tables;
    _tables = nullptr;
    QFCoder::releaseObjects();
}

bool QFKeyValueUnarchiver::isKeyedUnarchiver()
{
    return true;
}

void QFKeyValueUnarchiver::setDelegate(QFKeyValueUnarchiverDelegate* delegate)
{
    _delegate = delegate;
}

void QFKeyValueUnarchiver::setAwakesObjects(bool awakes)
{
    _awakesObjects = awakes;
}

void QFKeyValueUnarchiver::setError(QFObject* error)
{
    // Only a non-null error marks the run failed; passing null never sets _success back to true.
    if (error)
        _success = false;
    QFCoder::setError(error);
}

// Reading values

int32_t QFKeyValueUnarchiver::_indexOfKey(QFString* key, bool* isReference)
{
    *isReference = false;
    // Outside a run, or with no key, every key is absent.
    if (!_currentDictionary || !key)
        return -1;
    QFList* keys = _currentDictionary->getKeys();
    const int32_t count = keys->getCount();
    const QFStringContent wanted(key);
    // Up to 16 keys are scanned in order, and the first key that matches plainly or as "@" plus
    // the key wins. For example, keys ["@child", "child"] give index 0 as a reference.
    if (count <= kLargestScannedDictionary) {
        for (int32_t i = 0; i < count; i++) {
            auto* candidate = dynamic_cast<QFString*>(keys->getObjectAtIndex(i));
            if (!candidate)
                continue;
            const QFStringContent content(candidate);
            if (content.getLength() == wanted.getLength() && QFStringContentsMatch(content, 0, wanted, 0, wanted.getLength()))
                return i;
            // The candidate is one unit longer and starts with "@"; the rest must equal the wanted
            // key.
            if (content.getLength() == wanted.getLength() + 1 && content.unitAt(0) == '@'
                && QFStringContentsMatch(content, 1, wanted, 0, wanted.getLength())) {
                *isReference = true;
                return i;
            }
        }
        return -1;
    }
    // The tables are rebuilt only when the current dictionary changes, so many reads from one
    // large dictionary scan its keys only once.
    if (_tables->indexedDictionary != _currentDictionary) {
        _tables->plainKeys.clear();
        _tables->referenceKeys.clear();
        for (int32_t i = 0; i < count; i++) {
            auto* candidate = dynamic_cast<QFString*>(keys->getObjectAtIndex(i));
            if (!candidate)
                continue;
            const QFStringContent content(candidate);
            // try_emplace keeps the first index, as the scan above would.
            _tables->plainKeys.try_emplace(unitsOf(content, 0), i);
            if (content.getLength() > 0 && content.unitAt(0) == '@')
                _tables->referenceKeys.try_emplace(unitsOf(content, 1), i);
        }
        _tables->indexedDictionary = _currentDictionary;
    }
    const std::u16string units = unitsOf(wanted, 0);
    auto plain = _tables->plainKeys.find(units);
    auto reference = _tables->referenceKeys.find(units);
    // The reference entry wins only if it comes before any plain entry for the same key, so this
    // path picks the same index as the scan.
    if (reference != _tables->referenceKeys.end() && (plain == _tables->plainKeys.end() || reference->second < plain->second)) {
        *isReference = true;
        return reference->second;
    }
    return plain != _tables->plainKeys.end() ? plain->second : -1;
}

QFObject* QFKeyValueUnarchiver::decodeObjectForKey(QFString* key)
{
    QFAssertOr(_currentDictionary, return nullptr);
    bool isReference = false;
    const int32_t index = _indexOfKey(key, &isReference);
    if (index < 0)
        return nullptr;
    QFObject* value = _currentDictionary->getObjects()->getObjectAtIndex(index);
    // A plain entry is returned as stored, whatever its class.
    if (!isReference)
        return value;
    // A reference must hold an int or 64-bit number; anything else records a failure.
    if (!isWholeNumber(value)) {
        recordFailure("The reference %s of a %s is no number.", textOf(key), classnameOf(_currentObject));
        return nullptr;
    }
    // An id with no object, such as one written only by encodeObjectReferenceForKey, reads as null
    // without recording a failure.
    auto found = _tables->objectsById.find(static_cast<QFNumber*>(value)->getSInt64Value());
    return found != _tables->objectsById.end() ? found->second : nullptr;
}

bool QFKeyValueUnarchiver::hasObjectForKey(QFString* key)
{
    QFAssertOr(_currentDictionary, return false);
    bool isReference = false;
    // True for a reference key even when its id resolves to no object.
    return _indexOfKey(key, &isReference) >= 0;
}

QFObject* QFKeyValueUnarchiver::_numericValueForKey(QFString* key, const char* operation)
{
    QFObject* value = decodeObjectForKey(key);
    // Numbers and strings pass, and a missing key passes as null, which the readers below turn
    // into 0 or false; any other class records a failure.
    if (!value || dynamic_cast<QFNumber*>(value) || dynamic_cast<QFString*>(value))
        return value;
    recordFailure("%s: the value for %s is no number.", operation, textOf(key));
    return nullptr;
}

namespace {

// The number rule: numbers as they are, strings read as floats, nothing as 0.
float floatOf(QFObject* value)
{
    if (auto* number = dynamic_cast<QFNumber*>(value))
        return number->getFloatValue();
    if (auto* text = dynamic_cast<QFString*>(value))
        return text->getFloatValue();
    // Null, or any other class, reads as 0.
    return 0;
}

int32_t intOf(QFObject* value)
{
    if (auto* number = dynamic_cast<QFNumber*>(value)) {
        // A 64-bit number beyond the int range saturates rather than raising.
        const int64_t wide = number->getType() == 'l' ? number->getSInt64Value() : number->getIntValue();
        // For example, 5000000000 becomes 2147483647 and -5000000000 becomes -2147483648; other
        // numbers go through getIntValue.
        return static_cast<int32_t>(std::clamp<int64_t>(wide, INT32_MIN, INT32_MAX));
    }
    if (value)
        return QFNumber::createWithFloat(floatOf(value))->getIntValue();
    return 0;
}

bool boolOf(QFObject* value)
{
    if (auto* text = dynamic_cast<QFString*>(value)) {
        // Only exact, case-sensitive matches count, so "TRUE" or "Y" falls through to the float
        // reading below.
        static constexpr const char* kTrue[] = { "YES", "Yes", "yes", "true" };
        static constexpr const char* kFalse[] = { "NO", "No", "no", "false" };
        const char* bytes = text->getCString();
        for (const char* word : kTrue) {
            if (std::strcmp(bytes, word) == 0)
                return true;
        }
        for (const char* word : kFalse) {
            if (std::strcmp(bytes, word) == 0)
                return false;
        }
    }
    // Numbers, and strings not in the lists, are true when their float value is non-zero; null is
    // false.
    return floatOf(value) != 0;
}

// A field of a geometry dictionary by the number rule; a field of another kind reads as 0.
float fieldOf(QFDictionary* dictionary, const char* field)
{
    // A missing field reads as 0, so a dictionary holding only "x" decodes as the point (x, 0).
    return floatOf(dictionary->getObjectForKey(QFString::createStaticWithConstCString(field)));
}

} // namespace

bool QFKeyValueUnarchiver::decodeBoolForKey(QFString* key)
{
    return boolOf(_numericValueForKey(key, "decodeBoolForKey"));
}

char QFKeyValueUnarchiver::decodeCharForKey(QFString* key)
{
    // Read through intOf, then narrowed to char.
    return static_cast<char>(intOf(_numericValueForKey(key, "decodeCharForKey")));
}

int32_t QFKeyValueUnarchiver::decodeIntForKey(QFString* key)
{
    return intOf(_numericValueForKey(key, "decodeIntForKey"));
}

float QFKeyValueUnarchiver::decodeFloatForKey(QFString* key)
{
    return floatOf(_numericValueForKey(key, "decodeFloatForKey"));
}

double QFKeyValueUnarchiver::decodeDoubleForKey(QFString* key)
{
    QFObject* value = _numericValueForKey(key, "decodeDoubleForKey");
    // Numbers keep double precision; a string is read only at float precision, through floatOf.
    if (auto* number = dynamic_cast<QFNumber*>(value))
        return number->getDoubleValue();
    return floatOf(value);
}

QFRect QFKeyValueUnarchiver::decodeRectForKey(QFString* key)
{
    QFObject* value = decodeObjectForKey(key);
    // Accepts the dictionary form the archiver writes and a QFValue of type 'R'; anything else, a
    // missing key included, gives a zero rectangle.
    if (auto* fields = dynamic_cast<QFDictionary*>(value))
        return QFRect { fieldOf(fields, "x"), fieldOf(fields, "y"), fieldOf(fields, "width"), fieldOf(fields, "height") };
    auto* boxed = dynamic_cast<QFValue*>(value);
    return boxed && boxed->getType() == 'R' ? boxed->getRectValue() : QFRect {};
}

QFSize QFKeyValueUnarchiver::decodeSizeForKey(QFString* key)
{
    QFObject* value = decodeObjectForKey(key);
    if (auto* fields = dynamic_cast<QFDictionary*>(value))
        return QFSize { fieldOf(fields, "width"), fieldOf(fields, "height") };
    auto* boxed = dynamic_cast<QFValue*>(value);
    return boxed && boxed->getType() == 'S' ? boxed->getSizeValue() : QFSize {};
}

QFPoint QFKeyValueUnarchiver::decodePointForKey(QFString* key)
{
    QFObject* value = decodeObjectForKey(key);
    if (auto* fields = dynamic_cast<QFDictionary*>(value))
        return QFPoint { fieldOf(fields, "x"), fieldOf(fields, "y") };
    auto* boxed = dynamic_cast<QFValue*>(value);
    return boxed && boxed->getType() == 'P' ? boxed->getPointValue() : QFPoint {};
}

void QFKeyValueUnarchiver::decodeBytesForKey(void* bytes, int32_t length, QFString* key)
{
    QFAssertOr(length >= 0 && (bytes || length == 0), return);
    QFObject* value = decodeObjectForKey(key);
    // A missing key leaves the buffer untouched and records nothing.
    if (!value)
        return;
    auto* data = dynamic_cast<QFData*>(value);
    // The stored data must be exactly length bytes; on any mismatch the buffer is zeroed instead
    // of being left as it was.
    if (!data || data->getLength() != length) {
        recordFailure("decodeBytesForKey: %s holds no %d bytes.", textOf(key), length);
        if (length > 0)
            std::memset(bytes, 0, static_cast<size_t>(length));
        return;
    }
    if (length > 0) {
        // The bytes are read only between lockBytes and unlockBytes.
        data->lockBytes();
        std::memcpy(bytes, data->bytes(), static_cast<size_t>(length));
        data->unlockBytes();
    }
}

void* QFKeyValueUnarchiver::decodeBytesWithReturnedLengthForKey(int32_t* length, QFString* key)
{
    QFAssertOr(length, return nullptr);
    *length = 0;
    QFObject* value = decodeObjectForKey(key);
    if (!value)
        return nullptr;
    auto* data = dynamic_cast<QFData*>(value);
    if (!data) {
        recordFailure("decodeBytesWithReturnedLengthForKey: %s holds no data.", textOf(key));
        return nullptr;
    }
    const int32_t count = data->getLength();
    // At least one byte is allocated, so empty data still yields a non-null block with *length set
    // to 0; the caller owns the block.
    void* copy = QFAllocateMemory(static_cast<size_t>(count > 0 ? count : 1));
    if (count > 0) {
        data->lockBytes();
        std::memcpy(copy, data->bytes(), static_cast<size_t>(count));
        data->unlockBytes();
    }
    *length = count;
    return copy;
}

void QFKeyValueUnarchiver::copyValueForKeyToKey(QFString* fromKey, QFString* toKey)
{
    // A missing source key leaves the dictionary unchanged.
    if (!fromKey || !toKey || !_currentDictionary || !_currentDictionary->containsKey(fromKey))
        return;
    _currentDictionary->setObjectForKey(_currentDictionary->getObjectForKey(fromKey), toKey->getImmutableString());
    // The key list has changed, so the look-up tables are rebuilt on the next read from a large
    // dictionary.
    _tables->indexedDictionary = nullptr;
}

// The run

void QFKeyValueUnarchiver::_setCurrent(int32_t index)
{
    if (index < 0) {
        _currentObject = nullptr;
        _currentDictionary = nullptr;
        return;
    }
    // Objects and dictionaries share indexes, because _createObjects appends exactly one object
    // per dictionary, in the same order.
    _currentObject = _decodedObjects->getObjectAtIndex(index);
    _currentDictionary = static_cast<QFDictionary*>(_objectDictionaries->getObjectAtIndex(index));
}

bool QFKeyValueUnarchiver::_createObjects()
{
    const int32_t count = _objectDictionaries->getCount();
    _decodedObjects->ensureCapacity(count);
    for (int32_t i = 0; i < count; i++) {
        auto* dictionary = dynamic_cast<QFDictionary*>(_objectDictionaries->getObjectAtIndex(i));
        // Every failed check stops the whole run; no object after a bad entry is made.
        if (!dictionary) {
            recordFailure("Entry %d of the archive is no object dictionary.", i);
            return false;
        }
        QFObject* number = dictionary->getObjectForKey(QFSTR("@id"));
        if (!isWholeNumber(number)) {
            recordFailure("Object dictionary %d has no \"@id\" number.", i);
            return false;
        }
        const int64_t objectId = static_cast<QFNumber*>(number)->getSInt64Value();
        // Ids need not be consecutive or match positions, but they must be unique; the root is the
        // first entry, whatever its id.
        if (_tables->objectsById.contains(objectId)) {
            recordFailure("Two objects have the \"@id\" %lld.", static_cast<long long>(objectId));
            return false;
        }
        // An object from the delegate is added as given and is not released here, unlike the
        // objects this code makes.
        QFObject* object = _delegate ? _delegate->createObjectForDictionary(this, dictionary) : nullptr;
        _tables->madeByDelegate.push_back(object != nullptr);
        if (object) {
            _decodedObjects->addObject(object);
        } else {
            auto* classname = dynamic_cast<QFString*>(dictionary->getObjectForKey(QFSTR("@isa")));
            if (!classname) {
                recordFailure("Object %lld has no \"@isa\" class name.", static_cast<long long>(objectId));
                return false;
            }
            QFClassDescription* description = QFClassDescription::getClassDescriptionWithName(classname);
            if (!description) {
                // An unknown class raises instead of recording a failure;
                // decodeRootObjectFromDictionary catches the exception and stores it as the error.
                QFExceptionRaise(QFSTR("QFCodingException"), "Class %@ not registered.", classname);
                return false;
            }
            // A pool pushes itself onto the thread's stack when it is made: only the code that
            // opens a pool may make one, never an archive.
            if (classname->isEqual(QFSTR("QFAutoreleasePool")) || description->isSubclassOfClassWithName(QFSTR("QFAutoreleasePool"))) {
                recordFailure("Class %s cannot be made from an archive.", classname->getCString());
                return false;
            }
            object = description->createNewObject();
            if (!object) {
                recordFailure("Cannot create an object of class %s.", classname->getCString());
                return false;
            }
            // Every object is initialised with this unarchiver before any object decodes, so
            // references between objects resolve whatever their order in the list.
            object->initAlternativeWithArgument(this);
            _decodedObjects->addObject(object);
            // _decodedObjects now holds the object, so the creation reference is dropped and the
            // list is its only owner.
            object->release();
        }
        _tables->objectsById.emplace(objectId, object);
    }
    return true;
}

bool QFKeyValueUnarchiver::_decodeObjects()
{
    // Runs in list order, so the root decodes first; its references still resolve because every
    // object already exists.
    for (int32_t i = 0; i < _decodedObjects->getCount(); i++) {
        _setCurrent(i);
        QFObject* object = _currentObject;
        QFDictionary* dictionary = _currentDictionary;
        // Each object gets its own autorelease pool, so temporaries made while it decodes are
        // freed before the next object.
        QFAutoreleasePoolScope pool;
        if (_delegate)
            _delegate->willDecodeObject(this, object, dictionary);
        // Any other exception leaves through decodeRootObjectFromDictionary's guard, which records
        // it as the error.
        QFGuard(
            [&] {
                if (object->supportsAutomaticCoding())
                    object->decodeValuesWithCoder(this);
                else
                    object->initWithCoder(this);
            },
            [](QFException* exception) {
                // Automatic coding ends an object with this signal; it is no failure.
                if (!exception->hasName("QFCodingDoneSignal"))
                    exception->raise();
            });
        // didDecodeObject runs even when this object's decoding recorded a failure; the run stops
        // straight after.
        if (_delegate)
            _delegate->didDecodeObject(this, object, dictionary);
        if (!_success)
            return false;
    }
    _setCurrent(-1);
    return true;
}

// Automatic coding stores what the archive holds under each declared key; what the class
// declares it to hold is checked once every list holds its elements.
bool QFKeyValueUnarchiver::_checkDecodedMembers()
{
    for (int32_t i = 0; i < _decodedObjects->getCount(); i++) {
        QFObject* object = _decodedObjects->getObjectAtIndex(i);
        // Delegate objects and classes without automatic coding are skipped, so only declared
        // members are checked.
        if (_tables->madeByDelegate[static_cast<size_t>(i)] || !object->supportsAutomaticCoding())
            continue;
        QFClassDescription* description = object->getClassDescription();
        QFList* keys = object->getArchivedKeys(this);
        for (int32_t k = 0; description && keys && k < keys->getCount(); k++) {
            auto* key = static_cast<QFString*>(keys->getObjectAtIndex(k));
            bool toMany = false;
            QFString* expected = expectedClassOf(description, key, &toMany);
            if (!expected)
                continue;
            QFObject* value = object->_getValueForKeyDirectly(key);
            auto* list = dynamic_cast<QFList*>(value);
            // A to-many member must be null or a list whose elements all fit, so a list with one
            // element of another class fails. A to-one member must fit itself, and null always
            // fits.
            bool fits = toMany ? !value || list : isKindOf(value, expected);
            for (int32_t e = 0; fits && list && toMany && e < list->getCount(); e++)
                fits = isKindOf(list->getObjectAtIndex(e), expected);
            if (!fits) {
                recordFailure("The %s of a %s holds another class than %s.", key->getCString(), classnameOf(object),
                              expected->getCString());
                return false;
            }
        }
    }
    return true;
}

bool QFKeyValueUnarchiver::_awakeObjects()
{
    // Stops at the first awakening that records a failure.
    for (int32_t i = 0; _success && i < _decodedObjects->getCount(); i++) {
        // What the delegate gave was not made by this run, so it is not this run's to awaken.
        if (_tables->madeByDelegate[static_cast<size_t>(i)])
            continue;
        _setCurrent(i);
        _currentObject->awakeAfterUnarchiving(this);
    }
    _setCurrent(-1);
    return _success;
}

bool QFKeyValueUnarchiver::_run(QFDictionary* document)
{
    _objectDictionaries = dynamic_cast<QFList*>(document->getObjectForKey(QFSTR("objects")));
    if (!_objectDictionaries) {
        recordFailure("The archive has no list of objects.");
        return false;
    }
    // The stages run in order and each needs the one before: decoding needs every object made, the
    // check needs every list filled, and awakening needs a checked graph.
    if (!_createObjects() || !_decodeObjects() || !_checkDecodedMembers())
        return false;
    // With awakening switched off, the run succeeds once the check passes.
    return !_awakesObjects || _awakeObjects();
}

void QFKeyValueUnarchiver::_endRun()
{
    _currentObject = nullptr;
    _currentDictionary = nullptr;
    _objectDictionaries = nullptr;
    if (_tables) {
        _tables->objectsById.clear();
        _tables->madeByDelegate.clear();
        _tables->indexedDictionary = nullptr;
        _tables->plainKeys.clear();
        _tables->referenceKeys.clear();
    }
    // Releases the document retained at the start of the run; _decodedObjects is kept, so the last
    // run's objects stay alive until the next run or the unarchiver's release.
    QFRelease(_document);
}

QFObject* QFKeyValueUnarchiver::decodeRootObjectFromDictionary(QFDictionary* document)
{
    if (!document)
        return nullptr;
    // Done first, so getClassDescriptionWithName can find every class the library registers in
    // advance.
    registerArchivableClasses();
    // Clears anything left from an earlier run before this run's state is set up.
    _endRun();
    clearError();
    _success = true;
    // Held for the whole run, whatever the caller or the document cache does with it meanwhile.
    QFAssign(_document, document);
    // The previous run's objects are released only now, so they stayed valid until this decode.
    QFRelease(_decodedObjects);
    _decodedObjects = QFNew<QFList>();

    QFObject* root = nullptr;
    // An exception from any stage becomes the error, and setError then clears _success.
    QFGuard(
        [&] {
            // The root is the object of the first entry, retained so it survives the clean-up
            // below.
            if (_run(document) && _decodedObjects->getCount() > 0)
                root = QFRetain(_decodedObjects->getObjectAtIndex(0));
        },
        [&](QFException* exception) { setError(exception); });
    if (!_success) {
        // On failure, the root and every object made are let go, so nothing partial is returned.
        QFRelease(root);
        _decodedObjects->removeAllObjects();
    } else if (!root) {
        // An empty "objects" list succeeds but gives null, with only a log line.
        QFLog("QFKeyValueUnarchiver: Archive does not contain an object.");
    }
    _endRun();
    return QFAutorelease(root);
}

QFObject* QFKeyValueUnarchiver::getRootObjectForData(QFData* data)
{
    if (!data || data->getLength() == 0)
        return nullptr;
    clearError();
    QFDictionary* document = nullptr;
    QFGuard(
        [&] {
            // Decompression runs inside the guard, so an exception from the compressor also
            // becomes the error.
            QFData* plain = getCompressor() ? getCompressor()->decompressData(data) : data;
            document = plain ? getDocumentForData(plain) : nullptr;
        },
        [&](QFException* exception) { setError(exception); });
    if (!document) {
        // A failure is recorded only when no exception has already set an error, so the first
        // cause is kept.
        if (!getError())
            recordFailure("The data holds no keyed archive.");
        return nullptr;
    }
    return decodeRootObjectFromDictionary(document);
}

QFObject* QFKeyValueUnarchiver::readRootObjectFromFile(QFFilePath* filePath)
{
    clearError();
    // Goes through the document cache, so reading the same path again reuses the parsed document
    // unless caching is off or the entry was forgotten.
    QFDictionary* document = getDocumentForFile(filePath);
    if (!document) {
        recordFailure("The file holds no keyed archive.");
        return nullptr;
    }
    return decodeRootObjectFromDictionary(document);
}
