#pragma once

#include "QFAudio/MIDI/QFMidiComponent.h"
#include "QFAudio/MIDI/QFMidiEventPacket.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "QFMidiTestSupport.h"

/** A component that keeps what reaches it: each packet's due time and its bytes as hex pairs.
 *  With `keepsBytes` off it only counts, so a sending thread allocates nothing on its behalf. */
class QFPacketCollector : public QFMidiComponent {
public:
    struct Received {
        double time;
        std::string bytes;
    };

    void receivePacket(QFMidiEventPacket* packet) override
    {
        count.fetch_add(1, std::memory_order_relaxed);
        if (!keepsBytes)
            return;
        QFData* data = packet->getData();
        std::string text;
        if (data && data->getLength() > 0) {
            data->lockBytes();
            text = hexBytes(static_cast<const uint8_t*>(data->bytes()), data->getLength());
            data->unlockBytes();
        }
        received.push_back({ packet->getTime(), text });
    }
    void flush() override { flushes++; }

    /** The received bytes that begin with the prefix ("f1", "f8", ...). */
    std::vector<Received> withPrefix(const std::string& prefix) const
    {
        std::vector<Received> found;
        for (const Received& r : received) {
            if (r.bytes.compare(0, prefix.size(), prefix) == 0)
                found.push_back(r);
        }
        return found;
    }

    bool keepsBytes = true;
    std::atomic<int32_t> count { 0 };
    int32_t flushes = 0;
    std::vector<Received> received;
};

/** A model root that owns an undo manager, as the MIDI set-up of an application would. */
class QFMidiUndoRoot : public QFModelObject {
public:
    void initObject() override
    {
        QFModelObject::initObject();
        _undoManager = QFNew<QFUndoManager>();
    }
    void releaseObjects() override
    {
        QFRelease(_undoManager);
        QFModelObject::releaseObjects();
    }
    QFUndoManager* getUndoManager() override { return _undoManager; }

private:
    QFUndoManager* _undoManager = nullptr;
};

/** A component placed under a model root, so its connection steps are recorded for undo. */
class QFRootedComponent : public QFPacketCollector {
public:
    bool hasSuperobject() override { return root != nullptr; }
    QFModelObject* getSuperobject() override { return root; }

    QFModelObject* root = nullptr; // not retained
};
