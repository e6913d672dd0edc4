/*
 * Tests the base audio processor's lifecycle, channel formats, sample processing and links in a
 * chain. Setters configure a processor while it is stopped, and run prepares it. pullSamples has
 * the source render and then runs processSamples over the result, while inputAvailable hands work
 * toward a destination. QFRampProcessor gives recognisable samples, QFUndoRoot supplies an undo
 * manager for superobject changes, and Buffers holds per-channel vectors along with the pointer
 * array the processing calls take.
 */
#include "QFAudio/Processors/QFAudioProcessor.h"

#include "QFAudio/Devices/QFAudioNullDevice.h"
#include "QFAudio/PlugIns/QFAudioPlugInDescription.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/QFTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

#include "QFTestProcessor.h"

namespace FENNIC_TEST_UNIT {

namespace {

/** A source that writes each frame's index plus 100 x the channel, so a test sees what went where. */
class QFRampProcessor : public QFAudioProcessor {
public:
    // Ignores its inputs and fills every output channel so that frame i of channel c reads i + 100
    // c; for example, frame 10 on channel 1 is 110.
    void processSamples(float**, float** outputs, int32_t frames) override
    {
        for (int32_t channel = 0; channel < getOutputChannelCount(); channel++) {
            for (int32_t i = 0; i < frames; i++)
                outputs[channel][i] = static_cast<float>(i + 100 * channel);
        }
    }
};

/** A model root that owns an undo manager, as a mixer would. */
class QFUndoRoot : public QFModelObject {
public:
    // Creates the undo manager that records the processor's superobject change while this object
    // is its root.
    void initObject() override
    {
        QFModelObject::initObject();
        _undoManager = QFNew<QFUndoManager>();
    }
    // Releases the owned manager before the base tears down.
    void releaseObjects() override
    {
        QFRelease(_undoManager);
        QFModelObject::releaseObjects();
    }
    QFUndoManager* getUndoManager() override { return _undoManager; }

private:
    QFUndoManager* _undoManager = nullptr;
};

/** Channel buffers of a fixed size with the array the processors take. */
struct Buffers {
    // Every channel starts filled with fill, so a test can tell frames left untouched, such as a
    // 9.0 fill, from frames written. The pointer array is built once storage is complete, and the
    // inner vectors are not resized afterwards, so their data pointers stay valid.
    Buffers(int32_t channels, int32_t frames, float fill = 0.0f)
        : storage(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), fill))
    {
        for (std::vector<float>& channel : storage)
            pointers.push_back(channel.data());
    }
    float** get() { return pointers.data(); }
    // Reads through storage rather than pointers, so a check sees exactly what a processor wrote
    // through get().
    float at(int32_t channel, int32_t frame) const { return storage[static_cast<size_t>(channel)][static_cast<size_t>(frame)]; }

    std::vector<std::vector<float>> storage;
    std::vector<float*> pointers;
};

class QFAudioProcessorTest : public testing::Test {
protected:
    // Configures before run, because these setters raise once the processor is running.
    void SetUp() override
    {
        processor->setSampleRate(48000.0);
        processor->setBufferSize(kFrames);
        processor->setInputChannelFormat(QFAudioStereo);
        processor->setOutputChannelFormat(QFAudioStereo);
    }
    // Stops in teardown so that a test which left the processor running does not release it while
    // it runs, which would log a warning.
    void TearDown() override { processor->stop(); }

    // Frames per buffer; the pull tests go past what run prepares by asking for 4 x kFrames.
    static constexpr int32_t kFrames = 64;
    QFTestProcessor* processor = QFAutorelease(QFNew<QFTestProcessor>());
};

TEST_F(QFAudioProcessorTest, ANewProcessorIsEmptyAndStopped)
{
    // An unconfigured base has zero rate, size and formats, no links, its class name as name, and
    // the generic controller.
    QFAudioProcessor* fresh = QFAutorelease(QFNew<QFAudioProcessor>());
    EXPECT_FALSE(fresh->isRunning());
    EXPECT_EQ(fresh->getSampleRate(), 0.0);
    EXPECT_EQ(fresh->getBufferSize(), 0);
    EXPECT_EQ(fresh->getInputChannelFormat(), 0);
    EXPECT_EQ(fresh->getSource(), nullptr);
    EXPECT_EQ(fresh->getDestination(), nullptr);
    EXPECT_EQ(fresh->getTimeStamp(), nullptr);
    EXPECT_FALSE(fresh->isBypassed());
    EXPECT_TRUE(fresh->isFollowingTimeManager());
    EXPECT_EQ(fresh->getName()->getCString(), std::string("QFAudioProcessor"));
    EXPECT_EQ(fresh->getControllerClassName()->getCString(), std::string("QFGenericAudioProcessorCtrl"));
    EXPECT_EQ(fresh->getTailTime(), 0.0);
    EXPECT_EQ(fresh->getLatency(), 0.0);
    EXPECT_FALSE(fresh->canProcessInPlace() || fresh->suppliesOwnInput() || fresh->wantsDeviceInput());
    EXPECT_TRUE(fresh->archivesSource() && fresh->archivesDestination() && fresh->archivesParameterValues());
}

TEST_F(QFAudioProcessorTest, ConfigurationIsRefusedWhileRunning)
{
    // Each setter must raise an exception whose reason contains the text of the running check, and
    // leave the stored value unchanged.
    processor->run();
    ASSERT_TRUE(processor->isRunning());
    const std::function<void()> changes[] {
        [&] { processor->setSampleRate(96000.0); },
        [&] { processor->setBufferSize(128); },
        [&] { processor->setInputChannelFormat(QFAudioMono); },
        [&] { processor->setOutputChannelFormat(QFAudioMono); },
    };
    for (const auto& change : changes)
        EXPECT_NE(raisedExceptionReason(change).find("!_isRunning"), std::string::npos);
    EXPECT_EQ(processor->getSampleRate(), 48000.0);
    EXPECT_EQ(processor->getBufferSize(), kFrames);
    EXPECT_EQ(processor->getInputChannelFormat(), QFAudioStereo);
    EXPECT_EQ(processor->getOutputChannelFormat(), QFAudioStereo);

    processor->stop();
    // Once stopped, the same setters are accepted again.
    processor->setBufferSize(128);
    EXPECT_EQ(processor->getBufferSize(), 128);
}

TEST_F(QFAudioProcessorTest, RunPreparesOnceAndStopReleases)
{
    // A range set before run is replaced: running resets it to start at frame 0 and span the
    // buffer size, 64 frames.
    processor->setProcessedRange(5, 7);
    processor->run();
    EXPECT_EQ(processor->getProcessedRange().location, 0);
    EXPECT_EQ(processor->getProcessedRange().length, kFrames);
    processor->setProcessedRange(3, 9);
    processor->run(); // already running: prepares nothing again
    // Location 3 survives, which shows the second run skipped preparation; stop can also be called
    // twice.
    EXPECT_EQ(processor->getProcessedRange().location, 3);
    processor->stop();
    EXPECT_FALSE(processor->isRunning());
    processor->stop();
}

TEST_F(QFAudioProcessorTest, ReleasingARunningProcessorIsLoggedAndGoesOn)
{
    // Not autoreleased, so the release inside capturedLog runs releaseObjects while the processor
    // is still running, and the captured log must contain the warning.
    QFTestProcessor* running = QFNew<QFTestProcessor>();
    running->setBufferSize(32);
    running->setInputChannelFormat(QFAudioStereo);
    running->setOutputChannelFormat(QFAudioStereo);
    running->run();
    const std::string log = capturedLog([&] { running->release(); });
    EXPECT_NE(log.find("QFAudioProcessor::releaseObjects(): procesor is still running."), std::string::npos);
}

TEST_F(QFAudioProcessorTest, SupportsAtMostTwoInputsAndOneOrTwoOutputs)
{
    struct Case {
        QFAudioChannelFormat input, output;
        bool supported;
    };
    // Inputs of zero to two channels and outputs of one or two are accepted, while 5.1 output,
    // front-rear stereo input and no output are refused. A bus format carries its channel count
    // OR-ed in, so bus 2 into bus 1 is accepted like stereo into mono.
    const Case cases[] {
        { QFAudioStereo, QFAudioStereo, true },  { QFAudioNoChannels, QFAudioStereo, true },
        { QFAudioMono, QFAudioMono, true },      { QFAudioStereo, QFAudioSurround51, false },
        { QFAudioFrontRearStereo, QFAudioStereo, false }, { QFAudioStereo, QFAudioNoChannels, false },
        { QFAudioChannelFormatBus | 2, QFAudioChannelFormatBus | 1, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(processor->supportsChannelFormats(c.input, c.output), c.supported) << c.input << " -> " << c.output;
}

TEST_F(QFAudioProcessorTest, ChannelCountsFollowTheFormats)
{
    // Bus | 5 yields five channels, each with its own description, and 5.1 yields six with the
    // library's descriptions for that format.
    processor->setInputChannelFormat(QFAudioChannelFormatBus | 5);
    processor->setOutputChannelFormat(QFAudioSurround51);
    EXPECT_EQ(processor->getInputChannelCount(), 5);
    EXPECT_EQ(processor->getOutputChannelCount(), 6);
    EXPECT_EQ(processor->getInputChannelFormatDescriptions()->getCount(), 5);
    EXPECT_EQ(processor->getOutputChannelFormatDescriptions(), QFAudioChannelFormatDescriptions(QFAudioSurround51));
}

TEST_F(QFAudioProcessorTest, InternalBuffersAreNeededUnlessInPlaceWorkCanUseTheOutputs)
{
    QFTestProcessor* destination = QFAutorelease(QFNew<QFTestProcessor>());
    struct Case {
        bool inPlace;
        bool hasDestination;
        QFAudioChannelFormat input, output;
        bool needed;
    };
    // Internal buffers are skipped only when the processor can work in place, has a destination,
    // and has at least as many outputs as inputs. For example, mono into stereo fits the two
    // outputs, but stereo into mono does not.
    const Case cases[] {
        { false, true, QFAudioStereo, QFAudioStereo, true },
        { true, false, QFAudioStereo, QFAudioStereo, true }, // the end of a chain works in its own buffers
        { true, true, QFAudioStereo, QFAudioStereo, false },
        { true, true, QFAudioMono, QFAudioStereo, false },
        { true, true, QFAudioStereo, QFAudioMono, true },
    };
    for (const Case& c : cases) {
        // One stopped processor is reconfigured per case, so the format setters are allowed.
        processor->inPlace = c.inPlace;
        processor->setDestination(c.hasDestination ? destination : nullptr);
        processor->setInputChannelFormat(c.input);
        processor->setOutputChannelFormat(c.output);
        EXPECT_EQ(processor->needsInternalBuffers(), c.needed) << c.inPlace << c.hasDestination << c.input << c.output;
    }
    // Clearing the link releases the retained destination.
    processor->setDestination(nullptr);
}

TEST_F(QFAudioProcessorTest, TheBaseCopiesInputsRepeatingThemOverMoreOutputs)
{
    // The base copies input channels to the outputs and repeats the inputs when there are more
    // outputs, so one input at 0.5 fills all three outputs.
    QFAudioProcessor* copier = QFAutorelease(QFNew<QFAudioProcessor>());
    copier->setInputChannelFormat(QFAudioMono);
    copier->setOutputChannelFormat(QFAudioChannelFormatBus | 3);
    Buffers input(1, 8, 0.5f);
    Buffers output(3, 8);
    copier->processSamples(input.get(), output.get(), 8);
    for (int32_t channel = 0; channel < 3; channel++)
        EXPECT_EQ(output.at(channel, 7), 0.5f) << channel;

    Buffers same(3, 8, 0.25f);
    copier->processSamples(same.get(), same.get(), 8); // in place: nothing to copy
    EXPECT_EQ(same.at(2, 0), 0.25f);

    // With no input channels, the base writes nothing, so null inputs are accepted and the 0.75
    // fill stays.
    copier->setInputChannelFormat(QFAudioNoChannels);
    Buffers untouched(2, 8, 0.75f);
    copier->processSamples(nullptr, untouched.get(), 8);
    EXPECT_EQ(untouched.at(1, 3), 0.75f) << "a processor without inputs leaves its outputs";
}

TEST_F(QFAudioProcessorTest, PullingRendersTheSourceThroughTheProcessor)
{
    QFRampProcessor* ramp = QFAutorelease(QFNew<QFRampProcessor>());
    ramp->setOutputChannelFormat(QFAudioStereo);
    processor->setSource(ramp);
    // With gain 0.5, frame 10 from the ramp reads 10 on channel 0 and 110 on channel 1, so the
    // output reads 5 and 55 over the 9.0 fill.
    processor->setParameterValue(0.5f, 0);
    processor->run();

    Buffers output(2, kFrames, 9.0f);
    processor->pullSamples(output.get(), kFrames);
    EXPECT_EQ(output.at(0, 10), 5.0f);
    EXPECT_EQ(output.at(1, 10), 55.0f);
    EXPECT_EQ(processor->processCalls, 1);
}

TEST_F(QFAudioProcessorTest, PullingWithoutSourceRendersSilence)
{
    // With no source, only the 16 requested frames are zeroed, and frame 16 onward keeps the fill.
    processor->run();
    Buffers output(2, kFrames, 9.0f);
    processor->pullSamples(output.get(), 16);
    EXPECT_EQ(output.at(0, 0), 0.0f);
    EXPECT_EQ(output.at(1, 15), 0.0f);
    EXPECT_EQ(output.at(1, 16), 9.0f) << "only the frames asked for";
}

TEST_F(QFAudioProcessorTest, PullingIntoMissingBuffersOrTooManyFramesIsHarmless)
{
    QFRampProcessor* ramp = QFAutorelease(QFNew<QFRampProcessor>());
    ramp->setOutputChannelFormat(QFAudioStereo);
    processor->setSource(ramp);
    processor->run();

    Buffers output(2, 4 * kFrames, 9.0f);
    // A null channel pointer or a null array makes the pull return before it processes or writes
    // anything.
    float* oneMissing[2] = { output.pointers[0], nullptr };
    processor->pullSamples(oneMissing, kFrames);
    processor->pullSamples(nullptr, kFrames);
    EXPECT_EQ(output.at(0, 0), 9.0f) << "a missing output buffer: nothing happens";
    EXPECT_EQ(processor->processCalls, 0);

    // 256 frames exceed what run prepared for 64, so the output is silenced and processSamples is
    // never called.
    processor->pullSamples(output.get(), 4 * kFrames);
    EXPECT_EQ(output.at(0, 4 * kFrames - 1), 0.0f) << "more frames than the internal buffers hold: silence";
    EXPECT_EQ(processor->processCalls, 0);

    // A six-channel source does not fit the two buffers to pull into, so processing is skipped
    // again.
    ramp->setOutputChannelFormat(QFAudioSurround51);
    processor->pullSamples(output.get(), kFrames);
    EXPECT_EQ(processor->processCalls, 0) << "a source with more channels than buffers to pull into";
}

TEST_F(QFAudioProcessorTest, InputIsPassedToAReadyDestinationElsePulledInPlace)
{
    // The destination is running with its own ramp source, so it can render on the processor's
    // behalf.
    QFTestProcessor* destination = QFAutorelease(QFNew<QFTestProcessor>());
    destination->setBufferSize(kFrames);
    destination->setInputChannelFormat(QFAudioStereo);
    destination->setOutputChannelFormat(QFAudioStereo);
    QFRampProcessor* ramp = QFAutorelease(QFNew<QFRampProcessor>());
    ramp->setOutputChannelFormat(QFAudioStereo);
    destination->setSource(ramp);
    destination->run();
    processor->setDestination(destination);

    // Input arriving at a processor with a ready destination hands the work over: the destination
    // pulls its source once, and the processor processes nothing itself.
    processor->inputAvailable(kFrames, 48000.0, QFAudioStereo, processor);
    EXPECT_EQ(destination->processCalls, 1) << "the destination pulled its source";
    EXPECT_EQ(processor->processCalls, 0);

    QFAudioNullDevice* device = QFAutorelease(QFNew<QFAudioNullDevice>());
    processor->setDestination(device); // a device never processes on another's behalf
    // With a device as destination, nothing reaches the test destination, and its count stays at
    // one.
    processor->inputAvailable(kFrames, 48000.0, QFAudioStereo, processor);
    EXPECT_EQ(destination->processCalls, 1);
    processor->setDestination(nullptr);
    destination->stop();
}

TEST_F(QFAudioProcessorTest, StartAndStopPropagateThroughTheChain)
{
    // Only head gets a rate and buffer size; starting carries both down through the source links.
    QFAudioProcessor* head = QFAutorelease(QFNew<QFAudioProcessor>());
    head->setSampleRate(96000.0);
    head->setBufferSize(256);
    QFTestProcessor* effect = QFAutorelease(QFNew<QFTestProcessor>());
    QFRampProcessor* generator = QFAutorelease(QFNew<QFRampProcessor>());
    // Links run both ways: sources for pulling, and destinations pointing back toward the head.
    head->setSource(effect);
    effect->setDestination(head);
    effect->setSource(generator);
    generator->setDestination(effect);

    // Starting from the head runs all three processors and gives each the head's 256 frames and 96
    // kHz.
    head->propagateStart(head, head);
    for (QFAudioProcessor* p : { head, static_cast<QFAudioProcessor*>(effect), static_cast<QFAudioProcessor*>(generator) }) {
        EXPECT_TRUE(p->isRunning());
        EXPECT_EQ(p->getBufferSize(), 256);
        EXPECT_EQ(p->getSampleRate(), 96000.0);
    }
    head->propagateStop(head, head);
    EXPECT_FALSE(head->isRunning() || effect->isRunning() || generator->isRunning());

    // The links retain; cut them so the chain can go.
    effect->setDestination(nullptr);
    // Clearing both destination links releases what they retained.
    generator->setDestination(nullptr);
}

TEST_F(QFAudioProcessorTest, LinksAreRetained)
{
    QFAudioProcessor* source = QFAutorelease(QFNew<QFAudioProcessor>());
    const int32_t count = source->getRetainCount();
    // Setting the same source twice retains it only once, and clearing it releases that one
    // reference.
    processor->setSource(source);
    processor->setSource(source);
    EXPECT_EQ(source->getRetainCount(), count + 1);
    processor->setSource(nullptr);
    EXPECT_EQ(source->getRetainCount(), count);
}

TEST_F(QFAudioProcessorTest, TheSuperobjectIsKeptUnretainedAndUndoable)
{
    QFUndoRoot* mixer = QFAutorelease(QFNew<QFUndoRoot>());
    QFUndoRoot* other = QFAutorelease(QFNew<QFUndoRoot>());
    // The superobject is not retained, since the count is unchanged after setting it; the mixer,
    // having no superobject of its own, is also the root.
    const int32_t count = mixer->getRetainCount();
    processor->setSuperobject(mixer);
    EXPECT_TRUE(processor->hasSuperobject());
    EXPECT_EQ(processor->getSuperobject(), mixer);
    EXPECT_EQ(mixer->getRetainCount(), count);
    EXPECT_EQ(processor->getRootObject(), mixer);

    processor->setSuperobject(other); // recorded with the mixer's undo manager, the root until now
    // Closing the frame turns the recorded change into an undo step, and undoing it restores the
    // mixer.
    mixer->getUndoManager()->closeFrame();
    ASSERT_TRUE(mixer->getUndoManager()->canUndo());
    mixer->getUndoManager()->undo();
    EXPECT_EQ(processor->getSuperobject(), mixer);
    EXPECT_TRUE(processor->respondsToSelector("setSuperobject"));
    // Clearing leaves the processor with no superobject.
    processor->setSuperobject(nullptr);
    EXPECT_FALSE(processor->hasSuperobject());
    // The recorded steps hold the roots they name; let them go.
    mixer->getUndoManager()->removeAllActions();
    other->getUndoManager()->removeAllActions();
}

TEST_F(QFAudioProcessorTest, NonRealtimeFollowsTheDefaultDeviceUnlessTurnedOff)
{
    // With no default device, and while following the time manager, the processor is realtime.
    EXPECT_FALSE(processor->isNonRealtime()) << "no default device";
    QFAudioNullDevice* device = QFAutorelease(QFNew<QFAudioNullDevice>());
    QFAudioDevice::setDefaultDevice(device);
    EXPECT_TRUE(processor->isNonRealtime()) << "the null device renders as fast as it is driven";

    // Once the processor stops following the time manager, the device no longer matters, and the
    // processor's own flag decides.
    processor->setFollowsTimeManager(false);
    EXPECT_FALSE(processor->isNonRealtime());
    processor->setIsNonRealtime(true);
    EXPECT_TRUE(processor->isNonRealtime());
    // Clearing the default device resets the shared state for other tests and shows that the own
    // flag holds without a device.
    QFAudioDevice::setDefaultDevice(nullptr);
    EXPECT_TRUE(processor->isNonRealtime()) << "the own flag, whatever the device";
}

TEST_F(QFAudioProcessorTest, ThePlugInDescriptionIsRetained)
{
    QFAudioPlugInDescription* description = QFAutorelease(QFNew<QFAudioPlugInDescription>());
    const int32_t count = description->getRetainCount();
    // Setting retains the description once and hands back the same object.
    processor->setPlugInDescription(description);
    EXPECT_EQ(processor->getPlugInDescription(), description);
    EXPECT_EQ(description->getRetainCount(), count + 1);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
