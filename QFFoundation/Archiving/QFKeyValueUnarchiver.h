#pragma once

#include "QFFoundation/Archiving/QFCoder.h"

#include <cstdint>

class QFDictionary;
class QFFilePath;
class QFKeyValueUnarchiver;
class QFList;

/** What a keyed unarchiver's delegate is asked about each object dictionary, in document order. */
class QFKeyValueUnarchiverDelegate {
public:
    /** An object to use for the dictionary, or null to let the unarchiver make one. The
     *  unarchiver neither initialises nor awakens it, but it reads the dictionary's values like
     *  any other object unless willDecodeObject takes them out. */
    virtual QFObject* createObjectForDictionary(QFKeyValueUnarchiver* unarchiver, QFDictionary* dictionary);
    /** Before the object reads its values from the dictionary. */
    virtual void willDecodeObject(QFKeyValueUnarchiver* unarchiver, QFObject* object, QFDictionary* dictionary);
    virtual void didDecodeObject(QFKeyValueUnarchiver* unarchiver, QFObject* object, QFDictionary* dictionary);

protected:
    ~QFKeyValueUnarchiverDelegate() = default;
};

/**
 * Reads back what QFKeyValueArchiver wrote, in any of its three forms: the document's object
 * dictionaries become objects of their "@isa" classes, all made before any reads its values, so
 * references by "@id" resolve in both directions and cycles too; then each object reads its
 * values (classes with declared members automatically), and each is told awakeAfterUnarchiving.
 *
 * Documents come from files: every object dictionary must be a dictionary with a whole-number
 * "@id" of its own and a registered "@isa" class (never an autorelease pool); a value of
 * another class than the member that reads it declares, a reference that is no number and a
 * number where a list expects a count refuse the archive. Any failure, raised or recorded,
 * becomes the coder's error and the run answers null and frees what it made (objects that
 * hold each other in a cycle stay until the cycle is broken). Missing keys read as 0, false,
 * null or zero geometry.
 *
 * Documents read from files are kept by path for the process (setCachesDocuments), so a file
 * read again is parsed once; writing the file through QFKeyValueArchiver drops its entry.
 *
 * Ownership: the root is answered autoreleased; the decoded objects stay with the unarchiver
 * until its next run or its release. Thread: one run at a time, on the thread that owns the
 * objects; the document cache takes a lock, but documents are shared, so readers of one file
 * belong to one thread.
 *
 *     QFObject* root = QFAutorelease(QFNew<QFKeyValueUnarchiver>())->readRootObjectFromFile(path);
 */
class QFKeyValueUnarchiver : public QFCoder {
public:
    /** An object stream's root when it is a dictionary, else the data parsed as an XML or a
     *  text property list; null when it is neither. Parse failures may raise. */
    static QFDictionary* getDocumentForData(QFData* data);
    /** As getDocumentForData for the file's bytes, through the document cache. A file that
     *  holds no document logs "QFKeyValueUnarchiver: parsing XML from %s failed." and gives null. */
    static QFDictionary* getDocumentForFile(QFFilePath* filePath);
    /** On by default; switching it off empties the cache. */
    static void setCachesDocuments(bool caches);
    static bool cachesDocuments();
    /** Drops the cached document of the file, after the file changed. */
    static void forgetDocumentForFile(QFFilePath* filePath);

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    bool isKeyedUnarchiver() override;

    /** The value under the key, or the object whose "@id" the key with "@" before it holds,
     *  whichever comes first in the dictionary; null when neither is there. Not retained. */
    QFObject* decodeObjectForKey(QFString* key) override;
    bool hasObjectForKey(QFString* key) override;
    /** Numbers directly; "YES" and "NO" (how property lists write booleans), else a string's
     *  number value. */
    bool decodeBoolForKey(QFString* key) override;
    char decodeCharForKey(QFString* key) override;
    int32_t decodeIntForKey(QFString* key) override;
    float decodeFloatForKey(QFString* key) override;
    double decodeDoubleForKey(QFString* key) override;
    /** From a dictionary of the fields by name, or from a value of the type. */
    QFRect decodeRectForKey(QFString* key) override;
    QFSize decodeSizeForKey(QFString* key) override;
    QFPoint decodePointForKey(QFString* key) override;
    /** Fills the buffer from data of exactly this length; a missing key leaves it untouched. */
    void decodeBytesForKey(void* bytes, int32_t length, QFString* key) override;
    /** A new block from QFAllocateMemory that the caller frees with QFFreeMemory, as every
     *  coder answers it; null and 0 when the key holds no data. */
    void* decodeBytesWithReturnedLengthForKey(int32_t* length, QFString* key) override;
    /** Also ends the run. */
    void setError(QFObject* error) override;

    /** Decompressed first when a compressor is set; null for null or empty data. */
    QFObject* getRootObjectForData(QFData* data) override;
    virtual QFObject* readRootObjectFromFile(QFFilePath* filePath);
    /** The root (autoreleased), or null for a null document or a failed run. */
    virtual QFObject* decodeRootObjectFromDictionary(QFDictionary* document);
    /** When both keys are given and the current dictionary holds the first, its value is also
     *  stored under the second. */
    virtual void copyValueForKeyToKey(QFString* fromKey, QFString* toKey);

    /** Not retained. */
    void setDelegate(QFKeyValueUnarchiverDelegate* delegate);
    void setAwakesObjects(bool awakes);
    QFObject* getCurrentObject() { return _currentObject; }
    QFDictionary* getCurrentDictionary() { return _currentDictionary; }

private:
    struct Tables;

    bool _run(QFDictionary* document);
    bool _createObjects();
    bool _decodeObjects();
    bool _checkDecodedMembers();
    bool _awakeObjects();
    void _setCurrent(int32_t index);
    /** The index in the current dictionary of the first key that matches, -1 for none. */
    int32_t _indexOfKey(QFString* key, bool* isReference);
    /** The value under the key for the typed reads: a number, or a string read as one; null
     *  for a missing key. Another value fails the run. */
    QFObject* _numericValueForKey(QFString* key, const char* operation);
    void _endRun();

    QFDictionary* _document = nullptr;         // retained for the run
    QFList* _objectDictionaries = nullptr;     // the document's "objects", not retained
    QFList* _decodedObjects = nullptr;         // one object per object dictionary, same order
    Tables* _tables = nullptr;                 // objects by "@id", delegate-made objects, key look-up
    QFObject* _currentObject = nullptr;
    QFDictionary* _currentDictionary = nullptr;
    QFKeyValueUnarchiverDelegate* _delegate = nullptr;
    bool _awakesObjects = true;
    bool _success = false;
};
