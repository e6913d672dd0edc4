// Mapping a melody's notes from one tone scale into another: by the key-step table where the
// two keys have one, else by following the melody line step by step onto the target's key.
#include "Common/Model/Melody/TRMelody.h"

#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr float kFormantShareThreshold = 0.001f;
constexpr int32_t kKeySteps = 12;

TRMelodyNote* mappedNoteAt(QFList* notes, int32_t index)
{
    return static_cast<TRMelodyNote*>(notes->getObjectAtIndex(index));
}

int32_t floorMod(int32_t value, int32_t divisor)
{
    const int32_t rest = value % divisor;
    return rest < 0 ? rest + divisor : rest;
}

/** A note's place in the melody line: its step, the line step it belongs to, and whether it
 *  follows that line step at its own distance (out of key). */
struct LineNote {
    int32_t step = 0;
    int32_t lineIndex = 0;
    bool keptRelative = false;
};

/** The notes and the target of one mapping; each move shifts the note (and its formant). */
class ToneScaleMapping {
public:
    ToneScaleMapping(QFList* notes, WBToneScale* target, float formantShare) : _notes(notes), _target(target), _formantShare(formantShare) {}

    float pitch(int32_t step) { return _target->getStepPitch(step); }

    bool isUsedKeyStep(int32_t step)
    {
        const int32_t n = _target->getNotesPerOctave();
        return n > 0 && _target->isKeyStepUsed(floorMod(step, n));
    }

    void move(int32_t index, float cents)
    {
        TRMelodyNote* note = mappedNoteAt(_notes, index);
        note->shiftPitchBy(cents, 0, false, _target);
        if (_formantShare > kFormantShareThreshold)
            note->shiftFormantByCents(_formantShare * cents);
    }

    /** Steps 0..K-1 of the line, and where each note stands in it. */
    void recordLine(bool keepOutOfKey)
    {
        _line.clear();
        _lineNotes.assign(size_t(_notes->getCount()), LineNote {});
        for (int32_t i = 0; i < _notes->getCount(); i++) {
            TRMelodyNote* note = mappedNoteAt(_notes, i);
            LineNote& entry = _lineNotes[size_t(i)];
            entry.step = note->getStep(0, _target);
            if (keepOutOfKey && !note->isAssignedStepInKey() && !isUsedKeyStep(entry.step))
                entry.keptRelative = true;
            else if (!note->isSilenceOrNoise() && (_line.empty() || _line.back() != entry.step))
                _line.push_back(entry.step);
            entry.lineIndex = _line.empty() ? 0 : static_cast<int32_t>(_line.size()) - 1;
        }
        _anchor = -1;
        for (size_t k = 0; k < _line.size() && _anchor < 0; k++) {
            if (isUsedKeyStep(_line[k]))
                _anchor = static_cast<int32_t>(k);
        }
    }

    /** Every note exactly onto its recorded step. */
    void moveOntoRecordedSteps()
    {
        for (int32_t i = 0; i < _notes->getCount(); i++)
            move(i, pitch(_lineNotes[size_t(i)].step) - mappedNoteAt(_notes, i)->getPitch());
    }

    void moveByTable(const int32_t* shifts, int32_t type)
    {
        for (int32_t i = 0; i < _notes->getCount(); i++) {
            const int32_t step = _lineNotes[size_t(i)].step;
            const float mapped = pitch(step + shifts[floorMod(step, kKeySteps)]);
            move(i, type == 2 ? mapped - mappedNoteAt(_notes, i)->getPitch() : mapped - pitch(step));
        }
    }

    bool hasLine() const { return !_line.empty(); }

    /** The line's steps mapped onto used key steps of the target, outward from the anchor. */
    void moveAlongLine(int32_t type)
    {
        const int32_t count = static_cast<int32_t>(_line.size());
        std::vector<int32_t> targets(_line.size(), 0);
        int32_t anchor = _anchor;
        if (anchor >= 0) {
            targets[size_t(anchor)] = _line[size_t(anchor)];
        } else {
            const int32_t first = _line[0];
            const int32_t up = _target->getNextUsedKeyStepAfter(first);
            const int32_t down = _target->getPreviousUsedKeyStepBefore(first);
            targets[0] = std::abs(up - first) < std::abs(down - first) ? up : down;
            anchor = 0;
        }
        for (int32_t direction : { 1, -1 }) {
            for (int32_t i = anchor + direction; i >= 0 && i < count; i += direction)
                targets[size_t(i)] = targetOf(i, direction, targets);
        }
        for (int32_t i = 0; i < _notes->getCount(); i++) {
            const LineNote& entry = _lineNotes[size_t(i)];
            const int32_t j = entry.lineIndex;
            if (entry.keptRelative) {
                const int32_t relative = targets[size_t(j)] + entry.step - _line[size_t(j)];
                move(i, type == 2 ? pitch(relative) - mappedNoteAt(_notes, i)->getPitch() : pitch(relative) - pitch(entry.step));
            } else {
                move(i, type == 2 ? pitch(targets[size_t(j)]) - mappedNoteAt(_notes, i)->getPitch()
                                  : pitch(targets[size_t(j)]) - pitch(_line[size_t(j)]));
            }
        }
    }

private:
    /** Where line step i goes, its neighbour towards the anchor already placed. */
    int32_t targetOf(int32_t i, int32_t direction, const std::vector<int32_t>& targets)
    {
        const int32_t step = _line[size_t(i)];
        if (isUsedKeyStep(step))
            return step;
        const int32_t up = _target->getNextUsedKeyStepAfter(step);
        const int32_t down = _target->getPreviousUsedKeyStepBefore(step);
        int32_t from = _line[size_t(i - direction)];
        int32_t placed = targets[size_t(i - direction)];
        // A line that goes on to a key step next to this one leans towards it.
        const int32_t next = i + direction;
        if (next >= 0 && next < static_cast<int32_t>(_line.size())) {
            const int32_t ahead = _line[size_t(next)];
            if (isUsedKeyStep(ahead) && (ahead == up || ahead == down) && up != placed && down != placed) {
                from = ahead;
                placed = ahead;
            }
        }
        if (up == placed && step < from && down < placed)
            return down;
        if (down == placed && step > from && up > placed)
            return up;
        const int32_t upDistance = std::abs(up - step);
        const int32_t downDistance = std::abs(down - step);
        if (upDistance < downDistance || (upDistance == downDistance && from >= step))
            return up;
        return down;
    }

    QFList* _notes;
    WBToneScale* _target;
    float _formantShare;
    std::vector<int32_t> _line;
    std::vector<LineNote> _lineNotes;
    int32_t _anchor = -1;
};

/** The scale the notes were made in: the one given, else the first note's wave's, else the
 *  default. */
WBToneScale* sourceScaleOf(QFList* notes, WBToneScale* given)
{
    if (given)
        return given;
    TRSourceWave* wave = mappedNoteAt(notes, 0)->getSourceWave();
    if (wave && wave->getToneScale())
        return wave->getToneScale();
    return WBToneScale::getDefaultToneScale();
}

} // namespace

bool TRMelody::mapNotesToToneScale(QFList* notes, int32_t mappingType, bool transpose, int32_t steps, bool keepOutOfKey,
                                   WBToneScale* sourceScale, WBToneScale* targetScale, float formantShare)
{
    if (!targetScale || !notes || notes->getCount() == 0 || !notesHaveTonalMeaning())
        return false;
    QFList* list = QFList::createWithList(notes);
    ToneScaleMapping mapping(list, targetScale, formantShare);
    if (transpose) {
        resetPitchOfNotes(list, formantShare);
        if (steps != 0) {
            for (int32_t i = 0; i < list->getCount(); i++) {
                const int32_t step = mappedNoteAt(list, i)->getStep(0, targetScale);
                mapping.move(i, mapping.pitch(step + steps) - mapping.pitch(step));
            }
        }
    }
    mapping.recordLine(keepOutOfKey);
    auto* source = QFAutorelease(static_cast<WBToneScale*>(sourceScaleOf(list, sourceScale)->copy()));
    if (transpose && steps != 0)
        source->setKeyBaseNote(floorMod(source->getKeyBaseNote() + steps, kKeySteps));
    if (mappingType == 1) {
        mapping.moveOntoRecordedSteps();
    } else if (mappingType == 2 || mappingType == 4) {
        QFStorage* table = WBToneScale::getKeyStepMapping(source, targetScale, keepOutOfKey ? 1 : 2);
        if (table && table->getCount() == kKeySteps) {
            int32_t shifts[kKeySteps];
            for (int32_t k = 0; k < kKeySteps; k++)
                shifts[k] = *static_cast<int32_t*>(table->getElementAtIndex(k));
            mapping.moveByTable(shifts, mappingType);
        } else if (mapping.hasLine()) {
            mapping.moveAlongLine(mappingType);
        } else if (mappingType == 2) {
            mapping.moveOntoRecordedSteps();
        }
    }
    markNotesChanged(list, 5, kTellSegments | kUpdateDisplay);
    return true;
}
