// Clock and time code come from other programs and hardware in any order and at any pace: the
// receivers must take every stream without reading past a message, spinning or answering a
// position that is not a number, and the requests they queue must be safe to carry out.
#include "QFFuzzSupport.h"

#include "QFAudio/MIDI/QFMTCReceiver.h"
#include "QFAudio/MIDI/QFMidiClockReceiver.h"
#include "QFAudio/MIDI/QFMidiEventPacket.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Threads/QFThread.h"

#include <cmath>

namespace {

// Each record of the input: a flags byte, a pause byte, a length byte, then that many MIDI bytes.
enum : uint8_t {
    kLookUp = 1 << 0,       // ask both receivers for the position just after the packet
    kToggleHistory = 1 << 1,
    kToggleFollowing = 1 << 2,
    kToggleHours = 1 << 3,
    kLongPause = 1 << 4,    // the pause byte counts in tens of milliseconds rather than halves
};

// The queued requests are carried out as the application would, so the queue never grows
// from one input to the next; then the transport is put back as it was.
void settleSharedManager(QFAudioTimeManager* shared)
{
    shared->setSyncMode(QFAudioTimeManagerStandAlone);
    shared->executeRequests();
    shared->stopPlaying();
    shared->setPlayRange(nullptr, nullptr);
    shared->setCycleRange(nullptr, nullptr);
    shared->setCycleEnabled(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        QFThread::getCurrentThread()->setMainThread(true);
        return true;
    }();
    (void)once;
    return QFFuzzRun([&] {
        if (size < 1 || size > (1 << 16))
            return;
        QFAudioTimeManager* shared = QFAudioTimeManager::getDefaultManager();
        settleSharedManager(shared);
        // The first byte may put a cycle of a quarter to four beats around the start.
        if (data[0] & 0x80) {
            shared->setCycleRange(QFAudioTimeStamp::createWithSongTime(0.0),
                QFAudioTimeStamp::createWithSongTime(0.125 * ((data[0] & 0x1F) + 1)));
            shared->setCycleEnabled(1);
        }
        if (data[0] & 0x40)
            shared->startPlaying(QFAudioTimePlayAsynchronous);
        shared->setSyncMode(QFAudioTimeManagerOffline);

        QFMidiClockReceiver* clock = QFAutorelease(QFNew<QFMidiClockReceiver>());
        QFMTCReceiver* timeCode = QFAutorelease(QFNew<QFMTCReceiver>());
        QFMidiEventPacket* packet = QFAutorelease(QFNew<QFMidiEventPacket>());
        bool history = false;
        bool following = false;
        double time = 1000.0;
        size_t at = 1;
        while (size - at >= 3) {
            const uint8_t flags = data[at];
            const double pause = data[at + 1] * (flags & kLongPause ? 0.01 : 0.0005);
            const size_t length = data[at + 2];
            at += 3;
            if (length > size - at)
                break;
            time += pause;
            packet->setBytes(data + at, int32_t(length));
            packet->setTime(time);
            at += length;

            if (flags & kToggleHistory)
                clock->setKeepsHistory(history = !history);
            if (flags & kToggleFollowing) {
                following = !following;
                following ? timeCode->startFollowing() : timeCode->stopFollowing();
            }
            if (flags & kToggleHours)
                timeCode->setIgnoresHours(!timeCode->ignoresHours());
            clock->receivePacket(packet);
            timeCode->receivePacket(packet);
            if (flags & kLookUp) {
                const double later = time + pause;
                if (!std::isfinite(clock->beatAtTime(later)) || !std::isfinite(timeCode->songTimeAtTime(later)))
                    __builtin_trap();
            }
        }
        settleSharedManager(shared);
    });
}
