#pragma once

// A fixture for the note edits of a melody: notes of given pitches, sung or silent, in one
// wave segment per run between bars, shown by a current rep with a child per note so that
// notes can be selected.

#include "../Notes/TRNoteTestSupport.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/UserInterface/MelodyViews/WBDisplayRep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

/** One note of the fixture: its detected pitch (cents), or a silence. */
struct TREditNote {
    float pitch = 6000.0f;
    bool silent = false;
    /** The note starts a new wave segment. */
    bool newSegment = false;
};

inline TREditNote sung(float pitch)
{
    return { pitch, false, false };
}

inline TREditNote silence()
{
    return { 6000.0f, true, false };
}

/** A sung note that opens a segment of its own. */
inline TREditNote sungInNewSegment(float pitch)
{
    return { pitch, false, true };
}

/** The 12-step scale whose key uses the steps marked '1' from C, its key base moved to the
 *  step (autoreleased). */
inline WBToneScale* editScale(const char* pattern, int32_t keyBase)
{
    WBToneScale* scale = WBToneScale::createWithNameAndScaleSteps(QFSTR("Edit"), QFString::createWithCString(pattern));
    scale->setKeyBaseNote(keyBase);
    return scale;
}

inline constexpr const char* kEditMajor = "101011010101";
inline constexpr const char* kEditNaturalMinor = "101101011010";

class TRMelodyEditFixture : public TRNoteFixture {
protected:
    void TearDown() override
    {
        if (melodyRep)
            melodyRep->detach();
        QFRelease(melodyRep);
        TRMelody::processPendingRecomputations();
        TRNoteFixture::TearDown();
    }

    /** A new empty melody in place of the one the test used so far, for tables of cases. */
    void renew()
    {
        TearDown();
        melodyRep = nullptr;
        SetUp();
    }

    /** Notes of half a second each from 1 s on, every segment with the melodic play set. */
    void build(const std::vector<TREditNote>& notes, bool tonal = true)
    {
        TRSourceWave* wave = makeDetectedWave(60.0);
        std::vector<TRNoteSpan> spans;
        double start = 1.0;
        auto flush = [&] {
            if (spans.empty())
                return;
            TRWaveSegment* segment = makeSegment(melody, wave, spans);
            segment->_setPlayAlgorithm(TRPlayAlgorithmParams::createMelodicPreset());
            melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, melody->getAllWaveSegments()->getCount());
            spans.clear();
        };
        for (const TREditNote& n : notes) {
            if (n.newSegment)
                flush();
            spans.emplace_back(start, start + 0.5);
            start += 0.5;
        }
        flush();
        for (size_t i = 0; i < notes.size(); i++) {
            TRMelodyNote* made = note(static_cast<int32_t>(i));
            made->_setOrigPitchCenter(notes[i].pitch);
            if (notes[i].silent)
                made->_setNoteType(TRMelodyNote::kSilenceNote);
        }
        melody->_setNotesHaveTonalMeaning(tonal);
        melody->forgetHistory();
        TRMelody::processPendingRecomputations();
        melodyRep = QFNew<WBDisplayRep>()->initWithItem(melody, kMelodyRepCode);
        melodyRep->makeChildRepList();
        for (int32_t i = 0; i < melody->getMelodyNotes()->getCount(); i++) {
            QFScopedRelease<WBDisplayRep> child(QFNew<WBDisplayRep>()->initWithItem(note(i), kNoteRepCode));
            melodyRep->addChildRep(child.get());
        }
        melody->setCurrentRep(melodyRep);
    }

    void select(const std::vector<int32_t>& indices)
    {
        melodyRep->deselectAllChildReps();
        for (int32_t index : indices)
            melodyRep->selectChildRep(static_cast<WBDisplayRep*>(melodyRep->getChildReps()->getObjectAtIndex(index)));
    }

    /** A new autoreleased list of the notes at the indices. */
    QFList* notesAt(const std::vector<int32_t>& indices)
    {
        QFList* list = QFAutorelease(QFNew<QFList>());
        for (int32_t index : indices)
            list->addObject(note(index));
        return list;
    }

    QFList* allNotes() { return QFList::createWithList(melody->getMelodyNotes()); }

    std::vector<float> pitches()
    {
        std::vector<float> values;
        for (int32_t i = 0; i < melody->getMelodyNotes()->getCount(); i++)
            values.push_back(note(i)->getPitch());
        return values;
    }

    /** The note's formant in cents. */
    float formantCents(int32_t index) { return static_cast<float>(1731.234049 * std::log(static_cast<double>(note(index)->getFormant()))); }

    TRWaveSegment* segment(int32_t index) { return static_cast<TRWaveSegment*>(melody->getAllWaveSegments()->getObjectAtIndex(index)); }

    static constexpr int32_t kMelodyRepCode = 1;
    static constexpr int32_t kNoteRepCode = 19;
    WBDisplayRep* melodyRep = nullptr;
};

/** Expects every value within the tolerance of the expected one. */
inline void expectValuesNear(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); i++)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "value " << i;
}
