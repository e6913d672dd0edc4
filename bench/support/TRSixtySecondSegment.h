/*
 * Builds one wave segment whose time tables are ready before the benchmark loop starts. The
 * constructor works in a fixed order: it creates the melody, the 70-second wave and a segment over
 * that wave, then adds each note to both the segment and the melody. It then sets the segment's
 * melody, refreshes the segment from the wave, and only then makes the time tables. The destructor
 * releases the three objects it created.
 */
#pragma once

// The benchmarks' common segment: a melody of 240 notes every quarter second from 1 s to 61 s in
// one segment of a detected 70-second wave, each note's handle gently curved as real timing is,
// the time tables made.

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"

#include <cstdint>

struct TRSixtySecondSegment {
    static constexpr int32_t kNotes = 240;
    static constexpr double kNoteLength = 0.25;
    static constexpr double kFirstStart = 1.0;

    TRSixtySecondSegment()
    {
        melody = QFNew<TRMelody>();
        wave = QFNew<TRSourceWave>();
        wave->setSampleCountAndRate(70 * 44100, 44100.0);
        wave->setDetected(true);
        segment = QFNew<TRWaveSegment>();
        segment->_setSourceWave(wave);
        for (int32_t i = 0; i < kNotes; i++) {
            // Note i starts at 1 + 0.25 i, so the last note (i = 239) runs from 60.75 s to 61.0 s,
            // well inside the 70-second wave.
            const double start = kFirstStart + i * kNoteLength;
            const double end = start + kNoteLength;
            TRMelodyNote* note = QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, start, start, end);
            // For note 0 the points are (1.0, 1.0), (1.0667, 1.0833), (1.15, 1.1667) and (1.25,
            // 1.25): the ends stay on the diagonal while the inside bends.
            const double third = kNoteLength / 3.0;
            note->getTimeHandle()->getBezierSegment()->setPoints(start, start, start + 0.8 * third, start + third, end - 1.2 * third, end - third,
                                                                 end, end);
            segment->_addNote(note);
            melody->_addMelodyNote(note);
            note->release();
        }
        segment->_setMelody(melody);
        segment->refreshFromSourceWave();
        segment->updateTimeTables();
    }
    ~TRSixtySecondSegment()
    {
        melody->release();
        segment->release();
        wave->release();
    }
    // A copy would hold the same raw pointers and release them a second time, so copying is
    // deleted.
    TRSixtySecondSegment(const TRSixtySecondSegment&) = delete;
    TRSixtySecondSegment& operator=(const TRSixtySecondSegment&) = delete;

    TRMelody* melody = nullptr;
    TRSourceWave* wave = nullptr;
    TRWaveSegment* segment = nullptr;
};
