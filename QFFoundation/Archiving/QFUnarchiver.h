#pragma once

#include "QFFoundation/Archiving/QFCoder.h"

#include <cstdint>

class QFDictionary;
class QFFile;
class QFFilePath;
class QFList;
class QFNumber;
class QFTypedStream;

/**
 * Reads back what QFArchiver wrote: the class table, then one object per entry of the object
 * table, each created by its class name through the class registry, then each object's values
 * through its initWithCoder, root first. All objects exist before any reads its values, so
 * forward references and cycles resolve. Substitutes recorded during decoding take the place of
 * their objects, then every object is told awakeAfterUnarchiving.
 *
 * Archives come from outside (song files, program files): every count, class number and object
 * number is checked against the tables and against the bytes that remain before it is used, an
 * unregistered class name ends the run, and every decode operation answers zero values once a
 * read failed. A failed run answers null, records its reason as the coder's error and frees
 * what it made (objects that refer to each other in a cycle stay until the cycle is broken);
 * no raise from a class's decoder escapes the data-level and file-level operations.
 *
 * Ownership: the root is answered autoreleased; objects that nothing in the graph retains end
 * with the run. Thread: one run at a time, on the thread that owns the objects.
 *
 *     QFObject* program = QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(chunk);
 *     if (!program) ... // the chunk was damaged or is not an archive
 */
class QFUnarchiver : public QFCoder {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    bool decodeBool() override;
    char decodeChar() override;
    int32_t decodeInt() override;
    float decodeFloat() override;
    double decodeDouble() override;
    /** An 8-byte big-endian block, as QFArchiver writes it. */
    int64_t decodeInt64() override;
    QFRect decodeRect() override;
    QFSize decodeSize() override;
    QFPoint decodePoint() override;
    QFObject* decodeObject() override;
    void decodeBytes(void* bytes, int32_t length) override;
    void* decodeBytesWithReturnedLength(int32_t* length) override;
    /** The version the archive records for the class; 0 when it does not mention it. */
    int32_t getVersionForClassname(QFString* classname) override;
    void setReplacementObjectForDecodedObject(QFObject* decodedObject, QFObject* replacement) override;
    QFObject* getReplacementObjectForDecodedObject(QFObject* decodedObject) override;
    /** Not supported here: a fatal error and null. */
    QFObject* getDecodedObjectForReplacementObject(QFObject* replacement) override;
    /** Also ends the run. */
    void setError(QFObject* error) override;
    /** Null for null or empty data; decompressed first when a compressor is set. */
    QFObject* getRootObjectForData(QFData* data) override;

    /** The whole file as an object stream (no magic); null when it cannot be read or decoded. */
    virtual QFObject* readRootObjectFromFile(QFFilePath* filePath);
    /** The root (autoreleased), or null. */
    virtual QFObject* decodeRootObjectFromStream(QFTypedStream* stream);
    /** The file begins with the magic "QFOA". */
    virtual bool isArchiveFile(QFFilePath* filePath);
    /** False for a missing file or key and for any failure while searching. */
    virtual bool fileHasChunkForKey(QFString* key, QFFilePath* filePath);
    /** The root of the object stream under the key. A missing key is logged and answers null;
     *  a key of another length than 4 raises "QFCodingException". */
    virtual QFObject* readObjectForKeyFromFile(QFString* key, QFFilePath* filePath);
    // The three readers below log any failure and answer null.
    /** The chunk's bytes as an autoreleased string. */
    virtual QFString* readStringForKeyFromFile(QFString* key, QFFilePath* filePath);
    /** The chunk's first four bytes as a big-endian int. */
    virtual QFNumber* readNumberForKeyFromFile(QFString* key, QFFilePath* filePath);
    virtual QFData* readDataForKeyFromFile(QFString* key, QFFilePath* filePath);
    /** The data begins with the header value 'i' 1; false for null. */
    virtual bool isObjectStreamData(QFData* data);
    virtual bool isObjectStreamFile(QFFilePath* filePath);
    /** Reads one 'i' value and tests it for 1. */
    virtual bool hasObjectStreamHeader(QFTypedStream* stream);

    /** Registers the framework's archivable classes, which archives may name before this
     *  process used them; done once, before the first run of any unarchiver. */
    static void registerArchivableClasses();

    /** Objects archived under the first class name are created as the second. */
    void decodeClassNameAsClassName(QFString* archivedClassname, QFString* classname);
    /** Limits what a run may create to the classes of these names (QFString elements, matched
     *  exactly after decodeClassNameAsClassName): an object of any other class ends the run
     *  before it is made. For data from outside whose object graph is known; null allows every
     *  registered class. Retained. */
    void setAllowedClassNames(QFList* classnames);
    /** Posts "QFCodingProgressNotification" with {"progress": fraction} while decoding. */
    void setPostsProgressNotifications(bool posts);

private:
    bool _read(bool succeeded);
    bool _readClassTable(int32_t* count);
    bool _readObjectTable();
    bool _readBodies();
    void _putSubstitutesInPlace();
    bool _awakeObjects();
    void _endRun();
    /** The chunk's length with the file at its value, or -1 when the key is absent. */
    int32_t _seekChunkForKey(QFString* key, QFFile* file);
    /** Opens the chunk file, finds the key and reads the value with `read`; failures answer null. */
    template <class Read>
    QFObject* _readChunk(QFString* key, QFFilePath* filePath, Read read);

    QFList* _objects = nullptr;    // the created objects, archive order
    QFList* _classTable = nullptr; // QFClassDescription per class entry: name and stored version
    QFDictionary* _classesByName = nullptr; // indexed: name to the first class entry of that name
    QFTypedStream* _stream = nullptr;
    bool _success = false;
    QFDictionary* _substitutes = nullptr; // decoded object to the object replacing it
    bool _postsProgress = false;
    QFDictionary* _classNameMap = nullptr;
    QFList* _allowedClassNames = nullptr;
};
