/*
 * Moves messages both ways between one serving and one requesting process over a single shared
 * buffer. An execute event signals a waiting request, a done event signals a waiting answer, and a
 * free mutex is held by the requester from sending its request until it has received the answer.
 * The constructor takes the side's liveness lock and, on the serving side, makes the objects; the
 * requesting side opens them lazily through connect, called from sendMessage and receiveMessage.
 * Before an exchange the requester checks the serving side's liveness lock and disconnects once it
 * is gone, so a restarted server is picked up on a later call.
 */
#include "QFFoundation/IPC/QFProcessBridge.h"

#include "Platform/IPC/QFPlatformLiveness.h"
#include "Platform/IPC/QFPlatformSharedMemory.h"
#include "Platform/IPC/QFPlatformSharedName.h"
#include "Platform/IPC/QFPlatformSharedSync.h"
#include "QFFoundation/IPC/QFMessageBufferFields.h"

#include <cstring>
#include <string>

namespace {

// The longest the requesting side waits for the free mutex; a send that cannot get the mutex in
// time is dropped.
constexpr int32_t kBufferWaitMilliseconds = 20;

// A template with the id's four bytes, little-endian, in place of its first four characters.
std::string nameForBridge(const char* nameTemplate, uint32_t bridgeId)
{
    // Overwrites the template's first four characters in place. An id byte of 0 puts a NUL inside
    // the name, and std::string keeps it.
    std::string name = nameTemplate;
    for (int i = 0; i < 4; i++)
        name[static_cast<size_t>(i)] = static_cast<char>(bridgeId >> (8 * i));
    return name;
}

std::string livenessName(uint32_t bridgeId, char side)
{
    std::string name = nameForBridge("xxxxy_IS_RUNNING", bridgeId);
    // The fifth character marks the side: 'A' for the requesting side, 'B' for the serving side.
    // Both isPeerRunning and the requester's probe look for the 'B' name.
    name[4] = side;
    return name;
}

} // namespace

// The names are made once, so that sending and receiving build nothing.
struct QFProcessBridgeObjects {
    QFProcessBridgeObjects(uint32_t bridgeId, bool serving)
        : ownName(livenessName(bridgeId, serving ? 'B' : 'A')), servingName(livenessName(bridgeId, 'B')),
          executeName(nameForBridge("xxxx_QUINTARA_AUDIO_BRIDGE_EXEC", bridgeId)),
          doneName(nameForBridge("xxxx_QUINTARA_AUDIO_BRIDGE_DONE", bridgeId)),
          freeName(nameForBridge("xxxx_QUINTARA_AUDIO_BRIDGE_FREE", bridgeId)),
          bufferName(nameForBridge("xxxx_QUINTARA_AUDIO_BRIDGE_MAPP", bridgeId))
    {
    }

    // The buffer is made first and the execute event last, so a requester that opens execute first
    // finds everything else already made.
    bool create()
    {
        if (memory.create(bufferName, QFProcessBridge::kBufferSize) && free.create(freeName) && done.create(doneName)
            && execute.create(executeName))
            return true;
        remove();
        return false;
    }

    bool open()
    {
        // The reverse order of making: once the last one made is ready, all are.
        if (probe.attach(servingName) && execute.open(executeName) && done.open(doneName) && free.open(freeName)
            && memory.open(bufferName, QFProcessBridge::kBufferSize)
            && memory.getSize() == static_cast<size_t>(QFProcessBridge::kBufferSize))
            return true;
        close();
        return false;
    }

    void close()
    {
        memory.close();
        execute.close();
        done.close();
        free.close();
        probe.detach();
    }

    // Does not release the liveness lock; the destructor does that for both sides.
    void remove()
    {
        close();
        for (const QFPlatformSharedName* name : { &bufferName, &freeName, &doneName, &executeName })
            QFPlatformDeleteSharedObject(*name);
    }

    unsigned char* buffer() { return static_cast<unsigned char*>(memory.getAddress()); }

    QFPlatformSharedName ownName, servingName, executeName, doneName, freeName, bufferName;
    QFPlatformLivenessLock alive;
    QFPlatformLivenessProbe probe; // requesting side: the serving side it is connected to
    QFPlatformSharedMemory memory;
    QFPlatformNamedEvent execute;
    QFPlatformNamedEvent done;
    QFPlatformNamedMutex free;
    // Whether this requester holds the free mutex. sendMessage takes it, and receiveMessage or
    // disconnect let it go; a second send before an answer skips the lock and writes over its own
    // request.
    bool holdsFree = false;
};

// A side that fails to get its liveness lock stays unconnected. A serving side then makes nothing,
// and a requesting side's connect answers false.
QFProcessBridge::QFProcessBridge(bool serving, uint32_t bridgeId)
    : _serving(serving), _objects(new QFProcessBridgeObjects(bridgeId, serving))
{
    // The lock decides which of two serving sides that start at once serves the id.
    if (!_objects->alive.acquire(_objects->ownName))
        return;
    if (_serving) {
        _connected = _objects->create();
        // Releasing the lock on failure lets another serving process take the id.
        if (!_connected)
            _objects->alive.release();
    }
}

// The serving side deletes the shared names only if it made them. The liveness lock is released
// last, so a new server can take the id only after the cleanup.
QFProcessBridge::~QFProcessBridge()
{
    if (_serving) {
        if (_connected)
            _objects->remove();
    } else {
        disconnect();
    }
    _objects->alive.release();
    delete _objects;
}

bool QFProcessBridge::isPeerRunning(uint32_t bridgeId)
{
    return QFPlatformLivenessProbe::isHeld(QFPlatformSharedName(livenessName(bridgeId, 'B')));
}

bool QFProcessBridge::connect()
{
    // A serving side, an already connected side, and a requester without its own liveness lock all
    // answer the current state without opening anything.
    if (_serving || _connected || !_objects->alive.isHeld())
        return _connected;
    _connected = _objects->open();
    return _connected;
}

void QFProcessBridge::disconnect()
{
    if (_serving || !_connected)
        return;
    _releaseBuffer();
    _objects->close();
    _connected = false;
}

bool QFProcessBridge::_isConnectedPeerRunning()
{
    if (_objects->probe.isHolderAlive())
        return true;
    disconnect();
    return false;
}

void QFProcessBridge::_releaseBuffer()
{
    if (_objects->holdsFree)
        _objects->free->unlock();
    _objects->holdsFree = false;
}

int32_t QFProcessBridge::sendMessage(const void* bytes, int32_t length)
{
    if (length < 0 || length > kLargestMessage || (length > 0 && !bytes))
        return 0;
    if (!_serving) {
        // A serving side that went away, or was replaced by a new one, is noticed here.
        if (_connected && !_isConnectedPeerRunning())
            return 0;
        if (!_connected && !QFPlatformLivenessProbe::isHeld(_objects->servingName))
            return 0;
    }
    if (!connect())
        return 0;
    unsigned char* buffer = _objects->buffer();
    if (_serving) {
        // The serving side writes without locking, because its requester holds the free mutex and
        // is waiting on done, so nothing else uses the buffer; setting done wakes that requester.
        std::memcpy(buffer + kQFMessageLengthFieldSize, bytes, static_cast<size_t>(length));
        QFMessageBufferWriteLength(buffer, length);
        _objects->done->set();
        return length;
    }
    if (!_objects->holdsFree) {
        if (!QFPlatformWaitAcquired(_objects->free->lock(kBufferWaitMilliseconds))) {
            _isConnectedPeerRunning();
            return 0; // dropped; the caller tries again with its next block
        }
        _objects->holdsFree = true;
    }
    std::memcpy(buffer + kQFMessageLengthFieldSize, bytes, static_cast<size_t>(length));
    QFMessageBufferWriteLength(buffer, length);
    // done is reset before execute is set, so an answer left from an earlier round cannot satisfy
    // this side's next receive.
    _objects->done->reset();
    _objects->execute->set();
    return length;
}

int32_t QFProcessBridge::receiveMessage(void* destination, int32_t timeout)
{
    if (!_serving && _connected && !_isConnectedPeerRunning())
        return 0;
    if (!connect())
        return 0;
    // The serving side waits for requests on execute; the requesting side waits for answers on
    // done.
    QFPlatformSharedEvent* event = _serving ? _objects->execute.get() : _objects->done.get();
    int32_t length = 0;
    bool answered = false;
    if (event->wait(timeout < 0 ? 0 : timeout) == QFPlatformWaitResult::signalled) {
        answered = true;
        const unsigned char* buffer = _objects->buffer();
        length = QFMessageBufferReadLength(buffer);
        // A length field of 70000 is beyond 65532, so it gives 0 and nothing is copied.
        if (length < 0 || length > kLargestMessage || !destination)
            length = 0; // a broken peer's length is never copied
        else if (length > 0)
            std::memcpy(destination, buffer + kQFMessageLengthFieldSize, static_cast<size_t>(length));
    }
    if (!_serving) {
        // The free mutex is let go after every receive, answered or not, so an answer that timed
        // out still frees the buffer for the next send.
        _releaseBuffer();
        // Only a wait that ran out checks the serving side, and disconnects when it has gone.
        if (length == 0 && !answered)
            _isConnectedPeerRunning();
    }
    return length;
}
