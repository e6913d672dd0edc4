// MIDI bytes come from ports and hardware in any order: decoding must never read past the
// bytes, and what it makes must encode to bytes that decode to the same messages again.
#include "QFFuzzSupport.h"

#include "QFAudio/MIDI/QFMidiEvent.h"
#include "QFAudio/MIDI/QFMidiEventPacket.h"
#include "QFAudio/MIDI/QFMidiSystemExclusiveEvent.h"
#include "QFAudio/Time/QFAudioTimeCode.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Values/QFData.h"

#include <cstring>

namespace {

bool sameMessages(QFList* first, QFList* second)
{
    if (first->getCount() != second->getCount())
        return false;
    for (int32_t i = 0; i < first->getCount(); i++) {
        auto* a = static_cast<QFMidiEvent*>(first->getObjectAtIndex(i));
        auto* b = static_cast<QFMidiEvent*>(second->getObjectAtIndex(i));
        if (a->getLength() != b->getLength() || std::memcmp(a->getBytes(), b->getBytes(), size_t(a->getLength())) != 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        if (size < 1 || size > (1 << 20))
            return;
        // The first byte is the running status the packet starts with; the rest are its bytes.
        QFMidiEventPacket* packet = QFAutorelease(QFNew<QFMidiEventPacket>());
        packet->setBytes(data + 1, int32_t(size - 1));
        packet->setRunningStatus(data[0]);
        QFList* events = packet->getEvents();
        packet->getRunningStatus();

        for (int32_t i = 0; i < events->getCount(); i++) {
            auto* event = static_cast<QFMidiEvent*>(events->getObjectAtIndex(i));
            if (event->getLength() < 1 || !event->getBytes())
                __builtin_trap();
            if (auto* exclusive = dynamic_cast<QFMidiSystemExclusiveEvent*>(event)) {
                const QFAudioTimeCode timeCode = exclusive->getTimeCodeFullFrame();
                QFAudioSecondsFromTimeCode(timeCode);
            }
            event->getPitchBend();
            event->getSongPosition();
        }

        QFMidiEventPacket* again = QFMidiEventPacket::createWithEvents(events, 0.0);
        QFMidiEventPacket* decodedAgain = QFAutorelease(QFNew<QFMidiEventPacket>());
        decodedAgain->setData(again->getData(), 0.0);
        if (!sameMessages(events, decodedAgain->getEvents()))
            __builtin_trap();
    });
}
