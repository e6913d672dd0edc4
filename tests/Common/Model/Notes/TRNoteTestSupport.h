#pragma once

// Small fixtures of the note tests: a melody that owns an undo manager, as the arrangement
// above a melody does; a recorder of reported change kinds; detected waves and wave segments
// whose notes run at the original speed.

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

/** A melody that owns its undo manager, as the arrangement above a melody does, and answers
 *  the time track it is given as the arrangement's. */
class TRTestMelody : public TRMelody {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "TRTestMelody", "TRMelody", &QFMakeBare<TRTestMelody> };
        static QFClassSlot slot;
        return slot.describe<TRMelody>(kRecord, this);
    }
    void initObject() override
    {
        TRMelody::initObject();
        _undoManager = QFNew<QFUndoManager>();
    }
    void releaseObjects() override
    {
        QFRelease(_undoManager);
        QFRelease(_timeTrack);
        TRMelody::releaseObjects();
    }
    QFUndoManager* getUndoManager() override { return _undoManager; }
    TRTimeTrack* getTimeTrack() override { return _timeTrack; }
    /** Retained. */
    void setTimeTrack(TRTimeTrack* timeTrack) { QFAssign(_timeTrack, timeTrack); }

    /** Makes everything recorded so far one step and undoes it. */
    void undo()
    {
        _undoManager->closeFrame();
        _undoManager->undo();
    }
    void redo()
    {
        _undoManager->closeFrame();
        _undoManager->redo();
    }
    /** Forgets the steps the set-up recorded. */
    void forgetHistory()
    {
        _undoManager->closeFrame();
        _undoManager->removeAllActions();
    }

private:
    QFUndoManager* _undoManager = nullptr;
    TRTimeTrack* _timeTrack = nullptr;
};

/** Remembers the names of the change kinds the observed object reports. */
class TRKindRecorder : public QFObject {
public:
    void handleNotification(QFNotification* notification) override
    {
        auto* kind = static_cast<QFModelObjectChangeKind*>(notification->getUserInfo()->getObjectForKey(QFSTR("kind")));
        names.push_back(kind->getName()->getCString());
    }
    std::vector<std::string> names;
};

/** A wave of the duration without sound file, detected: 441 frames per second. */
inline TRSourceWave* makeDetectedWave(double seconds)
{
    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    wave->setSampleCountAndRate(static_cast<int32_t>(seconds * 44100.0), 44100.0);
    wave->setDetected(true);
    return wave;
}

/** A start and an end in the source wave, seconds. */
using TRNoteSpan = std::pair<double, double>;

/**
 * A wave segment (autoreleased, held by its notes) of notes with the spans, in the melody, each
 * anchored at its start and timed at the original speed: its handle runs straight from its start
 * to the next note's start (the last to its end) with played time equal to source time. The
 * melody's history is empty afterwards.
 */
inline TRWaveSegment* makeSegment(TRTestMelody* melody, TRSourceWave* wave, const std::vector<TRNoteSpan>& spans)
{
    auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
    segment->_setSourceWave(wave);
    for (size_t i = 0; i < spans.size(); i++) {
        const double start = spans[i].first;
        const double handleEnd = i + 1 < spans.size() ? spans[i + 1].first : spans[i].second;
        QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, start, start, spans[i].second));
        note->getTimeHandle()->getBezierSegment()->setLine(start, start, handleEnd, handleEnd);
        segment->_addNote(note.get());
        melody->_addMelodyNote(note.get());
    }
    segment->_setMelody(melody);
    segment->refreshFromSourceWave();
    melody->forgetHistory();
    return segment;
}

inline TRMelodyNote* noteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

/** A fixture with a test melody, released at the end. Its history goes first: steps of the
 *  melody's own setters name the melody, which owns the history. */
class TRNoteFixture : public testing::Test {
protected:
    void SetUp() override { melody = QFNew<TRTestMelody>(); }
    void TearDown() override
    {
        melody->forgetHistory();
        QFRelease(melody);
    }

    TRMelodyNote* note(int32_t index) { return noteAt(melody->getMelodyNotes(), index); }

    TRTestMelody* melody = nullptr;
};
