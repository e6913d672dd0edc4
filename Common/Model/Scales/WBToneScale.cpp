/*
 * Models an n-step-per-octave tuning as four arrays: cents and used flags for the scale and for
 * the key, each held in a locked QFData buffer with a raw pointer into it. Every change goes
 * through one of the private _set… setters. Each records its old value for undo and calls
 * notifyAboutChange; those that post do so through _postNotification, which the shared
 * gNotificationsEnabled flag or a WBToneScaleNotificationsOff guard can silence. Undo replays
 * reach those setters again through the kMethods table. Public operations such as
 * setNotesPerOctave, setScaleBaseNote and setKeyBaseNote combine the setters. The searches map
 * between cents and signed step numbers that span octaves.
 */
#include "Common/Model/Scales/WBToneScale.h"

#include "Common/Model/Scales/WBToneScale_Internal.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Model/QFModelObjectChangeKind.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFByteOrder.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The undo dispatcher, in the order the selectors are matched.
constexpr QFMethodRow<WBToneScale> kMethods[] {
    // invokeSelectorWithArguments and respondsToSelector look selectors up in this table before
    // falling back to QFModelObject, so each selector passed to registerUndoWithSelector here
    // needs a row.
    QF_METHOD(WBToneScale, _setSuperobject),
    QF_METHOD(WBToneScale, _setScaleNoteCentAtIndex),
    QF_METHOD(WBToneScale, _setKeyNoteCentAtIndex),
    QF_METHOD(WBToneScale, _setScaleUsedNotesAtIndex),
    QF_METHOD(WBToneScale, _setKeyUsedNotesAtIndex),
    QF_METHOD(WBToneScale, _setScaleName),
    QF_METHOD(WBToneScale, _setScaleBaseNote),
    QF_METHOD(WBToneScale, _setKeyBaseNote),
    QF_METHOD(WBToneScale, _setTuningOffset),
    QF_METHOD(WBToneScale, _setShouldChangeKeyNotes),
    QF_METHOD(WBToneScale, _setDefinitionState),
};

// The lines the per-step setters have always named in their assertion messages; tools that
// match those messages keep working whatever this file's layout.
constexpr int32_t kScaleCentLine = 1025;
constexpr int32_t kKeyCentLine = 1036;
constexpr int32_t kScaleUsedLine = 1047;
constexpr int32_t kKeyUsedLine = 1058;

// Shared by every instance and read by _postNotification; WBToneScaleNotificationsOff saves,
// clears and restores it.
bool gNotificationsEnabled = true;
// This file only stores and returns this value through getOctaveNumberOffset and
// setOctaveNumberOffset.
int32_t gOctaveNumberOffset = 2;

// An array index of a per-step setter: the array must exist and the index lie in the octave.
bool isStepIndexAccepted(const void* array, const char* arrayName, int32_t index, int32_t count, int32_t line)
{
    // Reports the first check that fails: a null array gives its name, then a negative index, then
    // an index past the end. For example, index 12 with count 12 reports "(indx <
    // _notesPerOctave)".
    const char* failed = !array ? arrayName : !(index >= 0) ? "(indx >= 0)" : !(index < count) ? "(indx < _notesPerOctave)" : nullptr;
    if (!failed)
        return true;
    // The line passed is the fixed constant from above, not where the failure happened.
    QFAssertionFailed(line, __FILE__, failed);
    return false;
}

// The buffer is retained for the caller and locked; _dropArrays later unlocks and releases it.
QFData* makeLockedArray(int32_t byteSize, int32_t swapKind)
{
    QFData* data = QFRetain(QFData::createWithLength(byteSize));
    data->setByteSwapElementSize(swapKind);
    data->lockBytes();
    return data;
}

// Reads steps 3, 4 and 9, so it needs at least 10 entries; both callers first check for 12 steps.
bool isMajorType(const uint8_t* used)
{
    return used[4] && used[9] && !used[3];
}

bool isMinorType(const uint8_t* used)
{
    return used[3] && used[7] && !used[4];
}

} // namespace

// Gives a result in [0, n) for positive n, where plain % keeps the sign. Example: -1 % 12 is -1,
// which becomes 11.
int32_t WBToneScaleFloorMod(int32_t value, int32_t n)
{
    const int32_t remainder = value % n;
    return remainder < 0 ? remainder + n : remainder;
}

// Subtracting the floor remainder makes the division exact and rounds down. The 64-bit subtraction
// cannot overflow near the int32 minimum. Examples: (-1, 12) gives (-1 - 11) / 12 = -1, and (13,
// 12) gives 1.
int32_t WBToneScaleFloorDiv(int32_t value, int32_t n)
{
    return static_cast<int32_t>((static_cast<int64_t>(value) - WBToneScaleFloorMod(value, n)) / n);
}

// Process-wide values and names

QFModelObjectChangeKind* WBToneScale::getToneScaleDidChangeKind()
{
    // Created on the first call and then shared; every private setter passes it to
    // notifyAboutChange.
    static QFModelObjectChangeKind* const kind = QFModelObjectChangeKind::createWithName(QFSTR("toneScaleDidChangeKind"));
    return kind;
}

QFString* WBToneScale::getTuningDidChangeNotificationName()
{
    return QFSTR("ToneScaleTuningDidChangeNotification");
}

QFString* WBToneScale::getKeyStepsDidChangeNotificationName()
{
    return QFSTR("ToneScaleKeyStepsDidChangeNotification");
}

QFString* WBToneScale::getNameDidChangeNotificationName()
{
    return QFSTR("ToneScaleNameDidChangeNotification");
}

bool WBToneScale::areNotificationsEnabled()
{
    return gNotificationsEnabled;
}

void WBToneScale::setNotificationsEnabled(bool enabled)
{
    gNotificationsEnabled = enabled;
}

int32_t WBToneScale::getOctaveNumberOffset()
{
    return gOctaveNumberOffset;
}

void WBToneScale::setOctaveNumberOffset(int32_t offset)
{
    gOctaveNumberOffset = offset;
}

WBToneScale* WBToneScale::getDefaultToneScale()
{
    // Built once on the first call with 12 steps in equal temperament, and kept for the life of
    // the process.
    static WBToneScale* const scale = QFNew<WBToneScale>()->setNotesPerOctave(12);
    return scale;
}

WBToneScale* WBToneScale::createWithNameAndScaleSteps(QFString* name, QFString* usedSteps)
{
    // Silences the notifications from all the setters below; the previous flag comes back when the
    // function returns.
    WBToneScaleNotificationsOff quiet;
    // setNotesPerOctave already fills in equal temperament, the major pattern and both base notes
    // of 0.
    auto* scale = QFAutorelease(QFNew<WBToneScale>())->setNotesPerOctave(12);
    scale->_setScaleName(name);
    // Needs exactly 12 characters, and any character other than '0' marks a step used. Example:
    // "101011010101" marks steps 0, 2, 4, 5, 7, 9 and 11 in both patterns.
    if (usedSteps && usedSteps->getLength() == 12) {
        for (int32_t i = 0; i < 12; i++) {
            const uint8_t used = usedSteps->getCharacterAtIndex(i) != u'0' ? 1 : 0;
            // Writes the arrays directly and skips the setters, so no undo is registered and the
            // cached key signature has to be cleared by hand.
            scale->_scaleUsedNotes[i] = used;
            scale->_keyUsedNotes[i] = used;
        }
        scale->_keySignatureIsValid = false;
    } else {
        // With a null or wrong-length string the scale keeps the major pattern from
        // setNotesPerOctave, but it still takes the name.
        QFLog("WBToneScale::createWithNameAndScaleSteps : usedSteps string has incompatible length");
    }
    return scale;
}

// The saved value is restored on destruction, so nested guards put back whatever the outer scope
// had.
WBToneScaleNotificationsOff::WBToneScaleNotificationsOff() : _wereEnabled(gNotificationsEnabled)
{
    gNotificationsEnabled = false;
}

WBToneScaleNotificationsOff::~WBToneScaleNotificationsOff()
{
    gNotificationsEnabled = _wereEnabled;
}

// Life

QFClassDescription* WBToneScale::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "WBToneScale", "QFModelObject", &QFMakeBare<WBToneScale> };
    static QFClassSlot slot;
    return slot.describe<QFModelObject>(kRecord, this);
}

void WBToneScale::releaseObjects()
{
    // The arrays are unlocked and released before the name and before the base class releases its
    // objects.
    _dropArrays();
    QFRelease(_name);
    QFModelObject::releaseObjects();
}

void WBToneScale::_dropArrays()
{
    // Arrays are locked exactly while their pointer is set.
    if (_scaleNoteCent)
        _scaleNoteCentData->unlockBytes();
    if (_keyNoteCent)
        _keyNoteCentData->unlockBytes();
    if (_scaleUsedNotes)
        _scaleUsedNotesData->unlockBytes();
    if (_keyUsedNotes)
        _keyUsedNotesData->unlockBytes();
    // The pointers are cleared after unlocking, so a later _dropArrays or _adoptArrays will not
    // unlock the same buffer twice.
    _scaleNoteCent = nullptr;
    _keyNoteCent = nullptr;
    _scaleUsedNotes = nullptr;
    _keyUsedNotes = nullptr;
    QFRelease(_scaleNoteCentData);
    QFRelease(_keyNoteCentData);
    QFRelease(_scaleUsedNotesData);
    QFRelease(_keyUsedNotesData);
}

// Takes ownership of four buffers that are already retained and locked, as makeLockedArray returns
// them, and drops any earlier set first. Each pointer points into its buffer's bytes, so all four
// stay valid until the next _dropArrays.
void WBToneScale::_adoptArrays(QFData* scaleCents, QFData* keyCents, QFData* scaleUsed, QFData* keyUsed)
{
    _dropArrays();
    _scaleNoteCentData = scaleCents;
    _keyNoteCentData = keyCents;
    _scaleUsedNotesData = scaleUsed;
    _keyUsedNotesData = keyUsed;
    _scaleNoteCent = static_cast<float*>(scaleCents->bytes());
    _keyNoteCent = static_cast<float*>(keyCents->bytes());
    _scaleUsedNotes = static_cast<uint8_t*>(scaleUsed->bytes());
    _keyUsedNotes = static_cast<uint8_t*>(keyUsed->bytes());
}

// The new object comes from QFNew and is not autoreleased. If this scale is not usable, the copy
// is returned as freshly constructed.
QFObject* WBToneScale::copy()
{
    auto* scale = QFNew<WBToneScale>();
    if (!_isUsable())
        return scale;
    // Gives the copy arrays of the same length, reset to equal temperament, before this scale's
    // values overwrite them.
    scale->setNotesPerOctave(_notesPerOctave);
    for (int32_t i = 0; i < _notesPerOctave; i++) {
        scale->_setScaleNoteCentAtIndex(_scaleNoteCent[i], i);
        scale->setScaleBaseNote(scale->_scaleBaseNote);
        scale->_setScaleUsedNotesAtIndex(_scaleUsedNotes[i] != 0, i);
    }
    // setScaleBaseNote rebuilds the copy's key cents from its scale cents, so key cents are
    // derived here, not copied.
    scale->setScaleBaseNote(_scaleBaseNote);
    // setKeyBaseNote rewrites the key flags from the scale flags. The loop after it must run
    // afterwards so that this scale's own key flags are the ones kept.
    scale->setKeyBaseNote(_stepInOctave(_keyBaseNote));
    for (int32_t i = 0; i < _notesPerOctave; i++)
        scale->_setKeyUsedNotesAtIndex(_keyUsedNotes[i] != 0, i);
    scale->_setTuningOffset(_tuningOffset);
    scale->_setScaleName(_name);
    return scale;
}

// Undo replays arrive here with the arguments that registerUndoWithSelector stored.
intptr_t WBToneScale::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<WBToneScale>* row = QFFindMethod<WBToneScale>(kMethods, selector))
        return row->invoke(this, arguments);
    return QFModelObject::invokeSelectorWithArguments(selector, arguments);
}

bool WBToneScale::respondsToSelector(const char* selector)
{
    return QFAnnouncesMethod<WBToneScale>(kMethods, selector) || QFModelObject::respondsToSelector(selector);
}

bool WBToneScale::hasSuperobject()
{
    return _superobject != nullptr;
}

// A leaf in the model tree; getSubobjects returns null to match.
bool WBToneScale::hasSubobjects()
{
    return false;
}

QFModelObject* WBToneScale::getSuperobject()
{
    return _superobject;
}

QFList* WBToneScale::getSubobjects()
{
    return nullptr;
}

// Private setters

void WBToneScale::_postNotification(QFString* name)
{
    // Notifications are queued until idle instead of posted at once, and are dropped while the
    // flag is off.
    if (gNotificationsEnabled)
        QFNotificationCenter::getDefaultCenter()->postNotificationWhenIdle(name, this);
}

// Records the old superobject for undo but sends no change notification.
void WBToneScale::_setSuperobject(QFModelObject* superobject)
{
    registerUndoWithSelector("_setSuperobject", "v@", static_cast<QFObject*>(_superobject));
    _superobject = superobject;
}

void WBToneScale::_setScaleNoteCentAtIndex(float cents, int32_t index)
{
    // Every per-step setter follows the same order: check the index, record the old value with its
    // index for undo, write the new value, call notifyAboutChange, and post a notification only
    // when the value actually changed.
    if (!isStepIndexAccepted(_scaleNoteCent, "_scaleNoteCent", index, _notesPerOctave, kScaleCentLine))
        return;
    const float old = _scaleNoteCent[index];
    registerUndoWithSelector("_setScaleNoteCentAtIndex", "vfi", old, index);
    _scaleNoteCent[index] = cents;
    notifyAboutChange(getToneScaleDidChangeKind());
    if (old != cents)
        _postNotification(getTuningDidChangeNotificationName());
}

void WBToneScale::_setKeyNoteCentAtIndex(float cents, int32_t index)
{
    if (!isStepIndexAccepted(_keyNoteCent, "_keyNoteCent", index, _notesPerOctave, kKeyCentLine))
        return;
    const float old = _keyNoteCent[index];
    registerUndoWithSelector("_setKeyNoteCentAtIndex", "vfi", old, index);
    _keyNoteCent[index] = cents;
    notifyAboutChange(getToneScaleDidChangeKind());
    if (old != cents)
        _postNotification(getTuningDidChangeNotificationName());
}

void WBToneScale::_setScaleUsedNotesAtIndex(bool used, int32_t index)
{
    if (!isStepIndexAccepted(_scaleUsedNotes, "_scaleUsedNotes", index, _notesPerOctave, kScaleUsedLine))
        return;
    const bool old = _scaleUsedNotes[index] != 0;
    registerUndoWithSelector("_setScaleUsedNotesAtIndex", "vci", old, index);
    // Stored as 0 or 1; readers test != 0.
    _scaleUsedNotes[index] = used ? 1 : 0;
    // The key signature reads the scale pattern (minor counts from its relative major).
    if (old != used)
        _keySignatureIsValid = false;
    notifyAboutChange(getToneScaleDidChangeKind());
    if (old != used)
        _postNotification(getKeyStepsDidChangeNotificationName());
}

void WBToneScale::_setKeyUsedNotesAtIndex(bool used, int32_t index)
{
    if (!isStepIndexAccepted(_keyUsedNotes, "_keyUsedNotes", index, _notesPerOctave, kKeyUsedLine))
        return;
    const bool old = _keyUsedNotes[index] != 0;
    registerUndoWithSelector("_setKeyUsedNotesAtIndex", "vci", old, index);
    _keyUsedNotes[index] = used ? 1 : 0;
    notifyAboutChange(getToneScaleDidChangeKind());
    if (old != used)
        _postNotification(getKeyStepsDidChangeNotificationName());
}

void WBToneScale::_setScaleName(QFString* name)
{
    // Unlike the other setters, the name notification is posted even when the name is unchanged.
    registerUndoWithSelector("_setScaleName", "v@", static_cast<QFObject*>(_name));
    QFAssignCopy(_name, name);
    notifyAboutChange(getToneScaleDidChangeKind());
    _postNotification(getNameDidChangeNotificationName());
}

void WBToneScale::_setScaleBaseNote(int32_t step)
{
    const int32_t old = _scaleBaseNote;
    registerUndoWithSelector("_setScaleBaseNote", "vi", old);
    _scaleBaseNote = step;
    notifyAboutChange(getToneScaleDidChangeKind());
    if (old != step)
        _postNotification(getTuningDidChangeNotificationName());
}

void WBToneScale::_setKeyBaseNote(int32_t step)
{
    const int32_t old = _keyBaseNote;
    registerUndoWithSelector("_setKeyBaseNote", "vi", old);
    _keyBaseNote = step;
    // Any key base assignment clears the cached signature, even when the value is the same.
    _keySignatureIsValid = false;
    notifyAboutChange(getToneScaleDidChangeKind());
    if (old != step)
        _postNotification(getKeyStepsDidChangeNotificationName());
}

void WBToneScale::_setTuningOffset(float cents)
{
    const float old = _tuningOffset;
    registerUndoWithSelector("_setTuningOffset", "vf", old);
    _tuningOffset = cents;
    notifyAboutChange(getToneScaleDidChangeKind());
    if (old != cents)
        _postNotification(getTuningDidChangeNotificationName());
}

void WBToneScale::_setShouldChangeKeyNotes(bool flag)
{
    // This flag and _definitionState only notify the model change; they post nothing, and nothing
    // in this file reads them after setting.
    registerUndoWithSelector("_setShouldChangeKeyNotes", "vc", _shouldChangeKeyNotes);
    _shouldChangeKeyNotes = flag;
    notifyAboutChange(getToneScaleDidChangeKind());
}

void WBToneScale::_setDefinitionState(int32_t state)
{
    registerUndoWithSelector("_setDefinitionState", "vi", _definitionState);
    _definitionState = state;
    notifyAboutChange(getToneScaleDidChangeKind());
}

// Shape

WBToneScale* WBToneScale::setNotesPerOctave(int32_t n)
{
    // Keeps n * sizeof(float) within int32, so n can be at most 536870911.
    QFAssertOr(n >= 1 && n <= std::numeric_limits<int32_t>::max() / static_cast<int32_t>(sizeof(float)), return this);
    // The old arrays go before the count changes, so the pointers and _notesPerOctave never
    // disagree.
    _dropArrays();
    _notesPerOctave = n;
    const int32_t centsSize = n * static_cast<int32_t>(sizeof(float));
    _adoptArrays(makeLockedArray(centsSize, QFSwapKindFloat32), makeLockedArray(centsSize, QFSwapKindFloat32), makeLockedArray(n, 0),
                 makeLockedArray(n, 0));
    _keySignatureIsValid = false;
    // The setters below still register undo; only their notifications are silenced.
    WBToneScaleNotificationsOff quiet;
    setEqualTemperament();
    return this;
}

void WBToneScale::setEqualTemperament()
{
    if (!_isUsable())
        return;
    // Step i gets i * 1200 / n cents. With n = 12 that gives 0, 100, …, 1100; with n = 7, step 1
    // is about 171.43.
    const float stepCents = 1200.0f / static_cast<float>(_notesPerOctave);
    for (int32_t i = 0; i < _notesPerOctave; i++) {
        _setScaleNoteCentAtIndex(static_cast<float>(i) * stepCents, i);
        _setKeyNoteCentAtIndex(static_cast<float>(i) * stepCents, i);
    }
    // The major pattern is written to both scale and key flags, which matches key base 0.
    setMajorUsedSteps();
    _setScaleBaseNote(0);
    _setKeyBaseNote(0);
    _setTuningOffset(0.0f);
    _setShouldChangeKeyNotes(true);
    _setScaleName(QFLocalizedString("Equal Temperament", "ToneScale"));
}

void WBToneScale::setMajorUsedSteps()
{
    if (!_isUsable())
        return;
    for (int32_t i = 0; i < _notesPerOctave; i++) {
        // Uses the even steps below 5 and the odd steps from 5 on. For n = 12 that gives 0, 2, 4,
        // 5, 7, 9, 11; for n = 7 it gives 0, 2, 4, 5.
        const bool used = (i < 5 && i % 2 == 0) || (i > 4 && i % 2 == 1);
        _setScaleUsedNotesAtIndex(used, i);
        _setKeyUsedNotesAtIndex(used, i);
    }
}

void WBToneScale::copyFromToneScale(WBToneScale* other)
{
    // Does nothing for null, self, a different step count or an unusable scale on either side.
    if (!other || other == this || other->_notesPerOctave != _notesPerOctave || !_isUsable() || !other->_isUsable())
        return;
    // The private setters copy the key arrays as they are, without the rotation that
    // setScaleBaseNote and setKeyBaseNote apply.
    for (int32_t i = 0; i < _notesPerOctave; i++) {
        _setScaleNoteCentAtIndex(other->_scaleNoteCent[i], i);
        _setKeyNoteCentAtIndex(other->_keyNoteCent[i], i);
        _setScaleUsedNotesAtIndex(other->_scaleUsedNotes[i] != 0, i);
        _setKeyUsedNotesAtIndex(other->_keyUsedNotes[i] != 0, i);
    }
    _setScaleBaseNote(other->_scaleBaseNote);
    _setKeyBaseNote(other->_keyBaseNote);
    _setTuningOffset(other->_tuningOffset);
    _setShouldChangeKeyNotes(other->_shouldChangeKeyNotes);
    _setDefinitionState(other->_definitionState);
    _setScaleName(other->_name);
}

// Bases and tuning

int32_t WBToneScale::_stepInOctave(int32_t step) const
{
    // Wraps any signed step into [0, n) with floor modulo, so step -1 in a 12-step scale is 11.
    return WBToneScaleFloorMod(step, _notesPerOctave);
}

// Rotates the scale cents into the key cents so the base step starts the key, makes key step 0
// equal to 0, then corrects any jump over 600 cents by an octave. Example with 12-step equal
// temperament and base 2: after the shift, key[0] = 1000 and key[2] = 0. After subtracting, key[2]
// = -1000 and key[3] = -900. The correction then gives 200 and 300, ending at 0, 100, …, 1100.
void WBToneScale::setScaleBaseNote(int32_t step)
{
    if (!_isUsable())
        return;
    const int32_t n = _notesPerOctave;
    _setScaleBaseNote(_stepInOctave(step));
    for (int32_t i = 0; i < n; i++)
        _setKeyNoteCentAtIndex(_scaleNoteCent[i], (i + _scaleBaseNote) % n);
    // With base 0 the rotation is a plain copy, so there is nothing to normalise.
    if (_scaleBaseNote < 1)
        return;
    const float first = _keyNoteCent[0];
    for (int32_t i = 0; i < n; i++)
        _setKeyNoteCentAtIndex(_keyNoteCent[i] - first, i);
    for (int32_t i = 1; i < n; i++) {
        // The previous value is read after it may have been corrected, so the correction carries
        // along the array.
        const float previous = _keyNoteCent[i - 1];
        const float present = _keyNoteCent[i];
        if (std::fabs(present - previous) > 600.0f)
            _setKeyNoteCentAtIndex(previous > present ? present + 1200.0f : present - 1200.0f, i);
    }
}

// The key pattern becomes the scale pattern shifted to start at the base. Example: the 12-step
// major pattern with base 2 marks key steps 2, 4, 6, 7, 9, 11 and 1.
void WBToneScale::setKeyBaseNote(int32_t step)
{
    if (!_isUsable())
        return;
    _setKeyBaseNote(_stepInOctave(step));
    for (int32_t i = 0; i < _notesPerOctave; i++)
        _setKeyUsedNotesAtIndex(_scaleUsedNotes[i] != 0, (i + _keyBaseNote) % _notesPerOctave);
}

// Acts only when the new base is a used key step other than the current base. The scale pattern is
// rewritten as the key pattern read from the new base, so setKeyBaseNote then writes back the same
// key flags.
void WBToneScale::setKeyBaseNoteKeepingKeySteps(int32_t step)
{
    if (!_isUsable())
        return;
    const int32_t base = _stepInOctave(step);
    if (!_keyUsedNotes[base] || base == _keyBaseNote)
        return;
    for (int32_t i = 0; i < _notesPerOctave; i++)
        _setScaleUsedNotesAtIndex(_keyUsedNotes[(base + i) % _notesPerOctave] != 0, i);
    setKeyBaseNote(base);
}

// Only for 12 steps with a pattern that isMajorType or isMinorType accepts; any other pattern is
// left unchanged.
void WBToneScale::switchToRelativeScale()
{
    if (!_isUsable() || _notesPerOctave != 12)
        return;
    int32_t rotation = 0;
    if (isMajorType(_scaleUsedNotes))
        rotation = 9;
    else if (isMinorType(_scaleUsedNotes))
        rotation = 3;
    else
        return;
    // A snapshot is needed because the loop overwrites the entries it reads at rotated positions.
    // Rotating major 0, 2, 4, 5, 7, 9, 11 by 9 gives 0, 2, 3, 5, 7, 8, 10, which isMinorType
    // accepts.
    uint8_t old[12];
    std::copy(_scaleUsedNotes, _scaleUsedNotes + 12, old);
    for (int32_t i = 0; i < 12; i++)
        _setScaleUsedNotesAtIndex(old[(i + rotation) % 12] != 0, i);
    // Setting the same base again records it for undo and clears the cached signature; no
    // key-steps notification is posted because nothing changed.
    _setKeyBaseNote(_keyBaseNote);
    for (int32_t i = 0; i < 12; i++)
        _setKeyUsedNotesAtIndex(_scaleUsedNotes[i] != 0, (i + _keyBaseNote) % 12);
}

void WBToneScale::setTuningForStepFrequency(int32_t step, double frequency)
{
    QFAssertOr(frequency > 0.0 && std::isfinite(frequency), return);
    if (!_isUsable())
        return;
    // Pitches above 1200 cents are folded down into (0, 1200]; lower values are left as they are.
    // Example: 3000 loses 1200 * ceil(1800 / 1200) = 2400, leaving 600.
    double cents = kWBCentsPerNeper * std::log(frequency * kWBFrequencyToCentsBase);
    if (cents > 1200.0)
        cents -= 1200.0 * std::ceil((cents - 1200.0) / 1200.0);
    // An offset above 600 is taken an octave down, so a computed 1100 becomes -100.
    const double offset = cents - _keyNoteCent[_stepInOctave(step)];
    _setTuningOffset(static_cast<float>(offset > 600.0 ? offset - 1200.0 : offset));
}

// Searches

template <class Filter>
bool WBToneScale::_searchStep(float cents, Filter accepts, int32_t* found)
{
    // Takes out the tuning offset, splits the pitch into an octave (the factor is about 1/1200)
    // and a remainder, and compares that remainder with the key cents. It returns the best step
    // number from all octaves, or false if the filter accepts nothing.
    const int32_t n = _notesPerOctave;
    const float pitch = cents - _tuningOffset;
    // Octaves far beyond any pitch would overflow the step number; a pitch that is not a
    // number counts as octave 0.
    const double limit = static_cast<double>(std::numeric_limits<int32_t>::max() / n - 2);
    // trunc rounds toward zero, so -50 stays in octave 0 with a remainder of -50, while -1250
    // becomes octave -1 with a remainder of -50.
    double octave = std::trunc(static_cast<double>(pitch) * 0.000833333);
    if (std::isnan(octave))
        octave = 0.0;
    // The limit keeps best + octave * n within int32.
    octave = std::clamp(octave, -limit, limit);
    const float rest = pitch - static_cast<float>(octave * 1200.0);
    float bestDistance = std::numeric_limits<float>::infinity();
    int32_t best = -1;
    for (int32_t i = 0; i <= n; i++) {
        // Candidate n is the next octave's first step, so a remainder near 1200 can land on step
        // n, which is step 0 one octave up.
        const float stepCents = i == n ? _keyNoteCent[0] + 1200.0f : _keyNoteCent[i];
        if (!accepts(i, stepCents, rest))
            continue;
        const float distance = std::fabs(stepCents - rest);
        // A strict comparison means a tie goes to the lower index. Example with 12-step equal
        // temperament: 2450 cents gives octave 2 and remainder 50; steps 0 and 1 are both 50 away,
        // so the result is 24.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    if (best < 0)
        return false;
    *found = best + static_cast<int32_t>(octave) * n;
    return true;
}

int32_t WBToneScale::getNearestStepForCents(float cents)
{
    if (!_isUsable())
        return 0;
    int32_t step = 0;
    // Accepts every candidate; step stays 0 if the search finds nothing.
    _searchStep(cents, [](int32_t, float, float) { return true; }, &step);
    return step;
}

int32_t WBToneScale::getNearestUsedStepForCents(float cents)
{
    if (!_isUsable())
        return 0;
    int32_t step = 0;
    const int32_t n = _notesPerOctave;
    // i % n maps the extra candidate n back to key step 0. When no key step is used, the plain
    // nearest step is returned.
    if (!_searchStep(cents, [&](int32_t i, float, float) { return _keyUsedNotes[i % n] != 0; }, &step))
        return getNearestStepForCents(cents);
    return step;
}

int32_t WBToneScale::getUsedStepAbove(float cents)
{
    if (!_isUsable())
        return 0;
    int32_t step = 0;
    const int32_t n = _notesPerOctave;
    // Only used steps strictly above the remainder qualify, and only within 3000 cents of it.
    auto above = [&](int32_t i, float stepCents, float rest) { return _keyUsedNotes[i % n] != 0 && stepCents > rest && stepCents - rest < 3000.0f; };
    if (_searchStep(cents, above, &step))
        return step;
    // Nothing used above within the octave: the first used step of the next one.
    if (_searchStep(cents, [&](int32_t i, float, float) { return _keyUsedNotes[i % n] != 0; }, &step))
        return getNextUsedKeyStepAfter(step);
    return getNearestStepForCents(cents);
}

int32_t WBToneScale::getUsedStepBelow(float cents)
{
    if (!_isUsable())
        return 0;
    int32_t step = 0;
    const int32_t n = _notesPerOctave;
    auto below = [&](int32_t i, float stepCents, float rest) { return _keyUsedNotes[i % n] != 0 && stepCents < rest && rest - stepCents < 3000.0f; };
    if (_searchStep(cents, below, &step))
        return step;
    // Nothing used below within the octave: the last used step of the one before.
    if (_searchStep(cents, [&](int32_t i, float, float) { return _keyUsedNotes[i % n] != 0; }, &step)) {
        // k runs up to n, so a scale with a single used step still finds that step one octave
        // lower.
        for (int32_t k = 1; k <= n; k++) {
            if (_keyUsedNotes[_stepInOctave(step - k)])
                return step - k;
        }
    }
    return getNearestStepForCents(cents);
}

// Looks at most one octave away in the given direction. Results below 0 or past the int32 range
// are not returned; the input step comes back instead. Example: step 0 moving downward returns 0.
int32_t WBToneScale::getNextUsedStep(int32_t step, int32_t direction)
{
    if (!_isUsable())
        return step;
    const int32_t move = direction < 0 ? -1 : 1;
    for (int32_t k = 1; k <= _notesPerOctave; k++) {
        const int64_t candidate = static_cast<int64_t>(step) + k * move;
        if (candidate < 0 || candidate > std::numeric_limits<int32_t>::max())
            return step;
        if (_keyUsedNotes[_stepInOctave(static_cast<int32_t>(candidate))])
            return static_cast<int32_t>(candidate);
    }
    return step;
}

// Searches upward only. It returns the input step when no used step lies within the next n steps
// or the int32 limit is reached.
int32_t WBToneScale::getNextUsedKeyStepAfter(int32_t step)
{
    if (!_isUsable())
        return step;
    for (int32_t k = 1; k <= _notesPerOctave; k++) {
        const int64_t candidate = static_cast<int64_t>(step) + k;
        if (candidate > std::numeric_limits<int32_t>::max())
            break;
        if (_keyUsedNotes[_stepInOctave(static_cast<int32_t>(candidate))])
            return static_cast<int32_t>(candidate);
    }
    return step;
}

int32_t WBToneScale::getPreviousUsedKeyStepBefore(int32_t step)
{
    if (!_isUsable())
        return step;
    // Candidates stop at 0 as well as one octave down, so step 0 returns 0.
    const int64_t last = std::max<int64_t>(0, static_cast<int64_t>(step) - _notesPerOctave);
    for (int64_t candidate = static_cast<int64_t>(step) - 1; candidate >= last; candidate--) {
        if (_keyUsedNotes[_stepInOctave(static_cast<int32_t>(candidate))])
            return static_cast<int32_t>(candidate);
    }
    return step;
}

float WBToneScale::getStepPitch(int32_t step)
{
    if (!_isUsable())
        return 0.0f;
    // The key cents of the step's position in the octave, plus whole octaves, plus the tuning
    // offset. Example with 12-step equal temperament: step -1 gives 1100 - 1200 = -100 cents
    // before the offset.
    return _keyNoteCent[_stepInOctave(step)] + static_cast<float>(WBToneScaleFloorDiv(step, _notesPerOctave)) * 1200.0f + _tuningOffset;
}

// Queries

bool WBToneScale::isMinorPattern()
{
    // Looser than isMinorType: it checks only steps 3 and 4.
    return _isUsable() && _notesPerOctave == 12 && _scaleUsedNotes[3] && !_scaleUsedNotes[4];
}

bool WBToneScale::hasEqualTuning(WBToneScale* other)
{
    if (!other || !_isUsable() || !other->_isUsable() || other->_notesPerOctave != _notesPerOctave || other->_scaleBaseNote != _scaleBaseNote)
        return false;
    // Written as !(x <= 0.01) so that a NaN difference counts as unequal. Key cents are not
    // compared, only scale cents, the base and the offset.
    if (!(std::fabs(other->_tuningOffset - _tuningOffset) <= 0.01f))
        return false;
    for (int32_t i = 0; i < _notesPerOctave; i++) {
        if (!(std::fabs(other->_scaleNoteCent[i] - _scaleNoteCent[i]) <= 0.01f))
            return false;
    }
    return true;
}

bool WBToneScale::hasSameScaleSteps(WBToneScale* other)
{
    if (!other || !_isUsable() || !other->_isUsable() || other->_notesPerOctave != _notesPerOctave)
        return false;
    for (int32_t i = 0; i < _notesPerOctave; i++) {
        if ((other->_scaleUsedNotes[i] != 0) != (_scaleUsedNotes[i] != 0))
            return false;
    }
    return true;
}

bool WBToneScale::hasSameKeySteps(WBToneScale* other)
{
    if (!other || !_isUsable() || !other->_isUsable() || other->_notesPerOctave != _notesPerOctave)
        return false;
    for (int32_t i = 0; i < _notesPerOctave; i++) {
        if ((other->_keyUsedNotes[i] != 0) != (_keyUsedNotes[i] != 0))
            return false;
    }
    return true;
}

int32_t WBToneScale::countUsedKeySteps()
{
    if (!_isUsable())
        return 0;
    return static_cast<int32_t>(std::count_if(_keyUsedNotes, _keyUsedNotes + _notesPerOctave, [](uint8_t used) { return used != 0; }));
}

// The cache stays valid until a base-note change, a scale-pattern change, setNotesPerOctave or
// createWithNameAndScaleSteps clears it.
int32_t WBToneScale::getKeySignature()
{
    if (_keySignatureIsValid)
        return _keySignature;
    int32_t key = WBToneScaleFloorMod(_keyBaseNote, 12);
    // A minor pattern is counted from the step three above its base.
    if (_isUsable() && _notesPerOctave == 12 && isMinorType(_scaleUsedNotes))
        key = (key + 3) % 12;
    int32_t fifths = 0;
    // Steps up by 7 modulo 12 until it reaches key. Because 7 and 12 share no factor, every value
    // of key is reached within 11 steps.
    for (int32_t semitone = 0; semitone != key; semitone = (semitone + 7) % 12)
        fifths++;
    // Counts above 6 are taken as the other direction, giving a range of -5 to 6. Example: key 5
    // takes 11 steps and becomes -1; key 2 takes 2 steps and stays 2.
    _keySignature = fifths > 6 ? fifths - 12 : fifths;
    _keySignatureIsValid = true;
    return _keySignature;
}

float WBToneScale::getScaleNoteCentAtIndex(int32_t index)
{
    // Out-of-range indexes and unusable scales read as 0 instead of asserting, unlike the setters.
    return _isUsable() && index >= 0 && index < _notesPerOctave ? _scaleNoteCent[index] : 0.0f;
}

float WBToneScale::getKeyNoteCentAtIndex(int32_t index)
{
    return _isUsable() && index >= 0 && index < _notesPerOctave ? _keyNoteCent[index] : 0.0f;
}

bool WBToneScale::isScaleStepUsed(int32_t index)
{
    return _isUsable() && index >= 0 && index < _notesPerOctave && _scaleUsedNotes[index] != 0;
}

bool WBToneScale::isKeyStepUsed(int32_t index)
{
    return _isUsable() && index >= 0 && index < _notesPerOctave && _keyUsedNotes[index] != 0;
}
