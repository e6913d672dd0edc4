#pragma once

#include <cstdint>
#include <span>

class QFStorage;

/**
 * One sixteenth note of a tempo map in the form every import and every whole-map edit passes
 * through: its time, its position, the tempo of the step to the next entry and the signature
 * in effect. Entries of a well-formed list lie 0.25 quarter notes apart; a time track rebuilds
 * its definitions from such a list (TRTimeTrack::makeNewBarPositionsFromSubBeatEntries).
 *
 * Lists are kept by value in a QFStorage whose element size is the record's size. The record
 * is internal (nothing stores it), so the signature fields are ints: they hold every
 * denominator a time track allows.
 *
 *     QFStorage* entries = TRCreateSubBeatEntryStorage(values);  // autoreleased
 *     for (const TRSubBeatEntry& entry : TRSubBeatEntriesOf(entries)) ...
 */
struct TRSubBeatEntry {
    double time = 0.0;     // seconds
    double position = 0.0; // quarter notes
    double tempo = 120.0;  // quarter notes per minute, of the step to the next entry
    int32_t numerator = 4;
    int32_t denominator = 4;

    bool hasSignatureOf(const TRSubBeatEntry& other) const
    {
        return numerator == other.numerator && denominator == other.denominator;
    }
};

/** The most entries a list may hold: a day of sixteenths at 960 quarter notes per minute.
 *  Imports that would make more yield none, so no input makes a rebuild run for hours. */
constexpr int32_t kTRMaximumSubBeatEntries = 960 * 60 * 24 * 4;

/** Seconds and quarter notes from outside beyond this are no times of a song: imports skip
 *  such values and refuse entries that reach beyond it, so no sum over them leaves the
 *  doubles' range. */
constexpr double kTRMaximumImportedMagnitude = 1e12;

/** Entries a bar of the signature holds: trunc(numerator x 4 / denominator x 4 + 0.001), at
 *  least 1 (a bar shorter than a sixteenth counts one entry, so it completes), and at most
 *  one more than the cap (a bar no list may complete). */
int32_t TRSubBeatEntriesPerBar(int32_t numerator, int32_t denominator);

/** A new autoreleased storage holding copies of the entries. */
QFStorage* TRCreateSubBeatEntryStorage(std::span<const TRSubBeatEntry> entries);

/** The entries a storage holds by value; empty for null or a storage of other elements. */
std::span<TRSubBeatEntry> TRSubBeatEntriesOf(QFStorage* storage);
