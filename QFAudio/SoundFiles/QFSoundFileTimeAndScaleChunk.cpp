/*
 * Reads loop metadata from two chunk layouts into one set of fields. The Acid and Apple Loop
 * subclasses each parse their fixed-length bytes, give one-shots zero beats, and turn a root note
 * into a tonal key through _tonalKeyForRoot. The base class lists its six fields to the class
 * system as attributes. initWithValues sets them directly, with no gender.
 */
#include "QFAudio/SoundFiles/QFSoundFileTimeAndScaleChunk.h"

#include "QFAudio/SoundFiles/QFSoundFileChunk_Internal.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

constexpr int32_t kAcidLength = 24;
constexpr int32_t kAppleLoopLength = 84;

// Acid flags.
constexpr int32_t kAcidOneShot = 0x1;
// Set when the Acid root note is meaningful; without it, the gender and key stay 0.
constexpr int32_t kAcidRootNoteGiven = 0x2;
// The tonal gender an Acid file with a root note has: it names no scale.
constexpr int32_t kAcidGender = 3;

// Apple Loop values.
constexpr int16_t kAppleLoopOneShot = 2;

// Maps the Apple Loop scale code to a tonal gender: 1 and 2 keep their value, 4 becomes 3, and
// anything else becomes 0, which also makes the key 0.
int32_t genderForAppleLoopScale(int16_t scaleType)
{
    switch (scaleType) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    default: return 0;
    }
}

} // namespace

QFClassDescription* QFSoundFileTimeAndScaleChunk::getClassDescription()
{
    // All six fields are listed, so the gender and key are kept along with the metre; _isLoop
    // alone carries the 'b' tag.
    static constexpr QFMemberRow kMembers[] {
        QF_ATTRIBUTE(QFSoundFileTimeAndScaleChunk, _isLoop, 'b'),
        QF_ATTRIBUTE(QFSoundFileTimeAndScaleChunk, _numerator, 'i'),
        QF_ATTRIBUTE(QFSoundFileTimeAndScaleChunk, _denominator, 'i'),
        QF_ATTRIBUTE(QFSoundFileTimeAndScaleChunk, _beats, 'i'),
        QF_ATTRIBUTE(QFSoundFileTimeAndScaleChunk, _tonalKey, 'i'),
        QF_ATTRIBUTE(QFSoundFileTimeAndScaleChunk, _tonalGender, 'i'),
    };
    static constexpr QFClassRecord kRecord { "QFSoundFileTimeAndScaleChunk", "QFSoundFileChunk",
                                             &QFMakeBare<QFSoundFileTimeAndScaleChunk>, kMembers };
    static QFClassSlot slot;
    return slot.describe<QFSoundFileChunk>(kRecord, this);
}

QFString* QFSoundFileTimeAndScaleChunk::getObjectDescription()
{
    return QFString::createWithFormat("Key:%d Gen:%d Sig:%d/%d Beats:%d Loop:%s", _tonalKey, _tonalGender, _numerator, _denominator, _beats,
                                      _isLoop ? "YES" : "NO");
}

QFString* QFSoundFileTimeAndScaleChunk::getChunkKey()
{
    return QFSTR("QFSoundFileTimeAndScaleChunk");
}

void QFSoundFileTimeAndScaleChunk::initWithValues(int32_t tonalKey, int32_t numerator, int32_t denominator, int32_t beats, bool isLoop)
{
    _tonalKey = tonalKey;
    _numerator = numerator;
    _denominator = denominator;
    _beats = beats;
    _isLoop = isLoop;
    _tonalGender = 0;
}

int32_t QFSoundFileTimeAndScaleChunk::_tonalKeyForRoot(int32_t rootNote, int32_t tonalGender)
{
    // Example: root 60 with gender 3 gives 12, and root 48 gives 0; root 0 or gender 0 also give
    // 0, so a key of 0 does not distinguish root 48 from no key.
    return tonalGender != 0 && rootNote != 0 ? rootNote - 48 : 0;
}

QFClassDescription* QFSoundFileAcidTimeAndScaleChunk::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileAcidTimeAndScaleChunk", "QFSoundFileTimeAndScaleChunk",
                                             &QFMakeBare<QFSoundFileAcidTimeAndScaleChunk> };
    static QFClassSlot slot;
    return slot.describe<QFSoundFileTimeAndScaleChunk>(kRecord, this);
}

void QFSoundFileAcidTimeAndScaleChunk::readFromData(QFData* data)
{
    // When no content file comes back, the method returns with every field unchanged.
    QFFile* file = QFSoundFileChunkOpenContent(data, kAcidLength, false, false);
    if (!file)
        return;
    const int32_t flags = QFSoundFileChunkReadInt(file);
    const int16_t rootNote = QFSoundFileChunkReadShort(file);
    // The fields are read in their stored order, skipped values included, so each later read lands
    // on its own field; the denominator comes before the numerator.
    QFSoundFileChunkReadShort(file);
    QFSoundFileChunkReadInt(file); // a float of unknown meaning
    const int32_t beats = QFSoundFileChunkReadInt(file);
    const int16_t denominator = QFSoundFileChunkReadShort(file);
    const int16_t numerator = QFSoundFileChunkReadShort(file);
    // The tempo follows; the loop's own length in beats is what the application uses.

    _numerator = numerator;
    _denominator = denominator;
    _beats = beats;
    // The root counts only when flag 0x2 is set and the root is nonzero; for example, flags 0x2
    // with root 57 give gender 3 and key 9.
    _tonalGender = (flags & kAcidRootNoteGiven) && rootNote != 0 ? kAcidGender : 0;
    // A one-shot has its beats cleared and keeps whatever _isLoop held before; any other file
    // becomes a loop.
    if (flags & kAcidOneShot)
        _beats = 0;
    else
        _isLoop = true;
    _tonalKey = _tonalKeyForRoot(rootNote, _tonalGender);
}

QFClassDescription* QFSoundFileAppleLoopTimeAndScaleChunk::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileAppleLoopTimeAndScaleChunk", "QFSoundFileTimeAndScaleChunk",
                                             &QFMakeBare<QFSoundFileAppleLoopTimeAndScaleChunk> };
    static QFClassSlot slot;
    return slot.describe<QFSoundFileTimeAndScaleChunk>(kRecord, this);
}

void QFSoundFileAppleLoopTimeAndScaleChunk::readFromData(QFData* data)
{
    // Same pattern as the Acid read, with the 84-byte length; the last argument is the one that
    // differs.
    QFFile* file = QFSoundFileChunkOpenContent(data, kAppleLoopLength, false, true);
    if (!file)
        return;
    QFSoundFileChunkReadInt(file); // version
    const int32_t beats = QFSoundFileChunkReadInt(file);
    const int16_t rootNote = QFSoundFileChunkReadShort(file);
    const int16_t scaleType = QFSoundFileChunkReadShort(file);
    const int16_t numerator = QFSoundFileChunkReadShort(file);
    const int16_t denominator = QFSoundFileChunkReadShort(file);
    const int16_t loopType = QFSoundFileChunkReadShort(file);

    _numerator = numerator;
    _denominator = denominator;
    _beats = beats;
    // Only loop type 2 is a one-shot; every other value, 0 included, counts as a loop.
    _isLoop = loopType != kAppleLoopOneShot;
    if (!_isLoop)
        _beats = 0;
    // The gender is settled first because _tonalKeyForRoot needs it: scale 1 with root 60 gives
    // gender 1 and key 12.
    _tonalGender = genderForAppleLoopScale(scaleType);
    _tonalKey = _tonalKeyForRoot(rootNote, _tonalGender);
}
