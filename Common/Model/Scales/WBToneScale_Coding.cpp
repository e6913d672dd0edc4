// The positional archive of a tone scale in all its versions. Archives come from outside
// (arrangements, soundbanks, tone-scale files), so what they hold is checked before the scale
// uses it.
#include "Common/Model/Scales/WBToneScale.h"

#include "Common/Model/Scales/WBToneScale_Internal.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Objects/QFByteOrder.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Written by encodeWithCoder; decoding compares the archive's version with the two thresholds
// below to know which trailing fields exist.
constexpr int32_t kArchiveVersion = 3;
// Version 2 added the definition state, version 3 the superobject.
constexpr int32_t kFirstVersionWithDefinitionState = 2;
constexpr int32_t kFirstVersionWithSuperobject = 3;

// A missing array counts as a wrong length, so a null object fails the check like a short one.
bool hasLength(QFData* data, int64_t length)
{
    return data && data->getLength() == length;
}

/** A new locked array of the scale's own with the decoded bytes, so no other object of the
 *  archive shares it. */
QFData* newLockedCopy(QFData* decoded, int32_t swapKind)
{
    // The copy takes the decoded length and stays locked, which keeps the header's rule that the
    // arrays are locked for the scale's life; the decoded data is locked only while its bytes are
    // copied.
    const int32_t length = decoded->getLength();
    QFData* copy = QFRetain(QFData::createWithLength(length));
    copy->setByteSwapElementSize(swapKind);
    copy->lockBytes();
    decoded->lockBytes();
    std::memcpy(copy->bytes(), decoded->bytes(), static_cast<size_t>(length));
    decoded->unlockBytes();
    return copy;
}

} // namespace

// The archive is positional: each field must be written in exactly the order initWithCoder reads
// it, and new fields go only at the end.
void WBToneScale::encodeWithCoder(QFCoder* coder)
{
    QFModelObject::encodeWithCoder(coder);
    coder->setVersionForClassname(QFSTR("WBToneScale"), kArchiveVersion);
    coder->encodeObject(_scaleNoteCentData);
    coder->encodeObject(_keyNoteCentData);
    coder->encodeObject(_scaleUsedNotesData);
    coder->encodeObject(_keyUsedNotesData);
    coder->encodeObject(_name);
    coder->encodeInt(_notesPerOctave);
    coder->encodeInt(_scaleBaseNote);
    coder->encodeInt(_keyBaseNote);
    coder->encodeFloat(_tuningOffset);
    coder->encodeBool(_isRelativeMinor);
    coder->encodeBool(_shouldChangeKeyNotes);
    coder->encodeInt(_definitionState);
    coder->encodeObjectReference(_superobject);
}

void WBToneScale::initWithCoder(QFCoder* coder)
{
    QFModelObject::initWithCoder(coder);
    const int32_t version = coder->getVersionForClassname(QFSTR("WBToneScale"));
    auto* scaleCents = QFDecodeObjectOfClass<QFData>(coder, "QFData");
    auto* keyCents = QFDecodeObjectOfClass<QFData>(coder, "QFData");
    auto* scaleUsed = QFDecodeObjectOfClass<QFData>(coder, "QFData");
    auto* keyUsed = QFDecodeObjectOfClass<QFData>(coder, "QFData");
    auto* name = QFDecodeObjectOfClass<QFString>(coder, "QFString");
    const int32_t notesPerOctave = coder->decodeInt();
    const int32_t scaleBase = coder->decodeInt();
    const int32_t keyBase = coder->decodeInt();
    const float tuning = coder->decodeFloat();
    const bool isRelativeMinor = coder->decodeBool();
    const bool shouldChangeKeyNotes = coder->decodeBool();
    // Version 1 archives lack this field, so they decode with state 0.
    int32_t definitionState = 0;
    if (version >= kFirstVersionWithDefinitionState)
        definitionState = coder->decodeInt();
    // The superobject is read past, not kept: a reference the scale does not retain could
    // outlive its object, and the owner names itself once the graph awakes.
    if (version >= kFirstVersionWithSuperobject)
        coder->decodeObject();
    // On any coder error nothing is assigned: the decoded objects are discarded and the scale
    // keeps what it held before.
    if (coder->getError())
        return;

    // The arrays' bytes may not be read yet; awakeAfterUnarchiving checks them.
    _dropArrays();
    // Only the data objects are kept here; the float and flag pointers come from
    // awakeAfterUnarchiving once lengths and values have been checked.
    _scaleNoteCentData = QFRetain(scaleCents);
    _keyNoteCentData = QFRetain(keyCents);
    _scaleUsedNotesData = QFRetain(scaleUsed);
    _keyUsedNotesData = QFRetain(keyUsed);
    QFAssign(_name, name);
    _notesPerOctave = notesPerOctave;
    _scaleBaseNote = scaleBase;
    _keyBaseNote = keyBase;
    _tuningOffset = tuning;
    _isRelativeMinor = isRelativeMinor;
    _shouldChangeKeyNotes = shouldChangeKeyNotes;
    _definitionState = definitionState;
    // The cached key signature may describe the old steps, so it is marked stale and computed
    // again when asked for.
    _keySignatureIsValid = false;
}

bool WBToneScale::_checkDecodedValues(QFObject* unarchiverOrLoader)
{
    const int32_t n = _notesPerOctave;
    const char* failure = nullptr;
    // The upper bound keeps n x 4 within int32, since newLockedCopy takes the length as int32; for
    // example, n = 536870912 is refused.
    if (n < 1 || n > std::numeric_limits<int32_t>::max() / static_cast<int32_t>(sizeof(float)))
        failure = "A tone scale has no steps per octave.";
    else if (!hasLength(_scaleNoteCentData, int64_t { n } * 4) || !hasLength(_keyNoteCentData, int64_t { n } * 4))
        failure = "A tone scale's cents do not fit its steps per octave.";
    else if (!hasLength(_scaleUsedNotesData, n) || !hasLength(_keyUsedNotesData, n))
        failure = "A tone scale's used steps do not fit its steps per octave.";
    else if (_scaleBaseNote < 0 || _scaleBaseNote >= n || _keyBaseNote < 0 || _keyBaseNote >= n)
        failure = "A tone scale's base note lies outside its steps.";
    else if (!std::isfinite(_tuningOffset))
        failure = "A tone scale's tuning offset is not a finite number.";
    if (failure) {
        QFRecordDecodingFailure(unarchiverOrLoader, failure);
        return false;
    }
    return true;
}

void WBToneScale::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFModelObject::awakeAfterUnarchiving(unarchiverOrLoader);
    if (_isUsable() || !_checkDecodedValues(unarchiverOrLoader))
        return;
    // Cents are copied with float element swapping, the used-step flags as plain bytes.
    _adoptArrays(newLockedCopy(_scaleNoteCentData, QFSwapKindFloat32), newLockedCopy(_keyNoteCentData, QFSwapKindFloat32),
                 newLockedCopy(_scaleUsedNotesData, 0), newLockedCopy(_keyUsedNotesData, 0));
    // The cents bytes can only be read after the copy, so their finiteness is checked here; one
    // bad value drops all four arrays and leaves the scale unusable.
    for (int32_t i = 0; i < _notesPerOctave; i++) {
        if (!std::isfinite(_scaleNoteCent[i]) || !std::isfinite(_keyNoteCent[i])) {
            QFRecordDecodingFailure(unarchiverOrLoader, "A tone scale's cents are not finite numbers.");
            _dropArrays();
            return;
        }
    }
    // Conversion is quiet through the scoped guard. Only a 12-step major pattern (steps 4 and 9
    // used, 3 not) is converted: key base 0 becomes (0 + 9) % 12 = 9, then the scale switches to
    // that relative minor. The flag is cleared whether or not the pattern matched, so a later
    // encode stores false.
    if (_isRelativeMinor) {
        WBToneScaleNotificationsOff quiet;
        if (_notesPerOctave == 12 && _scaleUsedNotes[4] && _scaleUsedNotes[9] && !_scaleUsedNotes[3]) {
            setKeyBaseNote((_keyBaseNote + 9) % 12);
            switchToRelativeScale();
        }
        _isRelativeMinor = false;
    }
}
