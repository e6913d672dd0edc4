#pragma once

#include <cstddef>
#include <cstdint>

class QFData;
class QFString;

// The original platform's data-transfer objects, kept in memory: a data object holds one memory
// block per clipboard format, and a format enumerator walks a copy of its format descriptions.
// They are reference counted the platform's way (the count starts at 0 and the creator calls
// AddRef; Release deletes at 0), answer the platform's result codes, and are not QFObjects.
//
// Memory blocks: GetData and GetDataHere hand each receiver a copy of the stored block, which
// the receiver frees (QFReleaseStgMedium); the object frees its own blocks when it replaces them
// and when it goes. So every block is freed exactly once, whoever reads how often.
//
// User-interface thread only.
//
//     QFWindowsDataObject* object = new QFWindowsDataObject();
//     object->AddRef();
//     object->setData(data, QFSTR("CF_TEXT"));
//     QFData* text = QFReadPasteboardData(object, QFSTR("CF_TEXT"));
//     object->Release();

using QFResult = int32_t;

inline constexpr QFResult QF_S_OK = 0;
inline constexpr QFResult QF_S_FALSE = 1;
inline constexpr QFResult QF_E_NOTIMPL = int32_t(0x80004001u);
inline constexpr QFResult QF_E_NOINTERFACE = int32_t(0x80004002u);
inline constexpr QFResult QF_E_FAIL = int32_t(0x80004005u);
inline constexpr QFResult QF_E_OUTOFMEMORY = int32_t(0x8007000Eu);
inline constexpr QFResult QF_E_INVALIDARG = int32_t(0x80070057u);
inline constexpr QFResult QF_DV_E_FORMATETC = int32_t(0x80040064u);
inline constexpr QFResult QF_DV_E_LINDEX = int32_t(0x80040068u);
inline constexpr QFResult QF_DV_E_TYMED = int32_t(0x80040069u);
inline constexpr QFResult QF_DV_E_DVASPECT = int32_t(0x8004006Bu);
inline constexpr QFResult QF_DATA_S_SAMEFORMATETC = 0x00040130;

/** Medium kinds. */
inline constexpr uint32_t QF_TYMED_NULL = 0;
inline constexpr uint32_t QF_TYMED_HGLOBAL = 1;
inline constexpr uint32_t QF_TYMED_FILE = 2;
inline constexpr uint32_t QF_TYMED_ISTREAM = 4;
/** Aspects. */
inline constexpr uint32_t QF_DVASPECT_CONTENT = 1;
inline constexpr uint32_t QF_DVASPECT_THUMBNAIL = 2;
/** Enumeration directions. */
inline constexpr uint32_t QF_DATADIR_GET = 1;
inline constexpr uint32_t QF_DATADIR_SET = 2;

/** The interfaces QueryInterface knows. */
enum class QFInterfaceID : uint8_t { unknown, dataObject, enumFormatEtc, dropTarget, dropSource };

/** A movable memory block of a size fixed when made. */
struct QFGlobalBlock;
/** A new block of that many bytes, cleared; null when there is no memory. */
QFGlobalBlock* QFGlobalAlloc(size_t size);
size_t QFGlobalSize(const QFGlobalBlock* block);
/** The block's bytes; null for a null block. */
uint8_t* QFGlobalLock(QFGlobalBlock* block);
void QFGlobalFree(QFGlobalBlock* block);

/** A format description. The target device is only compared with null. */
struct QFFormatEtc {
    uint16_t format = 0;
    const void* targetDevice = nullptr;
    uint32_t aspect = QF_DVASPECT_CONTENT;
    int32_t index = -1;
    uint32_t tymed = QF_TYMED_HGLOBAL;
};

/** A storage medium: only memory blocks are used here. */
struct QFStgMedium {
    uint32_t tymed = QF_TYMED_NULL;
    QFGlobalBlock* block = nullptr;
    const void* releaseObject = nullptr;
};
/** Frees the medium's block (without a release object) and empties the medium. */
void QFReleaseStgMedium(QFStgMedium* medium);

class QFEnumFORMATETC;

class QFWindowsDataObject {
public:
    /** Empty, with no reference. */
    QFWindowsDataObject();
    QFWindowsDataObject(const QFWindowsDataObject&) = delete;
    QFWindowsDataObject& operator=(const QFWindowsDataObject&) = delete;

    QFResult QueryInterface(QFInterfaceID interface, void** object);
    uint32_t AddRef();
    uint32_t Release();

    /** A copy of the first stored block of the format number into `medium`, which the caller
     *  releases. DV_E_LINDEX for an index other than -1, DV_E_TYMED without the memory-block
     *  kind, DV_E_FORMATETC when no entry has the number (or no memory for the copy: E_OUTOFMEMORY). */
    QFResult GetData(QFFormatEtc* format, QFStgMedium* medium);
    QFResult GetDataHere(QFFormatEtc* format, QFStgMedium* medium);
    QFResult QueryGetData(const QFFormatEtc* format);
    QFResult GetCanonicalFormatEtc(const QFFormatEtc* in, QFFormatEtc* out);
    /** Takes the medium whatever `release` says (the object frees its block from then on): an
     *  entry of the same format number is replaced, its block freed; else it is appended, the
     *  tables (16 entries at first) growing by 16 when they are full. A refused medium
     *  (DV_E_LINDEX, DV_E_TYMED, E_OUTOFMEMORY) stays the caller's. */
    QFResult SetData(const QFFormatEtc* format, QFStgMedium* medium, bool release);
    /** A new enumerator with one reference over a copy of the format descriptions; E_NOTIMPL
     *  for the set direction. */
    QFResult EnumFormatEtc(uint32_t direction, QFEnumFORMATETC** enumerator);

    /** Copies the bytes into a new block stored under the type's format number; nothing for a
     *  type without a number. Raises "QFAssertionException" ("type != NULL && data != NULL"). */
    void setData(QFData* data, QFString* type);

    int32_t getCount() const { return _count; }
    int32_t getCapacity() const { return _capacity; }

private:
    ~QFWindowsDataObject();
    int32_t _find(uint16_t format) const;
    /** Both tables 16 entries larger; false, unchanged, without memory. */
    bool _grow();

    uint32_t _references = 0;
    int32_t _capacity = 0;
    int32_t _count = 0;
    QFStgMedium* _mediums = nullptr;
    QFFormatEtc* _formats = nullptr;
};

class QFEnumFORMATETC {
public:
    /** Over a copy of the descriptions, at position 0, with no reference. */
    QFEnumFORMATETC(const QFFormatEtc* formats, int32_t count);
    /** A copy of the other's descriptions at its position. */
    explicit QFEnumFORMATETC(const QFEnumFORMATETC& other);
    QFEnumFORMATETC& operator=(const QFEnumFORMATETC&) = delete;

    QFResult QueryInterface(QFInterfaceID interface, void** object);
    uint32_t AddRef();
    uint32_t Release();

    /** Copies up to `count` descriptions from the position into `formats`; S_OK when `count`
     *  were copied, else S_FALSE. `fetched` may be null. */
    QFResult Next(uint32_t count, QFFormatEtc* formats, uint32_t* fetched);
    /** S_OK, moved, when `count` descriptions remain; else S_FALSE, not moved. */
    QFResult Skip(uint32_t count);
    QFResult Reset();
    QFResult Clone(QFEnumFORMATETC** clone);

private:
    ~QFEnumFORMATETC();

    uint32_t _references = 0;
    uint32_t _position = 0;
    uint32_t _count = 0;
    QFFormatEtc* _formats = nullptr;
};
