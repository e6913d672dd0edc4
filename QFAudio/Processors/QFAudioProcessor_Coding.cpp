// Archiving: the positional form of processors, parameter states, and plug-in processors as
// mixer slots archive them.

#include "QFAudio/Processors/QFAudioProcessor.h"

#include "QFAudio/PlugIns/QFAudioPlugInDescription.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <algorithm>

namespace {

constexpr int32_t kVersion = 3;
// From this version on the superobject follows the parameter values.
constexpr int32_t kFirstVersionWithSuperobject = 3;
// Archives of this version of "QFString" hold plug-in parameters as a state buffer.
constexpr int32_t kFirstStringVersionWithParameterState = 3;

// Reads up to `count` floats, handing each to `apply` with its index; false at the first value
// the coder cannot read, which then holds the coder's error.
template <class Apply>
bool decodeParameterValues(QFCoder* coder, int32_t count, Apply apply)
{
    if (count < 0) {
        coder->recordFailure("A processor claims %d parameter values.", count);
        return false;
    }
    // Nothing is made for the count: each value is read, and a count the archive does not back
    // with values ends at the first read that fails.
    for (int32_t index = 0; index < count; index++) {
        const float value = coder->decodeFloat();
        if (coder->getError())
            return false;
        apply(value, index);
    }
    return true;
}

QFData* parameterStateForArchive(QFAudioProcessor* processor, QFCoder* coder)
{
    QFDictionary* userInfo = coder->getUserInfo();
    if (!userInfo) {
        userInfo = QFAutorelease(QFNew<QFDictionary>());
        coder->setUserInfo(userInfo);
    }
    auto* states = dynamic_cast<QFDictionary*>(userInfo->getObjectForKey(QFSTR("parameterStates")));
    if (!states) {
        states = QFAutorelease(QFNew<QFDictionary>());
        userInfo->setObjectForKey(states, QFSTR("parameterStates"));
    }
    // The archiver walks the graph twice and must meet the same objects both times.
    auto* state = dynamic_cast<QFData*>(states->getObjectForIdenticalKey(processor));
    if (!state) {
        state = processor->getParameterState();
        state->makeImmutable();
        states->setObjectForIdenticalKey(state, processor);
    }
    return state;
}

} // namespace

/**
 * Loops among decoded links. Destinations are asked on, sources pulled and superobjects climbed
 * by calls that follow one link after the other, so a chain that comes round never ends. Each
 * chain is walked with two runners, one twice as fast, which meet only inside a loop; a
 * processor whose chain was found to end ends every walk that reaches it, so a graph costs one
 * walk per link however the chains share their tails.
 */
class QFAudioProcessorLinks {
public:
    enum : uint8_t { kDestination = 1, kSource = 2, kSuperobject = 4 };

    /** A model object inside the loop the chain from `start` runs into, or null when it ends. */
    static QFModelObject* findLoop(QFModelObject* start, uint8_t link)
    {
        QFModelObject* slow = start;
        QFModelObject* fast = start;
        for (;;) {
            for (int32_t step = 0; step < 2; step++) {
                fast = next(fast, link);
                if (!fast || knownToEnd(fast, link))
                    return nullptr;
            }
            slow = next(slow, link);
            if (slow == fast)
                return slow;
        }
    }

    /** After a walk that found an end: every processor on the chain from `start` ends too. */
    static void markEnding(QFModelObject* start, uint8_t link)
    {
        for (QFModelObject* object = start; object && !knownToEnd(object, link); object = next(object, link)) {
            if (auto* processor = dynamic_cast<QFAudioProcessor*>(object))
                processor->_linksKnownToEnd |= link;
        }
    }

    static QFModelObject* next(QFModelObject* object, uint8_t link)
    {
        if (link == kSuperobject)
            return object->hasSuperobject() ? object->getSuperobject() : nullptr;
        auto* processor = dynamic_cast<QFAudioProcessor*>(object);
        if (!processor)
            return nullptr;
        return link == kDestination ? processor->getDestination() : processor->getSource();
    }

    static bool knownToEnd(QFModelObject* object, uint8_t link)
    {
        auto* processor = dynamic_cast<QFAudioProcessor*>(object);
        return processor && (processor->_linksKnownToEnd & link);
    }
};

void QFAudioProcessor::encodeWithCoder(QFCoder* coder)
{
    QFAssertOr(coder, return);
    if (_plugInDescription) {
        QFExceptionRaise(QFSTR("QFCodingException"), "Audio PlugIns cannot be encoded directly.");
        // Reached only when no frame caught the raise: the run fails all the same.
        coder->recordFailure("Audio PlugIns cannot be encoded directly.");
        return;
    }
    // The model object's part is left out: a processor's archive form is its own.
    coder->setVersionForClassname(QFSTR("QFAudioProcessor"), kVersion);
    coder->encodeObject(archivesDestination() ? getDestination() : nullptr);
    coder->encodeObject(archivesSource() ? getSource() : nullptr);
    const bool archivesValues = archivesParameterValues();
    coder->encodeBool(archivesValues);
    if (archivesValues) {
        const int32_t count = std::max(getParameterCount(), 0);
        coder->encodeInt(count);
        for (int32_t index = 0; index < count; index++)
            coder->encodeFloat(getParameterValue(index));
    }
    coder->encodeObjectReference(_superobject);
}

void QFAudioProcessor::initWithCoder(QFCoder* coder)
{
    QFAssertOr(coder, return);
    int32_t version = coder->getVersionForClassname(QFSTR("QFAudioProcessor"));
    // Mixer archives of that version did not record the processor's own.
    if (version == 0 && coder->getVersionForClassname(QFSTR("QFAudioMixer")) == 3)
        version = 3;
    auto* destination = QFDecodeObjectOfClass<QFAudioProcessor>(coder, "QFAudioProcessor");
    auto* source = QFDecodeObjectOfClass<QFAudioProcessor>(coder, "QFAudioProcessor");
    if (coder->getError())
        return;
    // A processor of its own destination or source would hold itself for ever.
    if (destination == this || source == this) {
        coder->recordFailure("A processor is its own %s.", destination == this ? "destination" : "source");
        return;
    }
    setDestination(destination);
    setSource(source);
    if (coder->decodeBool()) {
        const int32_t count = coder->decodeInt();
        if (coder->getError())
            return;
        if (!decodeParameterValues(coder, count, [this](float value, int32_t index) { setParameterValue(value, index); }))
            return;
    }
    if (version >= kFirstVersionWithSuperobject) {
        auto* superobject = QFDecodeObjectOfClass<QFModelObject>(coder, "QFModelObject");
        if (!coder->getError())
            _superobject = superobject;
    }
}

void QFAudioProcessor::awakeAfterUnarchiving(QFObject* unarchiverOrLoader)
{
    QFModelObject::awakeAfterUnarchiving(unarchiverOrLoader);
    static constexpr struct {
        uint8_t link;
        const char* reason;
    } kLinks[] {
        { QFAudioProcessorLinks::kDestination, "The processors' destinations lead round in a loop." },
        { QFAudioProcessorLinks::kSource, "The processors' sources lead round in a loop." },
        { QFAudioProcessorLinks::kSuperobject, "The processors' superobjects lead round in a loop." },
    };
    for (const auto& link : kLinks) {
        if (QFAudioProcessorLinks::knownToEnd(this, link.link))
            continue;
        QFModelObject* inLoop = QFAudioProcessorLinks::findLoop(this, link.link);
        if (!inLoop) {
            QFAudioProcessorLinks::markEnding(this, link.link);
            continue;
        }
        // The run fails; cutting the loop lets the processors that retain each other go.
        if (auto* processor = dynamic_cast<QFAudioProcessor*>(inLoop)) {
            if (link.link == QFAudioProcessorLinks::kDestination)
                processor->setDestination(nullptr);
            else if (link.link == QFAudioProcessorLinks::kSource)
                processor->setSource(nullptr);
        }
        QFRecordDecodingFailure(unarchiverOrLoader, link.reason);
        return;
    }
}

// Parameter states

QFData* QFAudioProcessor::getParameterState()
{
    QFTypedStream* stream = QFNew<QFTypedStream>();
    QFScopedRelease<QFTypedStream> keep(stream);
    stream->initForWritingWithData(nullptr);
    const int32_t count = std::max(getParameterCount(), 0);
    stream->writeInt(count);
    for (int32_t index = 0; index < count; index++)
        stream->writeFloat(getParameterValue(index));
    stream->finishWriting();
    return QFAutorelease(QFRetain(stream->getData()));
}

void QFAudioProcessor::setParameterState(QFData* state)
{
    if (!state || state->getLength() == 0)
        return;
    QFTypedStream* stream = QFNew<QFTypedStream>();
    QFScopedRelease<QFTypedStream> keep(stream);
    stream->initForReadingWithData(state);
    int32_t count = 0;
    if (!stream->readInt(&count))
        return;
    // Each value is read before it is set, so a count beyond the buffer ends at its last value.
    for (int32_t index = 0; index < count; index++) {
        float value = 0.0f;
        if (!stream->readFloat(&value))
            return;
        setParameterValue(value, index);
    }
}

// Plug-in processors

void QFAudioProcessorEncodePlugIn(QFAudioProcessor* processor, QFCoder* coder)
{
    QFAssertOr(coder, return);
    QFAudioPlugInDescription* description = processor ? processor->getPlugInDescription() : nullptr;
    coder->encodeObject(description ? description->getIdentifier() : nullptr);
    coder->encodeObject(description ? parameterStateForArchive(processor, coder) : nullptr);
}

QFAudioProcessor* QFAudioProcessorDecodePlugIn(QFCoder* coder)
{
    QFAssertOr(coder, return nullptr);
    auto* identifier = QFDecodeObjectOfClass<QFString>(coder, "QFString");
    QFAudioPlugInDescription* description = identifier ? QFAudioPlugInDescription::findWithIdentifier(identifier) : nullptr;
    QFAudioProcessor* processor = description ? description->createProcessor() : nullptr;
    if (coder->getVersionForClassname(QFSTR("QFString")) >= kFirstStringVersionWithParameterState) {
        auto* state = QFDecodeObjectOfClass<QFData>(coder, "QFData");
        if (processor && !coder->getError())
            processor->setParameterState(state);
    } else {
        // Older archives list the values; they are read whether or not a processor takes them.
        const int32_t count = coder->decodeInt();
        if (!coder->getError()) {
            decodeParameterValues(coder, count, [processor](float value, int32_t index) {
                if (processor)
                    processor->setParameterValue(value, index);
            });
        }
    }
    if (!processor || coder->getError())
        return nullptr;
    processor->awakeAfterUnarchiving(coder);
    return processor;
}
