#pragma once

// The fixture of the melody's time-edit tests: segments of sung and silent notes at the
// original speed on a default time track (4/4 at 120, a quarter of 3072 quanta lasting 0.5 s),
// the selection through a current rep, and the bytes of the notes' time values to show that a
// refused edit leaves no trace.

#include "../Notes/TRNoteTestSupport.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/UserInterface/MelodyViews/TRNoteDisplayRep.h"
#include "Common/UserInterface/MelodyViews/WBDisplayRep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class TRTimeEditFixture : public TRNoteFixture {
protected:
    void SetUp() override
    {
        TRNoteFixture::SetUp();
        melody->setTimeTrack(QFAutorelease(QFNew<TRTimeTrack>()));
    }

    void TearDown() override
    {
        dropRep();
        TRMelody::processPendingRecomputations();
        TRNoteFixture::TearDown();
    }

    /** The quanta of a time on the default track. */
    static int32_t quantaAt(double seconds) { return static_cast<int32_t>(seconds * 6144.0 + (seconds < 0 ? -0.5 : 0.5)); }

    /** A segment whose notes follow each other from `start`, each of the duration; S is sung,
     *  - silent. Every note takes the current score position of its start. */
    TRWaveSegment* segmentOf(const std::string& kinds, double start, double duration)
    {
        std::vector<TRNoteSpan> spans;
        for (size_t i = 0; i < kinds.size(); i++)
            spans.emplace_back(start + duration * i, start + duration * (i + 1));
        const int32_t first = melody->getMelodyNotes()->getCount();
        TRWaveSegment* segment = makeSegment(melody, makeDetectedWave(start + duration * kinds.size() + 5.0), spans);
        melody->_insertWaveSegmentToAllWaveSegmentsAtIndex(segment, melody->getAllWaveSegments()->getCount());
        for (size_t i = 0; i < kinds.size(); i++) {
            TRMelodyNote* n = note(first + static_cast<int32_t>(i));
            if (kinds[i] == '-')
                n->_setNoteType(TRMelodyNote::kSilenceNote);
            n->setCurrentScorePosition(quantaAt(spans[i].first), true);
        }
        melody->forgetHistory();
        return segment;
    }

    QFList* notesAt(const std::vector<int32_t>& indices)
    {
        QFList* list = QFList::createWithObjects();
        for (int32_t index : indices)
            list->addObject(note(index));
        return list;
    }

    /** Shows the melody's notes in a current rep and selects those of the indices. */
    void selectNotes(const std::vector<int32_t>& indices)
    {
        if (!_rep) {
            _rep = static_cast<WBDisplayRep*>(QFNew<WBDisplayRep>()->initWithItem(melody, 1));
            _rep->makeChildRepList();
            for (int32_t i = 0; i < melody->getMelodyNotes()->getCount(); i++) {
                QFScopedRelease<WBDisplayRep> child(QFNew<TRNoteDisplayRep>()->initWithItem(note(i), 19));
                _rep->addChildRep(child.get());
            }
            melody->setCurrentRep(_rep);
        }
        _rep->deselectAllChildReps();
        for (int32_t index : indices)
            _rep->selectChildRep(static_cast<WBDisplayRep*>(_rep->getChildReps()->getObjectAtIndex(index)));
    }

    std::vector<double> starts()
    {
        std::vector<double> values;
        for (int32_t i = 0; i < melody->getMelodyNotes()->getCount(); i++)
            values.push_back(note(i)->getTimeHandleStart());
        return values;
    }

    /** The bytes of every value a time edit may touch, note by note: the handle's points and
     *  angle, the start and end in the source, the score and quantize values. (The melody's own
     *  archive needs source waves read from files.) */
    std::string archive()
    {
        std::string bytes;
        auto put = [&bytes](auto value) { bytes.append(reinterpret_cast<const char*>(&value), sizeof value); };
        QFList* notes = melody->getMelodyNotes();
        put(notes->getCount());
        for (int32_t i = 0; i < notes->getCount(); i++) {
            TRMelodyNote* n = note(i);
            WBBezierSegment* segment = n->getTimeHandle()->getBezierSegment();
            for (int32_t point = 0; point < 4; point++) {
                put(segment->getPointAtIndex(point).x);
                put(segment->getPointAtIndex(point).y);
            }
            put(n->getTimeHandle()->getManualEditedSpeedAngle());
            put(n->getStartInSourceWave());
            put(n->getEndInSourceWave());
            put(n->getCurrentScorePositionQuanta());
            put(n->getCurrentScoreQuantaSourceWaveAnchor());
            put(n->getCurrentQuantaPositionInBar());
            put(n->getCurrentTempo());
            put(n->getQuantizeRatio());
            put(n->getOffsetSetByQuantizeMaster());
            put(n->getUnquantizedDistToQuantizedPosInQuarters());
            put(n->getOrigScorePositionQuanta());
        }
        return bytes;
    }

    /** Starts and the last note's end compared with the expected values. */
    void expectTimes(const std::vector<double>& expectedStarts, double expectedEnd, const char* what, double tolerance = 1e-9)
    {
        ASSERT_EQ(static_cast<int32_t>(expectedStarts.size()), melody->getMelodyNotes()->getCount()) << what;
        for (size_t i = 0; i < expectedStarts.size(); i++)
            EXPECT_NEAR(note(static_cast<int32_t>(i))->getTimeHandleStart(), expectedStarts[i], tolerance) << what << ", note " << i;
        EXPECT_NEAR(note(static_cast<int32_t>(expectedStarts.size()) - 1)->getTimeHandleEnd(), expectedEnd, tolerance) << what;
    }

    /** Undo gives the archive before the edit back and redo the one after it. */
    void expectUndoAndRedo(const std::string& before, const char* what)
    {
        const std::string after = archive();
        EXPECT_NE(after, before) << what;
        melody->undo();
        EXPECT_EQ(archive(), before) << what << ": undone";
        melody->redo();
        EXPECT_EQ(archive(), after) << what << ": redone";
    }

    /** A fresh melody for the next case of a table. */
    void resetMelody()
    {
        dropRep();
        TRMelody::processPendingRecomputations();
        melody->forgetHistory();
        QFRelease(melody);
        melody = QFNew<TRTestMelody>();
        melody->setTimeTrack(QFAutorelease(QFNew<TRTimeTrack>()));
    }

private:
    void dropRep()
    {
        if (!_rep)
            return;
        _rep->detach();
        QFRelease(_rep);
        _rep = nullptr;
    }

    WBDisplayRep* _rep = nullptr;
};
