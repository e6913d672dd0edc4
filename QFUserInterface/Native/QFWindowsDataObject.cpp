/*
 * Holds data for a clipboard or drag transfer in memory under numeric clipboard formats. Two
 * parallel tables hold the stored media and their format descriptions; they share an index and a
 * count, and they grow together. setData copies a QFData's bytes into a heap block and files it
 * through SetData, which takes ownership of the block. GetData hands each caller a fresh copy of a
 * stored block. EnumFormatEtc gives out an enumerator over a snapshot of the formats. Both objects
 * are reference-counted, and each deletes itself when its count reaches zero.
 */
#include "QFUserInterface/Native/QFWindowsDataObject.h"

#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFUserInterface/Native/QFClipboardFormats.h"

#include <algorithm>
#include <cstring>
#include <new>

// The size is the count that was asked for; bytes always has at least one byte, even when size is
// 0.
struct QFGlobalBlock {
    size_t size = 0;
    uint8_t* bytes = nullptr;
};

namespace {

// The tables grow by this many entries.
constexpr int32_t kTableGrowth = 16;

// A copy of the block, or null when there is no memory (or no block).
QFGlobalBlock* copyBlock(const QFGlobalBlock* block)
{
    // The copy has the same size as the source, and a zero-size block copies no bytes.
    if (!block)
        return nullptr;
    QFGlobalBlock* copy = QFGlobalAlloc(block->size);
    if (copy && block->size)
        std::memcpy(copy->bytes, block->bytes, block->size);
    return copy;
}

} // namespace

// Both allocations are nothrow and the bytes are zero-filled; if either allocation fails, whatever
// was made is freed and null is returned.
QFGlobalBlock* QFGlobalAlloc(size_t size)
{
    auto* block = new (std::nothrow) QFGlobalBlock;
    if (!block)
        return nullptr;
    block->size = size;
    // One byte at least, so an empty block still has an address.
    block->bytes = new (std::nothrow) uint8_t[size ? size : 1]();
    if (!block->bytes) {
        delete block;
        return nullptr;
    }
    return block;
}

size_t QFGlobalSize(const QFGlobalBlock* block)
{
    return block ? block->size : 0;
}

// Returns the bytes directly: no lock count is kept, so there is nothing to unlock.
uint8_t* QFGlobalLock(QFGlobalBlock* block)
{
    return block ? block->bytes : nullptr;
}

void QFGlobalFree(QFGlobalBlock* block)
{
    if (!block)
        return;
    delete[] block->bytes;
    delete block;
}

// The block is freed only for an HGLOBAL medium with no release object; the medium is then reset
// to its default value in every case.
void QFReleaseStgMedium(QFStgMedium* medium)
{
    if (!medium)
        return;
    if (medium->tymed == QF_TYMED_HGLOBAL && !medium->releaseObject)
        QFGlobalFree(medium->block);
    *medium = QFStgMedium();
}

// ---- Data object ----

QFWindowsDataObject::QFWindowsDataObject()
{
    // Sets up the first 16 entries; if that fails, the capacity stays 0 and SetData tries to grow
    // again.
    _grow();
}

bool QFWindowsDataObject::_grow()
{
    // Both new arrays are allocated before the old ones are touched, so a failure leaves the old
    // tables and count unchanged. Only the first _count entries are copied across.
    const int32_t capacity = _capacity + kTableGrowth;
    auto* mediums = new (std::nothrow) QFStgMedium[capacity]();
    auto* formats = new (std::nothrow) QFFormatEtc[capacity]();
    if (!mediums || !formats) {
        delete[] mediums;
        delete[] formats;
        return false;
    }
    std::copy(_mediums, _mediums + _count, mediums);
    std::copy(_formats, _formats + _count, formats);
    delete[] _mediums;
    delete[] _formats;
    _mediums = mediums;
    _formats = formats;
    _capacity = capacity;
    return true;
}

QFWindowsDataObject::~QFWindowsDataObject()
{
    // Frees each stored medium that this object owns.
    for (int32_t i = 0; i < _count; i++)
        QFReleaseStgMedium(&_mediums[i]);
    delete[] _mediums;
    delete[] _formats;
}

QFResult QFWindowsDataObject::QueryInterface(QFInterfaceID interface, void** object)
{
    if (!object)
        return QF_E_INVALIDARG;
    // Hands out this object for both the unknown and the data-object interfaces, with one added
    // reference.
    if (interface != QFInterfaceID::unknown && interface != QFInterfaceID::dataObject) {
        *object = nullptr;
        return QF_E_NOINTERFACE;
    }
    *object = this;
    AddRef();
    return QF_S_OK;
}

uint32_t QFWindowsDataObject::AddRef()
{
    return ++_references;
}

uint32_t QFWindowsDataObject::Release()
{
    // When the count reaches 0 the object deletes itself, so the caller must not use it after a
    // return of 0.
    const uint32_t left = --_references;
    if (left == 0)
        delete this;
    return left;
}

int32_t QFWindowsDataObject::_find(uint16_t format) const
{
    // A linear search that returns the first match; SetData replaces an entry for a format that is
    // already stored, so each format appears once.
    for (int32_t i = 0; i < _count; i++) {
        if (_formats[i].format == format)
            return i;
    }
    return -1;
}

QFResult QFWindowsDataObject::GetData(QFFormatEtc* format, QFStgMedium* medium)
{
    if (!format || !medium)
        return QF_E_INVALIDARG;
    // Only index -1 is accepted, and the requested media must include HGLOBAL; unlike
    // QueryGetData, the aspect is not checked here.
    if (format->index != -1)
        return QF_DV_E_LINDEX;
    if (!(format->tymed & QF_TYMED_HGLOBAL))
        return QF_DV_E_TYMED;
    const int32_t found = _find(format->format);
    if (found < 0)
        return QF_DV_E_FORMATETC;
    // The receiver's own copy: it frees it, and the stored block stays ours.
    QFGlobalBlock* copy = copyBlock(_mediums[found].block);
    if (!copy)
        return QF_E_OUTOFMEMORY;
    // Writing tymed back tells the caller which medium it received.
    format->tymed = QF_TYMED_HGLOBAL;
    medium->tymed = QF_TYMED_HGLOBAL;
    medium->block = copy;
    medium->releaseObject = nullptr;
    return QF_S_OK;
}

QFResult QFWindowsDataObject::GetDataHere(QFFormatEtc* format, QFStgMedium* medium)
{
    // Same as GetData: the medium receives a newly allocated copy of the block.
    return GetData(format, medium);
}

QFResult QFWindowsDataObject::QueryGetData(const QFFormatEtc* format)
{
    if (!format)
        return QF_E_INVALIDARG;
    // The checks run in order: aspect bit, index, exact aspect and media, then format. An aspect
    // of CONTENT plus another bit passes the first check and fails the third with
    // QF_DV_E_FORMATETC.
    if (!(format->aspect & QF_DVASPECT_CONTENT))
        return QF_DV_E_DVASPECT;
    if (format->index != -1)
        return QF_DV_E_LINDEX;
    if (format->aspect != QF_DVASPECT_CONTENT || !(format->tymed & QF_TYMED_HGLOBAL))
        return QF_DV_E_FORMATETC;
    return _find(format->format) >= 0 ? QF_S_OK : QF_DV_E_FORMATETC;
}

QFResult QFWindowsDataObject::GetCanonicalFormatEtc(const QFFormatEtc* in, QFFormatEtc* out)
{
    if (!out)
        return QF_E_INVALIDARG;
    // The device is cleared in out before in is checked, so out is defined even on a null in.
    out->targetDevice = nullptr;
    if (!in)
        return QF_E_INVALIDARG;
    const QFResult queried = QueryGetData(in);
    if (queried != QF_S_OK)
        return queried;
    *out = *in;
    // An in with no target device already is canonical; otherwise out is in with its device
    // removed.
    if (!in->targetDevice)
        return QF_DATA_S_SAMEFORMATETC;
    out->targetDevice = nullptr;
    return QF_S_OK;
}

QFResult QFWindowsDataObject::SetData(const QFFormatEtc* format, QFStgMedium* medium, bool)
{
    if (!format || !medium)
        return QF_E_INVALIDARG;
    if (format->index != -1)
        return QF_DV_E_LINDEX;
    // The media must be exactly HGLOBAL, not merely include it.
    if (format->tymed != QF_TYMED_HGLOBAL)
        return QF_DV_E_TYMED;
    // Taken whatever the release flag says: the object frees the block from now on.
    const int32_t found = _find(format->format);
    if (found >= 0) {
        // The medium it replaces is released first, and then the new medium and format take its
        // slot.
        QFReleaseStgMedium(&_mediums[found]);
        _mediums[found] = *medium;
        _formats[found] = *format;
        return QF_S_OK;
    }
    // A full table grows before the entry goes in, so a failed growth loses nothing.
    if (_count == _capacity && !_grow())
        return QF_E_OUTOFMEMORY;
    _mediums[_count] = *medium;
    _formats[_count] = *format;
    _count++;
    return QF_S_OK;
}

QFResult QFWindowsDataObject::EnumFormatEtc(uint32_t direction, QFEnumFORMATETC** enumerator)
{
    if (!enumerator)
        return QF_E_INVALIDARG;
    *enumerator = nullptr;
    // Only the get direction is supported. The enumerator copies the formats as they are now and
    // starts with one reference, which belongs to the caller.
    if (direction == QF_DATADIR_SET)
        return QF_E_NOTIMPL;
    auto* made = new (std::nothrow) QFEnumFORMATETC(_formats, _count);
    if (!made)
        return QF_E_OUTOFMEMORY;
    made->AddRef();
    *enumerator = made;
    return QF_S_OK;
}

void QFWindowsDataObject::setData(QFData* data, QFString* type)
{
    QFAssertOr(type != NULL && data != NULL, return);
    // A name that maps to format 0 is dropped without storing anything.
    const uint16_t number = QFClipboardFormatForName(type);
    if (number == 0)
        return;
    const int32_t length = data->getLength();
    QFStgMedium medium;
    medium.tymed = QF_TYMED_HGLOBAL;
    medium.block = QFGlobalAlloc(size_t(length));
    if (!medium.block)
        return;
    // The bytes are copied while the data is locked; a zero length gives a one-byte zeroed block
    // that holds no data.
    data->lockBytes();
    if (length > 0)
        std::memcpy(QFGlobalLock(medium.block), data->bytes(), size_t(length));
    data->unlockBytes();
    QFFormatEtc format;
    format.format = number;
    // If SetData did not take the block, it is freed here.
    if (SetData(&format, &medium, true) != QF_S_OK)
        QFReleaseStgMedium(&medium);
}

// ---- Format enumerator ----

QFEnumFORMATETC::QFEnumFORMATETC(const QFFormatEtc* formats, int32_t count)
    : _count(count > 0 ? uint32_t(count) : 0)
{
    // Non-positive counts become 0, and at least one slot is allocated so the array always exists.
    _formats = new QFFormatEtc[_count ? _count : 1];
    std::copy(formats, formats + _count, _formats);
}

QFEnumFORMATETC::QFEnumFORMATETC(const QFEnumFORMATETC& other)
    : QFEnumFORMATETC(other._formats, int32_t(other._count))
{
    // The clone also continues from the source's position.
    _position = other._position;
}

QFEnumFORMATETC::~QFEnumFORMATETC()
{
    delete[] _formats;
}

QFResult QFEnumFORMATETC::QueryInterface(QFInterfaceID interface, void** object)
{
    if (!object)
        return QF_E_INVALIDARG;
    if (interface != QFInterfaceID::unknown && interface != QFInterfaceID::enumFormatEtc) {
        *object = nullptr;
        return QF_E_NOINTERFACE;
    }
    *object = this;
    AddRef();
    return QF_S_OK;
}

uint32_t QFEnumFORMATETC::AddRef()
{
    return ++_references;
}

uint32_t QFEnumFORMATETC::Release()
{
    const uint32_t left = --_references;
    if (left == 0)
        delete this;
    return left;
}

QFResult QFEnumFORMATETC::Next(uint32_t count, QFFormatEtc* formats, uint32_t* fetched)
{
    uint32_t copied = 0;
    // Copies up to count formats; a null array copies nothing.
    while (copied < count && _position < _count && formats)
        formats[copied++] = _formats[_position++];
    if (fetched)
        *fetched = copied;
    // S_OK only when every requested format was delivered, and for a request of 0, only while
    // formats remain. With 3 formats at position 1, Next(5) copies 2, sets fetched to 2 and
    // returns S_FALSE.
    return copied == count && (count > 0 || _position < _count) ? QF_S_OK : QF_S_FALSE;
}

QFResult QFEnumFORMATETC::Skip(uint32_t count)
{
    // Skipping past the end leaves the position unchanged: with 3 formats at position 2, Skip(2)
    // returns S_FALSE and stays at 2.
    if (count > _count - _position)
        return QF_S_FALSE;
    _position += count;
    return QF_S_OK;
}

QFResult QFEnumFORMATETC::Reset()
{
    _position = 0;
    return QF_S_OK;
}

QFResult QFEnumFORMATETC::Clone(QFEnumFORMATETC** clone)
{
    if (!clone)
        return QF_E_INVALIDARG;
    *clone = new (std::nothrow) QFEnumFORMATETC(*this);
    if (!*clone)
        return QF_E_OUTOFMEMORY;
    (*clone)->AddRef();
    return QF_S_OK;
}
