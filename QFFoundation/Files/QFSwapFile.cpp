/*
 * Pages registered data buffers out to an unnamed temporary file and reads them back on demand.
 * Each swap file keeps one Record per buffer in its registry, plus a second list, sorted lazily by
 * offset, of the records whose bytes are in the file; first-fit placement works over that list.
 * One recursive process-wide lock guards both lists, the list of swap files that hold buffers, and
 * the shared idle cursor. QFData reaches the swap files through two hooks, installed on the first
 * registration: one reads a buffer back, the other forgets it. A buffer must be registered before
 * swapOutData or swapInData is called, or a fatal error follows.
 */
#include "QFFoundation/Files/QFSwapFile.h"

#include "Platform/Files/QFPlatformFileSystem.h"
#include "Platform/Files/QFPlatformUserFolders.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <string>
#include <vector>

// One per registered buffer; while the bytes are in memory, offset is -1 and length is 0.
struct QFSwapFile::Record {
    QFData* data; // not retained
    int32_t offset; // -1 while the bytes are in memory
    int32_t length;
};

namespace {

constexpr int32_t kPreparedCapacity = 512;
// A written buffer keeps min(4, length) bytes: a 1000-byte buffer keeps 4, a 3-byte one keeps 3.
constexpr int32_t kStubSize = 4;

// Guards every registry: a buffer may go away on any thread.
std::recursive_mutex gLock;
// A file joins on its first registration and leaves only when released; the hooks search this list
// to find the file that holds a buffer.
std::vector<QFSwapFile*> gSwapFiles; // those with registered buffers
// Atomic so that _forgetHook can read it without taking the lock.
std::atomic<int32_t> gRegisteredCount { 0 };
// Shared by every swap file; swapOut sets it back to 0 when it is past the count of the file being
// visited.
int32_t gCursor = 0;

// The summary log prints with %i, so 3000000000 written bytes show as 2147483647.
int32_t clampToInt(int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

} // namespace

bool QFSwappingIsNeeded()
{
    return QFIsMemoryLow();
}

QFSwapFile* QFSwapFile::getDefaultSwapFile()
{
    // The initializer runs once, under the language's rule for function-local statics; every later
    // call answers the same pointer, null included.
    static QFSwapFile* const file = [] () -> QFSwapFile* {
        QFFilePath* path = getDefaultSwapFilePath();
        if (!path) {
            QFFatalError("Cannot create swap file.");
            return nullptr;
        }
        QFSwapFile* swapFile = QFNew<QFSwapFile>();
        // Only the last component is passed on: openEmptyFileNamed chooses the folder itself.
        swapFile->openEmptyFileNamed(path->getLastPathComponent());
        return swapFile;
    }();
    return file;
}

QFFilePath* QFSwapFile::getDefaultSwapFilePath()
{
    QFFilePath* folder = QFFilePath::getTemporaryDirectory();
    return folder ? folder->getPathToFileWithNameAndType(QFSTR("Dorvell VM"), QFSTR("DRVM")) : nullptr;
}

QFClassDescription* QFSwapFile::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSwapFile", "QFFile", &QFMakeBare<QFSwapFile> };
    static QFClassSlot slot;
    return slot.describe<QFFile>(kRecord, this);
}

void QFSwapFile::initObject()
{
    QFFile::initObject();
    // Both lists are sized up front for 512 records.
    _registry = QFNew<QFStorage>();
    _registry->ensureCapacity(kPreparedCapacity);
    _placedRegions = QFNew<QFStorage>();
    _placedRegions->ensureCapacity(kPreparedCapacity);
}

void QFSwapFile::releaseObjects()
{
    {
        // The lock is held for the whole loop, so a hook on another thread cannot change the
        // registry while it drains.
        std::lock_guard guard(gLock);
        // The buffers live on: what they hold comes home before the file goes.
        while (_registry && _registry->getCount() > 0) {
            auto* record = static_cast<Record*>(_registry->getLastElement());
            // unregisterData reads the bytes back when they are in the file and then removes this
            // record, so each pass leaves one record fewer.
            unregisterData(record->data);
        }
        // From here on the hooks no longer reach this file.
        std::erase(gSwapFiles, this);
    }
    QFRelease(_registry);
    QFRelease(_placedRegions);
    QFFile::releaseObjects();
}

bool QFSwapFile::openEmptyFileNamed(QFString* name)
{
    std::string systemName, path;
    // A missing or unconvertible name is logged with EINVAL, since no system call has run to set
    // errno.
    if (!name || !QFGetSystemName(name, &systemName)) {
        QFLog("QFSwapFile: Cannot create the swap file (Lasterror %d)", EINVAL);
        return false;
    }
    // On success, path receives the full path of the file that was made.
    QFPlatformFileHandle handle = QFPlatformCreateTemporaryFile(systemName.c_str(), &path);
    if (handle == QFPlatformInvalidFileHandle) {
        QFLog("QFSwapFile: Cannot create the swap file '%s' (Lasterror %d)", systemName.c_str(), errno);
        return false;
    }
    // Used only through its descriptor from now on: without a name, what the buffers held goes
    // with the descriptor, whether the file is released or the process ends, however it ends.
    if (!QFPlatformDeleteFile(path.c_str()))
        QFLog("QFSwapFile: Cannot remove the swap file's name '%s' (Lasterror %d)", path.c_str(), errno);
    // The path is kept for getFilePath even though the name is about to be gone from the folder.
    QFString* pathText = QFString::createWithBytesLengthAndEncoding(path.data(), static_cast<int32_t>(path.size()),
                                                                    QFStringEncodingUTF8);
    _adoptHandle(handle, QFFilePath::createWithPosixPath(pathText));
    return true;
}

// Linear search by buffer pointer; index is written only on a match and may be null.
QFSwapFile::Record* QFSwapFile::_findRecord(QFData* data, int32_t* index)
{
    for (int32_t i = 0; _registry && i < _registry->getCount(); i++) {
        auto* record = static_cast<Record*>(_registry->getElementAtIndex(i));
        if (record->data == data) {
            if (index)
                *index = i;
            return record;
        }
    }
    return nullptr;
}

int32_t QFSwapFile::registerData(QFData* data)
{
    QFAssertOr(data, return -1);
    static std::once_flag hooks;
    // The hooks are installed once per process, on the first registration with any swap file.
    std::call_once(hooks, [] { QFData::setSwapHooks({ &_swapInHook, &_forgetHook }); });
    std::lock_guard guard(gLock);
    int32_t index = -1;
    // Registering the same buffer again answers its current index and adds no second record.
    if (_findRecord(data, &index))
        return index;
    // The registry owns the record; _forget removes and deletes it.
    auto* record = static_cast<Record*>(QFAllocateMemory(sizeof(Record)));
    *record = { data, -1, 0 };
    _registry->addElement(record);
    if (std::find(gSwapFiles.begin(), gSwapFiles.end(), this) == gSwapFiles.end())
        gSwapFiles.push_back(this);
    gRegisteredCount++;
    return _registry->getCount() - 1;
}

int32_t QFSwapFile::unregisterData(QFData* data)
{
    std::lock_guard guard(gLock);
    int32_t index = -1;
    Record* record = _findRecord(data, &index);
    if (!record)
        return -1;
    // Reading back first gives the buffer its bytes again before its record disappears.
    if (record->offset >= 0)
        swapInData(data);
    _forget(data);
    return index;
}

// Drops the record without reading back. It serves buffers that are going away, whose region
// simply becomes free. Callers hold the lock.
void QFSwapFile::_forget(QFData* data)
{
    int32_t index = -1;
    Record* record = _findRecord(data, &index);
    if (!record)
        return;
    if (record->offset >= 0) {
        _placedRegions->removeElement(record);
        // The region leaves the placed list, so _findPlace can reuse its bytes.
        _swappedBytes -= record->length;
    }
    _registry->removeAndDeleteElementAtIndex(index);
    // When this reaches 0, _forgetHook can return without taking the lock.
    gRegisteredCount--;
}

// Ascending offsets for sortUsingFunction; the context is not used.
int32_t QFSwapFile::_compareOffsets(void* first, void* second, void*)
{
    int32_t a = static_cast<Record*>(first)->offset, b = static_cast<Record*>(second)->offset;
    return a < b ? -1 : a > b ? 1 : 0;
}

// First fit. With regions at [0,100) and [150,250), a length of 40 moves the candidate past the
// first region to 100; the gap of 50 before 150 is large enough, so the answer is 100. A length of
// 60 fits no gap and goes to the end at 250.
int64_t QFSwapFile::_findPlace(int32_t length)
{
    // Only swapOutData clears the flag, right after it adds a region, so the sort runs only when a
    // region was added since the last one.
    if (!_sorted) {
        _placedRegions->sortUsingFunction(&_compareOffsets, nullptr);
        _sorted = true;
    }
    int64_t candidate = 0;
    for (int32_t i = 0; i < _placedRegions->getCount(); i++) {
        auto* region = static_cast<Record*>(_placedRegions->getElementAtIndex(i));
        if (region->offset - candidate >= length)
            break;
        // max keeps the candidate from moving back to an earlier end.
        candidate = std::max<int64_t>(candidate, static_cast<int64_t>(region->offset) + region->length);
    }
    // Positions in the file are 32-bit.
    return candidate + length <= INT32_MAX ? candidate : -1;
}

void QFSwapFile::swapOutData(QFData* data)
{
    std::lock_guard guard(gLock);
    Record* record = _findRecord(data, nullptr);
    if (!record) {
        QFFatalError("QFSwapFile: Cannot write unregistered data.");
        return;
    }
    QFMemoryHandle* handle = data->getMemoryHandle();
    // Written once: a second write would take the stub for the bytes.
    if (record->offset >= 0 || !handle)
        return;
    // A locked handle has its bytes in use, so they cannot be moved out.
    if (QFMemoryHandleIsLocked(handle)) {
        QFFatalError("QFSwapFile: Cannot write locked memory.");
        return;
    }
    int32_t length = handle->size;
    int64_t place = _findPlace(length);
    // The region would end past INT32_MAX, so the buffer stays in memory.
    if (place < 0) {
        QFLog("QFSwapFile: No room for %d bytes in the swap file.", length);
        return;
    }
    auto offset = static_cast<int32_t>(place);
    // The handle stays locked only for the write and is unlocked whatever the outcome.
    QFMemoryLock(handle);
    setPosition(offset);
    // A seek that lands anywhere but the offset counts as a failed write, so no bytes go to a
    // wrong place.
    bool written = getPosition() == offset && writeBytes(handle->block, length);
    QFMemoryUnlock(handle);
    if (!written) {
        QFLog("QFSwapFile: Cannot write %d bytes to the swap file; they stay in memory.", length);
        return;
    }
    // The memory shrinks only after a good write, so a failed write leaves the buffer whole.
    QFMemorySetSize(handle, std::min(kStubSize, length));
    record->offset = offset;
    record->length = length;
    _placedRegions->addElement(record);
    // The new region may be out of order, so the next _findPlace sorts again.
    _sorted = false;
    _swappedBytes += length;
    // Marks the buffer so that its next use goes through the swap-in hook.
    data->enableSwapping();
}

void QFSwapFile::swapInData(QFData* data)
{
    std::lock_guard guard(gLock);
    Record* record = _findRecord(data, nullptr);
    if (!record) {
        QFFatalError("QFSwapFile: Cannot read unregistered data.");
        return;
    }
    QFMemoryHandle* handle = data->getMemoryHandle();
    // Nothing is in the file; only the buffer's mark is cleared.
    if (record->offset < 0 || !handle) {
        data->disableSwapping();
        return;
    }
    if (QFMemoryHandleIsLocked(handle)) {
        QFFatalError("QFSwapFile: Cannot read locked memory.");
        return;
    }
    int32_t length = record->length;
    // The memory grows back to full length before the read.
    QFMemorySetSize(handle, length);
    if (handle->size != length)
        return; // no memory: the fatal error is reported, the bytes stay in the file
    QFMemoryLock(handle);
    setPosition(record->offset);
    int32_t count = length;
    // count comes back as the number of bytes read, so a short read fails like a failed seek.
    bool read = getPosition() == record->offset && readBytes(handle->block, &count) && count == length;
    QFMemoryUnlock(handle);
    if (!read) {
        // On failure the record keeps its region and the buffer stays marked.
        QFFatalError("QFSwapFile: Cannot read data from file.");
        return;
    }
    // Back to the in-memory state; the region becomes a gap for later writes.
    record->offset = -1;
    record->length = 0;
    _placedRegions->removeElement(record);
    _swappedBytes -= length;
    data->disableSwapping();
}

// Reached through the swap-in hook; logs one read and the buffer's size afterward.
void QFSwapFile::swapIn(QFData* data)
{
    swapInData(data);
    QFMemoryHandle* handle = data->getMemoryHandle();
    QFLog("SwapIn:  Read:       %i (%i bytes).", 1, handle ? handle->size : 0);
}

// Visits this file's buffers round-robin from the shared cursor, so one pass after another spreads
// writes across the registry instead of always starting at index 0.
void QFSwapFile::swapOut()
{
    std::lock_guard guard(gLock);
    int32_t count = _registry->getCount();
    if (count == 0)
        return;
    if (gCursor >= count)
        gCursor = 0;
    int32_t swapped = 0, locked = 0, empty = 0, written = 0;
    int64_t writtenBytes = 0;
    // At most one visit per record. The memory test runs after each visit, so at least one buffer
    // is visited even when memory is no longer low.
    for (int32_t step = 0; step < count; step++) {
        auto* record = static_cast<Record*>(_registry->getElementAtIndex(gCursor));
        QFMemoryHandle* handle = record->data->getMemoryHandle();
        if (record->offset >= 0) {
            swapped++;
        } else if (!handle) {
            empty++;
        } else if (QFMemoryHandleIsLocked(handle)) {
            locked++;
        } else {
            int32_t length = handle->size;
            swapOutData(record->data);
            // swapOutData answers nothing, so a set offset is the only sign that the write
            // succeeded.
            if (record->offset >= 0) {
                written++;
                writtenBytes += length;
            }
        }
        // Breaking skips the advance, so the next pass starts at the buffer just visited, which
        // then counts as swapped.
        if (!QFSwappingIsNeeded())
            break;
        gCursor = (gCursor + 1) % count;
    }
    if (written == 0)
        return;
    QFLog("SwapOut: Registered: %i.", count);
    QFLog("         Swapped:    %i.", swapped);
    QFLog("         Locked:     %i.", locked);
    QFLog("         Empty:      %i.", empty);
    QFLog("         Written:    %i (%i bytes).", written, clampToInt(writtenBytes));
}

int64_t QFSwapFile::getSwappedByteCount()
{
    std::lock_guard guard(gLock);
    return _swappedBytes;
}

void QFSwapFile::_swapInHook(QFData* data)
{
    std::lock_guard guard(gLock);
    // The first file that holds the buffer reads it back; the others are not asked.
    for (QFSwapFile* swapFile : gSwapFiles) {
        if (swapFile->_findRecord(data, nullptr)) {
            swapFile->swapIn(data);
            return;
        }
    }
    // No swap file knows it: nothing to read back.
    data->disableSwapping();
}

void QFSwapFile::_forgetHook(QFData* data)
{
    if (gRegisteredCount.load() == 0)
        return; // what almost every buffer finds when it goes
    std::lock_guard guard(gLock);
    // Every file is asked; a file that does not hold the buffer returns at once.
    for (QFSwapFile* swapFile : gSwapFiles)
        swapFile->_forget(data);
}
