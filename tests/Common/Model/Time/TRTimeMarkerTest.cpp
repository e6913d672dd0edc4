/*
 * Tests time markers kept by a time track: their ordering, title uniqueness, and conversion
 * between quanta and seconds. A marker is musical by default and follows tempo changes, while a
 * marker whose base is TRTimeMarkerBaseTime keeps its time in seconds. A marker must be inserted
 * into a track before it can convert quanta, because the track supplies the tempo.
 */
#include "Common/Model/Time/TRTimeMarker.h"

#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "TRTimeTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// A point marker whose start and end are both at the given quanta.
TRTimeMarker* markerAt(int32_t quanta, const char* title)
{
    auto* marker = QFAutorelease(QFNew<TRTimeMarker>());
    marker->_setStartQuanta(quanta);
    marker->_setEndQuanta(quanta);
    marker->_setTitle(QFString::createWithCString(title));
    return marker;
}

// An empty string stands in for a missing marker or title, so comparisons never dereference null.
std::string titleOf(TRTimeMarker* marker)
{
    return marker && marker->getTitle() ? marker->getTitle()->getCString() : "";
}

} // namespace

TEST(TRTimeMarker, MarkersAreSortedByStartAndEqualStartsKeepTheirOrder)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    track->insertTimeMarker(markerAt(12288, "a"));
    track->insertTimeMarker(markerAt(12288, "b"));
    track->insertTimeMarker(markerAt(3072, "c"));
    // A clock-based marker at 1.0 s, sorted among musical ones by its time: 3072 quanta is 0.5 s
    // and 12288 quanta is 2.0 s here.
    TRTimeMarker* clock = QFAutorelease(QFNew<TRTimeMarker>());
    clock->_setBase(TRTimeMarkerBaseTime);
    clock->_setStartTime(1.0);
    clock->_setTitle(QFSTR("d"));
    track->insertTimeMarker(clock);
    EXPECT_EQ(titleOf(track->getTimeMarkerAtIndex(0)), "c");
    EXPECT_EQ(titleOf(track->getTimeMarkerAtIndex(1)), "d");
    EXPECT_EQ(titleOf(track->getTimeMarkerAtIndex(2)), "a");
    EXPECT_EQ(titleOf(track->getTimeMarkerAtIndex(3)), "b");
    EXPECT_EQ(track->getTimeMarkerAtIndex(4), nullptr);
    // Indexes outside 0..3 return null.
    EXPECT_EQ(track->getTimeMarkerAtIndex(-1), nullptr);
    EXPECT_EQ(track->getTimeMarkerAtIndex(0)->getTimeTrack(), track);
    // Markers a and b sit exactly at 2.0 s.
    EXPECT_FALSE(track->isTimeFreeOfMarkers(2.0));
    EXPECT_TRUE(track->isTimeFreeOfMarkers(2.5));

    TRTimeMarker* removed = track->getTimeMarkerAtIndex(1);
    // Removal clears the marker's track link.
    track->_removeTimeMarker(removed);
    EXPECT_EQ(removed->getTimeTrack(), nullptr);
    EXPECT_EQ(track->getTimeMarkers()->getCount(), 3);
}

TEST(TRTimeMarker, UniqueTitlesCountUpFromOne)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    track->insertTimeMarker(markerAt(0, "Marker"));
    track->insertTimeMarker(markerAt(100, "Marker 1"));
    TRTimeMarker* marker = markerAt(200, "x");
    track->insertTimeMarker(marker);
    // An empty title gets the first free "Marker n"; since "Marker" and "Marker 1" are taken, it
    // becomes "Marker 2".
    marker->setUniqueTitle(QFSTR(""));
    EXPECT_EQ(titleOf(marker), "Marker 2");
    // A marker's own current title does not count as a clash.
    marker->setUniqueTitle(QFSTR("Marker 2"));
    EXPECT_EQ(titleOf(marker), "Marker 2");
    marker->setUniqueTitle(QFSTR("Verse"));
    EXPECT_EQ(titleOf(marker), "Verse");
    EXPECT_EQ(track->getTimeMarkerWithTitle(QFSTR("Verse")), marker);
    EXPECT_EQ(track->getTimeMarkerWithTitle(QFSTR("Chorus")), nullptr);

    // A marker in no track has nothing to clash with.
    TRTimeMarker* loose = markerAt(0, "x");
    loose->setUniqueTitle(QFSTR("Marker"));
    EXPECT_EQ(titleOf(loose), "Marker");
}

TEST(TRTimeMarker, AMusicalMarkerMovesWithTheTempo)
{
    auto* track = QFAutorelease(QFNew<TRTimeTrack>());
    TRTimeMarker* marker = markerAt(12288, "m");
    track->insertTimeMarker(marker);
    EXPECT_EQ(marker->getStartTime(), 2.0);
    // The tempo change doubles the time of 12288 quanta, from 2.0 to 4.0 s.
    track->getFirstDefinition()->changeTempo(60.0);
    EXPECT_EQ(marker->getStartTime(), 4.0);
    marker->setEndFromQuanta(24576);
    EXPECT_EQ(marker->getEndQuanta(), 24576);
    EXPECT_EQ(marker->getEndTime(), 8.0);

    TRTimeMarker* clock = QFAutorelease(QFNew<TRTimeMarker>());
    clock->_setBase(TRTimeMarkerBaseTime);
    track->insertTimeMarker(clock);
    // Converted at the current tempo to 1.0 s, then kept as a fixed time.
    clock->setStartFromQuanta(3072);
    EXPECT_EQ(clock->getStartTime(), 1.0);
    track->getFirstDefinition()->changeTempo(120.0);
    // The clock marker ignores the later tempo change.
    EXPECT_EQ(clock->getStartTime(), 1.0);
}

TEST(TRTimeMarker, AMarkerWithoutATrackCannotConvertQuanta)
{
    TRTimeMarker* marker = markerAt(12288, "m");
    bool raised = false;
    std::string reason;
    // The reason names the missing _timeTrack.
    QFGuard([&] { marker->getStartTime(); }, [&](QFException* exception) {
        raised = true;
        reason = exception->getReason() ? exception->getReason()->getCString() : "";
    });
    EXPECT_TRUE(raised);
    EXPECT_NE(reason.find("_timeTrack"), std::string::npos) << reason;
}

} // namespace FENNIC_TEST_UNIT
