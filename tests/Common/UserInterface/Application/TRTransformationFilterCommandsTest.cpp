// The application's transformation-filter commands: which segments they take as model and
// target, which form each builds, and that they build nothing when either is missing.
#include "Common/UserInterface/Application/TRTirandelApplication.h"

#include "../../Model/Notes/TRNoteTestSupport.h"
#include "../../Model/SourceWaves/TRSourceWaveTestSupport.h"
#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Common/Model/Filters/TRTransformationFilter.h"

#include <gtest/gtest.h>

#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Builds an arrangement with an undo manager. Its first track plays the model melody and its
// second plays a third melody. The target melody is on no track; the tests make it current.
class TRTransformationFilterCommandsTest : public TRSourceWaveFileTest {
protected:
    void SetUp() override
    {
        TRSourceWaveFileTest::SetUp();
        arrangement = QFNew<TRArrangement>();
        arrangement->createUndoManager();
        modelMelody = melodyOver("model.wav");
        targetMelody = melodyOver("target.wav");
        QFScopedRelease<TRTrack> first(QFNew<TRTrack>());
        arrangement->_addTrack(first.get());
        first->setMelody(modelMelody);
        // A second track's melody is never the model.
        QFScopedRelease<TRTrack> second(QFNew<TRTrack>());
        arrangement->_addTrack(second.get());
        second->setMelody(melodyOver("other.wav"));
    }
    void TearDown() override
    {
        // The current arrangement and melody are application-wide, so they are cleared before the
        // arrangement is released; no later test then finds them current.
        TRTirandelApplication::setCurrentArrangement(nullptr);
        TRTirandelApplication::setCurrentMelody(nullptr);
        arrangement->detachPlayData();
        QFRelease(arrangement);
        // The commands change the target's segment, so its history is forgotten again before the
        // base fixture tears down.
        targetMelody->forgetHistory();
        TRSourceWaveFileTest::TearDown();
    }

    /** A melody (autoreleased) holding the notes of one segment over a 441 Hz sawtooth. */
    TRTestMelody* melodyOver(const std::string& name)
    {
        // The wave is detected from a three-second sawtooth file made under the given name.
        TRSourceWave* wave = detectedWave(pathAt(sox(name, "3 sawtooth 441")), 2);
        auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
        // EXPECT rather than ASSERT: gtest's ASSERT macros work only in functions returning void,
        // and this helper returns the melody.
        EXPECT_EQ(segment->initWithSourceWave(wave, nullptr, nullptr), segment);
        auto* melody = QFAutorelease(QFNew<TRTestMelody>());
        QFList* notes = segment->getNotes();
        for (int32_t i = 0; i < notes->getCount(); i++)
            melody->_addMelodyNote(noteAt(notes, i));
        segment->_setMelody(melody);
        // Dropping the history leaves the set-up edits out of the melody's record.
        melody->forgetHistory();
        return melody;
    }
    // Each melody here holds the notes of one segment, so the first note's segment is the whole of
    // it.
    static TRWaveSegment* firstSegmentOf(TRMelody* melody) { return melody->getFirstNote()->getWaveSegment(); }

    TRArrangement* arrangement = nullptr;
    TRTestMelody* modelMelody = nullptr;
    TRTestMelody* targetMelody = nullptr;
};

} // namespace

// Each command builds a filter on the target's first segment. The magnitude form leaves the flag
// false and the phase form sets it. The model's segment gains no filter either way.
TEST_F(TRTransformationFilterCommandsTest, EachCommandBuildsItsFormForTheCurrentMelodysFirstSegment)
{
    struct Case {
        const char* name;
        void (*command)();
        bool complex;
    };
    // Both cases run in order on the same segment. The second finds the first's filter already
    // there, and its flag check shows the filter left behind is the phase one.
    const Case cases[] {
        { "magnitude", &TRTirandelApplication::generateTransformationFilter, false },
        { "using phases", &TRTirandelApplication::generateTransformationFilterUsingPhases, true },
    };
    TRTirandelApplication::setCurrentArrangement(arrangement);
    // The target is the current melody; the model comes from the arrangement's first track.
    TRTirandelApplication::setCurrentMelody(targetMelody);
    EXPECT_EQ(TRTirandelApplication::getCurrentMelody(), targetMelody);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.command();
        TRTransformationFilter* filter = firstSegmentOf(targetMelody)->getTransformationFilter();
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->getFilterFlag(), c.complex);
        EXPECT_GT(filter->getFilterFrameCount(), 0);
        EXPECT_EQ(firstSegmentOf(modelMelody)->getTransformationFilter(), nullptr) << "the model stays as it is";
    }
}

// A missing arrangement or a missing current melody leaves the target without a filter; both
// commands are tried in each case.
TEST_F(TRTransformationFilterCommandsTest, WithoutModelOrTargetNothingIsBuilt)
{
    struct Case {
        const char* name;
        bool arrangementIsCurrent;
        bool melodyIsCurrent;
    };
    for (const Case& c : { Case { "no arrangement", false, true }, Case { "no current melody", true, false } }) {
        SCOPED_TRACE(c.name);
        TRTirandelApplication::setCurrentArrangement(c.arrangementIsCurrent ? arrangement : nullptr);
        TRTirandelApplication::setCurrentMelody(c.melodyIsCurrent ? targetMelody : nullptr);
        TRTirandelApplication::generateTransformationFilter();
        TRTirandelApplication::generateTransformationFilterUsingPhases();
        EXPECT_EQ(firstSegmentOf(targetMelody)->getTransformationFilter(), nullptr);
    }
}

} // namespace FENNIC_TEST_UNIT
