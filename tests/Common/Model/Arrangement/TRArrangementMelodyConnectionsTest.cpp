// What an arrangement asks of its melodies: notes re-timed or repositioned after a tempo-map
// import, its map and scale applied to the source waves, and recorded files taken in.
#include "Common/Model/Arrangement/TRArrangement.h"

#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/Time/QFAudioTimeEnvironment.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "TRArrangementTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

class TRArrangementMelodyConnectionsTest : public testing::Test {
protected:
    void SetUp() override { arrangement = makeArrangementWithUndo(); }
    void TearDown() override
    {
        arrangement->detachPlayData();
        QFRelease(arrangement);
        TRMelody::processPendingRecomputations();
    }

    // Gives each case of a looped test an untouched map and melody list, using the same teardown
    // steps before a new arrangement is built.
    void freshArrangement()
    {
        arrangement->detachPlayData();
        QFRelease(arrangement);
        TRMelody::processPendingRecomputations();
        arrangement = makeArrangementWithUndo();
    }

    /** A track playing one-second notes at the starts, placed on the arrangement's map. */
    TRTestMelody* addMelody(const std::vector<double>& starts)
    {
        TRTestMelody* melody = makeMelodyWithSegments(starts);
        // Puts the melody on the arrangement's own time track, so that a map import moves its
        // notes.
        melody->setTimeTrack(arrangement->getTimeTrack());
        QFScopedRelease<TRTrack> track(QFNew<TRTrack>());
        arrangement->_addTrack(track.get());
        track->setMelody(melody);
        for (int32_t i = 0; i < melody->getMelodyNotes()->getCount(); i++) {
            TRMelodyNote* note = noteAt(melody->getMelodyNotes(), i);
            // Sets each note's original score position from its start on the default map. At 120
            // per minute a quarter is 3072 quanta, or 0.5 s, so a start of 1.0 s gives 6144
            // quanta.
            note->setOrigScorePosition(arrangement->getTimeTrack(), arrangement->getTimeTrack()->getQuantaForTime(starts[i], 1, nullptr), true);
        }
        // Clears the melody's history of the setup edits made above.
        melody->forgetHistory();
        return melody;
    }

    // Builds the autoreleased entry list that importTempoMap reads, keeping the order the objects
    // are given in.
    static QFList* connectionsListOf(std::initializer_list<QFObject*> objects)
    {
        auto* list = QFAutorelease(QFNew<QFList>());
        for (QFObject* object : objects)
            list->addObject(object);
        return list;
    }
    static QFAudioTimeStamp* connectionsBeat(double beat)
    {
        auto* stamp = QFAutorelease(QFNew<QFAudioTimeStamp>());
        stamp->setBeat(beat);
        return stamp;
    }
    static QFAudioTimeEnvironment* connectionsTempo(double tempo)
    {
        auto* environment = QFAutorelease(QFNew<QFAudioTimeEnvironment>());
        environment->setTempo(tempo);
        return environment;
    }

    TRArrangement* arrangement = nullptr;
};

} // namespace

TEST_F(TRArrangementMelodyConnectionsTest, AnImportedMapRetimesOrRepositionsTheNotesAsAsked)
{
    // Each case holds a label, the handling code passed to the import, and the start time and
    // score position in quanta expected for each of the three notes afterwards.
    struct Case {
        const char* what;
        int32_t handling;
        std::vector<double> starts;
        std::vector<int32_t> positions;
    };
    // At 120 per minute the notes lie a half note apart; the imported map plays 60 per minute.
    const Case cases[] {
        { "re-timed: the notes keep their positions on the slower map", TRArrangement::kRetimeNotes, { 0.0, 2.0, 4.0 }, { 0, 6144, 12288 } },
        { "positions found: the notes keep their times", TRArrangement::kFindScorePositions, { 0.0, 1.0, 2.0 }, { 0, 3072, 6144 } },
        { "any other handling changes no note", 7, { 0.0, 1.0, 2.0 }, { 0, 6144, 12288 } },
    };
    for (const Case& c : cases) {
        freshArrangement();
        TRTestMelody* melody = addMelody({ 0.0, 1.0, 2.0 });
        // The imported entries are a stamp at beat 0, a tempo of 60 and a stamp at beat 16.
        arrangement->importTempoMap(c.handling, 1.0, 1.0,
                                    connectionsListOf({ connectionsBeat(0.0), connectionsTempo(60.0), connectionsBeat(16.0) }), 1);
        // At 60 per minute a quarter of 3072 quanta lasts one second, which shows the import
        // replaced the default map of 120.
        ASSERT_NEAR(arrangement->getTimeTrack()->getTimeForQuanta(3072), 1.0, 1e-9) << c.what;
        for (int32_t i = 0; i < 3; i++) {
            TRMelodyNote* note = noteAt(melody->getMelodyNotes(), i);
            // Re-timing keeps 6144 and 12288 quanta, which now fall at 2 s and 4 s. Finding
            // positions keeps 1 s and 2 s, which now fall at 3072 and 6144. Handling 7 keeps both.
            EXPECT_NEAR(note->getTimeHandleStart(), c.starts[i], 1e-6) << c.what << " note " << i;
            EXPECT_EQ(note->getCurrentScorePositionQuanta(), c.positions[i]) << c.what << " note " << i;
        }
    }
}

TEST_F(TRArrangementMelodyConnectionsTest, SourceWavesTakeTheArrangementsMapAndScale)
{
    TRTestMelody* melody = addMelody({ 0.0, 1.0 });
    TRSourceWave* wave = noteAt(melody->getMelodyNotes(), 0)->getWaveSegment()->getSourceWave();
    ASSERT_NE(wave->getTimeTrack(), nullptr);
    // Sets the tempo of the arrangement's first bar definition to 90 and changes the scale's
    // tuning offset, so that both can be seen arriving at the wave.
    arrangement->getTimeTrack()->setTempoOfBarDefinition(arrangement->getTimeTrack()->getFirstDefinition(), 90.0, true);
    arrangement->getToneScale()->_setTuningOffset(12.0f);
    arrangement->applyTimeAndScaleToSourceWaves();
    EXPECT_NEAR(wave->getTimeTrack()->getFirstDefinition()->getTempo(), 90.0, 1e-9);
    // The wave gets a separate time track that has the same tempo of 90, not the arrangement's own
    // track object.
    EXPECT_NE(wave->getTimeTrack(), arrangement->getTimeTrack());
    ASSERT_NE(wave->getToneScale(), nullptr);
    EXPECT_TRUE(wave->getToneScale()->hasEqualTuning(arrangement->getToneScale()));
}

TEST_F(TRArrangementMelodyConnectionsTest, ARecordingWithoutStampIsSkippedAndLeavesTheQueue)
{
    TRTestMelody* melody = addMelody({ 0.0 });
    QFScratchFolder folder;
    const std::string file = folder / "take.wav";
    // Uses the sox command-line tool to write a half-second 441 Hz mono 16-bit file at 44100 Hz.
    // The test stops if sox fails or is not installed.
    ASSERT_EQ(std::system(("sox -D -n -r 44100 -c 1 -b 16 '" + file + "' synth 0.5 sine 441 2>/dev/null").c_str()), 0);
    QFSoundFile* recorded = QFSoundFile::createForReading(QFFilePath::createWithPosixPath(QFString::createWithCString(file.c_str())));
    ASSERT_NE(recorded, nullptr);
    QFAudioMixerTrack* mixerTrack = arrangement->getTrackAtIndex(0)->getMixerTrack();
    // The file is queued on the first track's mixer track with no time stamp attached.
    mixerTrack->addRecordedFile(recorded);
    ASSERT_TRUE(arrangement->hasRecordings());
    arrangement->insertRecordedFiles(1536, true);
    // Inserting at quanta 1536 empties the queue but adds no note, so the stamp-less file was
    // dropped.
    EXPECT_FALSE(arrangement->hasRecordings());
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 1);
}

} // namespace FENNIC_TEST_UNIT
