#pragma once

#include <cstdint>

struct QFProcessBridgeObjects;

/**
 * A one-to-one channel between a serving and a requesting process that both know a 32-bit
 * bridge id. The requesting side sends a message and receives the serving side's answer; the
 * serving side receives a request and sends its answer. The messages travel through one shared
 * buffer of 65536 bytes: a 32-bit little-endian length, then that many bytes, at most 65532.
 *
 * The shared objects are named after templates whose first four characters are the id's
 * bytes, little-endian ("xxxx_QUINTARA_AUDIO_BRIDGE_EXEC", "_DONE", "_FREE", "_MAPP"); the
 * name layer writes bytes that are not letters or digits escaped, so any id makes a valid
 * name. Each side marks itself alive with a liveness lock ("xxxxA_IS_RUNNING" for the
 * requesting side, "xxxxB_IS_RUNNING" for the serving side) that the system lets go when its
 * process ends. The serving side makes every shared object (replacing what a dead server left
 * behind); the requesting side only opens them, and connects again by itself once a new
 * serving side has come up.
 *
 * Made for the audio thread: the requesting side never waits longer than 20 ms for the buffer
 * and the caller's time-out for the answer, and sending and receiving allocate nothing. Each
 * side is used by one thread at a time; one serving and one requesting object per id. A second
 * serving side with an id already served opens nothing and stays unconnected.
 *
 * Not a framework object: made with new and deleted.
 *
 *     QFProcessBridge bridge(false, deviceId);
 *     if (bridge.sendMessage(request, length) > 0)
 *         length = bridge.receiveMessage(answer, 5); // answer holds 65532 bytes
 */
class QFProcessBridge {
public:
    static constexpr int32_t kBufferSize = 65536;
    static constexpr int32_t kLargestMessage = kBufferSize - 4;

    QFProcessBridge(bool serving, uint32_t bridgeId);
    virtual ~QFProcessBridge();
    QFProcessBridge(const QFProcessBridge&) = delete;
    QFProcessBridge& operator=(const QFProcessBridge&) = delete;

    /** Whether a live process serves the id. */
    static bool isPeerRunning(uint32_t bridgeId);

    /** Serving side: whether its objects were made. Requesting side: opens the serving side's
     *  objects when it is not connected yet. Answers whether it is connected. */
    bool connect();
    /** Requesting side: closes the shared objects. */
    void disconnect();
    bool isConnected() const { return _connected; }

    /** Answers `length` once the message is in the buffer, else 0: no serving side, the buffer
     *  busy for 20 ms, or a message longer than 65532 bytes (refused). The requesting side keeps
     *  the buffer until it has received the answer. */
    int32_t sendMessage(const void* bytes, int32_t length);
    /** Copies the message into `destination`, which holds 65532 bytes, and answers its length;
     *  0 on time-out, when not connected, or for a length beyond 65532, which is never copied.
     *  The time-out is in milliseconds; a negative one does not wait. */
    int32_t receiveMessage(void* destination, int32_t timeout);

private:
    /** Requesting side: the serving side it connected to still runs; else disconnects. */
    bool _isConnectedPeerRunning();
    void _releaseBuffer();

    bool _connected = false;
    bool _serving;
    QFProcessBridgeObjects* _objects; // the id lives on in the names of its objects
};
