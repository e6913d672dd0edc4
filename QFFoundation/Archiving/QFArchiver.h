#pragma once

#include "QFFoundation/Archiving/QFCoder.h"

#include <cstdint>

class QFClassDescription;
class QFDictionary;
class QFFilePath;
class QFList;
class QFObjectHashTable;
class QFTypedStream;

/**
 * Writes an object graph as a binary object stream: the root and everything it reaches
 * through encodeObject, each object once however often it is referenced, as typed values
 * (QFTypedStream): 'i' 1, the class table (count, then number, version and name per class), the
 * object count, each object's class number, then each object's values as its encodeWithCoder
 * writes them, root first. Objects referenced only through encodeObjectReference are not
 * archived and decode as null.
 *
 * A run walks the graph twice: the first pass collects the objects (depth first, on a stack
 * of its own, so a graph of any depth is archived; objects that are not mutable are numbered
 * right behind the root) and the classes whose versions they record, the second writes. A
 * class must write the same objects in both passes.
 *
 * Chunk files hold several values under four-letter keys behind the magic "QFOA": strings and
 * data buffers as their bytes, "VRSN" as a big-endian int, any other object as an object stream.
 *
 * Ownership: the root is retained for the run; `create`/`get...` results are autoreleased.
 * Thread: one run at a time; setVersionForClassname stores the version in the shared class
 * registry. A class can end a run with setError; the data-level result is then null, the
 * file-level result false. writeObjectsToFile raises "QFCodingException" for bad keys.
 *
 *     QFArchiver* archiver = QFAutorelease(QFNew<QFArchiver>());
 *     QFData* chunk = archiver->getDataForRootObject(program); // null when the run failed
 */
class QFArchiver : public QFCoder {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    void encodeBool(bool value) override;
    void encodeChar(char value) override;
    void encodeInt(int32_t value) override;
    void encodeFloat(float value) override;
    void encodeDouble(double value) override;
    /** An 8-byte block, big-endian; the typed stream has no 64-bit tag. */
    void encodeInt64(int64_t value) override;
    /** A 16-byte block of four little-endian floats. */
    void encodeRect(QFRect value) override;
    void encodeSize(QFSize value) override;
    void encodePoint(QFPoint value) override;
    void encodeObject(QFObject* object) override;
    void encodeObjectReference(QFObject* object) override;
    void encodeBytes(const void* bytes, int32_t length) override;
    /** Stores the version in the registered class description and enters the class in the table. */
    void setVersionForClassname(QFString* classname, int32_t version) override;
    /** Also ends the run. */
    void setError(QFObject* error) override;
    /** Passed through the compressor when one is set. */
    QFData* getDataForRootObject(QFObject* rootObject) override;
    /** Read by a new unarchiver that gets this archiver's compressor. */
    QFObject* getRootObjectForData(QFData* data) override;

    /** The object stream as the whole file; false when the file cannot be written or the run failed. */
    virtual bool writeRootObjectToFile(QFObject* rootObject, QFFilePath* filePath);
    /** Runs both passes into the stream; answers whether the run succeeded. */
    virtual bool encodeRootObject(QFObject* rootObject, QFTypedStream* stream);
    /** A chunk file of the dictionary's four-letter string keys and their objects, in the
     *  dictionary's order. Nothing reaches the disk before the whole file is made; with secure
     *  writing the file is replaced as one step (a temporary file, flushed and renamed). */
    virtual bool writeObjectsToFile(QFDictionary* objects, QFFilePath* filePath);
    /** The path with its last character replaced by "-", or by "+" when it already is "-". */
    virtual QFFilePath* getSecureFilePath(QFFilePath* filePath);
    virtual void writeObjectGraph();
    virtual void writeClassDescriptionTable();
    virtual void writeObjectTable();
    /** 1-based; 0 for a class outside the table. */
    virtual int32_t getClassNumber(QFClassDescription* description);
    /** 1-based; 0 for an object outside the graph. */
    virtual int32_t getObjectNumber(QFObject* object);
    void setSecure(bool secure);

private:
    /** Enters the object and has it name the objects it writes. */
    void _collect(QFObject* object, QFList* immutables);
    /** Puts the immutable objects right behind the root, the last one met first. */
    void _placeImmutables(QFList* immutables);
    void _addClassDescription(QFClassDescription* description);
    bool _isWriting() const { return _phase == kWriting && _stream; }
    void _endRun();

    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kCollecting = 1;
    static constexpr int32_t kWriting = 2;

    QFList* _objects = nullptr;           // archive order; object number = index + 1
    QFList* _classDescriptions = nullptr; // archive order; class number = index + 1
    int32_t _phase = kIdle;
    QFObject* _rootObject = nullptr;
    QFTypedStream* _stream = nullptr; // not retained
    bool _success = false;
    bool _secure = false;
    QFObjectHashTable* _collected = nullptr; // identity set, during the collection only
    QFList* _met = nullptr; // the objects the object being collected writes, in order
};
