/*
 * Describes one audio plug-in and turns it into a processor. A process-wide list of known
 * descriptions is searched from its end by identifier, and entries whose validation state still
 * lets them make processors are preferred. createProcessor serves only internal plug-ins: it looks
 * up the registered class that the binary's identifier names and checks that it is the processor
 * class or derives from it. It then builds and initialises the instance with this description and
 * links the description to it. Equality and hashing follow the identifier, so descriptions can
 * serve as keys.
 */
#include "QFAudio/PlugIns/QFAudioPlugInDescription.h"

#include "QFAudio/PlugIns/QFAudioPlugInBinary.h"
#include "QFAudio/Processors/QFAudioProcessor.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"

namespace {

// States 0 (invalid) and 3 (valid) can still make processors; 1 (file gone) and 2 (unreadable)
// cannot.
bool makesProcessors(int32_t state)
{
    return state == QFAudioPlugInInvalid || state == QFAudioPlugInValid;
}

bool isProcessorClass(QFClassDescription* classDescription)
{
    QFString* processorName = QFSTR("QFAudioProcessor");
    QFString* classname = classDescription->getClassname();
    return (classname && classname->isEqual(processorName)) || classDescription->isSubclassOfClassWithName(processorName);
}

} // namespace

QFList* QFAudioPlugInDescription::getKnownPlugIns()
{
    static QFList* const known = QFNew<QFList>();
    return known;
}

QFAudioPlugInDescription* QFAudioPlugInDescription::findWithIdentifier(QFString* identifier)
{
    if (!identifier)
        return nullptr;
    QFList* known = getKnownPlugIns();
    QFAudioPlugInDescription* other = nullptr;
    // The list is walked backward so that the last match wins. A usable match returns at once,
    // while the first unusable one met is kept as the fallback. Example: A (state 1), B (state 3),
    // C (state 2) share one identifier; C is seen first and kept, then B returns.
    for (int32_t i = known->getCount() - 1; i >= 0; i--) {
        auto* description = dynamic_cast<QFAudioPlugInDescription*>(known->getObjectAtIndex(i));
        if (!description || !description->_identifier || !description->_identifier->isEqual(identifier))
            continue;
        if (makesProcessors(description->_validationState))
            return description;
        if (!other)
            other = description;
    }
    return other;
}

QFClassDescription* QFAudioPlugInDescription::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFAudioPlugInDescription", "QFObject", &QFMakeBare<QFAudioPlugInDescription> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFAudioPlugInDescription::releaseObjects()
{
    QFRelease(_binary);
    QFRelease(_title);
    QFRelease(_identifier);
    QFObject::releaseObjects();
}

bool QFAudioPlugInDescription::isEqual(QFObject* other)
{
    if (!other)
        return false;
    if (other == this)
        return true;
    auto* description = dynamic_cast<QFAudioPlugInDescription*>(other);
    // Comparing class descriptions keeps a subclass instance from equalling a base description
    // that has the same identifier.
    if (!description || description->getClassDescription() != getClassDescription())
        return false;
    return _identifier && description->_identifier && _identifier->isEqual(description->_identifier);
}

uintptr_t QFAudioPlugInDescription::getHash()
{
    // Matches isEqual: equal identifiers give equal hashes, and without an identifier the object's
    // own hash stands, since it then equals only itself.
    return _identifier ? _identifier->getHash() : QFObject::getHash();
}

QFAudioProcessor* QFAudioPlugInDescription::createProcessor()
{
    if (!makesProcessors(_validationState) || _kind != QFAudioPlugInInternal || !_binary)
        return nullptr;
    QFString* classname = _binary->getIdentifier();
    QFClassDescription* classDescription = classname ? QFClassDescription::getClassDescriptionWithName(classname) : nullptr;
    if (!classDescription || !isProcessorClass(classDescription))
        return nullptr;
    QFObject* object = classDescription->createNewObject();
    auto* processor = dynamic_cast<QFAudioProcessor*>(object);
    if (!processor) {
        // A factory that made something else after all: gone the ordinary way.
        if (object)
            object->initAndReturn()->release();
        return nullptr;
    }
    // The processor gets this description as its init argument before it is autoreleased.
    // setPlugInDescription then records the description on it as a retained link.
    processor->initWithArgument(this);
    processor->autorelease();
    processor->setPlugInDescription(this);
    return processor;
}

void QFAudioPlugInDescription::setBinary(QFAudioPlugInBinary* binary)
{
    QFAssign(_binary, binary);
}

void QFAudioPlugInDescription::setTitle(QFString* title)
{
    QFAssign(_title, title);
}

void QFAudioPlugInDescription::setIdentifier(QFString* identifier)
{
    // Immutable, so that it keeps its hash while it is a key, and archives read it back before
    // the mixer slots that look the plug-in up by it.
    QFAssignCopy(_identifier, identifier);
}

void QFAudioPlugInDescription::setKind(int32_t kind)
{
    _kind = kind;
}

void QFAudioPlugInDescription::setValidationState(int32_t state)
{
    _validationState = state;
}
