#pragma once

// What the time track's edit and import facets share: sub-beat entry lists as scratch vectors,
// and the steps that read, rework and rebuild a map through them.

#include "Common/Model/Time/TRSubBeatEntry.h"

#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

class QFList;
class QFStorage;
class TRBarTimeDefinition;
class TRTimeTrack;

using TRSubBeatEntryList = std::vector<TRSubBeatEntry>;

/** The tempo of a step of so many quarter notes in so many seconds, or the fallback when the
 *  step gives no positive finite tempo (no time passes, or time runs backwards). */
double TRTempoOfStep(double quarters, double seconds, double fallback);

/** Whether a tempo may reach a definition: positive and finite. */
bool TRIsUsableTempo(double tempo);

/** The entries of a storage, copied. */
TRSubBeatEntryList TRCopySubBeatEntries(QFStorage* storage);

/** The entries of the map from quarter note 0 in sixteenths up to at least the quarters;
 *  empty when the limit is negative, not a number, or would pass the cap. */
TRSubBeatEntryList TRSubBeatEntriesOfMap(TRTimeTrack* track, double minimumQuarters);

/** Entries at every sixteenth from entries at any positions; false when none can be made. */
bool TRResampleSubBeatEntries(std::span<const TRSubBeatEntry> entries, TRSubBeatEntryList& sixteenths);

/** Repairs single displaced times and sets every tempo from its step, in place. */
void TRSmoothSubBeatEntries(std::span<TRSubBeatEntry> entries);

/** Gives the target the signatures of the source, index by index, extending the target to the
 *  source's length first. */
void TRMergeSubBeatSignatures(std::span<const TRSubBeatEntry> source, TRSubBeatEntryList& target);

/** Appends entries, each one step of the time and 0.25 quarter notes after the last, until the
 *  list holds the count; false (list unchanged) when the count passes the cap. */
bool TRExtendSubBeatEntries(TRSubBeatEntryList& entries, int64_t count, double step);

/** The step that continues a list: its last interval, else the step of its last tempo. */
double TRLastSubBeatInterval(std::span<const TRSubBeatEntry> entries);

/** Whether entries from outside can become a map: times and positions within the imported
 *  magnitude, times strictly rising, tempos finite, signatures of whole beats. */
bool TRAreUsableSubBeatEntries(std::span<const TRSubBeatEntry> entries);

/** Replaces the map's definitions by those the entries describe; false (map kept) when they
 *  describe none. */
bool TRRebuildTimeTrack(TRTimeTrack* track, std::span<const TRSubBeatEntry> entries, double tempoTolerance,
    double rangeTolerance);

/** Collects the definitions an edit changed, each once, in an autoreleased list. */
class TRChangedDefinitions {
public:
    TRChangedDefinitions();
    void add(TRBarTimeDefinition* definition);
    /** The definition and every one after it in its track. */
    void addFrom(TRBarTimeDefinition* definition);
    QFList* getList() const { return _list; }

private:
    QFList* _list;
    std::unordered_set<TRBarTimeDefinition*> _held;
};

/** Sets the track's refresh-suspended flag for a nested edit and puts back what it was. */
class TRSuspendedRefresh {
public:
    explicit TRSuspendedRefresh(TRTimeTrack* track);
    ~TRSuspendedRefresh();
    TRSuspendedRefresh(const TRSuspendedRefresh&) = delete;
    TRSuspendedRefresh& operator=(const TRSuspendedRefresh&) = delete;

private:
    TRTimeTrack* _track;
    bool _wasSuspended;
};
