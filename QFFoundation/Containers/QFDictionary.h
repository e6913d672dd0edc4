#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <concepts>
#include <cstdint>

class QFClassDescription;
class QFData;
class QFFilePath;
class QFList;
class QFNumber;
class QFStorage;
struct QFRegistryKey;
class QFString;

/**
 * Maps key objects to value objects, keeping its pairs in the order in which their keys were
 * first set: two parallel lists, keys and objects, where the object at index i belongs to the
 * key at index i. Keys are compared with isEqual (strings by content) and are never null.
 * A dictionary that mostly grows and is looked up often (interned strings, classes by name,
 * large files being read) can be given a hash index of its keys with setIndexed: additions and
 * look-ups then take a constant time on average; every removal rebuilds it.
 * An indexed dictionary answers look-ups by equal key from the index alone, so a miss asks no
 * key at all; its keys must therefore keep their hash while stored (immutable copies do).
 *
 * Ownership: both lists retain what they hold; a replaced or removed object is released at
 * once. The stored key object stays when an equal key sets a new object. getKeys and getObjects
 * answer the dictionary's own lists: read them, never change them.
 *
 * Thread: no lock; the owner serialises access. Descriptions count their nesting per thread.
 *
 * Misuse: a null key (and, unless nil objects are allowed, a null object to removeObject) is a
 * fatal error whose text names the operation; the dictionary is then unchanged and look-ups
 * answer null. A null object to setObjectForKey is only logged. A dictionary used before init
 * fails the assertions "_keys" and "_objects" ("QFAssertionException").
 *
 *     QFDictionary* info = QFDictionary::createWithObjectsAndKeys(name, QFSTR("name"), tempo, QFSTR("tempo"));
 *     QFObject* found = info->getObjectForKey(QFSTR("name")); // not retained
 */
class QFDictionary : public QFObject {
public:
    /** An autoreleased dictionary of (object, key) pairs set in order. Reading stops at the
     *  first null object; a null key after an object logs and ends the reading there. */
    template <class... Arguments>
        requires(std::convertible_to<Arguments, QFObject*> && ...)
    static QFDictionary* createWithObjectsAndKeys(Arguments... objectsAndKeys)
    {
        QFObject* const arguments[] = { static_cast<QFObject*>(objectsAndKeys)..., nullptr, nullptr };
        return _createWithObjectsAndKeys(arguments);
    }
    /** An autoreleased dictionary with the other's pairs in its order; null gives an empty one. */
    static QFDictionary* createWithDictionary(QFDictionary* dictionary);
    /** The dictionary of an XML property list (UTF-8, root element "dict" inside "plist"),
     *  autoreleased; data in the text form (QFPropertyListParser::isTextPropertyListData) is
     *  read by that parser. Null, with the parser's error logged, for text that is no XML or nests
     *  deeper than 512 elements, and null for another root. A dictionary with something other
     *  than a "key" element (with text) in a key position raises "QFAssertionException"; an
     *  element name outside the format raises "QFNotImplementedException". */
    static QFDictionary* createWithXMLPropertyListData(QFData* data);
    /** The same operation. */
    static QFDictionary* createWithData(QFData* data);
    /** A text property list (QFPropertyListParser::isTextPropertyListFile) read as text, any
     *  other file read whole and parsed as above; null for a file that cannot be read. */
    static QFDictionary* createWithContentsOfFile(QFFilePath* filePath);
    /** The dictionary stored under a registry path ("HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE",
     *  then at least two key names, separated by one backslash), autoreleased: one entry per
     *  subkey whose object can be read. A missing key gives an empty dictionary and is not
     *  created; null for a path of another form. */
    static QFDictionary* createWithRegistryPath(QFString* path);
    /** Process-wide: true keeps white space in XML texts as it stands; false (the default)
     *  lets the parser condense each run of it to one blank. */
    static void setPreservesXMLWhiteSpace(bool preserves);

    QFClassDescription* getClassDescription() override;
    /** Creates the two empty lists. */
    void initObject() override;
    void releaseObjects() override;
    /** The key list, then the object list ("keys" and "objects" when keyed); no class version. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    /** The decoded lists, filled by now, must pair up (the same count, no null key); their
     *  pairs move into lists of the dictionary's own, which no other decoded object shares. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;
    /** "{", one "key = object;" line per pair and "}", nested dictionaries indented by tabs. Autoreleased. */
    QFString* getObjectDescription() override;
    /** Same class, same count, and for every key an equal non-null object in the other. */
    bool isEqual(QFObject* other) override;
    /** The count, which equal dictionaries share. */
    uintptr_t getHash() override;
    /** The dictionary as an XML property list: UTF-8, one element per line indented by tabs,
     *  keys in order. Strings, lists, dictionaries, data (Base64), numbers (booleans as the
     *  strings "YES" and "NO", floats and doubles with six decimals) and values (their typed
     *  text) of exactly these classes; anything else, numbers of other types, and nesting
     *  deeper than the reader takes (512 elements, the "plist" element included) raise
     *  "QFInternalInconsistencyException". New and autoreleased. */
    QFData* getXMLPropertyListData();
    /** The dictionary in the text form that QFPropertyListParser reads back: ASCII, strings
     *  quoted and escaped where a bare word would read otherwise. The same classes as the XML
     *  form; anything else, and dictionaries and lists nested deeper than the parser takes
     *  (512), raise "QFInternalInconsistencyException". New and autoreleased. */
    QFData* getTextPropertyListData();
    /** Stores the dictionary under the registry path, creating it: each object one key named
     *  by its kind. Values equal to the stored ones are not written again, and subkeys of keys
     *  that are gone are deleted. False for a path of another form, a key that cannot be made,
     *  and whenever something could not be stored (the store refused a value, a stale subkey
     *  stayed, an object had no archive); values after a single one that failed are still
     *  written. Keys that no registry key can be named by (not a string, empty, holding a
     *  backslash, or of 128 bytes and more) are skipped. */
    bool writeToRegistryPath(QFString* path);
    /** Key-value coding on a dictionary sets its entries: setObjectForKey. */
    void setValueForKey(QFObject* value, QFString* key) override;
    /** Key-value coding on a dictionary reads its entries: getObjectForKey. */
    QFObject* getValueForKey(QFString* key) override;

    /** Object first, key second. A key equal to a stored one replaces that pair's object in place. */
    void setObjectForKey(QFObject* object, QFObject* key);
    /** As setObjectForKey, but the key is found by pointer alone, so an equal key can be added twice. */
    void setObjectForIdenticalKey(QFObject* object, QFObject* key);
    /** Not retained; null when absent. */
    QFObject* getObjectForKey(QFObject* key);
    QFObject* getObjectForIdenticalKey(QFObject* key);
    /** The index the pair had, or -1 when the key is absent. */
    int32_t removeObjectForKey(QFObject* key);
    /** Removes every pair whose object is equal to this one. */
    void removeObject(QFObject* object);
    void removeAllObjects();

    /** The dictionary's own list of keys, in order. */
    QFList* getKeys() { return _keys; }
    /** The dictionary's own list of objects, in the order of the keys. */
    QFList* getObjects() { return _objects; }
    /** A new autoreleased list of the keys whose object the given one calls equal, in order.
     *  With nil objects allowed, null finds the keys of null objects. */
    QFList* getKeysForObject(QFObject* object);
    bool containsKey(QFObject* key);
    bool containsKeyIdenticalTo(QFObject* key);

    void setNilObjectsAllowed(bool allowed);
    bool isNilObjectsAllowed();

    /** setObjectForKey for each pair of the other, in its order. */
    void addEntriesFromDictionary(QFDictionary* dictionary);
    /** As addEntriesFromDictionary, but where both hold a dictionary of this class under a key,
     *  the stored one takes the other's entries, recursively, and stays the same object. */
    void addEntriesFromDictionaryRecursively(QFDictionary* dictionary);
    /** Takes the other's pairs in place of its own; null empties the dictionary. */
    void setDictionary(QFDictionary* dictionary);
    /** True builds the hash index of the keys (kept up to date from then on); false drops it. */
    void setIndexed(bool indexed);

private:
    static QFDictionary* _createWithObjectsAndKeys(QFObject* const* objectsAndKeys);

    // The registry form (QFDictionary_Registry.cpp). Writers take the parent key, the object and
    // the subkey's name (null writes into the parent itself); readers take the object's key.
    static QFRegistryKey* _openRegistryPath(QFString* path, bool creates);
    static bool _createRegistryKeyWithType(const char* name, QFRegistryKey* parent, const char* kind, QFRegistryKey** key);
    static QFObject* _readObjectFromRegistryKey(QFRegistryKey* key, int32_t depth);
    static bool _writeObjectToRegistry(QFRegistryKey* parent, QFObject* object, const char* name, int32_t depth);
    static bool _writeDictionaryToRegistry(QFRegistryKey* parent, QFDictionary* dictionary, const char* name, int32_t depth);
    static bool _writeListToRegistry(QFRegistryKey* parent, QFList* list, const char* name, int32_t depth);
    static bool _writeStringToRegistry(QFRegistryKey* parent, QFString* string, const char* name);
    static bool _writeNumberToRegistry(QFRegistryKey* parent, QFNumber* number, const char* name);
    static bool _writeDataToRegistry(QFRegistryKey* parent, QFData* data, const char* name);
    static bool _writeArchivedObjectToRegistry(QFRegistryKey* parent, QFObject* object, const char* name);
    static QFDictionary* _readDictionaryFromRegistryKey(QFRegistryKey* key, int32_t depth);
    static QFList* _readListFromRegistry(QFRegistryKey* key, int32_t depth);
    static QFString* _readStringFromRegistry(QFRegistryKey* key);
    static QFNumber* _readNumberFromRegistry(QFRegistryKey* key);
    static QFData* _readDataFromRegistry(QFRegistryKey* key);
    static QFObject* _readArchivedObjectFromRegistry(QFRegistryKey* key);

    bool _hasLists();
    bool _acceptsKey(QFObject* key, const char* operation);
    bool _acceptsObject(QFObject* object);
    void _setObjectAtKeyIndex(QFObject* object, QFObject* key, int32_t index);
    /** Through the index when there is one, else by scanning the keys; -1 when absent. */
    int32_t _indexOfKey(QFObject* key);
    int32_t _findKeyInIndex(QFObject* key);
    void _insertIntoIndex(QFObject* key, int32_t index);
    void _rebuildIndex();
    void _appendPairs(QFString* description);

    QFList* _keys = nullptr;
    QFList* _objects = nullptr;
    QFStorage* _keyIndex = nullptr; // open-addressing slots of {hash, index}, a power of two of them, or null
};
