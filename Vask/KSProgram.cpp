#include "Vask/KSProgram.h"

#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "Vask/KSParameterMapping.h"

#include <algorithm>
#include <cstdio>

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
        QFScopedRelease<KSParameterMapping> mapping(QFNew<KSParameterMapping>());
        mappings->addObject(mapping.get());
    }
    _parameterMappings = mappings;
    _parameterDictionary = QFNew<QFDictionary>();
}

void KSProgram::releaseObjects()
{
    // The mappings may outlive the program in someone else's hands; their link must not.
    const int32_t count = _parameterMappings ? _parameterMappings->getCount() : 0;
    for (int32_t i = 0; i < count; i++) {
        auto* mapping = dynamic_cast<KSParameterMapping*>(_parameterMappings->getObjectAtIndex(i));
        if (mapping && mapping->getProgram() == this)
            mapping->setProgram(nullptr);
    }
    QFRelease(_name);
    QFRelease(_parameterDictionary);
    QFRelease(_parameterMappings);
    QFObject::releaseObjects();
}

void KSProgram::setName(QFString* name)
{
    QFAssign(_name, name);
}

KSParameterMapping* KSProgram::getParameterMappingAtIndex(int32_t index) const
{
    if (!_parameterMappings || index < 0 || index >= kParameterMappingCount || index >= _parameterMappings->getCount())
        return nullptr;
    return static_cast<KSParameterMapping*>(_parameterMappings->getObjectAtIndex(index));
}

void KSProgram::encodeWithCoder(QFCoder* coder)
{
    QFObject::encodeWithCoder(coder);
    coder->encodeObject(_name);
    coder->encodeInt(_voiceMode);
    coder->encodeInt(kKeyCount);
    for (int32_t key = 0; key < kKeyCount; key++)
        coder->encodeObject(nullptr);
    coder->encodeObject(_parameterMappings);
    coder->encodeObject(_parameterDictionary);
    coder->encodeBool(_followsHostTempo);
}

void KSProgram::initWithCoder(QFCoder* coder)
{
    QFObject::initWithCoder(coder);
    QFAssign(_name, QFDecodeObjectOfClass<QFString>(coder, "QFString"));
    _voiceMode = coder->decodeInt();
    const int32_t keys = std::clamp(coder->decodeInt(), 0, kKeyCount);
    for (int32_t key = 0; key < keys; key++) {
        if (coder->decodeObject()) {
            coder->recordFailure("Key %d holds a key mapping, which this instrument cannot play.", key);
            return;
        }
    }
    // What the archive holds here is checked once every object has its values.
    QFObject* mappings = coder->decodeObject();
    QFObject* dictionary = coder->decodeObjectOfClass("QFDictionary");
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
    QFList* mappings = QFNewListFromDecodedList(unarchiverOrLoader, _parameterMappings, "KSParameterMapping", false);
    QFRelease(_parameterMappings);
    _parameterMappings = mappings;
    if (mappings->getCount() != kParameterMappingCount) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "A program holds %d parameter mappings instead of %d.", mappings->getCount(),
                      kParameterMappingCount);
        QFRecordDecodingFailure(unarchiverOrLoader, reason);
        mappings->removeAllObjects();
        return;
    }
    for (int32_t i = 0; i < kParameterMappingCount; i++)
        static_cast<KSParameterMapping*>(mappings->getObjectAtIndex(i))->setProgram(this);
    if (!_parameterDictionary)
        _parameterDictionary = QFNew<QFDictionary>();
}

uint32_t KSProgram::_parameterMask(int32_t target, int32_t key) const
{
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
