#pragma once

#include "QFAudio/Instruments/QFPolyMidiInstrumentVoice.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Values/QFData.h"
#include "Vask/KSInstrument.h"
#include "Vask/KSProgram.h"

#include "KSKeyMappingTestSupport.h"

#include <cstdint>
#include <vector>

/** What a program stream holds, value by value, so a test can write streams the program itself
 *  never would (other key counts, objects on keys, other mapping lists). */
struct KSProgramImage {
    QFObject* name = nullptr;
    int32_t voiceMode = 0;
    int32_t keyCount = 128;
    std::vector<QFObject*> keys = std::vector<QFObject*>(128, nullptr);
    QFObject* mappings = nullptr;
    QFObject* dictionary = nullptr;
    bool followsHostTempo = true;
};

/** Archived under the class name "KSProgram" with the values of its image. */
class KSProgramImageWriter : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "KSProgramImageWriter", "QFObject", &QFMakeBare<KSProgramImageWriter> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    QFClassDescription* getClassDescriptionForCoding() override
    {
        KSInstrument::registerClasses();
        return QFClassDescription::getClassDescriptionWithName(QFSTR("KSProgram"));
    }
    void encodeWithCoder(QFCoder* coder) override
    {
        QFObject::encodeWithCoder(coder);
        coder->encodeObject(image.name);
        coder->encodeInt(image.voiceMode);
        coder->encodeInt(image.keyCount);
        for (QFObject* key : image.keys)
            coder->encodeObject(key);
        coder->encodeObject(image.mappings);
        coder->encodeObject(image.dictionary);
        coder->encodeBool(image.followsHostTempo);
    }

    KSProgramImage image;
};

/** The object stream of the image, as a chunk. */
inline QFData* KSChunkOfImage(const KSProgramImage& image)
{
    auto* writer = QFAutorelease(QFNew<KSProgramImageWriter>());
    writer->image = image;
    return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(writer);
}

inline std::vector<uint8_t> KSBytesOf(QFData* data)
{
    data->lockBytes();
    const auto* start = static_cast<const uint8_t*>(data->bytes());
    std::vector<uint8_t> bytes(start, start + data->getLength());
    data->unlockBytes();
    return bytes;
}

inline QFData* KSDataOf(const std::vector<uint8_t>& bytes)
{
    return QFData::createWithBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

/** A voice that adds a constant level to every sample it renders, so the limiter has something to bend. */
class KSLevelVoice : public QFPolyMidiInstrumentVoice {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "KSLevelVoice", "QFPolyMidiInstrumentVoice", &QFMakeBare<KSLevelVoice> };
        static QFClassSlot slot;
        return slot.describe<QFPolyMidiInstrumentVoice>(kRecord, this);
    }
    void processSamples(float**, float** outputs, int32_t frames) override
    {
        for (int32_t channel = 0; channel < getOutputChannelCount(); channel++) {
            for (int32_t i = 0; i < frames; i++)
                outputs[channel][i] += level;
        }
    }
    float level = 0.0f;
};

/** The instrument with one level voice; registered by name, so the VST wrapper can make it. */
class KSLevelInstrument : public KSInstrument {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "KSLevelInstrument", "KSInstrument", &QFMakeBare<KSLevelInstrument> };
        static QFClassSlot slot;
        return slot.describe<KSInstrument>(kRecord, this);
    }
    QFPolyMidiInstrumentVoice* createVoice() override { return QFAutorelease(QFNew<KSLevelVoice>()); }
    int32_t getVoiceCount() override { return 1; }
};

/** Gives each key a phrase of one (silent) track, so that its notes take and hold voices. */
inline void KSMapKeys(KSInstrument* instrument, std::initializer_list<int32_t> keys)
{
    for (int32_t key : keys)
        instrument->getProgram()->setArrangementForKey(KSMakePhrase(), key);
}
