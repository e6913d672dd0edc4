// Melodies that take their notes from the definition files (.trd) of sound files: placed by
// the recording stamps, replaced by a fresh detection, inserted into a melody with notes, and
// the write-back conditions of their timing.
#include "Common/Model/Melody/TRMelody.h"

#include "../Notes/TRNoteTestSupport.h"
#include "../SourceWaves/TRSourceWaveTestSupport.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

/** Counts the notes each "TRNotesWereAddedToMelodyNotification" carries. */
class TRAddedNotesRecorder : public QFObject {
public:
    // Records, for each notification it receives, the size of the list stored under "notes" in the
    // user info.
    void handleNotification(QFNotification* notification) override
    {
        auto* notes = dynamic_cast<QFList*>(notification->getUserInfo()->getObjectForKey(QFSTR("notes")));
        // A count of -1 stands for an entry that is missing or is not a list, so a wrong payload
        // shows up in the recorded counts instead of being dropped.
        counts.push_back(notes ? notes->getCount() : -1);
    }
    // Counts in the order the notifications arrive; the insertion test expects exactly one entry,
    // and that entry is 2.
    std::vector<int32_t> counts;
};

/**
 * Sound files of three seconds with definitions whose notes (0.45 s each, every half second
 * from 0.5 s, anchored 0.05 s in) a test melody takes.
 */
class TRMelodyDetectionTest : public TRSourceWaveFileTest {
protected:
    void SetUp() override
    {
        TRSourceWaveFileTest::SetUp();
        melody = QFNew<TRTestMelody>();
    }
    void TearDown() override
    {
        // The melody's history is dropped before it is released. Pending recomputations are
        // processed after the release and before the base fixture tears down its sound files.
        melody->forgetHistory();
        QFRelease(melody);
        TRMelody::processPendingRecomputations();
        TRSourceWaveFileTest::TearDown();
    }

    /** A sound file with a definition of the count of notes; its path. */
    QFFilePath* definedFile(const std::string& name, int32_t notes)
    {
        // Writes a definition holding the given number of detected notes next to a three-second
        // file. EXPECT rather than ASSERT lets the path come back even when the write fails.
        QFFilePath* path = pathAt(sox(name, "3 sine 441"));
        EXPECT_TRUE(TRSourceWavePool::getDefaultPool()->writeDetectionFile(detectedWave(path, notes)));
        // The written wave is not the one the pool opens: the file is read anew.
        closeAllWaves();
        return path;
    }

    TRMelodyNote* note(int32_t index) { return noteAt(melody->getMelodyNotes(), index); }

    TRTestMelody* melody = nullptr;
};

} // namespace

// Reduces a time modulo 3600 s, but an exact multiple yields 3600 and not 0. Negative times pass
// through unchanged, and non-finite times yield 0. For example, 7300 s gives 7300 − 2·3600 = 100
// s, and 7200 s gives 3600 s.
TEST(TRMelodyRecordingTime, TheTimeWithinTheHourIsOneRemainder)
{
    struct Case {
        double seconds;
        double within;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case c : { Case { 7300.0, 100.0 }, Case { 3600.0, 3600.0 }, Case { 7200.0, 3600.0 }, Case { -5.0, -5.0 },
                          Case { 12.5, 12.5 }, Case { inf, 0.0 }, Case { -inf, 0.0 }, Case { std::nan(""), 0.0 } })
        EXPECT_EQ(TRMelody::getRecordingTimeWithinHour(c.seconds), c.within) << c.seconds;
    // A huge time ends within the hour at once.
    const double huge = TRMelody::getRecordingTimeWithinHour(1e300);
    EXPECT_GT(huge, 0.0);
    EXPECT_LE(huge, 3600.0);
    // The expected value repeats the same rule with fmod: a remainder of 0 is replaced by 3600.
    EXPECT_EQ(huge, std::fmod(1e300, 3600.0) == 0.0 ? 3600.0 : std::fmod(1e300, 3600.0));
}

TEST_F(TRMelodyDetectionTest, WithoutStampsTheNotesStartAtTheFirstAnchor)
{
    QFFilePath* path = definedFile("take.wav", 3);
    // With no section or recording stamps, the whole file is taken and the melody itself is
    // returned.
    ASSERT_EQ(TRMelody::takeDetectedNotesOfSoundFile(nullptr, nullptr, melody, nullptr, path, nullptr, nullptr), melody);
    ASSERT_EQ(melody->getMelodyNotes()->getCount(), 3);
    // The first note is at 0.5 s with its anchor 0.05 s in, so its handle starts at 0.55 s. The
    // third note lies two half-second steps later.
    EXPECT_NEAR(note(0)->getTimeHandleStart(), 0.55, 1e-9);
    EXPECT_NEAR(note(2)->getTimeHandleStart() - note(0)->getTimeHandleStart(), 1.0, 1e-9) << "the notes keep their distances";
    // The melody is named after the file without its extension.
    EXPECT_EQ(textOf(melody->getMelodyName()), "take");
    EXPECT_TRUE(melody->tookDetectedNotes());
    EXPECT_FALSE(melody->isPitchRangeValid());
    ASSERT_EQ(melody->getAllWaveSegments()->getCount(), 1);
    EXPECT_EQ(melody->getFirstWaveSegment(), melody->getAllWaveSegments()->getObjectAtIndex(0));
    EXPECT_TRUE(melody->areAllSourceWavesDetected());
    // Undo takes the notes out again.
    melody->undo();
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 0);
}

// Stamps: s is the section start (1 s), the section ends at 2 s, and r is the recording time. The
// shift is the within-hour value of r minus s. For 7300 s this is 100 − 1 = 99, so the first
// anchor moves from 1.05 s to 100.05 s. For −5 s it is −6, which gives −4.95 s.
TEST_F(TRMelodyDetectionTest, StampsPlaceTheSectionByTheRecordingTimeWithinTheHour)
{
    QFFilePath* path = definedFile("take.wav", 4);
    struct Case {
        const char* what;
        double recording;
        bool withParameters;
        double firstStart;
    };
    // The section [1, 2] s holds the notes from 1.0 and 1.5 s; the first is anchored at 1.05.
    const Case cases[] {
        { "7300 s is 100 s into its hour: the section moves by r - s", 7300.0, false, 1.05 + 99.0 },
        { "3600 s stays 3600 s", 3600.0, false, 1.05 + 3599.0 },
        { "a time before the song start counts as it is", -5.0, false, 1.05 - 6.0 },
        { "a huge time is reduced at once", 1e300, false, 1.05 + TRMelody::getRecordingTimeWithinHour(1e300) - 1.0 },
        { "parameters take the offset s - r, which cancels", 7300.0, true, 1.05 },
    };
    for (const Case& c : cases) {
        // Each case starts from a new melody, dropped in the same order as in TearDown.
        melody->forgetHistory();
        QFRelease(melody);
        melody = QFNew<TRTestMelody>();
        // Only the last case passes parameters. In that case the time offset is stored in the
        // parameters instead of moving the notes.
        auto* parameters = c.withParameters ? QFAutorelease(QFNew<TRDetectSoundfileParameters>()) : nullptr;
        ASSERT_EQ(TRMelody::takeDetectedNotesOfSoundFile(QFAudioTimeStamp::createWithSongTime(1.0), QFAudioTimeStamp::createWithSongTime(c.recording),
                                                         melody, nullptr, path, parameters, QFAudioTimeStamp::createWithSongTime(2.0)),
                  melody)
            << c.what;
        ASSERT_EQ(melody->getMelodyNotes()->getCount(), 2) << c.what;
        // The tolerance grows with the expected start, so starts near 3600 s are held to the same
        // relative precision as starts near 1 s.
        EXPECT_NEAR(note(0)->getTimeHandleStart(), c.firstStart, 1e-6 * std::max(1.0, std::fabs(c.firstStart))) << c.what;
        if (parameters) {
            EXPECT_TRUE(parameters->hasTimeOffset()) << c.what;
            // The stored offset is s − r = 1 − 100 = −99. It exactly cancels the 99 s shift, which
            // is why the first note stays at 1.05 s.
            EXPECT_NEAR(parameters->getTimeOffset(), 1.0 - 100.0, 1e-9) << c.what;
        }
    }
}

TEST_F(TRMelodyDetectionTest, NothingIsTakenWithoutWaveOrWithoutNotesInTheSection)
{
    QFFilePath* path = definedFile("take.wav", 2);
    // A sound file without definition is detected; one that does not open gives no wave.
    QFFilePath* undefined = pathAt(folder / "missing.wav");
    // A path with nothing on disk yields no wave, so nothing is returned.
    EXPECT_EQ(TRMelody::takeDetectedNotesOfSoundFile(nullptr, nullptr, melody, nullptr, undefined, nullptr, nullptr), nullptr);
    // The two notes start at 0.5 s and 1.0 s, so the section from 2.5 s to 2.9 s contains none of
    // them.
    EXPECT_EQ(TRMelody::takeDetectedNotesOfSoundFile(QFAudioTimeStamp::createWithSongTime(2.5), nullptr, melody, nullptr, path, nullptr,
                                                     QFAudioTimeStamp::createWithSongTime(2.9)),
              nullptr);
    // After both failed calls the melody still has no notes, no name and no detected-notes flag.
    EXPECT_EQ(melody->getMelodyNotes()->getCount(), 0);
    EXPECT_EQ(melody->getMelodyName(), nullptr) << "the melody is untouched";
    EXPECT_FALSE(melody->tookDetectedNotes());
}

TEST_F(TRMelodyDetectionTest, AnEmptyReplacementKeepsTheNotesAndAFullOneTakesTheirPlace)
{
    QFFilePath* first = definedFile("first.wav", 3);
    QFFilePath* second = definedFile("second.wav", 2);
    QFFilePath* undefined = pathAt(folder / "missing.wav");
    ASSERT_EQ(TRMelody::takeDetectedNotesOfSoundFile(nullptr, nullptr, melody, nullptr, first, nullptr, nullptr), melody);
    TRMelodyNote* kept = note(0);
    TRWaveSegment* oldSegment = kept->getWaveSegment();

    // A file that does not open reports false and leaves both the notes and their segment exactly
    // as they were.
    EXPECT_FALSE(melody->replaceNotesWithDetectedNotes(undefined, nullptr));
    ASSERT_EQ(melody->getMelodyNotes()->getCount(), 3);
    EXPECT_EQ(note(0), kept);
    EXPECT_EQ(kept->getWaveSegment(), oldSegment) << "the old segment stays in use";

    // A successful replacement swaps all three notes for the two from the second file. The melody
    // keeps only the new segment, and the old segment is detached from the melody.
    EXPECT_TRUE(melody->replaceNotesWithDetectedNotes(second, nullptr));
    ASSERT_EQ(melody->getMelodyNotes()->getCount(), 2);
    EXPECT_NE(note(0)->getWaveSegment(), oldSegment);
    EXPECT_TRUE(note(0)->getWaveSegment()->getSourceWave()->getSoundFilePath()->isEqual(second));
    EXPECT_EQ(melody->getAllWaveSegments()->getCount(), 1);
    EXPECT_EQ(oldSegment->getMelody(), nullptr) << "the old segment is out of use";
    EXPECT_TRUE(melody->tookDetectedNotes());
}

TEST_F(TRMelodyDetectionTest, TakenNotesOfASegmentFollowTheNoteBeforeThem)
{
    QFFilePath* path = definedFile("take.wav", 4);
    // The section from 0.4 s to 1.45 s holds the notes at 0.5 s and 1.0 s, so two of the four
    // notes are taken.
    ASSERT_EQ(TRMelody::takeDetectedNotesOfSoundFile(QFAudioTimeStamp::createWithSongTime(0.4), nullptr, melody, nullptr, path, nullptr,
                                                     QFAudioTimeStamp::createWithSongTime(1.45)),
              melody);
    ASSERT_EQ(melody->getMelodyNotes()->getCount(), 2);
    // A loose note without segment leaves when a segment's notes are taken.
    QFScopedRelease<TRMelodyNote> loose(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, 0.0, 0.0, 0.1));
    // The loose note has no segment, and it is expected to be gone after the segment's notes are
    // taken.
    melody->_addMelodyNote(loose.get());
    auto* later = QFAutorelease(QFNew<TRWaveSegment>());
    TRSourceWave* wave = note(0)->getWaveSegment()->getSourceWave();
    // A second segment on the same wave, from 1.5 s to 2.5 s, which holds two more notes.
    ASSERT_EQ(later->initWithSourceWave(wave, QFAudioTimeStamp::createWithSongTime(1.5), QFAudioTimeStamp::createWithSongTime(2.5)), later);
    // The new notes are displaced before they are taken. Even so, the first of them must land at
    // index 2, right after the earlier section's notes.
    for (int32_t i = 0; i < later->getNotes()->getCount(); i++)
        noteAt(later->getNotes(), i)->moveTimeHandleStartBy(5.0);
    noteAt(later->getNotes(), later->getNotes()->getCount() - 1)->moveTimeHandleEndBy(5.0);
    melody->takeNotesOfWaveSegment(later);
    // The count is 2 + 2 = 4: the loose note is not counted.
    ASSERT_EQ(melody->getMelodyNotes()->getCount(), 4);
    EXPECT_EQ(loose->getMelody(), nullptr);
    EXPECT_EQ(note(2), later->getNotes()->getObjectAtIndex(0));
    EXPECT_EQ(note(2)->getMelody(), melody);
    EXPECT_TRUE(melody->tookDetectedNotes());
}

TEST_F(TRMelodyDetectionTest, TheTimingIsUnshiftedUntilANoteMoves)
{
    QFFilePath* path = definedFile("take.wav", 3);
    // An empty melody counts as unshifted, but there is nothing to write back, so a reset is not
    // possible.
    EXPECT_TRUE(melody->hasUnshiftedNoteTiming()) << "no notes";
    EXPECT_FALSE(melody->canResetSourceWaveToMelodyState());
    ASSERT_EQ(TRMelody::takeDetectedNotesOfSoundFile(nullptr, nullptr, melody, nullptr, path, nullptr, nullptr), melody);
    // The checks below are made after the pending recomputations have run.
    TRMelody::processPendingRecomputations();
    EXPECT_TRUE(melody->hasUnshiftedNoteTiming());
    EXPECT_TRUE(melody->canResetSourceWaveToMelodyState());
    // A shift of 10 ms on a single note is enough to clear both the unshifted state and the
    // ability to reset.
    ASSERT_TRUE(note(1)->moveTimeHandleStartBy(0.01));
    EXPECT_FALSE(melody->hasUnshiftedNoteTiming());
    EXPECT_FALSE(melody->canResetSourceWaveToMelodyState());
    // No time track is set on this melody, and the bar-grid check is false.
    EXPECT_FALSE(melody->hasSourceBarGrid());
}

TEST_F(TRMelodyDetectionTest, TheMelodysTimingIsWrittenBackIntoTheDefinition)
{
    QFFilePath* path = definedFile("take.wav", 3);
    auto* timeTrack = QFAutorelease(QFNew<TRTimeTrack>());
    melody->setTimeTrack(timeTrack);
    // The reset fails while the melody has no notes.
    EXPECT_FALSE(melody->resetSourceWaveToMelodyState()) << "no notes";
    ASSERT_EQ(TRMelody::takeDetectedNotesOfSoundFile(nullptr, nullptr, melody, nullptr, path, nullptr, nullptr), melody);
    TRMelody::processPendingRecomputations();
    ASSERT_TRUE(melody->canResetSourceWaveToMelodyState());
    // The melody's bar grid is the wave's where the notes are: both start at 0 s.
    EXPECT_TRUE(melody->hasSourceBarGrid());
    // The notes move on the score; the definition takes their positions.
    for (int32_t i = 0; i < 3; i++)
        note(i)->setCurrentScorePosition(1536 * (i + 1), false);
    ASSERT_TRUE(melody->resetSourceWaveToMelodyState());
    // Closing the waves makes the pool read the definition file from disk, instead of returning
    // the wave already in memory.
    closeAllWaves();
    TRSourceWave* reread = TRSourceWavePool::getDefaultPool()->openSourceWave(nullptr, nullptr, path);
    ASSERT_NE(reread, nullptr);
    ASSERT_EQ(reread->getNotes()->getCount(), 3);
    for (int32_t i = 0; i < 3; i++)
        EXPECT_EQ(noteAt(reread->getNotes(), i)->getOrigScorePositionQuanta(), 1536 * (i + 1)) << i;
    // A shifted grid no longer meets the wave's.
    timeTrack->moveTempoMapBy(0.1);
    EXPECT_FALSE(melody->hasSourceBarGrid());
}

TEST_F(TRMelodyDetectionTest, ASoundFileInsertedAtATimeReplacesWhatLiesThere)
{
    QFFilePath* first = definedFile("first.wav", 4);
    QFFilePath* second = definedFile("second.wav", 2);
    ASSERT_EQ(TRMelody::takeDetectedNotesOfSoundFile(nullptr, nullptr, melody, nullptr, first, nullptr, nullptr), melody);
    ASSERT_EQ(melody->getMelodyNotes()->getCount(), 4);
    QFScopedRelease<TRAddedNotesRecorder> recorder(QFNew<TRAddedNotesRecorder>());
    // Only notifications whose sender is this melody are observed.
    QFNotificationCenter::getDefaultCenter()->addObserver(recorder.get(), QFSTR("TRNotesWereAddedToMelodyNotification"), melody);
    // The whole second file (3 s) from 1.5 s on: its first note is played at its anchor, 0.55 s later.
    QFList* inserted = melody->insertNotesOfDroppedSoundFile(second, false, false, 1536, 1.5, 3.0, 0.0);
    // Queued notifications are delivered here, before the observer is removed, so the recorder
    // receives them.
    QFNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    QFNotificationCenter::getDefaultCenter()->removeObserver(recorder.get(), nullptr, nullptr);
    ASSERT_NE(inserted, nullptr);
    ASSERT_EQ(inserted->getCount(), 2);
    // The single notification for the insertion carries both new notes.
    EXPECT_EQ(recorder->counts, (std::vector<int32_t> { 2 }));
    // The old notes from 1.55 s on made room; the new ones follow the note before them.
    ASSERT_EQ(melody->getMelodyNotes()->getCount(), 4);
    EXPECT_NEAR(note(1)->getTimeHandleStart(), 1.05, 1e-6);
    EXPECT_EQ(note(2), inserted->getObjectAtIndex(0));
    EXPECT_NEAR(note(2)->getTimeHandleStart(), 1.5 + 0.55, 1e-6);
    // The inserted notes bring a segment of their own, next to the first file's segment.
    EXPECT_EQ(melody->getAllWaveSegments()->getCount(), 2);
    // A file that does not open inserts nothing.
    EXPECT_EQ(melody->insertNotesOfDroppedSoundFile(pathAt(folder / "missing.wav"), false, false, 1536, 0.0, 1.0, 0.0), nullptr);
    // A null path also inserts nothing.
    EXPECT_EQ(melody->insertNotesOfDroppedSoundFile(nullptr, false, false, 1536, 0.0, 1.0, 0.0), nullptr);
}

} // namespace FENNIC_TEST_UNIT
