// Processors in binary object archives: graphs of links, parameter values and states, and
// plug-in processors as mixer slots archive them. Archives come from song files, so the
// hostile cases run under the sanitizers.
#include "QFAudio/Processors/QFAudioProcessor.h"

#include "QFAudio/PlugIns/QFAudioPlugInBinary.h"
#include "QFAudio/PlugIns/QFAudioPlugInDescription.h"
#include "QFFoundation/Archiving/QFArchiveTestClasses.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "QFTestProcessor.h"

namespace FENNIC_TEST_UNIT {

namespace {

/** A mixer track as far as archives go: it owns its first processor and is the superobject of
 *  the processors it holds. */
class QFTestTrack : public QFModelObject {
public:
    // Registers the test track under its own name with QFModelObject as superclass, so archives
    // can name it.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFTestTrack", "QFModelObject", &QFMakeBare<QFTestTrack> };
        static QFClassSlot slot;
        return slot.describe<QFModelObject>(kRecord, this);
    }
    void releaseObjects() override
    {
        // The track owns the processor it holds.
        QFRelease(processor);
        QFModelObject::releaseObjects();
    }
    // Only the processor is archived; everything else about the track stays at its defaults in a
    // copy.
    void encodeWithCoder(QFCoder* coder) override { coder->encodeObject(processor); }
    // Decodes the one object written above, asking for a QFAudioProcessor, and assigns it in place
    // of the old one.
    void initWithCoder(QFCoder* coder) override { QFAssign(processor, QFDecodeObjectOfClass<QFAudioProcessor>(coder, "QFAudioProcessor")); }

    QFAudioProcessor* processor = nullptr;
};

/** A mixer slot: its plug-in processor through the plug-in form, then a marker that shows the
 *  values stay in step. */
class QFTestPlugInSlot : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        // Described without a superclass type argument, since the slot derives straight from
        // QFObject.
        static constexpr QFClassRecord kRecord { "QFTestPlugInSlot", "QFObject", &QFMakeBare<QFTestPlugInSlot> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void releaseObjects() override
    {
        QFRelease(processor);
        QFObject::releaseObjects();
    }
    void encodeWithCoder(QFCoder* coder) override
    {
        // The processor goes through the plug-in form, then the marker. A marker written as 11
        // reads back as 11 only if decoding the plug-in form takes exactly the bytes that encoding
        // wrote.
        QFAudioProcessorEncodePlugIn(processor, coder);
        coder->encodeInt(marker);
    }
    void initWithCoder(QFCoder* coder) override
    {
        QFAssign(processor, QFAudioProcessorDecodePlugIn(coder));
        // Read back in the order written.
        marker = coder->decodeInt();
    }

    QFAudioProcessor* processor = nullptr;
    int32_t marker = 0;
};

/** Refuses to archive its links and values. */
class QFUnlinkedProcessor : public QFTestProcessor {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFUnlinkedProcessor", "QFTestProcessor", &QFMakeBare<QFUnlinkedProcessor> };
        static QFClassSlot slot;
        return slot.describe<QFTestProcessor>(kRecord, this);
    }
    // With all three off, the archive holds neither links nor values, so the copy gets no
    // destination, no source, and the values of a new processor.
    bool archivesDestination() override { return false; }
    bool archivesSource() override { return false; }
    bool archivesParameterValues() override { return false; }
};

std::vector<uint8_t> bytesOf(QFData* data)
{
    // The bytes are copied out between lock and unlock, so the vector no longer depends on the
    // data afterwards.
    data->lockBytes();
    const auto* start = static_cast<const uint8_t*>(data->bytes());
    std::vector<uint8_t> bytes(start, start + data->getLength());
    data->unlockBytes();
    return bytes;
}

QFData* dataOf(const std::vector<uint8_t>& bytes)
{
    return QFData::createWithBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void appendFloat(std::vector<uint8_t>& out, float value)
{
    // A tag 'f', then the float's 32 bits with the most significant byte first: 0.5f, whose bits
    // are 0x3F000000, becomes 'f', 0x3F, 0, 0, 0.
    out.push_back('f');
    const auto bits = std::bit_cast<uint32_t>(value);
    for (int32_t shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(bits >> shift));
}

void appendBool(std::vector<uint8_t>& out, bool value)
{
    // A tag 'c', then 'Y' for true or 'N' for false.
    out.push_back('c');
    out.push_back(value ? 'Y' : 'N');
}

// One entry of the class table: the class name with the version written for it.
struct ArchivedClass {
    std::string name;
    int32_t version;
};

// An object stream: the classes with their versions, each object's class number, the values.
std::vector<uint8_t> archiveOf(const std::vector<ArchivedClass>& classes, const std::vector<int32_t>& objects,
                               const std::vector<uint8_t>& values)
{
    std::vector<uint8_t> out;
    appendInt(out, 1);
    appendInt(out, static_cast<int32_t>(classes.size()));
    for (size_t i = 0; i < classes.size(); i++) {
        // Classes are numbered from 1 in list order; with QFTestProcessor, QFAudioProcessor and
        // QFString listed, an object number of 3 makes that object a string.
        appendInt(out, static_cast<int32_t>(i + 1));
        appendInt(out, classes[i].version);
        appendString(out, classes[i].name);
    }
    // Then one class number per object, in object order; the values of all objects follow, in the
    // same order, exactly as given.
    appendInt(out, static_cast<int32_t>(objects.size()));
    for (int32_t number : objects)
        appendInt(out, number);
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

// The values of one processor: links, the values flag, the count and values, and (when given)
// the superobject.
std::vector<uint8_t> processorValues(int32_t destination, int32_t source, int32_t count, std::vector<float> values,
                                     int32_t superobject = -1)
{
    // Destination and source are object numbers counted from 1 in the objects list, with 0 for
    // none. A superobject of 0 is written as none, and a negative one is left out of the bytes.
    std::vector<uint8_t> out;
    appendInt(out, destination);
    appendInt(out, source);
    // The values flag is set, so the count and the values follow it.
    appendBool(out, true);
    appendInt(out, count);
    // The values are written as given, whatever the count says, so a case can claim more or fewer
    // values than it holds.
    for (float value : values)
        appendFloat(out, value);
    if (superobject >= 0)
        appendInt(out, superobject);
    return out;
}

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    // Concatenates the per-object values in object order, as archiveOf expects them.
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<float> valuesOf(QFAudioProcessor* processor)
{
    std::vector<float> values;
    // Every parameter the processor reports, in index order.
    for (int32_t i = 0; i < processor->getParameterCount(); i++)
        values.push_back(processor->getParameterValue(i));
    return values;
}

class QFAudioProcessorCodingTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Archives name these classes; they register on first use.
        QFAutorelease(QFNew<QFTestProcessor>())->getClassDescription();
        QFAutorelease(QFNew<QFUnlinkedProcessor>())->getClassDescription();
        QFAutorelease(QFNew<QFTestTrack>())->getClassDescription();
        QFAutorelease(QFNew<QFTestPlugInSlot>())->getClassDescription();
    }
    // The known plug-in list is process-wide, so the descriptions that knownPlugIn adds are
    // removed after each test.
    void TearDown() override { QFAudioPlugInDescription::getKnownPlugIns()->removeAllObjects(); }

    QFTestProcessor* newProcessor(std::vector<float> values)
    {
        QFTestProcessor* processor = QFAutorelease(QFNew<QFTestProcessor>());
        // Sets values by index from 0; parameters past the given ones keep the processor's own
        // defaults.
        for (int32_t i = 0; i < static_cast<int32_t>(values.size()); i++)
            processor->setParameterValue(values[static_cast<size_t>(i)], i);
        return processor;
    }

    /** A known internal plug-in whose processors are QFTestProcessors. */
    QFAudioPlugInDescription* knownPlugIn(const char* identifier)
    {
        QFAudioPlugInBinary* binary = QFAutorelease(QFNew<QFAudioPlugInBinary>());
        binary->setKind(QFAudioPlugInInternal);
        // The binary names QFTestProcessor, registered in SetUp, so createProcessor on the
        // description makes one.
        binary->setIdentifier(QFSTR("QFTestProcessor"));
        QFAudioPlugInDescription* description = QFAutorelease(QFNew<QFAudioPlugInDescription>());
        description->setIdentifier(QFString::createWithCString(identifier));
        description->setKind(QFAudioPlugInInternal);
        description->setValidationState(QFAudioPlugInValid);
        description->setBinary(binary);
        // Added to the shared list, where decoding finds it again; once the list is emptied, a
        // slot decodes with no processor.
        QFAudioPlugInDescription::getKnownPlugIns()->addObject(description);
        return description;
    }

    QFData* archive(QFObject* root, QFArchiver* archiver = nullptr)
    {
        // A caller may pass its own archiver so it can read its user info afterwards. A failed
        // archive is flagged and returns null, which unarchive passes through.
        QFData* data = (archiver ? archiver : QFAutorelease(QFNew<QFArchiver>()))->getDataForRootObject(root);
        EXPECT_NE(data, nullptr);
        return data;
    }

    QFObject* unarchive(QFData* data)
    {
        // A null archive from a failed archive call gives a null root instead of a decode.
        if (!data)
            return nullptr;
        QFObject* root = nullptr;
        capturedLog([&] { root = QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(data); });
        return root;
    }

    /** The reason a refused archive leaves; "decoded" when a graph came back. */
    std::string refusal(const std::vector<uint8_t>& bytes)
    {
        auto* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
        QFObject* root = nullptr;
        capturedLog([&] { root = unarchiver->getRootObjectForData(dataOf(bytes)); });
        if (auto* processor = dynamic_cast<QFAudioProcessor*>(root)) {
            // A destination and its source retain each other until the owner lets go.
            processor->setDestination(nullptr);
            processor->setSource(nullptr);
        }
        // Only a graph that came back counts as decoded; otherwise the unarchiver's error supplies
        // the reason.
        if (root)
            return "decoded";
        auto* error = dynamic_cast<QFException*>(unarchiver->getError());
        // An error that is not an exception, or has no reason, gives a fixed text that no case
        // expects.
        return error && error->getReason() ? error->getReason()->getCString() : "refused without a reason";
    }
};

TEST_F(QFAudioProcessorCodingTest, AGraphKeepsItsLinksValuesAndSuperobject)
{
    QFTestTrack* track = QFAutorelease(QFNew<QFTestTrack>());
    QFTestProcessor* effect = newProcessor({ 0.5f, 1.0f, 2.0f, -0.25f });
    QFTestProcessor* output = newProcessor({ 0.75f });
    QFTestProcessor* outsider = newProcessor({});
    track->processor = QFRetain(effect);
    // The effect and output are linked both ways; output enters the archive only through the
    // effect's destination.
    effect->setDestination(output);
    output->setSource(effect);
    // The track is the archive's root, so the effect's superobject reads back as the copied track.
    effect->setSuperobject(track);
    output->setSuperobject(outsider); // not in the archive: a reference to it reads back as null

    auto* copy = dynamic_cast<QFTestTrack*>(unarchive(archive(track)));
    ASSERT_NE(copy, nullptr);
    auto* decodedEffect = dynamic_cast<QFTestProcessor*>(copy->processor);
    ASSERT_NE(decodedEffect, nullptr);
    auto* decodedOutput = dynamic_cast<QFTestProcessor*>(decodedEffect->getDestination());
    ASSERT_NE(decodedOutput, nullptr);
    // A new object is built; the original is not handed back.
    EXPECT_NE(decodedOutput, output);
    EXPECT_EQ(decodedOutput->getSource(), decodedEffect);
    // The original effect had no source, and output's source is the effect, so the copy rebuilds
    // the same two links.
    EXPECT_EQ(decodedEffect->getSource(), nullptr);
    EXPECT_EQ(decodedEffect->getSuperobject(), copy);
    EXPECT_FALSE(decodedOutput->hasSuperobject());
    EXPECT_EQ(valuesOf(decodedEffect), valuesOf(effect));
    EXPECT_EQ(valuesOf(decodedOutput), valuesOf(output));
    EXPECT_EQ(decodedEffect->changeCount.load(), 4) << "each value set through setParameterValue";
    // Made directly, not through a plug-in description.
    EXPECT_EQ(decodedEffect->getPlugInDescription(), nullptr);

    // The links retain each other; the owner breaks the loop.
    effect->setDestination(nullptr);
    decodedEffect->setDestination(nullptr);
}

TEST_F(QFAudioProcessorCodingTest, WhatAProcessorDoesNotArchiveReadsBackEmpty)
{
    QFUnlinkedProcessor* processor = QFAutorelease(QFNew<QFUnlinkedProcessor>());
    // The value and both links set here are all dropped, because the class refuses to archive
    // them.
    processor->setParameterValue(0.25f, 0);
    processor->setDestination(newProcessor({ 0.5f }));
    processor->setSource(newProcessor({ 0.5f }));

    auto* copy = dynamic_cast<QFUnlinkedProcessor*>(unarchive(archive(processor)));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDestination(), nullptr);
    EXPECT_EQ(copy->getSource(), nullptr);
    EXPECT_EQ(copy->getParameterValue(0), 1.0f) << "the value of a new processor";
    // No value is set during decoding, so nothing counts as a change.
    EXPECT_EQ(copy->changeCount.load(), 0);
}

TEST_F(QFAudioProcessorCodingTest, APlugInProcessorCannotBeArchivedDirectly)
{
    QFAudioPlugInDescription* description = knownPlugIn("Test Gain");
    QFAudioProcessor* processor = description->createProcessor();
    ASSERT_NE(processor, nullptr);
    QFArchiver* archiver = QFAutorelease(QFNew<QFArchiver>());
    QFData* data = nullptr;
    std::string name;
    std::string reason;
    // QFGuard catches the coding exception, so data stays null and the exception's name and reason
    // are kept for the checks.
    QFGuard([&] { data = archiver->getDataForRootObject(QFList::createWithObjects(processor)); },
            [&](QFException* e) {
                name = e->getName()->getCString();
                reason = e->getReason()->getCString();
            });
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(name, "QFCodingException");
    EXPECT_EQ(reason, "Audio PlugIns cannot be encoded directly.");

    // In a mixer slot it archives through the plug-in form.
    QFTestPlugInSlot* slot = QFAutorelease(QFNew<QFTestPlugInSlot>());
    slot->processor = QFRetain(processor);
    // The same archiver is used again after the exception and still produces an archive.
    EXPECT_NE(archiver->getDataForRootObject(QFList::createWithObjects(slot)), nullptr);
}

TEST_F(QFAudioProcessorCodingTest, OlderArchivesReadTheSuperobjectOnlyFromVersionThree)
{
    // One processor with one value; `tail` is what follows the value.
    struct Case {
        const char* name;
        std::vector<ArchivedClass> classes;
        bool withSuperobject;
        bool decodes;
    };
    // QFTestProcessor is class 1 and unversioned here; the second class sets the version that
    // decides whether a superobject number follows the values. A version 3 mixer entry also makes
    // the reader expect it, so leaving it out breaks that archive.
    const Case cases[] {
        { "version 3", { { "QFTestProcessor", 0 }, { "QFAudioProcessor", 3 } }, true, true },
        { "version 2 has none", { { "QFTestProcessor", 0 }, { "QFAudioProcessor", 2 } }, false, true },
        { "unversioned has none", { { "QFTestProcessor", 0 } }, false, true },
        { "a mixer archive of version 3 has one", { { "QFTestProcessor", 0 }, { "QFAudioMixer", 3 } }, true, true },
        { "so it is missed there", { { "QFTestProcessor", 0 }, { "QFAudioMixer", 3 } }, false, false },
        { "a mixer archive of version 2 has none", { { "QFTestProcessor", 0 }, { "QFAudioMixer", 2 } }, false, true },
    };
    for (const Case& c : cases) {
        // One object of class 1 with no links and the value 0.125, then either a superobject of
        // none or nothing at all.
        const std::vector<uint8_t> bytes = archiveOf(c.classes, { 1 }, processorValues(0, 0, 1, { 0.125f }, c.withSuperobject ? 0 : -1));
        QFObject* root = unarchive(dataOf(bytes));
        EXPECT_EQ(root != nullptr, c.decodes) << c.name;
        if (auto* processor = dynamic_cast<QFTestProcessor*>(root)) {
            // The value read before the superobject is the same in each decodable case.
            EXPECT_EQ(processor->getParameterValue(0), 0.125f) << c.name;
        }
    }
}

TEST_F(QFAudioProcessorCodingTest, HostileArchivesAreRefused)
{
    // Classes 1 to 3: the processor; QFAudioProcessor at version 3, so a superobject follows the
    // values; and QFString, for a text a processor can be pointed at.
    const std::vector<ArchivedClass> classes { { "QFTestProcessor", 0 }, { "QFAudioProcessor", 3 }, { "QFString", 3 } };
    std::vector<uint8_t> text;
    // text holds the values of one string object, so the objects list 1, 3 makes object 1 a
    // processor and object 2 that string.
    appendInt(text, 1);
    text.push_back('b');
    appendInt(text, 2);
    text.insert(text.end(), { 'x', 0 });
    appendBool(text, false);

    struct Case {
        const char* name;
        std::vector<int32_t> objects;
        std::vector<uint8_t> values;
        std::string reason; // empty: any reason
    };
    // An empty reason accepts any refusal, and "decoded" expects the graph to come back. In the
    // destination loop, the three processors point from 1 to 2, from 2 to 3 and from 3 to 2, so
    // the loop of 2 and 3 is found even though 1 is outside it. In the last case, 1's destination
    // is 2 and 2's source is 1, which is allowed.
    const Case cases[] {
        { "well formed", { 1 }, processorValues(0, 0, 2, { 0.5f, 0.25f }, 0), "decoded" },
        { "a count beyond the values", { 1 }, processorValues(0, 0, 0x7FFFFFFF, { 0.5f, 0.25f }, 0), "" },
        { "a negative count", { 1 }, processorValues(0, 0, -1, {}, 0), "A processor claims -1 parameter values." },
        { "values cut short", { 1 }, processorValues(0, 0, 4, { 0.5f, 0.25f }), "" },
        { "a text as destination", { 1, 3 }, joined({ processorValues(2, 0, 0, {}, 0), text }), "" },
        { "a text as superobject", { 1, 3 }, joined({ processorValues(0, 0, 0, {}, 2), text }), "" },
        { "its own destination", { 1 }, processorValues(1, 0, 0, {}, 0), "A processor is its own destination." },
        { "its own source", { 1 }, processorValues(0, 1, 0, {}, 0), "A processor is its own source." },
        { "destinations in a loop", { 1, 1, 1 },
          joined({ processorValues(2, 0, 0, {}, 0), processorValues(3, 0, 0, {}, 0), processorValues(2, 0, 0, {}, 0) }),
          "The processors' destinations lead round in a loop." },
        { "sources in a loop", { 1, 1 }, joined({ processorValues(0, 2, 0, {}, 0), processorValues(0, 1, 0, {}, 0) }),
          "The processors' sources lead round in a loop." },
        { "its own superobject", { 1 }, processorValues(0, 0, 0, {}, 1), "The processors' superobjects lead round in a loop." },
        { "superobjects in a loop", { 1, 1 }, joined({ processorValues(0, 0, 0, {}, 2), processorValues(0, 0, 0, {}, 1) }),
          "The processors' superobjects lead round in a loop." },
        { "a destination and its source in step", { 1, 1 },
          joined({ processorValues(2, 0, 0, {}, 0), processorValues(0, 1, 0, {}, 0) }), "decoded" },
    };
    for (const Case& c : cases) {
        // Each case gets a fresh unarchiver inside refusal, so one case's error cannot carry into
        // the next.
        const std::string reason = refusal(archiveOf(classes, c.objects, c.values));
        if (c.reason.empty())
            EXPECT_NE(reason, "decoded") << c.name;
        else
            EXPECT_EQ(reason, c.reason) << c.name;
    }
}

TEST_F(QFAudioProcessorCodingTest, EveryTruncationOfAGraphIsRefused)
{
    QFTestTrack* track = QFAutorelease(QFNew<QFTestTrack>());
    QFTestProcessor* effect = newProcessor({ 0.5f, 1.0f });
    QFTestProcessor* output = newProcessor({ 0.75f });
    track->processor = QFRetain(effect);
    // Only the destination is set, so the archive has a one-way link and a superobject.
    effect->setDestination(output);
    effect->setSuperobject(track);
    const std::vector<uint8_t> bytes = bytesOf(archive(track));
    // Every prefix, from no bytes up to all but the last byte, must be refused.
    for (size_t length = 0; length < bytes.size(); length++)
        EXPECT_NE(refusal(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length))), "decoded") << length;
    // The whole archive decodes, so the refusals above come from the cuts alone.
    EXPECT_EQ(refusal(bytes), "decoded");
}

TEST_F(QFAudioProcessorCodingTest, AParameterStateIsTheCountAndTheValuesAsTypedValues)
{
    QFTestProcessor* processor = newProcessor({ 0.5f, 1.0f, 2.0f, -0.25f });
    QFData* state = processor->getParameterState();
    // Expected layout: the count as an int, then each value tagged as appendFloat writes it.
    std::vector<uint8_t> expected;
    appendInt(expected, 4);
    for (float value : { 0.5f, 1.0f, 2.0f, -0.25f })
        appendFloat(expected, value);
    EXPECT_EQ(bytesOf(state), expected);
    EXPECT_TRUE(state->isMutable()) << "a new buffer";

    QFTestProcessor* other = newProcessor({});
    other->setParameterState(state);
    // A state taken from one processor restores the same values in another.
    EXPECT_EQ(valuesOf(other), valuesOf(processor));

    std::vector<uint8_t> none;
    appendInt(none, 0);
    // A bare QFAudioProcessor has no parameters, so its state is the count 0 alone.
    EXPECT_EQ(bytesOf(QFAutorelease(QFNew<QFAudioProcessor>())->getParameterState()), none);
}

TEST_F(QFAudioProcessorCodingTest, ADamagedStateSetsTheValuesItHoldsWhole)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<float> expected;
    };
    // A state written as a count and then values, where the count need not match the values given.
    auto state = [](int32_t count, std::vector<float> values) {
        std::vector<uint8_t> out;
        appendInt(out, count);
        for (float value : values)
            appendFloat(out, value);
        return out;
    };
    std::vector<uint8_t> cutInAValue = state(3, { 0.5f, 0.25f });
    // Two bytes short, so the second value is incomplete.
    cutInAValue.resize(cutInAValue.size() - 2);
    std::vector<uint8_t> cutInTheCount = state(3, {});
    // Only the first three bytes of the count remain.
    cutInTheCount.resize(3);
    std::vector<uint8_t> wrongTag = state(2, { 0.5f, 0.25f });
    // The first byte is replaced by the float tag, so the count is not read as an int.
    wrongTag[0] = 'f';
    // Each processor starts at 1.0, 0.0, 0.0, 0.0. A state sets the complete values it holds up to
    // its count and leaves the rest, so a count of 3 with one and a half values sets only 0.5. A
    // bad or missing count sets nothing, and 1.0 stays.
    const Case cases[] {
        { "a count beyond the values", state(0x7FFFFFFF, { 0.5f, 0.25f }), { 0.5f, 0.25f, 0.0f, 0.0f } },
        { "a value cut short", cutInAValue, { 0.5f, 0.0f, 0.0f, 0.0f } },
        { "values beyond the count", state(1, { 0.5f, 0.25f }), { 0.5f, 0.0f, 0.0f, 0.0f } },
        { "a negative count", state(-3, { 0.5f }), { 1.0f, 0.0f, 0.0f, 0.0f } },
        { "a count cut short", cutInTheCount, { 1.0f, 0.0f, 0.0f, 0.0f } },
        { "no count", wrongTag, { 1.0f, 0.0f, 0.0f, 0.0f } },
        { "nothing", {}, { 1.0f, 0.0f, 0.0f, 0.0f } },
    };
    for (const Case& c : cases) {
        QFTestProcessor* processor = newProcessor({});
        processor->setParameterState(dataOf(c.bytes));
        EXPECT_EQ(valuesOf(processor), c.expected) << c.name;
    }
    QFTestProcessor* processor = newProcessor({ 0.5f });
    // A null state changes nothing: 0.5 stays.
    processor->setParameterState(nullptr);
    EXPECT_EQ(processor->getParameterValue(0), 0.5f);
}

TEST_F(QFAudioProcessorCodingTest, PlugInProcessorsArchiveByIdentifierAndState)
{
    QFAudioPlugInDescription* description = knownPlugIn("Test Gain");
    auto* processor = dynamic_cast<QFTestProcessor*>(description->createProcessor());
    ASSERT_NE(processor, nullptr);
    processor->setParameterValue(0.5f, 0);
    // Index 3 is the last of the four parameters.
    processor->setParameterValue(-0.75f, 3);
    // Two slots with the same processor, and one without any.
    QFTestPlugInSlot* first = QFAutorelease(QFNew<QFTestPlugInSlot>());
    QFTestPlugInSlot* second = QFAutorelease(QFNew<QFTestPlugInSlot>());
    QFTestPlugInSlot* empty = QFAutorelease(QFNew<QFTestPlugInSlot>());
    first->processor = QFRetain(processor);
    second->processor = QFRetain(processor);
    first->marker = 11;
    second->marker = 22;
    empty->marker = 33;

    // Kept so that its user info can be read after archiving.
    QFArchiver* archiver = QFAutorelease(QFNew<QFArchiver>());
    auto* copy = dynamic_cast<QFList*>(unarchive(archive(QFList::createWithObjects(first, second, empty), archiver)));
    ASSERT_NE(copy, nullptr);

    auto* states = dynamic_cast<QFDictionary*>(archiver->getUserInfo()->getObjectForKey(QFSTR("parameterStates")));
    ASSERT_NE(states, nullptr);
    // The processor sits in two slots, but its state is stored once, keyed by the processor object
    // itself.
    ASSERT_EQ(states->getKeys()->getCount(), 1) << "one state per processor";
    auto* state = dynamic_cast<QFData*>(states->getObjectForIdenticalKey(processor));
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->isMutable());
    // The stored state is an immutable copy with the same bytes the processor gives now.
    EXPECT_EQ(bytesOf(state), bytesOf(processor->getParameterState()));

    const int32_t markers[] { 11, 22, 33 };
    // Markers 11, 22 and 33 come back in slot order, showing that each slot's plug-in form was
    // read to its end.
    for (int32_t i = 0; i < 3; i++) {
        auto* slot = dynamic_cast<QFTestPlugInSlot*>(copy->getObjectAtIndex(i));
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->marker, markers[i]);
        // The third slot had no processor and decodes with none.
        if (i == 2) {
            EXPECT_EQ(slot->processor, nullptr);
            continue;
        }
        auto* decoded = dynamic_cast<QFTestProcessor*>(slot->processor);
        ASSERT_NE(decoded, nullptr) << i;
        // A fresh processor from the known description, with its values restored from the state.
        EXPECT_NE(decoded, processor);
        EXPECT_EQ(decoded->getPlugInDescription(), description);
        EXPECT_EQ(valuesOf(decoded), valuesOf(processor)) << i;
    }
}

TEST_F(QFAudioProcessorCodingTest, APlugInThatIsNotKnownAnyMoreLeavesItsSlotEmpty)
{
    QFAudioPlugInDescription* description = knownPlugIn("Test Gain");
    QFTestPlugInSlot* slot = QFAutorelease(QFNew<QFTestPlugInSlot>());
    slot->processor = QFRetain(description->createProcessor());
    slot->marker = 7;
    QFData* data = archive(QFList::createWithObjects(slot));
    // After archiving, the plug-in is no longer known when the archive is read.
    QFAudioPlugInDescription::getKnownPlugIns()->removeAllObjects();

    auto* copy = dynamic_cast<QFList*>(unarchive(data));
    ASSERT_NE(copy, nullptr);
    auto* decoded = static_cast<QFTestPlugInSlot*>(copy->getObjectAtIndex(0));
    // There is no known description for the identifier, so no processor is made.
    EXPECT_EQ(decoded->processor, nullptr);
    EXPECT_EQ(decoded->marker, 7) << "the state was read all the same";
}

TEST_F(QFAudioProcessorCodingTest, OlderPlugInArchivesListTheValues)
{
    knownPlugIn("Test Gain");
    // A list holding the identifier (a version 2 string) and a slot; the slot names the string.
    const std::vector<ArchivedClass> classes { { "QFList", 3 }, { "QFString", 2 }, { "QFTestPlugInSlot", 0 } };
    std::vector<uint8_t> list;
    appendBool(list, false);
    appendBool(list, false);
    appendInt(list, 1);
    appendInt(list, 3);
    std::vector<uint8_t> identifier;
    appendInt(identifier, 1);
    identifier.push_back('b');
    // A byte run of ten: the nine characters of the identifier and a terminating zero.
    appendInt(identifier, 10);
    identifier.insert(identifier.end(), { 'T', 'e', 's', 't', ' ', 'G', 'a', 'i', 'n', 0 });
    appendBool(identifier, false);
    // An older slot: the number of the identifier object (2 is the string, 0 is none), the count,
    // the values, and then the marker 5.
    auto slotValues = [](int32_t identifierNumber, int32_t count, std::vector<float> values) {
        std::vector<uint8_t> out;
        appendInt(out, identifierNumber);
        appendInt(out, count);
        for (float value : values)
            appendFloat(out, value);
        appendInt(out, 5);
        return out;
    };

    struct Case {
        const char* name;
        std::vector<uint8_t> slot;
        bool decodes;
        bool hasProcessor;
    };
    // Unlike a damaged parameter state, which keeps what it can, a count beyond the values or a
    // negative count here makes the whole archive fail.
    const Case cases[] {
        { "two values", slotValues(2, 2, { 0.5f, 1.0f }), true, true },
        { "no identifier: values read, no processor", slotValues(0, 2, { 0.5f, 1.0f }), true, false },
        { "a count beyond the values", slotValues(2, 0x7FFFFFFF, { 0.5f, 1.0f }), false, false },
        { "a negative count", slotValues(2, -2, {}), false, false },
    };
    for (const Case& c : cases) {
        auto* root = dynamic_cast<QFList*>(unarchive(dataOf(archiveOf(classes, { 1, 2, 3 }, joined({ list, identifier, c.slot })))));
        ASSERT_EQ(root != nullptr, c.decodes) << c.name;
        if (!root)
            continue;
        auto* slot = static_cast<QFTestPlugInSlot*>(root->getObjectAtIndex(0));
        // Marker 5 is read after the values, whether or not a processor was made.
        EXPECT_EQ(slot->marker, 5) << c.name;
        EXPECT_EQ(slot->processor != nullptr, c.hasProcessor) << c.name;
        if (slot->processor) {
            EXPECT_EQ(slot->processor->getParameterValue(0), 0.5f) << c.name;
            EXPECT_EQ(slot->processor->getParameterValue(1), 1.0f) << c.name;
        }
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
