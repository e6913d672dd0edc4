/*
 * Keeps a marker's title, its clock-time and quanta positions and the base that chooses between
 * them. Every change goes through a private setter that registers its inverse by selector name and
 * reports "timeMarkerDidChangeKind"; the method table lets the undo dispatcher reach those setters
 * by name. Reading a musical marker converts quanta to seconds through the bar definition of the
 * marker's time track in effect at that position. Decoding checks every field before assigning
 * any.
 */
#include "Common/Model/Time/TRTimeMarker.h"

#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

#include <cmath>

// The base travels through the undo dispatcher as an int.
template <>
struct QFArgumentTypeOf<TRTimeMarkerBase> {
    // Lets _setBase be recorded and replayed with the "vi" signature.
    static constexpr QFArgumentType value = QFArgumentType::integer;
};

namespace {

// Every selector string registered for undo in this file must have a row here, or undoing that
// setter cannot be dispatched.
constexpr QFMethodRow<TRTimeMarker> kMethods[] {
    QF_METHOD(TRTimeMarker, _setTitle),
    QF_METHOD(TRTimeMarker, _setStartTime),
    QF_METHOD(TRTimeMarker, _setEndTime),
    QF_METHOD(TRTimeMarker, _setStartQuanta),
    QF_METHOD(TRTimeMarker, _setEndQuanta),
    QF_METHOD(TRTimeMarker, _setBase),
};

// Version 1 archives add the time-track reference after the base.
constexpr int32_t kArchiveVersion = 1;

} // namespace

QFModelObjectChangeKind* TRTimeMarker::getTimeMarkerDidChangeKind()
{
    // Built on first call and kept, so every caller gets the same pointer and kinds can be
    // compared by identity.
    static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("timeMarkerDidChangeKind"));
    return kind;
}

QFClassDescription* TRTimeMarker::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRTimeMarker", "QFModelObject", &QFMakeBare<TRTimeMarker> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void TRTimeMarker::releaseObjects()
{
    // Only the title is owned; the time track is not retained, so it is not released.
    QFRelease(_title);
    QFModelObject::releaseObjects();
}

intptr_t TRTimeMarker::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // Selectors in the table run here; any other selector falls through to the base class.
    if (const QFMethodRow<TRTimeMarker>* row = QFFindMethod<TRTimeMarker>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFModelObject::invokeSelectorWithArguments(selector, arguments);
}

bool TRTimeMarker::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<TRTimeMarker>(kMethods, selector) || QFModelObject::respondsToSelector(selector);
}

bool TRTimeMarker::hasSuperobject()
{
    return true;
}

QFModelObject* TRTimeMarker::getSuperobject()
{
    // Null for a marker that no track holds, even though hasSuperobject answers true.
    return _timeTrack;
}

// Private setters

void TRTimeMarker::_setTitle(QFString* title)
{
    // The old title is the undo argument, so undo calls _setTitle with it and records the redo in
    // turn. This is registered even when the title does not change.
    registerUndoWithSelector("_setTitle", "v@", static_cast<QFObject*>(_title));
    if (title != _title)
        QFAssign(_title, title);
    // Observers of the change kind hear of it at once; the named notification, with the marker as
    // object, arrives later when idle.
    notifyAboutChange(getTimeMarkerDidChangeKind());
    QFNotificationCenter::getDefaultCenter()->postNotificationWhenIdle(TRTimeTrack::getTimeMarkerDidChangeNotification(), this);
}

void TRTimeMarker::_setStartTime(double time)
{
    registerUndoWithSelector("_setStartTime", "vd", _startTime);
    _startTime = time;
    notifyAboutChange(getTimeMarkerDidChangeKind());
}

void TRTimeMarker::_setEndTime(double time)
{
    registerUndoWithSelector("_setEndTime", "vd", _endTime);
    _endTime = time;
    notifyAboutChange(getTimeMarkerDidChangeKind());
}

void TRTimeMarker::_setStartQuanta(int32_t quanta)
{
    registerUndoWithSelector("_setStartQuanta", "vi", _startQuanta);
    _startQuanta = quanta;
    notifyAboutChange(getTimeMarkerDidChangeKind());
}

void TRTimeMarker::_setEndQuanta(int32_t quanta)
{
    registerUndoWithSelector("_setEndQuanta", "vi", _endQuanta);
    _endQuanta = quanta;
    notifyAboutChange(getTimeMarkerDidChangeKind());
}

void TRTimeMarker::_setBase(TRTimeMarkerBase base)
{
    // The dispatcher carries the base as an int.
    registerUndoWithSelector("_setBase", "vi", static_cast<int32_t>(_base));
    _base = base;
    notifyAboutChange(getTimeMarkerDidChangeKind());
}

// Positions

double TRTimeMarker::_timeForQuanta(int32_t quanta)
{
    // Without a track there is no bar definition to ask; if the assertion lets the call go on, the
    // answer is 0 seconds.
    QFAssert(_timeTrack);
    if (!_timeTrack)
        return 0.0;
    // Quanta divided by the quanta per quarter give quarter notes; the definition in effect at
    // those quarters turns them into seconds.
    const double quarters = quanta / static_cast<double>(TRBarTimeDefinition::kQuantaPerQuarter);
    return _timeTrack->getBarDefinitionAtQuarters(quarters)->getTimeForQuarters(quarters);
}

double TRTimeMarker::getStartTime()
{
    // A musical marker is converted on each read, so tempo edits move its time.
    return _base == TRTimeMarkerBaseTime ? _startTime : _timeForQuanta(_startQuanta);
}

double TRTimeMarker::getEndTime()
{
    return _base == TRTimeMarkerBaseTime ? _endTime : _timeForQuanta(_endQuanta);
}

void TRTimeMarker::setStartFromQuanta(int32_t quanta)
{
    // A musical marker stores the quanta as given and converts them only on read, which needs a
    // track.
    if (_base == TRTimeMarkerBaseQuanta) {
        QFAssertOr(_timeTrack, return);
        _setStartQuanta(quanta);
    } else {
        // A clock-time marker converts once, now; later tempo changes leave its seconds where they
        // are.
        _setStartTime(_timeForQuanta(quanta));
    }
}

void TRTimeMarker::setEndFromQuanta(int32_t quanta)
{
    if (_base == TRTimeMarkerBaseQuanta) {
        QFAssertOr(_timeTrack, return);
        _setEndQuanta(quanta);
    } else {
        _setEndTime(_timeForQuanta(quanta));
    }
}

void TRTimeMarker::setUniqueTitle(QFString* title)
{
    // If "Verse" and "Verse 1" are taken by other markers, the loop tries "Verse 1", then "Verse
    // 2", and stops there. A title held only by this marker itself is kept. Without a track no
    // check is made.
    QFString* base = (!title || title->getLength() == 0) ? QFSTR("Marker") : title;
    QFString* unique = base;
    if (_timeTrack) {
        int32_t counter = 0;
        for (TRTimeMarker* other = _timeTrack->getTimeMarkerWithTitle(unique); other && other != this;
             other = _timeTrack->getTimeMarkerWithTitle(unique))
            unique = QFString::createWithFormat("%@ %i", base, ++counter);
    }
    // Registers undo and notifies even when the title ends up unchanged.
    _setTitle(unique);
}

// Archive

void TRTimeMarker::encodeWithCoder(QFCoder* coder)
{
    // Fields are written in the order initWithCoder reads them; reordering either side breaks
    // existing archives.
    QFModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("TRTimeMarker"), kArchiveVersion);
    coder->encodeObject(_title);
    coder->encodeDouble(_startTime);
    coder->encodeDouble(_endTime);
    coder->encodeInt(_startQuanta);
    coder->encodeInt(_endQuanta);
    coder->encodeInt(_base);
    coder->encodeObjectReference(_timeTrack);
}

void TRTimeMarker::initWithCoder(QFCoder* coder)
{
    QFModelObject::initWithCoder(coder);
    // The version decides whether a time-track reference follows the base.
    const int32_t version = coder->getVersionForClassname(QFSTR("TRTimeMarker"));
    auto* title = QFDecodeObjectOfClass<QFString>(coder, "QFString");
    const double startTime = coder->decodeDouble();
    const double endTime = coder->decodeDouble();
    const int32_t startQuanta = coder->decodeInt();
    const int32_t endQuanta = coder->decodeInt();
    const int32_t base = coder->decodeInt();
    TRTimeTrack* timeTrack = nullptr;
    if (version >= 1)
        timeTrack = QFDecodeObjectOfClass<TRTimeTrack>(coder, "TRTimeTrack");
    // On a coding error the marker keeps all its previous values.
    if (coder->getError())
        return;
    if (base != TRTimeMarkerBaseTime && base != TRTimeMarkerBaseQuanta) {
        coder->recordFailure("A time marker holds the base %d.", base);
        return;
    }
    if (!std::isfinite(startTime) || !std::isfinite(endTime)) {
        coder->recordFailure("A time marker holds a time that is not a finite number.");
        return;
    }
    // Fields are assigned directly rather than through the setters, so decoding records no undo
    // and sends no notification.
    if (title != _title) {
        QFRelease(_title);
        _title = QFRetain(title);
    }
    _startTime = startTime;
    _endTime = endTime;
    _startQuanta = startQuanta;
    _endQuanta = endQuanta;
    _base = static_cast<TRTimeMarkerBase>(base);
    // The track reference is read and not kept: it is not retained, so an archive could make it
    // outlive its track. The track that holds the marker names itself when it wakes.
    (void)timeTrack;
}
