/*
 * A named shared block is a shared-memory object sized and mapped through a descriptor that is
 * closed again at once, since the mapping outlives it. Each entry point closes any earlier mapping
 * first.
 */
#include "Platform/IPC/QFPlatformSharedMemory.h"

#include "Platform/IPC/QFPlatformSharedName.h"

#include <cerrno>
#include <cstdint>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

QFPlatformSharedMemory::~QFPlatformSharedMemory()
{
    close();
}

bool QFPlatformSharedMemory::create(const QFPlatformSharedName& name, size_t size)
{
    close();
    // A size above INT64_MAX could not be converted to off_t. Size zero is what open treats as not
    // made yet.
    if (size == 0 || size > static_cast<size_t>(INT64_MAX)) {
        errno = EINVAL;
        return false;
    }
    int descriptor = QFPlatformOpenSharedObject(name, QFPlatformSharedOpening::fresh);
    if (descriptor == -1)
        return false;
    // The fresh object has length zero; ftruncate extends it with zero bytes.
    bool made = ::ftruncate(descriptor, static_cast<off_t>(size)) == 0 && _map(descriptor, size);
    // Saved because close may overwrite errno.
    int error = errno;
    ::close(descriptor);
    if (!made) {
        // Deleting the name on failure leaves no half-made block behind.
        QFPlatformDeleteSharedObject(name);
        errno = error;
    }
    return made;
}

bool QFPlatformSharedMemory::open(const QFPlatformSharedName& name, size_t minimumSize)
{
    close();
    int descriptor = QFPlatformOpenSharedObject(name, QFPlatformSharedOpening::existing);
    if (descriptor == -1)
        return false;
    struct stat status;
    bool opened = ::fstat(descriptor, &status) == 0;
    // A size of 0 means the creator has not yet run ftruncate.
    if (opened && (status.st_size <= 0 || static_cast<uintmax_t>(status.st_size) < minimumSize)) {
        errno = EMSGSIZE; // not made yet, or not the block the caller expects
        opened = false;
    }
    // The actual size is mapped, not the minimum, so getSize reports the whole block.
    opened = opened && _map(descriptor, static_cast<size_t>(status.st_size));
    int error = errno;
    ::close(descriptor);
    errno = error;
    return opened;
}

bool QFPlatformSharedMemory::_map(int descriptor, size_t size)
{
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (address == MAP_FAILED)
        return false;
    _address = address;
    _size = size;
    return true;
}

void QFPlatformSharedMemory::close()
{
    if (_address)
        ::munmap(_address, _size);
    _address = nullptr;
    _size = 0;
}
