/*
 * Turns an object graph into a keyed-archive document and serialises it. getDataForRootObject
 * numbers the root, then takes object numbers from two min-heaps and hands each to _writeObject.
 * _writeObject points _currentDictionary at that object's dictionary and lets the object encode
 * itself through the encode...ForKey methods. Those methods store plain values in place and send
 * every other object through _numberOfObject, which numbers objects in the order first met and
 * queues those that must be written. Tables, _objects and _dictionaries hold state for one run;
 * _endRun empties them before a run and whenever the run ends.
 */
#include "QFFoundation/Archiving/QFKeyValueArchiver.h"

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFCompressor.h"
#include "QFFoundation/Archiving/QFKeyValueUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/PropertyLists/QFPropertyList_Internal.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <functional>
#include <queue>
#include <unordered_map>
#include <vector>

// Per-run bookkeeping that _numberOfObject fills and getDataForRootObject drains; an object's
// number indexes both _objects and dictionaries.
struct QFKeyValueArchiver::Tables {
    using Numbers = std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>>;

    // Object to number; a number is the object's index in _objects, so the first object met, the
    // root, is 0.
    std::unordered_map<QFObject*, int32_t> numbers;
    std::vector<QFDictionary*> dictionaries; // by object number; not retained: _dictionaries holds them
    // Objects to write, smallest number first: those numbered behind the one being written are
    // written in this pass, the others in the next, as passes over the whole list would.
    Numbers thisPass;
    // Both heaps hold only numbers that already have a dictionary, and each such number is pushed
    // once, when that dictionary is made.
    Numbers nextPass;
    // Starts at -1, so the root, number 0, goes to thisPass.
    int32_t writing = -1; // the number being written
};

namespace {

// An object dictionary that reaches this many keys gets a hash index: lists write one key per
// element, and each key is looked for before it is added.
constexpr int32_t kIndexedFromCount = 16;

// What a keyed archive stores in place: values that are complete in themselves.
bool isPlainValue(QFObject* object)
{
    // Every other kind answers false and is written by reference as an object of its own.
    switch (QFPropertyListKindOf(object)) {
    case QFPropertyListKind::string:
    case QFPropertyListKind::number:
    case QFPropertyListKind::data:
    case QFPropertyListKind::value:
        return true;
    default:
        return false;
    }
}

// With no coding description or no class name, "@isa" gets the empty string.
QFString* classnameOf(QFObject* object)
{
    QFClassDescription* description = object->getClassDescriptionForCoding();
    QFString* name = description ? description->getClassname() : nullptr;
    return name ? name : QFString::getEmptyString();
}

} // namespace

// Does nothing, so a delegate overrides only what it needs.
void QFKeyValueArchiverDelegate::archiverDidEncodeObject(QFKeyValueArchiver*, QFObject*, QFDictionary*)
{
}

QFClassDescription* QFKeyValueArchiver::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFKeyValueArchiver", "QFCoder", &QFMakeBare<QFKeyValueArchiver> };
    static QFClassSlot slot;
    return slot.describe<QFCoder>(kRecord, this);
}

void QFKeyValueArchiver::initObject()
{
    QFCoder::initObject();
    // Both lists are made once per archiver and reused across runs; _endRun only empties them.
    _objects = QFNew<QFList>();
    _dictionaries = QFNew<QFList>();
    _tables = new Tables;
}

void QFKeyValueArchiver::releaseObjects()
{
    // _endRun uses _tables, so it runs before the tables are deleted.
    _endRun();
    delete _tables;
    _tables = nullptr;
    QFRelease(_objects);
    QFRelease(_dictionaries);
    QFRelease(_referenceKeys);
    QFCoder::releaseObjects();
}

bool QFKeyValueArchiver::isKeyedArchiver()
{
    return true;
}

void QFKeyValueArchiver::setFormat(int32_t format)
{
    _format = format;
}

void QFKeyValueArchiver::setDelegate(QFKeyValueArchiverDelegate* delegate)
{
    _delegate = delegate;
}

// Values

QFString* QFKeyValueArchiver::_referenceKeyFor(QFString* key)
{
    // Made on first use and kept across runs, so each "@key" string is built once for the
    // archiver's life.
    if (!_referenceKeys) {
        _referenceKeys = QFNew<QFDictionary>();
        _referenceKeys->setIndexed(true);
    }
    if (auto* found = static_cast<QFString*>(_referenceKeys->getObjectForKey(key)))
        return found;
    QFString* reference = QFString::createWithFormat("@%@", key);
    // Stored under the immutable form of the key.
    _referenceKeys->setObjectForKey(reference, key->getImmutableString());
    return reference;
}

void QFKeyValueArchiver::_setValueForKey(QFObject* value, QFString* key)
{
    QFAssertOr(_currentDictionary, return);
    QFAssertOr(key, return);
    // Checked before the add, so indexing switches on while the count stands at 16, as the 17th
    // key goes in; a dictionary that never passes 16 keys is never indexed.
    if (_currentDictionary->getKeys()->getCount() == kIndexedFromCount)
        _currentDictionary->setIndexed(true);
    _currentDictionary->setObjectForKey(value, key->getImmutableString());
}

void QFKeyValueArchiver::encodeBoolForKey(bool value, QFString* key)
{
    _setValueForKey(QFNumber::createWithBool(value), key);
}

// Stored as an int number, so a char reads back through the unarchiver's int rule.
void QFKeyValueArchiver::encodeCharForKey(char value, QFString* key)
{
    _setValueForKey(QFNumber::createWithInt(value), key);
}

void QFKeyValueArchiver::encodeIntForKey(int32_t value, QFString* key)
{
    _setValueForKey(QFNumber::createWithInt(value), key);
}

void QFKeyValueArchiver::encodeFloatForKey(float value, QFString* key)
{
    _setValueForKey(QFNumber::createWithFloat(value), key);
}

void QFKeyValueArchiver::encodeDoubleForKey(double value, QFString* key)
{
    _setValueForKey(QFNumber::createWithDouble(value), key);
}

// The four floats go into a dictionary of their own, which decodeRectForKey reads back field by
// field.
void QFKeyValueArchiver::encodeRectForKey(QFRect value, QFString* key)
{
    _setValueForKey(QFDictionary::createWithObjectsAndKeys(
                        QFNumber::createWithFloat(value.x), QFSTR("x"), QFNumber::createWithFloat(value.y), QFSTR("y"),
                        QFNumber::createWithFloat(value.width), QFSTR("width"), QFNumber::createWithFloat(value.height), QFSTR("height")),
                    key);
}

void QFKeyValueArchiver::encodeSizeForKey(QFSize value, QFString* key)
{
    _setValueForKey(QFDictionary::createWithObjectsAndKeys(QFNumber::createWithFloat(value.width), QFSTR("width"),
                                                           QFNumber::createWithFloat(value.height), QFSTR("height")),
                    key);
}

void QFKeyValueArchiver::encodePointForKey(QFPoint value, QFString* key)
{
    _setValueForKey(QFDictionary::createWithObjectsAndKeys(QFNumber::createWithFloat(value.x), QFSTR("x"),
                                                           QFNumber::createWithFloat(value.y), QFSTR("y")),
                    key);
}

void QFKeyValueArchiver::encodeBytesForKey(const void* bytes, int32_t length, QFString* key)
{
    // A null buffer is allowed only with length 0, which stores an empty data object.
    QFAssertOr(length >= 0 && (bytes || length == 0), return);
    _setValueForKey(QFData::createWithBytes(bytes, length), key);
}

void QFKeyValueArchiver::encodeObjectForKey(QFObject* object, QFString* key)
{
    // Checked here and again in _setValueForKey, so that outside a run _numberOfObject is never
    // reached and never numbers or queues the object.
    QFAssertOr(_currentDictionary, return);
    QFAssertOr(key, return);
    if (!object)
        return;
    // Plain values are stored under the key itself and objects under "@" plus the key; the
    // unarchiver tells them apart by that prefix.
    if (isPlainValue(object)) {
        _setValueForKey(object, key);
        return;
    }
    // With writes true, the object gets a dictionary and is written in this run if it had none
    // yet.
    _setValueForKey(QFNumber::createWithInt(_numberOfObject(object, true)), _referenceKeyFor(key));
}

void QFKeyValueArchiver::encodeObjectReferenceForKey(QFObject* object, QFString* key)
{
    QFAssertOr(_currentDictionary, return);
    QFAssertOr(key, return);
    if (!object)
        return;
    // With writes false, the object is numbered but gets no dictionary unless some
    // encodeObjectForKey reaches it; otherwise no dictionary carries the @id stored here.
    _setValueForKey(QFNumber::createWithInt(_numberOfObject(object, false)), _referenceKeyFor(key));
}

// The run

int32_t QFKeyValueArchiver::_numberOfObject(QFObject* object, bool writes)
{
    // try_emplace leaves an existing number untouched; a new object gets the current count, which
    // is its index once it is appended below.
    auto [found, added] = _tables->numbers.try_emplace(object, _objects->getCount());
    const int32_t number = found->second;
    if (added) {
        _objects->addObject(object);
        // Keeps dictionaries as long as _objects, so any number indexes it.
        _tables->dictionaries.push_back(nullptr);
    }
    QFDictionary*& entry = _tables->dictionaries[static_cast<size_t>(number)];
    // Testing !entry makes a second writing reference do nothing, so each object is queued at most
    // once. For example, while 5 is being written, a new object 7 goes to thisPass, but object 2,
    // numbered earlier only by reference, goes to nextPass because this pass has moved beyond 2.
    if (writes && !entry) {
        // With its dictionary the object waits to be written.
        auto* dictionary = QFNew<QFDictionary>();
        _dictionaries->addObject(dictionary);
        // _dictionaries retains it, and Tables::dictionaries does not, so after this release the
        // list is its only owner.
        dictionary->release();
        entry = dictionary;
        (number > _tables->writing ? _tables->thisPass : _tables->nextPass).push(number);
    }
    return number;
}

void QFKeyValueArchiver::_writeObject(int32_t number)
{
    QFObject* object = _objects->getObjectAtIndex(number);
    QFDictionary* dictionary = _tables->dictionaries[static_cast<size_t>(number)];
    dictionary->setObjectForKey(QFNumber::createWithInt(number), QFSTR("@id"));
    dictionary->setObjectForKey(classnameOf(object), QFSTR("@isa"));
    // Every keyed encode call the object makes below lands in this dictionary until these fields
    // are cleared.
    _currentObject = object;
    _currentDictionary = dictionary;
    QFGuard(
        [&] {
            if (object->supportsAutomaticCoding())
                object->encodeValuesWithCoder(this);
            else
                object->encodeWithCoder(this);
        },
        [](QFException* exception) {
            // Automatic coding ends an object with this signal; it is no failure.
            if (!exception->hasName("QFCodingDoneSignal"))
                exception->raise();
        });
    // Not reached when an exception other than the signal escapes; RunEnd's _endRun clears these
    // fields then.
    _currentObject = nullptr;
    _currentDictionary = nullptr;
    // The dictionary is complete here, so the delegate sees every key the object wrote.
    if (_delegate)
        _delegate->archiverDidEncodeObject(this, object, dictionary);
}

void QFKeyValueArchiver::_endRun()
{
    _currentObject = nullptr;
    _currentDictionary = nullptr;
    if (_tables) {
        _tables->numbers.clear();
        _tables->dictionaries.clear();
        // priority_queue has no clear, so each heap is replaced by an empty one.
        _tables->thisPass = {};
        _tables->nextPass = {};
        _tables->writing = -1;
    }
    if (_objects)
        _objects->removeAllObjects();
    if (_dictionaries)
        _dictionaries->removeAllObjects();
}

QFDictionary* QFKeyValueArchiver::_createDocument()
{
    // A new list, so _endRun emptying _dictionaries afterwards leaves the document intact; the
    // root's dictionary comes first because it was made first.
    return QFDictionary::createWithObjectsAndKeys(QFList::createWithList(_dictionaries), QFSTR("objects"));
}

QFData* QFKeyValueArchiver::getDataForRootObject(QFObject* rootObject)
{
    QFAssertOr(rootObject, return nullptr);
    // An unknown format answers null before any state is touched.
    if (_format < QFKeyValueArchiveFormatXML || _format > QFKeyValueArchiveFormatBinary)
        return nullptr;
    // Starts from empty tables and no error, so getError below reports only this run.
    _endRun();
    clearError();
    QFDictionary* document = nullptr;
    {
        // The tables let go of the graph however the run ends.
        struct RunEnd {
            QFKeyValueArchiver* archiver;
            ~RunEnd() noexcept(false) { archiver->_endRun(); }
        } runEnd { this };
        // Each object that gets a dictionary is queued once and written once, so the run is
        // linear in the graph however its objects refer to each other.
        _numberOfObject(rootObject, true);
        // A failure recorded by any object stops the loop before the next object; RunEnd discards
        // whatever is still queued.
        while (!getError()) {
            if (_tables->thisPass.empty()) {
                if (_tables->nextPass.empty())
                    break;
                // When a pass is used up, the deferred numbers become the next pass. For example,
                // with thisPass empty and nextPass {2}, the swap makes 2 the next number written
                // and leaves nextPass empty.
                std::swap(_tables->thisPass, _tables->nextPass);
            }
            // Smallest number first, the order a scan over _objects would take.
            const int32_t number = _tables->thisPass.top();
            _tables->thisPass.pop();
            // Set before writing, so _numberOfObject sends any newly queued number at or below it
            // to the next pass.
            _tables->writing = number;
            _writeObject(number);
        }
        if (!getError())
            document = _createDocument();
    }
    // Null here means a recorded failure; RunEnd has already emptied the tables.
    if (!document)
        return nullptr;

    QFData* data = nullptr;
    switch (_format) {
    case QFKeyValueArchiveFormatXML:
        data = document->getXMLPropertyListData();
        break;
    case QFKeyValueArchiveFormatText:
        data = document->getTextPropertyListData();
        break;
    default:
        // The binary form is a QFArchiver object stream whose root is the document dictionary; the
        // unarchiver recognises it with isObjectStreamData.
        data = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(document);
        break;
    }
    // Compression applies to every format, after serialising.
    if (data && getCompressor())
        data = getCompressor()->compressData(data);
    return data;
}

QFObject* QFKeyValueArchiver::getRootObjectForData(QFData* data)
{
    // A fresh unarchiver for each call, so reading shares no state with this archiver's runs.
    QFKeyValueUnarchiver* unarchiver = QFAutorelease(QFNew<QFKeyValueUnarchiver>());
    unarchiver->setCompressor(getCompressor());
    return unarchiver->getRootObjectForData(data);
}

bool QFKeyValueArchiver::writeRootObjectToFile(QFObject* rootObject, QFFilePath* filePath)
{
    QFAssertOr(filePath, return false);
    QFData* data = getDataForRootObject(rootObject);
    if (!data)
        return false;
    // Drops the cached parse of this path before writing, so a later getDocumentForFile reads the
    // file again instead of returning the old document.
    QFKeyValueUnarchiver::forgetDocumentForFile(filePath);
    return data->writeToFileAtomically(filePath, true);
}
