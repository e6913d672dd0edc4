#pragma once

#include <cstddef>

class QFPlatformSharedName;

/**
 * A block of memory that processes of one user share by name, mapped for reading and
 * writing. The creator makes it anew, zero-filled; others open it as it is and map all of it.
 * The name outlives the processes that use it until someone deletes it
 * (QFPlatformDeleteSharedObject); the mapping stays valid until close, whatever happens to
 * the name.
 *
 * One thread at a time per object. Failures answer false with errno set and leave nothing open.
 */
class QFPlatformSharedMemory {
public:
    QFPlatformSharedMemory() = default;
    /** Closes the mapping; the name stays. */
    ~QFPlatformSharedMemory();
    QFPlatformSharedMemory(const QFPlatformSharedMemory&) = delete;
    QFPlatformSharedMemory& operator=(const QFPlatformSharedMemory&) = delete;

    /** Makes the block anew (a block left under the name is replaced) with `size` zero bytes.
     *  Only a process that knows no live process uses the name may do this. */
    bool create(const QFPlatformSharedName& name, size_t size);
    /** Opens the block under the name and maps all of it; refused (EMSGSIZE) when it is smaller
     *  than `minimumSize` or empty. */
    bool open(const QFPlatformSharedName& name, size_t minimumSize);
    void close();

    bool isOpen() const { return _address != nullptr; }
    void* getAddress() const { return _address; }
    size_t getSize() const { return _size; }

private:
    bool _map(int descriptor, size_t size);

    void* _address = nullptr;
    size_t _size = 0;
};
