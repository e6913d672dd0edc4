#pragma once

// Small steps the melody's separations, merges and boundary moves share.

class TRMelody;
class TRMelodyNote;

/** The handle's scale back to 1.0, so boundaries move in unscaled time; nothing for null. */
void TRSeparationResetScale(TRMelodyNote* note);
/** The handle starts at the note's start in the source, its arms limited: the piece after a
 *  cut must not inherit an anchor that lies behind it. */
void TRSeparationAlignHandleStart(TRMelodyNote* note);
/** Silence state, analysis values and handle scale from the source wave again. */
void TRSeparationReanalyse(TRMelodyNote* note);
/** A copy of the note starting at `start`, inserted right after it in the melody and in its
 *  wave segment (undoably); the melody holds it. */
TRMelodyNote* TRSeparationInsertCopyAfter(TRMelody* melody, TRMelodyNote* note, double start);
/** The start or end of a note lies at least the separation distance from the time. */
bool TRSeparationKeepsDistance(double from, double to);
