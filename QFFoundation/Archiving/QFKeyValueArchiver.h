#pragma once

#include "QFFoundation/Archiving/QFCoder.h"

#include <cstdint>

class QFDictionary;
class QFFilePath;
class QFKeyValueArchiver;
class QFList;

/** The forms a keyed archive is written in; readers take all three. Stored in settings: never renumber. */
inline constexpr int32_t QFKeyValueArchiveFormatXML = 0;
inline constexpr int32_t QFKeyValueArchiveFormatText = 1;
inline constexpr int32_t QFKeyValueArchiveFormatBinary = 2;

/** Told after each object's dictionary is complete; the dictionary may still be changed. */
class QFKeyValueArchiverDelegate {
public:
    virtual void archiverDidEncodeObject(QFKeyValueArchiver* archiver, QFObject* object, QFDictionary* dictionary);

protected:
    ~QFKeyValueArchiverDelegate() = default;
};

/**
 * Writes an object graph as a keyed archive: a document {"objects": [...]} holding one
 * dictionary per object, the root's first. Each dictionary holds "@id" (the object's number,
 * the root 0), "@isa" (its class name) and its values by key: strings, numbers, data and values
 * in place; rectangles, sizes and points as dictionaries of their float fields; any other object
 * as its number under "@" followed by the key. Every object is written once, however often it
 * is referenced; an object reached only through encodeObjectReferenceForKey gets a number but
 * no dictionary, and reads back as null. Lists write "count" and their elements under "0", "1", ...
 *
 * Objects are written in passes until a pass meets no new object, so objects that classes
 * write while being written are reached too. Classes with declared members are coded from
 * their declarations. The document is then serialised as an XML property list (the default),
 * a text property list or a binary object stream (setFormat), through the compressor when one
 * is set.
 *
 * Ownership: the objects are retained during a run only; results are autoreleased. Thread:
 * one run at a time, on the thread that owns the objects. Keyed writes outside a run fail
 * their assertion ("QFAssertionException"); an exception a class raises while writing (other
 * than the signal that ends automatic coding) leaves the run through the caller's frame. A
 * failure a class records (recordFailure) makes the run answer null.
 *
 *     QFKeyValueArchiver* archiver = QFAutorelease(QFNew<QFKeyValueArchiver>());
 *     archiver->setFormat(QFKeyValueArchiveFormatText);
 *     QFData* data = archiver->getDataForRootObject(document);
 */
class QFKeyValueArchiver : public QFCoder {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    bool isKeyedArchiver() override;

    void encodeBoolForKey(bool value, QFString* key) override;
    void encodeCharForKey(char value, QFString* key) override;
    void encodeIntForKey(int32_t value, QFString* key) override;
    void encodeFloatForKey(float value, QFString* key) override;
    void encodeDoubleForKey(double value, QFString* key) override;
    /** A dictionary {"x", "y", "width", "height"} of float numbers. */
    void encodeRectForKey(QFRect value, QFString* key) override;
    void encodeSizeForKey(QFSize value, QFString* key) override;
    void encodePointForKey(QFPoint value, QFString* key) override;
    /** Strings, numbers, data and values (of exactly these classes) in place, any other object
     *  by reference, after which a later pass writes it; null stores nothing. */
    void encodeObjectForKey(QFObject* object, QFString* key) override;
    /** Always by reference; the object is written only if some encodeObjectForKey reaches it. */
    void encodeObjectReferenceForKey(QFObject* object, QFString* key) override;
    /** A data object with a copy of the bytes. */
    void encodeBytesForKey(const void* bytes, int32_t length, QFString* key) override;

    /** The document in the chosen form; null for a form other than 0, 1 or 2 and for a run in
     *  which a class recorded a failure. */
    QFData* getDataForRootObject(QFObject* rootObject) override;
    /** Read by a new QFKeyValueUnarchiver that gets this archiver's compressor. */
    QFObject* getRootObjectForData(QFData* data) override;

    /** The data as a whole file, replaced in one step (a temporary file renamed over it); the
     *  unarchiver's cached document of the path is dropped. False when there is no data or the
     *  file cannot be written. */
    virtual bool writeRootObjectToFile(QFObject* rootObject, QFFilePath* filePath);
    void setFormat(int32_t format);
    int32_t getFormat() { return _format; }
    /** Not retained. */
    void setDelegate(QFKeyValueArchiverDelegate* delegate);

private:
    struct Tables;

    /** The object's number, appending it when new; with `writes`, it also gets a dictionary. */
    int32_t _numberOfObject(QFObject* object, bool writes);
    void _writeObject(int32_t number);
    /** "@" followed by the key, made once per key. */
    QFString* _referenceKeyFor(QFString* key);
    void _setValueForKey(QFObject* value, QFString* key);
    QFDictionary* _createDocument();
    void _endRun();

    QFList* _objects = nullptr;      // every object met, in the order first met; number = index
    QFList* _dictionaries = nullptr; // the object dictionaries, in the order they were made
    Tables* _tables = nullptr;       // number by object, each number's dictionary, the objects waiting
    QFObject* _currentObject = nullptr;
    QFDictionary* _currentDictionary = nullptr;
    QFKeyValueArchiverDelegate* _delegate = nullptr;
    int32_t _format = QFKeyValueArchiveFormatXML;
    QFDictionary* _referenceKeys = nullptr;
};
