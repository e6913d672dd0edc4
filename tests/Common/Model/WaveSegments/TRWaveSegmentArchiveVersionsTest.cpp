// Wave segments with notes of a sound file on disk in archives of every layout: what each
// version carries and what it leaves at its default, the current version's round trip, a
// segment whose sound file was dropped and its arrangement, and arrangements whose archive
// ends in the middle of a segment.
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include "../Notes/TRNoteTestSupport.h"
#include "../SourceWaves/TRSourceWaveTestSupport.h"
#include "../Time/WBBezierTestSupport.h"
#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Playback/TRPlaySegStruct.h"
#include "Common/Model/SourceWaves/TRSourceWavePool.h"
#include "QFAudio/Mixer/QFAudioMixerInsert.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

/** A wave segment that writes itself in the layout of an older version, under the segment's
 *  class name, so that its notes name it as their segment in the archive. */
class TRLegacySegmentWriter : public TRWaveSegment {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "TRLegacySegmentWriter", "TRWaveSegment", &QFMakeBare<TRLegacySegmentWriter> };
        static QFClassSlot slot;
        return slot.describe<TRWaveSegment>(kRecord, this);
    }
    QFClassDescription* getClassDescriptionForCoding() override
    {
        return QFClassDescription::getClassDescriptionWithName(QFSTR("TRWaveSegment"));
    }
    void encodeWithCoder(QFCoder* coder) override
    {
        const int32_t v = version;
        QFModelObject::encodeWithCoder(coder);
        coder->setVersionForClassname(QFSTR("TRWaveSegment"), v);
        QFString* path = getSourceWave()->getSoundFilePath()->getPosixPath();
        if (v < 5) {
            coder->encodeObject(path);
            coder->encodeBool(true);
        } else if (v < 10) {
            std::string bytes;
            for (char c : std::string(path->getCString()) + '\0')
                bytes += v >= 7 ? std::string { c, '\0' } : std::string { c };
            coder->encodeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
        } else {
            coder->encodeObject(path);
            if (v >= 11)
                coder->encodeObject(nullptr);
        }
        coder->encodeObject(getNotes());
        coder->encodeObjectReference(nullptr);
        if (v < 3) {
            for (int32_t i = 0; i < 2; i++) {
                if (v < 2)
                    coder->encodeInt(7);
                else
                    coder->encodeDouble(0.7);
            }
            coder->encodeInt(1);
        }
        if (v >= 6) {
            coder->encodeDouble(rampIn);
            coder->encodeDouble(rampOut);
        } else if (v >= 3) {
            coder->encodeFloat(static_cast<float>(rampIn));
            coder->encodeFloat(static_cast<float>(rampOut));
        } else {
            coder->encodeFloat(static_cast<float>(rampIn));
        }
        if (v < 4) {
            coder->encodeInt(2);
            for (int32_t i = 0; i < 3; i++)
                coder->encodeFloat(0.25f);
        }
        if (v >= 8)
            coder->encodeObject(getPlayAlgorithm());
        if (v >= 9)
            coder->encodeObject(nullptr);
        if (v >= 12)
            coder->encodeInt(revision);
    }

    int32_t version = 13;
    double rampIn = 0.003;
    double rampOut = 0.004;
    int32_t revision = 9;
};

/** A melody archive of version 2 without notes: play parameters of the preset and a start
 *  of `start` seconds, as that version kept them (samples at 44.1 kHz). */
QFData* wakingMelodyArchive(int32_t preset, double start)
{
    return handWrittenArchive({ { "TRMelody", 2 } }, { 1 }, [&](QFTypedStream* s) {
        for (int32_t i = 0; i < 5; i++)
            s->writeInt(0);
        writeFlags(s, { true });
        s->writeInt(preset);
        for (int32_t i = 0; i < 3; i++)
            s->writeFloat(0.0f);
        s->writeFloat(static_cast<float>(start * 44100.0));
        s->writeFloat(0.0f);
        s->writeFloat(0.0f);
        writeFlags(s, { true, true });
        s->writeFloat(1.0f);
    });
}

class TRWaveSegmentArchiveVersionsTest : public TRSourceWaveFileTest {
protected:
    void SetUp() override
    {
        TRSourceWaveFileTest::SetUp();
        QFScopedRelease<TRLegacySegmentWriter>(QFNew<TRLegacySegmentWriter>())->getClassDescription();
        QFScopedRelease<TRArrangement> arrangement(QFNew<TRArrangement>());
        arrangement->getClassDescription();
        arrangement->appendNewTrack()->getClassDescription();
        QFScopedRelease<QFAudioMixerEqualizer>(QFNew<QFAudioMixerEqualizer>())->getClassDescription();
        QFScopedRelease<TRMelody>(QFNew<TRMelody>())->getClassDescription();
        path = pathAt(sox("take.wav", "3 sine 441"));
        EXPECT_TRUE(pool->writeDetectionFile(detectedWave(path, 3)));
        wave = pool->openSourceWave(nullptr, nullptr, path);
        ASSERT_NE(wave, nullptr);
    }

    QFObject* decode(QFData* data)
    {
        unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
        return data ? unarchiver->getRootObjectForData(data) : nullptr;
    }
    static QFData* encode(QFObject* root) { return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(root); }
    /** The segment and, beside it, its notes: the segment's list does not hold them, a melody
     *  or clipboard list does. */
    static QFData* encodeSegment(TRWaveSegment* segment)
    {
        return encode(QFList::createWithObjects(segment, QFList::createWithList(segment->getNotes())));
    }
    TRWaveSegment* decodeSegment(QFData* data)
    {
        auto* list = dynamic_cast<QFList*>(decode(data));
        return list ? dynamic_cast<TRWaveSegment*>(list->getFirstObject()) : nullptr;
    }

    /** An arrangement (autoreleased) of one track whose melody holds a segment of every note of the wave. */
    TRArrangement* arrangementWithSegmentOf(TRSourceWave* source)
    {
        auto* arrangement = QFAutorelease(QFNew<TRArrangement>());
        TRTrack* track = arrangement->appendNewTrack();
        auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
        EXPECT_EQ(segment->initWithSourceWave(source, nullptr, nullptr), segment);
        segment->placeInMelody(track->getMelody(), nullptr, 0.5);
        return arrangement;
    }

    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    QFFilePath* path = nullptr;
    TRSourceWave* wave = nullptr;
    QFUnarchiver* unarchiver = nullptr;
};

} // namespace

TEST_F(TRWaveSegmentArchiveVersionsTest, EachVersionReadsWhatItCarriesAndKeepsTheDefaultsOfTheRest)
{
    struct Case {
        int32_t version;
        double rampIn;
        double rampOut;
        int32_t periodMultiple;
        int32_t revision;
        float formantResolution;
    };
    const Case cases[] {
        // Version 2 stored one ramp, which is not read: both are the default.
        { 2, 0.002, 0.002, 0, -1, 0.0f },
        { 5, 0.003f, 0.004f, 0, -1, 0.0f },
        // Version 7 has no play parameters: the set made at creation stays.
        { 7, 0.003, 0.004, 0, -1, 0.0f },
        // Version 11 has play parameters but no revision; below 13 their last value is cleared.
        { 11, 0.003, 0.004, 3, -1, 0.0f },
        { 13, 0.003, 0.004, 3, 9, 2.5f },
    };
    for (const Case& c : cases) {
        auto* writer = QFAutorelease(QFNew<TRLegacySegmentWriter>());
        ASSERT_EQ(writer->initWithSourceWave(wave, nullptr, nullptr), writer);
        writer->getPlayAlgorithm()->setPeriodMultiple(3);
        writer->getPlayAlgorithm()->setFormantResolution(2.5f);
        writer->version = c.version;
        TRWaveSegment* segment = decodeSegment(encodeSegment(writer));
        ASSERT_NE(segment, nullptr) << c.version;
        EXPECT_EQ(dynamic_cast<TRLegacySegmentWriter*>(segment), nullptr) << c.version;
        EXPECT_EQ(segment->getSourceWave(), wave) << c.version;
        EXPECT_FALSE(segment->isSourceWaveMissing()) << c.version;
        EXPECT_TRUE(wave->getWaveSegments()->containsObjectIdenticalTo(segment)) << c.version;
        EXPECT_EQ(segment->getRampInTime(), c.rampIn) << c.version;
        EXPECT_EQ(segment->getRampOutTime(), c.rampOut) << c.version;
        EXPECT_EQ(segment->getPlayAlgorithm()->getPeriodMultiple(), c.periodMultiple) << c.version;
        EXPECT_EQ(segment->getPlayAlgorithm()->getFormantResolution(), c.formantResolution) << c.version;
        EXPECT_EQ(segment->getDetectionRevision(), c.revision) << c.version;
        // Awake: the notes are the segment's, its range is taken from them and the tables made.
        ASSERT_EQ(segment->getNotes()->getCount(), 3) << c.version;
        EXPECT_EQ(noteAt(segment->getNotes(), 0)->getWaveSegment(), segment) << c.version;
        EXPECT_NEAR(segment->getTimeOffsetToSourceWave(), 0.5 - c.rampIn, 1e-9) << c.version;
        EXPECT_NEAR(segment->getDuration(), 1.95 + c.rampOut - (0.5 - c.rampIn), 1e-9) << c.version;
        EXPECT_EQ(segment->getFrameCount(), static_cast<int32_t>(segment->getDuration() * 441.0)) << c.version;
        EXPECT_NEAR(segment->getPlayTimeForSourceTime(1.0), 1.0, 2.0 / 441.0) << c.version;
    }
}

TEST_F(TRWaveSegmentArchiveVersionsTest, TheCurrentVersionComesBackAsItWasWritten)
{
    auto* original = QFAutorelease(QFNew<TRWaveSegment>());
    ASSERT_EQ(original->initWithSourceWave(wave, QFAudioTimeStamp::createWithSongTime(0.6), QFAudioTimeStamp::createWithSongTime(1.8)), original);
    original->getPlayAlgorithm()->setPeriodMultiple(2);
    wave->setSaveCount(6);
    TRWaveSegment* copy = decodeSegment(encodeSegment(original));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getSourceWave(), wave);
    EXPECT_EQ(copy->getDetectionRevision(), 6);
    EXPECT_EQ(copy->getRampInTime(), original->getRampInTime());
    EXPECT_EQ(copy->getRampOutTime(), original->getRampOutTime());
    EXPECT_EQ(copy->getTimeOffsetToSourceWave(), original->getTimeOffsetToSourceWave());
    EXPECT_EQ(copy->getDuration(), original->getDuration());
    EXPECT_EQ(copy->getFirstFrame(), original->getFirstFrame());
    EXPECT_EQ(copy->getFrameCount(), original->getFrameCount());
    EXPECT_EQ(copy->getPlayAlgorithm()->getPeriodMultiple(), 2);
    ASSERT_EQ(copy->getNotes()->getCount(), original->getNotes()->getCount());
    for (int32_t i = 0; i < copy->getNotes()->getCount(); i++) {
        TRMelodyNote* a = noteAt(original->getNotes(), i);
        TRMelodyNote* b = noteAt(copy->getNotes(), i);
        EXPECT_EQ(b->getStartInSourceWave(), a->getStartInSourceWave()) << i;
        EXPECT_EQ(b->getEndInSourceWave(), a->getEndInSourceWave()) << i;
        EXPECT_EQ(b->getTimeHandleStart(), a->getTimeHandleStart()) << i;
    }
    for (double t : { 0.6, 1.0, 1.7 })
        EXPECT_NEAR(copy->getPlayTimeForSourceTime(t), original->getPlayTimeForSourceTime(t), 1e-9) << t;
}

TEST_F(TRWaveSegmentArchiveVersionsTest, MarkedAsChangedTheSegmentTakesOneClientOfItsWavesSoundFile)
{
    QFList* clients = wave->getSoundFile()->getClients();
    const int32_t before = clients->getCount();
    {
        QFAutoreleasePoolScope pool;
        auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
        ASSERT_EQ(segment->initWithSourceWave(wave, nullptr, nullptr), segment);
        segment->markAsChanged();
        QFSoundFileClient* client = segment->getPlaySegStruct()->getSoundFileClient();
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->getSoundFile(), wave->getSoundFile());
        segment->markAsChanged();
        EXPECT_EQ(segment->getPlaySegStruct()->getSoundFileClient(), client);
        EXPECT_EQ(clients->getCount(), before + 1);
    }
    // Its notes gone, the wave let go of the segment, which gave its client back.
    EXPECT_EQ(clients->getCount(), before);
}

TEST_F(TRWaveSegmentArchiveVersionsTest, AWokenSegmentTakesItsMelodysOldPlayParametersAndStart)
{
    auto* original = QFAutorelease(QFNew<TRWaveSegment>());
    ASSERT_EQ(original->initWithSourceWave(wave, nullptr, nullptr), original);
    // The segment wakes before its melody names itself, as when it comes first in the archive.
    TRWaveSegment* segment = decodeSegment(encodeSegment(original));
    ASSERT_NE(segment, nullptr);
    auto* melody = dynamic_cast<TRMelody*>(decode(wakingMelodyArchive(1, 0.25)));
    ASSERT_NE(melody, nullptr);
    ASSERT_NE(melody->getLegacyPlayParameters(), nullptr);
    ASSERT_NEAR(melody->getLegacyStart(), 0.25, 1e-6);
    const double handleBefore = noteAt(segment->getNotes(), 0)->getTimeHandleStart();
    for (int32_t i = 0; i < segment->getNotes()->getCount(); i++)
        melody->_addMelodyNote(noteAt(segment->getNotes(), i));
    melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, 0);

    segment->nameMelody(melody);
    TRPlayAlgorithmParams* legacy = melody->getLegacyPlayParameters();
    EXPECT_NE(segment->getPlayAlgorithm(), legacy) << "a copy";
    EXPECT_EQ(segment->getPlayAlgorithm()->getPlaybackMode(), legacy->getPlaybackMode());
    EXPECT_EQ(segment->getPlayAlgorithm()->getTimeMode(), legacy->getTimeMode());
    EXPECT_NEAR(noteAt(segment->getNotes(), 0)->getTimeHandleStart(), handleBefore + 0.25, 1e-6);
    // Named again (an undo, a second wake) nothing moves twice.
    segment->nameMelody(melody);
    EXPECT_NEAR(noteAt(segment->getNotes(), 0)->getTimeHandleStart(), handleBefore + 0.25, 1e-6);
}

TEST_F(TRWaveSegmentArchiveVersionsTest, ASegmentWhoseFileWasDroppedIsLeftUnpreparedAndLeavesItsMelody)
{
    // The wave of a file that is nowhere, whose notes the user chose to drop.
    auto* ghost = QFAutorelease(QFNew<TRSourceWave>());
    ghost->setSoundFilePath(pathAt(folder / "gone.wav"));
    ghost->setSampleCountAndRate(3 * 44100, 44100.0);
    ghost->setDetected(true);
    for (double start : { 0.5, 1.0 }) {
        QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, start, start, start + 0.45));
        ghost->addNote(note.get());
    }
    pool->getDroppedSoundFiles()->addObjectIfAbsent(ghost->getSoundFilePath()->getPosixPath());
    TRArrangement* original = arrangementWithSegmentOf(ghost);
    ASSERT_EQ(original->getTrackAtIndex(0)->getMelody()->getMelodyNotes()->getCount(), 2);

    auto* arrangement = dynamic_cast<TRArrangement*>(decode(encode(original)));
    // The choice lasts for the process: it is forgotten again for the tests that follow.
    pool->getDroppedSoundFiles()->removeAllObjects();
    ASSERT_NE(arrangement, nullptr);
    TRMelody* melody = arrangement->getTrackAtIndex(0)->getMelody();
    ASSERT_EQ(melody->getAllWaveSegments()->getCount(), 1);
    auto* segment = static_cast<TRWaveSegment*>(melody->getAllWaveSegments()->getObjectAtIndex(0));
    QFScopedRelease<TRWaveSegment> hold(QFRetain(segment));
    EXPECT_TRUE(segment->isSourceWaveMissing());
    EXPECT_EQ(segment->getSourceWave(), nullptr);
    EXPECT_EQ(segment->getFrameCount(), 0) << "not prepared";
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 2);

    arrangement->removeDroppedWaveSegments();
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 0);
    EXPECT_EQ(segment->getNotes()->getCount(), 0);
    EXPECT_EQ(segment->getMelody(), nullptr);
}

TEST_F(TRWaveSegmentArchiveVersionsTest, AnArrangementCutInsideASegmentIsRefusedAndFreedWhole)
{
    QFData* data = encode(arrangementWithSegmentOf(wave));
    ASSERT_NE(data, nullptr);
    ASSERT_NE(decode(data), nullptr);
    const int32_t length = data->getLength();
    // Every prefix fails, many of them with their segment's notes and wave half read; the
    // sanitizer's leak check at exit sees whatever they left.
    for (int32_t cut = 8; cut < length; cut += std::max(1, length / 97)) {
        QFData* prefix = QFData::createWithLength(cut);
        prefix->lockBytes();
        data->lockBytes();
        std::memcpy(prefix->bytes(), data->bytes(), static_cast<size_t>(cut));
        data->unlockBytes();
        prefix->unlockBytes();
        EXPECT_EQ(decode(prefix), nullptr) << cut;
    }
}

} // namespace FENNIC_TEST_UNIT
