/*
 * Serves and sends request and reply messages between processes over one shared buffer per port
 * name, with two named mutexes, two named events and a liveness lock. A server port makes the
 * objects and starts a thread running _serve, which waits on the request event and calls
 * _answerRequest; a requesting port only opens the objects. sendRequest holds the send mutex for
 * its whole round, so requesters take turns, and holds the write mutex only while it touches the
 * buffer. The server takes the write mutex twice, once to read the request and once to write the
 * reply, so the handler runs unlocked. Request and reply numbers stored after the payload room
 * pair each reply with its request.
 */
#include "QFFoundation/IPC/QFMessagePort.h"

#include "Platform/IPC/QFPlatformLiveness.h"
#include "Platform/IPC/QFPlatformSharedMemory.h"
#include "Platform/IPC/QFPlatformSharedName.h"
#include "Platform/IPC/QFPlatformSharedSync.h"
#include "QFFoundation/IPC/QFMessageBufferFields.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFFoundation/Values/QFData.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kLongestName = 257;        // the names fit a buffer of 260 with their prefix
constexpr int32_t kLengthField = kQFMessageLengthFieldSize;
// After the payload room: the number of the last request written, and the number of the request
// the reply in the buffer answers (0 while the buffer holds no reply).
constexpr int32_t kNumbersSize = 8;
// The buffer holds the length field, then the payload room, then the two numbers. For a payload
// room of 100 the buffer is 112 bytes, with the request number at offset 104 and the reply number
// at offset 108.
constexpr int32_t kFramingSize = kLengthField + kNumbersSize;
constexpr int32_t kServerPollMilliseconds = 2000; // so the server sees its stop flag
// Bounds each of the server's waits for the write mutex; when one runs out, _answerRequest returns
// without touching the buffer.
constexpr int32_t kServerBufferMilliseconds = 10000;

// Rounds down to whole milliseconds, so 0.0015 s gives 1. Zero, negative and NaN give 0, because
// the negated comparison is also true for NaN, and any value at or beyond INT32_MAX milliseconds
// is clamped to INT32_MAX.
int32_t wholeMilliseconds(double seconds)
{
    double milliseconds = seconds * 1000.0;
    if (!(milliseconds > 0.0))
        return 0;
    return milliseconds >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(milliseconds);
}

} // namespace

// Holds the port's six names, each the system name with its own two-letter prefix, and the objects
// made or opened under them; a server uses alive, a requester uses probe.
struct QFMessagePortObjects {
    explicit QFMessagePortObjects(const std::string& portName)
        : bufferName("MF" + portName), writeName("MW" + portName), sendName("MS" + portName),
          requestName("RQ" + portName), replyName("RE" + portName), aliveName("BR" + portName)
    {
    }

    bool namesAreValid() const
    {
        return bufferName.isValid() && writeName.isValid() && sendName.isValid() && requestName.isValid()
            && replyName.isValid() && aliveName.isValid();
    }

    // The liveness lock is taken first, so a second server under a name already served fails here
    // before it touches any object. The request event is made last, and open relies on that order.
    bool create(size_t bufferSize)
    {
        // Whoever holds the liveness lock owns the names, so what a dead server left behind
        // can be replaced.
        if (!alive.acquire(aliveName))
            return false;
        if (buffer.create(bufferName, bufferSize) && write.create(writeName) && send.create(sendName)
            && reply.create(replyName) && request.create(requestName))
            return true;
        // remove deletes each of the five names and releases the liveness lock, so a failed create
        // leaves nothing held.
        remove();
        return false;
    }

    bool open()
    {
        // Opened in the reverse order of making: once the last one made is ready, all are.
        if (probe.attach(aliveName) && request.open(requestName) && reply.open(replyName) && send.open(sendName)
            && write.open(writeName) && buffer.open(bufferName, kFramingSize)
            && buffer.getSize() <= static_cast<size_t>(INT32_MAX))
            return true;
        // close undoes whatever part of the opening succeeded.
        close();
        return false;
    }

    void close()
    {
        buffer.close();
        write.close();
        send.close();
        request.close();
        reply.close();
        probe.detach();
    }

    // The server's: the names go with its port.
    void remove()
    {
        close();
        // The liveness name is not deleted here; it is let go through alive.release once the other
        // names are gone.
        for (const QFPlatformSharedName* name : { &bufferName, &writeName, &sendName, &requestName, &replyName })
            QFPlatformDeleteSharedObject(*name);
        alive.release();
    }

    QFPlatformSharedName bufferName, writeName, sendName, requestName, replyName, aliveName;
    QFPlatformSharedMemory buffer;
    QFPlatformNamedMutex write;
    QFPlatformNamedMutex send;
    QFPlatformNamedEvent request;
    QFPlatformNamedEvent reply;
    QFPlatformLivenessLock alive;  // server
    QFPlatformLivenessProbe probe; // requester: the server it opened the port to
};

namespace {

// Answers null for a null name, a name of more than kLongestName characters, a name the system
// cannot take, or one whose prefixed names are not valid. The caller owns the result and must
// delete it.
QFMessagePortObjects* makeObjects(QFString* name)
{
    std::string portName;
    if (!name || name->getLength() > kLongestName || !QFGetSystemName(name, &portName))
        return nullptr;
    auto* objects = new QFMessagePortObjects(portName);
    if (!objects->namesAreValid()) {
        delete objects;
        return nullptr;
    }
    return objects;
}

} // namespace

QFMessagePort* QFMessagePort::createPortWithName(QFString* name, Handler handler, int32_t payloadRoom,
                                                 int32_t priorityKind, QFObject* context)
{
    QFAssertOr(handler, return nullptr);
    // The upper bound keeps payloadRoom + kFramingSize, which is stored in the int32_t
    // _mappingSize, from overflowing.
    QFAssertOr(payloadRoom >= 0 && payloadRoom <= INT32_MAX - kFramingSize, return nullptr);
    QFMessagePortObjects* objects = makeObjects(name);
    if (!objects)
        return nullptr;
    if (!objects->create(static_cast<size_t>(payloadRoom) + kFramingSize)) {
        delete objects;
        return nullptr;
    }
    auto* port = QFAutorelease(QFNew<QFMessagePort>());
    port->_objects = objects;
    // A _mappingSize above zero marks a server port: releaseObjects then removes the names, and
    // _isServerAlive answers true without probing.
    port->_mappingSize = payloadRoom + kFramingSize;
    port->_payloadRoom = payloadRoom;
    port->_handler = handler;
    QFAssign(port->_context, context);
    // The thread gets the raw port pointer; releaseObjects waits for the thread to end before the
    // objects it reads are deleted.
    port->_serverThread = QFThread::detachNewThread(&_serve, port);
    if (!port->_serverThread)
        return nullptr; // released with the pool, which removes the names
    port->_serverThread->setPriority(priorityKind);
    return port;
}

QFMessagePort* QFMessagePort::openPortWithName(QFString* name)
{
    QFMessagePortObjects* objects = makeObjects(name);
    if (!objects)
        return nullptr;
    if (!objects->open()) {
        delete objects;
        return nullptr;
    }
    auto* port = QFAutorelease(QFNew<QFMessagePort>());
    port->_objects = objects;
    // A requester takes its room from the buffer's size, which open has checked fits in int32_t,
    // so its offsets for the numbers match the server's.
    port->_payloadRoom = static_cast<int32_t>(objects->buffer.getSize()) - kFramingSize;
    return port;
}

QFClassDescription* QFMessagePort::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFMessagePort", "QFObject", &QFMakeBare<QFMessagePort> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFMessagePort::releaseObjects()
{
    // Stopping runs in this order: set the flag, wake the server, yield until its thread has
    // ended, and only then remove the shared objects the thread reads.
    if (_serverThread) {
        _stop.store(true);
        // Wakes the server at once instead of after its next poll; it sees the flag first.
        _objects->request->set();
        while (_serverThread->isRunning())
            QFThread::yield();
        QFRelease(_serverThread);
    }
    if (_objects) {
        if (_mappingSize > 0)
            _objects->remove();
        delete _objects;
        _objects = nullptr;
    }
    QFRelease(_context);
    QFObject::releaseObjects();
}

QFObject* QFMessagePort::getContext()
{
    return _context;
}

// Each pass has its own autorelease pool, so data the handler autoreleased is released after the
// round. The two-second wait lets the loop check the stop flag even when no request comes.
void QFMessagePort::_serve(void* argument)
{
    auto* port = static_cast<QFMessagePort*>(argument);
    while (!port->_stop.load()) {
        QFAutoreleasePoolScope pool;
        QFPlatformWaitResult woken = port->_objects->request->wait(kServerPollMilliseconds);
        // The flag is checked again after waking, because releaseObjects sets the request event to
        // wake the thread, and that wake-up must not be answered.
        if (port->_stop.load())
            break;
        if (woken == QFPlatformWaitResult::signalled)
            port->_answerRequest();
    }
}

void QFMessagePort::_answerRequest()
{
    // Read under the buffer's mutex: a requester that gave up may be writing its next request.
    if (!QFPlatformWaitAcquired(_objects->write->lock(kServerBufferMilliseconds)))
        return;
    uint32_t number = _getRequestNumber();
    // A request is waiting only when a request number has been written and no reply answers it
    // yet. The requester writes (number, 0) and the server writes (number, number). After a round
    // numbered 5 the buffer holds 5 and 5, so a stray wake-up finds reply number 5 and returns.
    bool waiting = number != 0 && _getReplyNumber() == 0; // else a wake-up without a request
    QFData* request = waiting ? _readMessage() : nullptr;
    _objects->write->unlock();
    if (!waiting)
        return;

    QFData* reply = nullptr;
    // The handler runs without the write mutex, so requesters may time out meanwhile. An exception
    // from the handler is logged and answered as no reply, which keeps the server thread running.
    QFGuard([&] { reply = _handler(this, request); },
            [&](QFException* exception) {
                exception->log();
                reply = nullptr;
            });

    if (!QFPlatformWaitAcquired(_objects->write->lock(kServerBufferMilliseconds)))
        return; // the reply is dropped
    // Its requester gave up when another request has taken the buffer meanwhile: the late reply
    // is dropped, and the new request, still signalled, is served next.
    if (_getRequestNumber() == number && _getReplyNumber() == 0) {
        // _writeMessage writes length 0 for a null or too-long reply, so the requester still wakes
        // and then reads null.
        _writeMessage(reply);
        _setNumbers(number, number);
        // Resetting the request event before the reply is signalled keeps the served request from
        // being answered a second time.
        _objects->request->reset();
        _objects->reply->set();
    }
    _objects->write->unlock();
}

unsigned char* QFMessagePort::_getBuffer()
{
    return static_cast<unsigned char*>(_objects->buffer.getAddress());
}

// Reads the word right after the payload room; this is correct only because both sides derive
// _payloadRoom from the same buffer size.
uint32_t QFMessagePort::_getRequestNumber()
{
    return QFMessageBufferReadWord(_getBuffer() + kLengthField + _payloadRoom);
}

uint32_t QFMessagePort::_getReplyNumber()
{
    return QFMessageBufferReadWord(_getBuffer() + kLengthField + _payloadRoom + 4);
}

// Each caller writes both words together while holding the write mutex.
void QFMessagePort::_setNumbers(uint32_t request, uint32_t reply)
{
    QFMessageBufferWriteWord(_getBuffer() + kLengthField + _payloadRoom, request);
    QFMessageBufferWriteWord(_getBuffer() + kLengthField + _payloadRoom + 4, reply);
}

QFData* QFMessagePort::_readMessage()
{
    const unsigned char* buffer = _getBuffer();
    // The length comes from the other process, so it is checked against this port's room before
    // any bytes are copied. With a room of 100, a length of 200 is logged and gives null; a length
    // of 0 or below gives null without a log.
    int32_t length = QFMessageBufferReadLength(buffer);
    if (length <= 0)
        return nullptr;
    if (length > _payloadRoom) {
        QFLog("QFMessagePort: a message of %d bytes does not fit the port's %d bytes", length, _payloadRoom);
        return nullptr;
    }
    return QFData::createWithBytes(buffer + kLengthField, length);
}

void QFMessagePort::_writeMessage(QFData* message)
{
    unsigned char* buffer = _getBuffer();
    int32_t length = message ? message->getLength() : 0;
    // A message that is too long is logged and written as length 0, so the buffer still holds a
    // consistent, empty message.
    if (length > _payloadRoom) {
        QFLog("QFMessagePort: a message of %d bytes does not fit the port's %d bytes", length, _payloadRoom);
        length = 0;
    }
    if (length > 0) {
        message->lockBytes();
        std::memcpy(buffer + kLengthField, message->bytes(), static_cast<size_t>(length));
        message->unlockBytes();
    }
    QFMessageBufferWriteLength(buffer, length);
}

// A server port always counts as alive. A requester asks its probe whether the liveness lock it
// attached to is still held by a live process.
bool QFMessagePort::_isServerAlive()
{
    return _mappingSize > 0 || _objects->probe.isHolderAlive();
}

// Locks are taken in the order send, then write. The send mutex stays held for the whole round, so
// only one requester's request and reply use the buffer at a time. The write mutex is let go
// during the wait so the server can read and reply.
QFData* QFMessagePort::sendRequest(QFData* request, double timeout)
{
    QFAssertOr(_objects, return nullptr);
    int32_t requestLength = request ? request->getLength() : 0;
    if (requestLength > _payloadRoom) {
        QFLog("QFMessagePort::sendRequest(): a request of %d bytes does not fit the port's %d bytes", requestLength,
              _payloadRoom);
        return nullptr;
    }
    int32_t wait = wholeMilliseconds(timeout);
    QFData* reply = nullptr;
    QFPlatformWaitResult last = _objects->send->lock(wait);
    if (QFPlatformWaitAcquired(last)) {
        last = _objects->write->lock(wait);
        if (QFPlatformWaitAcquired(last)) {
            // Numbered, so that a late reply to an earlier request that gave up is never taken for this one's.
            uint32_t number = _getRequestNumber() + 1;
            if (number == 0)
                number = 1;
            _writeMessage(request);
            _setNumbers(number, 0);
            // The reply event is reset before the request is signalled, so a reply left set for an
            // earlier, abandoned request cannot wake this wait.
            _objects->reply->reset();
            _objects->request->set();
            _objects->write->unlock();
            last = _objects->reply->wait(wait);
            if (last == QFPlatformWaitResult::signalled) {
                last = _objects->write->lock(wait);
                if (QFPlatformWaitAcquired(last)) {
                    // A reply with another number belongs to a different round and is ignored,
                    // which leaves reply null.
                    if (_getReplyNumber() == number)
                        reply = _readMessage();
                    _objects->write->unlock();
                }
            }
        }
        _objects->send->unlock();
    }
    // Only a wait that ran out raises, whichever of the four waits it was. Any other result
    // answers the reply, which is null unless one was read.
    if (last == QFPlatformWaitResult::timedOut) {
        if (_isServerAlive())
            QFExceptionRaiseWithName(QFSTR("QFMessagePortTimeoutException"));
        else
            QFExceptionRaiseWithName(QFSTR("QFMessagePortDisconnectException"));
        return nullptr;
    }
    return reply;
}
