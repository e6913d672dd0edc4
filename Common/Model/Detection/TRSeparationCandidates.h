#pragma once

#include <cstdint>
#include <span>

class QFList;

// Separation candidates of the note detection (TRRawNoteSeparation lists in ascending time):
// where a new note may begin, found in the two transient curves, measured against the band
// levels, merged, selected, linked to regions and completed by pitch changes; and the material
// statistics read off them. Curves are per analysis frame at the frame rate given; a count is
// the number of values of the curves passed.

/** The measured values of the rhythm regions (TRDetection_measureRegionStatistics). */
struct TRRegionStatistics {
    float meanPitchStrength = 0.001f;
    float pitchJitter = 100.0f;
    float pitchSpread = 20000.0f; // cents
    float noteLengthRatio = 0.01f;
    float separationStrength = 0.01f;
    float separatedShare = 0.01f;
};

/**
 * Adds a candidate (kind 1 for the low band, 2 for the high band) for every lobe of each
 * curve's fast detail that lasts more than trunc(minimum lobe length x frame rate) frames and
 * peaks above 0: at the strongest onset point of the band inside the lobe when one has a value
 * of 0 or more, else at the lobe's peak. The detail is the curve less its high-shelf filtered
 * copy (corner 0.3 x split frequency, held to 15 to 30 Hz), less the same filter at 7 Hz of the
 * two details' frame-wise maximum. Onset points are WBPosValue (seconds, strength) in time order.
 */
void TRDetection_findSeparationCandidates(std::span<const float> lowBandTransient, std::span<const float> highBandTransient,
                                          QFList* lowBandOnsets, QFList* highBandOnsets, QFList* candidates, double splitFrequency,
                                          double minimumLobeLength, double frameRate);

/**
 * Measures each candidate against the first (low-band) and second (high-band) level curves: the
 * level at its time, the rise of both levels from the before window to the after window and the
 * largest half-average smoothed levels after it. Reads are held inside the curves.
 */
void TRDetection_measureSeparationContrast(QFList* candidates, std::span<const float> firstLevel, std::span<const float> secondLevel,
                                           double frameRate, double afterTime, double beforeTime);

/**
 * Merges neighbours of kinds 1 then 2 closer than the first gap and of kinds 2 then 1 closer
 * than the second: the one of lower (1 - level)^2 x low-band rise x strength goes, the kept one
 * takes the larger of each feature and both kinds (and, after a kind 2, its time as onset).
 */
void TRDetection_mergeNeighbourSeparations(QFList* candidates, double lowThenHighGap, double highThenLowGap);

/** What TRDetection_selectSeparations takes beside the candidates. */
struct TRSeparationSelection {
    double minimumScore = 0.1;
    float minimumStrength = 0.0f;
    float peakLimit = 0.1f;
    double minimumGap = 0.05;            // seconds
    double minimumPitchChangeGap = 0.1;  // seconds
    bool usesPitchChanges = false;
    float minimumPitchChangeStrength = 0.0f;
    float pitchChangeWeight = 0.0f;
    double duration = 0.0;
};

/**
 * A new autoreleased list in time order: the forced candidates (when given), then again and
 * again the best-scoring pool candidate, its strength weighted down near entries already
 * taken, kept when it lies more than the minimum gap from them, until no score exceeds the
 * minimum. Logs "SEPARATION POSITION ERROR: %d  %f" for an entry not after the one before.
 */
QFList* TRDetection_selectSeparations(QFList* candidates, QFList* forced, const TRSeparationSelection& selection);

/** The selection with the material statistics' settings, then only the entries stronger than
 *  the limit whose time lies in [from, to). A new autoreleased list. */
QFList* TRDetection_selectStrongSeparations(QFList* candidates, float strengthLimit, double from, double to, double duration);

/**
 * Links to each region of the kind the best candidate within the margin around its start
 * (never before the middle of its start and the previous region's, never after its middle):
 * strength x the band's rise (high band for noise regions, else low band), less with distance;
 * null when none is stronger than the limit. The regions are in start order.
 */
void TRDetection_assignSeparationsToRegions(QFList* regions, QFList* candidates, int32_t regionKind, float strengthLimit, double margin,
                                            double duration);

/**
 * Links candidates to the note regions, then makes the regions' outer bounds meet: at the next
 * region's separation onset, else at the quietest level frame between the regions (when they
 * are 0.01 s apart or more), else at the next start; the last at the duration. A region cut
 * away from its best-pitch time is searched for its best pitch again.
 */
void TRDetection_fitRegionsToSeparations(QFList* candidates, QFList* noteRegions, QFList* peakLists, int32_t pitchFrameCount,
                                         std::span<const float> level, float strengthLimit, double frameRate, double margin,
                                         double duration);

/**
 * Replaces the pitch-change candidates (kind 8) by new ones where the pitch, in semitones per
 * 0.0227 s, rises to a local maximum more than 0.1 above the minimum before it, inside voiced
 * stretches away from their ends and from the ends of notes followed by a separation.
 */
void TRDetection_addPitchChangeSeparations(QFList* candidates, QFList* noteRegions, std::span<const float> cents,
                                           std::span<const float> pitchWeight, double frameRate);

/**
 * How sharp the attacks of the selection are, 0 to 1: how early each one's energy (level +
 * level ratio x high-band level) reaches half its total over 0.15 s, and how fast its high-band
 * level falls from its peak.
 */
float TRDetection_measureAttackSharpness(QFList* selection, std::span<const float> level, std::span<const float> highBandLevel,
                                         float levelRatio, double frameRate);

/** How much of the selection's inter-onset intervals gather near a main interval and its
 *  double and half, over the first 10 s; 0.5 for 5 candidates or fewer. */
float TRDetection_measureRhythmicRegularity(QFList* selection, double frameRate);

/**
 * The pitch chains, strengths and note lengths of the rhythm regions (in start order) and how
 * many of them a candidate stronger than the limit starts. Sets the regions' best pitch and
 * links their separations.
 */
TRRegionStatistics TRDetection_measureRegionStatistics(QFList* rhythmRegions, QFList* boundedPeakLists, int32_t pitchFrameCount,
                                                       QFList* candidates, float strengthLimit, double duration);
