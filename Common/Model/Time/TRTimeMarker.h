#pragma once

#include "QFFoundation/Model/QFModelObject.h"

#include <cstdint>

class QFModelObjectChangeKind;
class QFString;
class TRTimeTrack;

/** What a marker's start and end count: clock time (seconds) or musical time (quanta). */
enum TRTimeMarkerBase : int32_t {
    TRTimeMarkerBaseTime = 0,
    TRTimeMarkerBaseQuanta = 1,
};

/**
 * A named position or range of an arrangement, kept in its time track's sorted marker list.
 * A musical marker (base 1) keeps quanta and moves with tempo changes; a clock-time marker
 * (base 0) keeps seconds. Converting quanta needs the time track: a marker that was never
 * inserted raises "QFAssertionException" there.
 *
 * Ownership: retains its title; the time track is not retained. Thread: user interface.
 * Decoding refuses (coding error) a title that is not a text, a base other than 0 or 1, times
 * that are not finite numbers and a time-track place that holds another object.
 *
 *     TRTimeMarker* marker = QFNew<TRTimeMarker>();
 *     marker->_setStartQuanta(12288);
 *     track->insertTimeMarker(marker);
 *     marker->setUniqueTitle(QFSTR(""));   // "Marker", or "Marker 1", ...
 *     double seconds = marker->getStartTime();
 *     marker->release();
 */
class TRTimeMarker : public QFModelObject {
public:
    static QFModelObjectChangeKind* getTimeMarkerDidChangeKind();

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    /** Class version 1; version 0 holds no time-track reference. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    bool hasSuperobject() override;
    QFModelObject* getSuperobject() override;

    // Private setters: each records its inverse and reports "timeMarkerDidChangeKind".
    /** Also posts "TRTimeMakerDidChangeNotification" with the marker, when idle. */
    void _setTitle(QFString* title);
    void _setStartTime(double time);
    void _setEndTime(double time);
    void _setStartQuanta(int32_t quanta);
    void _setEndQuanta(int32_t quanta);
    void _setBase(TRTimeMarkerBase base);

    /** Set by the time track on insertion, cleared on removal (not an undo step itself). */
    void setTimeTrack(TRTimeTrack* timeTrack) { _timeTrack = timeTrack; }
    TRTimeTrack* getTimeTrack() const { return _timeTrack; }
    QFString* getTitle() const { return _title; }
    TRTimeMarkerBase getBase() const { return _base; }
    int32_t getStartQuanta() const { return _startQuanta; }
    int32_t getEndQuanta() const { return _endQuanta; }

    double getStartTime();
    double getEndTime();
    void setStartFromQuanta(int32_t quanta);
    void setEndFromQuanta(int32_t quanta);
    /** An empty title becomes "Marker"; a title another marker of the track has gets the
     *  first free counter ("%@ %i"). */
    void setUniqueTitle(QFString* title);

private:
    double _timeForQuanta(int32_t quanta);

    TRTimeTrack* _timeTrack = nullptr; // not retained
    QFString* _title = nullptr;
    double _startTime = 0.0;
    double _endTime = 0.0;
    int32_t _startQuanta = 0;
    int32_t _endQuanta = 0;
    TRTimeMarkerBase _base = TRTimeMarkerBaseQuanta;
};
