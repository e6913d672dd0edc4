#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <atomic>
#include <cstdint>

class QFData;
class QFString;
class QFThread;
struct QFMessagePortObjects;

/**
 * Request and reply messages between two processes of one user. The serving process creates
 * a port under a name with a handler and a payload room; a thread of the port waits for each
 * request, hands it to the handler and writes the handler's reply. Requesting processes open
 * the port by the same name and send requests, waiting for the reply up to a time-out.
 *
 * The transport is named shared objects (the name with a two-letter prefix): the message
 * buffer "MF" (a 32-bit little-endian length, then that many bytes within the payload room,
 * then two 32-bit little-endian numbers: that of the last request written and that of the
 * request the reply in the buffer answers, 0 for none; the payload room is the buffer's size
 * less 12, so a requester learns it from the buffer itself), the mutexes "MW"
 * (the buffer is being read or written) and "MS" (one request at a time of all requesters),
 * the events "RQ" (a request waits) and "RE" (the reply waits), and the liveness lock "BR",
 * which the server holds while its port exists and which the system lets go when the server's
 * process ends, however it ends.
 *
 * Each request gets its own reply: a requester numbers its request, the server answers with
 * that number, and a reply whose requester gave up (its wait ran out while the handler worked)
 * is dropped once a newer request has taken the buffer, which is then served in its turn.
 *
 * Bounds: a request longer than the payload room is refused before it is sent; a reply
 * longer than the room is logged and sent as no reply; a length read from the buffer is used
 * only when it lies within the room, so a broken peer never makes a read go past the buffer.
 *
 * Ownership: `createPortWithName` and `openPortWithName` answer autoreleased ports; a server
 * port retains its context object. The handler's reply is the handler's to manage (an
 * autoreleased buffer is released after the round). Thread: the handler runs on the port's own
 * thread; sendRequest may be called from several threads and processes at once. Releasing a
 * server port waits for its thread to end: never release it from its handler.
 *
 * Failures: creating and opening answer null when any object cannot be made or opened (also
 * for a name of more than 257 characters or one the system cannot take); a second server under
 * a name already served gets null. A request whose wait runs out raises
 * "QFMessagePortTimeoutException" while the server that the port was opened to still runs, and
 * "QFMessagePortDisconnectException" once it is gone.
 *
 *     QFMessagePort* port = QFMessagePort::openPortWithName(QFSTR("Bridge-1")); // autoreleased
 *     QFGuard([&] { reply = port->sendRequest(request, 1.0); },
 *             [&](QFException* e) { if (!e->hasName("QFMessagePortTimeoutException")) e->raise(); });
 */
class QFMessagePort : public QFObject {
public:
    /** Answers the reply, or null for none; the request is null for an empty one. */
    using Handler = QFData* (*)(QFMessagePort* port, QFData* request);

    static QFMessagePort* createPortWithName(QFString* name, Handler handler, int32_t payloadRoom,
                                             int32_t priorityKind, QFObject* context);
    static QFMessagePort* openPortWithName(QFString* name);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** The reply, as new autoreleased data; null for an empty reply or when the request could
     *  not be sent. The time-out, in seconds, bounds each of the waits (whole milliseconds). */
    QFData* sendRequest(QFData* request, double timeout);
    /** The object given at creation; null for a requesting port. */
    QFObject* getContext();

private:
    static void _serve(void* port);
    void _answerRequest();
    unsigned char* _getBuffer();
    uint32_t _getRequestNumber();
    uint32_t _getReplyNumber();
    void _setNumbers(uint32_t request, uint32_t reply);
    /** The message in the buffer as new data; null for an empty or impossible length. */
    QFData* _readMessage();
    void _writeMessage(QFData* message);
    bool _isServerAlive();

    int32_t _mappingSize = 0; // the server's: payload room + 12; 0 for a requesting port
    QFMessagePortObjects* _objects = nullptr;
    QFThread* _serverThread = nullptr;
    Handler _handler = nullptr;
    std::atomic<bool> _stop { false };
    QFObject* _context = nullptr;
    int32_t _payloadRoom = 0;
};
