/*
 * Keeps the program's 128 atomic key slots and eight parameter mappings consistent across editing,
 * archiving and teardown. Edits run under the model lock and store a retained, fully set-up
 * mapping into a slot, while the audio thread reads slots with acquire loads. A mapping taken off
 * its key is parked in the removed list together with the owner's block-end count, and
 * purgeRemovedKeyMappings unlinks and drops it only after the owner reports that it let go.
 * Decoding runs in two steps: initWithCoder fills the slots and raw objects, then
 * awakeAfterUnarchiving checks counts and key placement and links every mapping back to this
 * program.
 */
#include "Vask/KSProgram.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Model/QFModelLock.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Arrangement/TRTrack.h"
#include "Vask/KSInstrument.h"
#include "Vask/KSKeyMapping.h"
#include "Vask/KSParameterMapping.h"

#include <algorithm>
#include <cstdio>

// Registers the class by name with QFObject as superclass and a bare maker; the slot builds the
// description once and returns it on every later call.
QFClassDescription* KSProgram::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "KSProgram", "QFObject", &QFMakeBare<KSProgram> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void KSProgram::initObject()
{
    QFObject::initObject();
    QFAssign(_name, QFSTR("Program"));
    QFList* mappings = QFNew<QFList>();
    mappings->ensureCapacity(kParameterMappingCount);
    for (int32_t i = 0; i < kParameterMappingCount; i++) {
        // The list retains each mapping, and the scoped release drops the creation reference when
        // the iteration ends.
        QFScopedRelease<KSParameterMapping> mapping(QFNew<KSParameterMapping>());
        // Named from the start as a decoded program names them, so both write the same bytes.
        mapping->setProgram(this);
        mappings->addObject(mapping.get());
    }
    _parameterMappings = mappings;
    _parameterDictionary = QFNew<QFDictionary>();
    // _removeKeyMappingAtKey adds to this list without a null check, so it must exist before the
    // first removal.
    _removedKeyMappings = QFNew<QFList>();
}

void KSProgram::releaseObjects()
{
    // The mappings may outlive the program in someone else's hands; their link must not.
    const int32_t count = _parameterMappings ? _parameterMappings->getCount() : 0;
    // Only mappings still linked to this program are unlinked; one that another program has taken
    // over keeps its link.
    for (int32_t i = 0; i < count; i++) {
        auto* mapping = dynamic_cast<KSParameterMapping*>(_parameterMappings->getObjectAtIndex(i));
        if (mapping && mapping->getProgram() == this)
            mapping->setProgram(nullptr);
    }
    // Empties the slots and the removed list, unlinking their mappings, before the remaining
    // objects are released.
    _dropKeyMappings();
    QFRelease(_name);
    QFRelease(_parameterDictionary);
    QFRelease(_parameterMappings);
    QFObject::releaseObjects();
}

void KSProgram::_dropKeyMappings()
{
    // The lock keeps edits from storing into a slot while it is being emptied.
    QFModelLockScope locked;
    for (int32_t key = 0; key < kKeyCount; key++) {
        // The exchange leaves the slot null from this moment on, and the reference it held is
        // released exactly once.
        if (KSKeyMapping* mapping = _keys[static_cast<size_t>(key)].exchange(nullptr, std::memory_order_acq_rel)) {
            if (mapping->getProgram() == this)
                mapping->setProgram(nullptr);
            mapping->release();
        }
    }
    // The removed list retains its mappings, so here they are only unlinked; releasing the list
    // then drops them.
    if (_removedKeyMappings) {
        for (int32_t i = 0; i < _removedKeyMappings->getCount(); i++) {
            auto* mapping = static_cast<KSKeyMapping*>(_removedKeyMappings->getObjectAtIndex(i));
            if (mapping->getProgram() == this)
                mapping->setProgram(nullptr);
        }
    }
    QFRelease(_removedKeyMappings);
}

void KSProgram::setName(QFString* name)
{
    QFAssign(_name, name);
}

QFFileType* KSProgram::getFileType()
{
    // Built on the first call, once under the C++ rule for function statics, and never released;
    // "fenp" is its one extension, which getFileName appends.
    static QFFileType* const type = [] {
        QFFileType* fileType = QFNew<QFFileType>();
        fileType->setTitle(QFSTR("Fennic Program"));
        fileType->setName(QFSTR("org.fennic.program"));
        fileType->addExtension(QFSTR("fenp"));
        return fileType;
    }();
    return type;
}

QFString* KSProgram::getFileName() const
{
    // The name comes from chunks and files of others: it must not lead out of the chosen folder.
    QFString* name = _name ? QFFilePath::removePathSeparators(_name) : nullptr;
    // A name made only of separators leaves an empty string and falls back, giving "Program.fenp".
    if (!name || name->getLength() == 0)
        name = QFSTR("Program");
    return QFString::createWithFormat("%@.%@", name, getFileType()->getDefaultExtension());
}

KSParameterMapping* KSProgram::getParameterMappingAtIndex(int32_t index) const
{
    // Checked against both the fixed count and the list's count: after a failed decode the list is
    // emptied, and then every index from 0 to 7 gives null.
    if (!_parameterMappings || index < 0 || index >= kParameterMappingCount || index >= _parameterMappings->getCount())
        return nullptr;
    return static_cast<KSParameterMapping*>(_parameterMappings->getObjectAtIndex(index));
}

void KSProgram::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    coder->encodeObject(_name);
    coder->encodeInt(_voiceMode);
    // The order here is read back one for one by initWithCoder; writing kKeyCount tells the reader
    // how many key objects follow.
    coder->encodeInt(kKeyCount);
    for (int32_t key = 0; key < kKeyCount; key++)
        coder->encodeObject(getKeyMapping(key));
    coder->encodeObject(_parameterMappings);
    coder->encodeObject(_parameterDictionary);
    coder->encodeBool(_followsHostTempo);
}

void KSProgram::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    QFAssign(_name, QFDecodeObjectOfClass<QFString>(coder, "QFString"));
    _voiceMode = coder->decodeInt();
    // Clamped so an archive cannot index past _keys: a stored count of 200 reads 128 keys, and a
    // negative one reads none.
    const int32_t keys = std::clamp(coder->decodeInt(), 0, kKeyCount);
    for (int32_t key = 0; key < keys; key++) {
        auto* mapping = QFDecodeObjectOfClass<KSKeyMapping>(coder, "KSKeyMapping");
        // A failed decode stops at once and leaves the later fields as they are.
        if (coder->getError())
            return;
        if (mapping) {
            // The slot takes its own reference; a mapping already in the slot is released after it
            // is swapped out.
            mapping->retain();
            if (KSKeyMapping* old = _keys[static_cast<size_t>(key)].exchange(mapping, std::memory_order_acq_rel))
                old->release();
        }
    }
    // What the archive holds here is checked once every object has its values.
    QFObject* mappings = coder->decodeObject();
    QFObject* dictionary = coder->decodeObjectOfClass("QFDictionary");
    // Only an object of another class fails here; null is assigned as it stands.
    if (mappings && !mappings->isKindOfClassWithName(QFSTR("QFList"))) {
        coder->recordFailure("The parameter mappings are not a list.");
        return;
    }
    QFAssign(_parameterMappings, static_cast<QFList*>(mappings));
    QFAssign(_parameterDictionary, static_cast<QFDictionary*>(dictionary));
    _followsHostTempo = coder->decodeBool();
}

void KSProgram::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFObject::awakeAfterUnarchiving(unarchiverOrLoader);
    // The decoded list is replaced by the one QFNewListFromDecodedList builds, and the old
    // reference is released.
    QFList* mappings = QFNewListFromDecodedList(unarchiverOrLoader, _parameterMappings, "KSParameterMapping", false);
    QFRelease(_parameterMappings);
    _parameterMappings = mappings;
    // Example: an archive with seven mappings records "A program holds 7 parameter mappings
    // instead of 8." and empties the list, so every parameter mask is 0 from then on.
    if (mappings->getCount() != kParameterMappingCount) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "A program holds %d parameter mappings instead of %d.", mappings->getCount(),
                      kParameterMappingCount);
        QFRecordDecodingFailure(unarchiverOrLoader, reason);
        mappings->removeAllObjects();
        return;
    }
    // Reached only with exactly eight mappings, so each index is within the list.
    for (int32_t i = 0; i < kParameterMappingCount; i++)
        static_cast<KSParameterMapping*>(mappings->getObjectAtIndex(i))->setProgram(this);
    if (!_parameterDictionary)
        _parameterDictionary = QFNew<QFDictionary>();
    if (!_removedKeyMappings)
        _removedKeyMappings = QFNew<QFList>();
    // Key mappings are linked to this program only after the check passes; on failure the slots
    // are already empty.
    if (!_checkDecodedKeyMappings(unarchiverOrLoader))
        return;
    for (int32_t key = 0; key < kKeyCount; key++) {
        if (KSKeyMapping* mapping = getKeyMapping(key))
            mapping->setProgram(this);
    }
}

bool KSProgram::_checkDecodedKeyMappings(QFObject* unarchiverOrLoader)
{
    const char* reason = nullptr;
    // Stops at the first fault; each key is compared with every lower key, which is 8,128 pairs
    // when all 128 keys are full.
    for (int32_t key = 0; key < kKeyCount && !reason; key++) {
        KSKeyMapping* mapping = getKeyMapping(key);
        if (!mapping)
            continue;
        if (mapping->getKey() != key)
            reason = "A key mapping is stored on another key than its own.";
        // Two mappings without an arrangement pass; only a shared non-null arrangement fails.
        for (int32_t other = 0; other < key && !reason; other++) {
            KSKeyMapping* earlier = getKeyMapping(other);
            if (earlier == mapping)
                reason = "A key mapping is stored on two keys.";
            else if (earlier && mapping->getArrangement() && earlier->getArrangement() == mapping->getArrangement())
                reason = "Two key mappings play the same arrangement.";
        }
    }
    if (!reason)
        return true;
    QFRecordDecodingFailure(unarchiverOrLoader, reason);
    // Every slot is emptied and its reference released, so a program that failed to decode plays
    // no key and links no key mapping back.
    for (auto& slot : _keys) {
        if (KSKeyMapping* mapping = slot.exchange(nullptr, std::memory_order_acq_rel))
            mapping->release();
    }
    return false;
}

uint32_t KSProgram::_parameterMask(int32_t target, int32_t key) const
{
    // Example: when mappings 0 and 3 act on the target for the key, bits 0 and 3 are set and the
    // mask is 9; a null mapping adds no bit.
    uint32_t mask = 0;
    for (int32_t i = 0; i < kParameterMappingCount; i++) {
        const KSParameterMapping* mapping = getParameterMappingAtIndex(i);
        if (mapping && mapping->actsOnKey(target, key))
            mask |= 1u << i;
    }
    return mask;
}

uint32_t KSProgram::getVolumeParameterMask(int32_t key) const
{
    return _parameterMask(KSParameterTargetVolume, key);
}

uint32_t KSProgram::getPanParameterMask(int32_t key) const
{
    return _parameterMask(KSParameterTargetPan, key);
}

uint32_t KSProgram::getPitchParameterMask(int32_t key) const
{
    return _parameterMask(KSParameterTargetPitch, key);
}

uint32_t KSProgram::getFormantParameterMask(int32_t key) const
{
    return _parameterMask(KSParameterTargetFormant, key);
}

// Key mappings

KSKeyMapping* KSProgram::getKeyMapping(int32_t key) const
{
    // The range check lets any thread ask for any key; the acquire load pairs with the setters'
    // release stores, so a mapping seen here is fully set up.
    if (key < 0 || key >= kKeyCount)
        return nullptr;
    return _keys[static_cast<size_t>(key)].load(std::memory_order_acquire);
}

void KSProgram::_removeKeyMappingAtKey(int32_t key)
{
    // Every caller holds the model lock and stays within the key range.
    KSKeyMapping* mapping = _keys[static_cast<size_t>(key)].exchange(nullptr, std::memory_order_acq_rel);
    if (!mapping)
        return;
    // Read after the slot is cleared: a block that ends after this count may still have taken it.
    _removalMark = _owner ? _owner->getBlockEndCount() : 0;
    // The list takes its reference before the slot's is released, so the mapping stays alive for
    // voices that may still point at it.
    _removedKeyMappings->addObject(mapping);
    mapping->release();
}

void KSProgram::setArrangementForKey(TRArrangement* arrangement, int32_t key)
{
    QFAssertOr(key >= 0 && key < kKeyCount, return);
    QFModelLockScope locked;
    // The new mapping is fully set up before it is stored, so the audio thread never loads a
    // half-made one.
    QFScopedRelease<KSKeyMapping> mapping(QFNew<KSKeyMapping>());
    mapping->setTempo(_owner ? _owner->getTempo() : KSInstrument::kDefaultTempo);
    mapping->setProgram(this);
    mapping->setKey(key);
    mapping->setArrangement(arrangement);
    if (KSKeyMapping* old = getKeyMapping(key)) {
        mapping->setVolume(old->getVolume());
        mapping->setPanorama(old->getPanorama());
        mapping->setQuantizeRatio(old->getQuantizeRatio());
        mapping->setFormantOffset(old->getFormantOffset());
        // The pitch shift is carried over only when an arrangement is given; with a null
        // arrangement the old shift is not taken.
        if (arrangement)
            mapping->setPitchShift(old->getPitchShift());
        mapping->setOutputChannel(old->getOutputChannel());
        // The old mapping leaves the slot only after its values have been copied.
        _removeKeyMappingAtKey(key);
    }
    // One reference belongs to the slot; the scoped release drops the creation reference when the
    // call ends.
    mapping->retain();
    _keys[static_cast<size_t>(key)].store(mapping.get(), std::memory_order_release);
}

void KSProgram::setKeyMapping(KSKeyMapping* mapping, int32_t key)
{
    QFAssertOr(mapping, return);
    QFAssertOr(key >= 0 && key < kKeyCount, return);
    QFModelLockScope locked;
    // A mapping already on another key leaves it: one mapping plays one key.
    for (int32_t other = 0; other < kKeyCount; other++) {
        // Example: moving a mapping from key 60 to key 62 first clears key 60 and parks the
        // mapping in the removed list; once it sits on key 62, purgeRemovedKeyMappings leaves its
        // link in place.
        if (other != key && getKeyMapping(other) == mapping)
            _removeKeyMappingAtKey(other);
    }
    mapping->setTempo(_owner ? _owner->getTempo() : KSInstrument::kDefaultTempo);
    mapping->setProgram(this);
    mapping->setKey(key);
    // Storing the same mapping again would park it and retain it twice; this check turns setting a
    // mapping on its own key into a tempo update and preparation only.
    if (getKeyMapping(key) != mapping) {
        _removeKeyMappingAtKey(key);
        mapping->retain();
        _keys[static_cast<size_t>(key)].store(mapping, std::memory_order_release);
    }
    mapping->updateFormantShift();
    mapping->preparePlayback();
}

void KSProgram::removeKeyMapping(KSKeyMapping* mapping)
{
    QFModelLockScope locked;
    for (int32_t key = 0; key < kKeyCount; key++) {
        // A null mapping matches nothing; setKeyMapping puts a mapping on one key at a time, so
        // the first match ends the search.
        if (mapping && getKeyMapping(key) == mapping) {
            _removeKeyMappingAtKey(key);
            return;
        }
    }
}

void KSProgram::removeAllKeyMappings()
{
    QFModelLockScope locked;
    for (int32_t key = 0; key < kKeyCount; key++)
        _removeKeyMappingAtKey(key);
}

void KSProgram::purgeRemovedKeyMappings()
{
    QFModelLockScope locked;
    if (!_removedKeyMappings || _removedKeyMappings->getCount() == 0)
        return;
    // With an owner, waits until it reports a block end after _removalMark with no key held;
    // without an owner, purges at once.
    if (_owner && !_owner->hasLetGoOfKeyMappingsSince(_removalMark))
        return;
    for (int32_t i = 0; i < _removedKeyMappings->getCount(); i++) {
        auto* mapping = static_cast<KSKeyMapping*>(_removedKeyMappings->getObjectAtIndex(i));
        // A mapping put back on its key after removal keeps its link to this program; either way
        // the list drops its reference.
        if (mapping->getProgram() == this && getKeyMapping(mapping->getKey()) != mapping)
            mapping->setProgram(nullptr);
    }
    _removedKeyMappings->removeAllObjects();
}

void KSProgram::prepareKeyMappings()
{
    QFModelLockScope locked;
    for (int32_t key = 0; key < kKeyCount; key++) {
        KSKeyMapping* mapping = getKeyMapping(key);
        TRArrangement* arrangement = mapping ? mapping->getArrangement() : nullptr;
        if (!arrangement)
            continue;
        QFList* tracks = arrangement->getTracks();
        // Tracks run from the last index down; a null track list starts at -1 and skips the loop.
        for (int32_t i = tracks ? tracks->getCount() - 1 : -1; i >= 0; i--)
            static_cast<TRTrack*>(tracks->getObjectAtIndex(i))->addAllWaveSegmentsToPlayChain();
        // Playback is prepared only after every track's play chain has been built.
        mapping->preparePlayback();
    }
}

void KSProgram::prepareTrackProcessors()
{
    QFModelLockScope locked;
    for (int32_t key = 0; key < kKeyCount; key++) {
        if (KSKeyMapping* mapping = getKeyMapping(key))
            mapping->prepareTrackProcessors();
    }
}

void KSProgram::setTempo(double tempo)
{
    QFModelLockScope locked;
    for (int32_t key = 0; key < kKeyCount; key++) {
        if (KSKeyMapping* mapping = getKeyMapping(key))
            mapping->setTempo(tempo);
    }
}

void KSProgram::followHostTempo(double tempo)
{
    // Takes no model lock: it runs on the audio thread and reads each slot through getKeyMapping's
    // atomic load.
    for (int32_t key = 0; key < kKeyCount; key++) {
        if (KSKeyMapping* mapping = getKeyMapping(key))
            mapping->followHostTempo(tempo);
    }
}
