/*
 * Checks a KSProgram on its own: its defaults, the per-target bit masks built from its eight
 * parameter mappings and their key zones, key-value coding on those mappings, an archive round
 * trip, and how the unarchiver treats hand-built images the program never writes. setMapping
 * writes a mapping's target and zone by key-value coding, decoded unarchives a chunk and returns
 * the root only when it is a KSProgram, along with the unarchiver's error reason, and
 * defaultMappings gives the full mapping list a valid image needs.
 */
#include "Vask/KSProgram.h"

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "Vask/KSParameterMapping.h"

#include <gtest/gtest.h>

#include <string>

#include "KSTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

// Goes through setValueForKey with the plain member names, so every test using it also shows that
// those names reach the members.
void setMapping(KSProgram* program, int32_t index, int32_t target, int32_t minKey, int32_t maxKey)
{
    KSParameterMapping* mapping = program->getParameterMappingAtIndex(index);
    mapping->setValueForKey(QFNumber::createWithInt(target), QFSTR("target"));
    mapping->setValueForKey(QFNumber::createWithInt(minKey), QFSTR("minKey"));
    mapping->setValueForKey(QFNumber::createWithInt(maxKey), QFSTR("maxKey"));
}

// Classes are registered first so the unarchiver can create them; failure receives the error's
// reason or an empty string, and any root that is not a KSProgram comes back as null.
KSProgram* decoded(QFData* data, std::string* failure = nullptr)
{
    KSInstrument::registerClasses();
    auto* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    QFObject* root = nullptr;
    capturedLog([&] { root = unarchiver->getRootObjectForData(data); });
    if (failure) {
        auto* error = static_cast<QFException*>(unarchiver->getError());
        *failure = error && error->getReason() ? error->getReason()->getCString() : "";
    }
    return root && root->isKindOfClassWithName(QFSTR("KSProgram")) ? static_cast<KSProgram*>(root) : nullptr;
}

// Fresh mappings with the defaults the first test checks: no target and the zone 36 to 72.
QFList* defaultMappings()
{
    QFList* mappings = QFAutorelease(QFNew<QFList>());
    for (int32_t i = 0; i < KSProgram::kParameterMappingCount; i++)
        mappings->addObject(QFAutorelease(QFNew<KSParameterMapping>()));
    return mappings;
}

} // namespace

TEST(KSProgram, ANewProgramIsEmptyPolyphonicAtGainPointSevenAndFollowsTheHost)
{
    auto* program = QFAutorelease(QFNew<KSProgram>());
    EXPECT_STREQ(program->getName()->getCString(), "Program");
    EXPECT_EQ(program->getVoiceMode(), KSVoiceModePolyphonic);
    EXPECT_EQ(program->getGain(), 0.7f);
    EXPECT_TRUE(program->followsHostTempo());
    EXPECT_EQ(program->getOwner(), nullptr);
    ASSERT_EQ(program->getParameterMappings()->getCount(), 8);
    for (int32_t i = 0; i < 8; i++) {
        KSParameterMapping* mapping = program->getParameterMappingAtIndex(i);
        EXPECT_EQ(mapping->getTarget(), KSParameterTargetNone);
        EXPECT_EQ(mapping->getMinKey(), 36);
        EXPECT_EQ(mapping->getMaxKey(), 72);
        EXPECT_EQ(mapping->getProgram(), program) << "named as a decoded program names them";
    }
    // An index past the last mapping gives null rather than raising.
    EXPECT_EQ(program->getParameterMappingAtIndex(8), nullptr);
    EXPECT_EQ(program->getParameterDictionary()->getKeys()->getCount(), 0);
}

// Mapping i sets bit i of its target's mask when minKey ≤ key ≤ maxKey, both ends included. Key 60
// lies in mapping 0 (36–72) and mapping 3 (60–60), both volume, so the volume mask is 0x01 | 0x08
// = 0x09; key 35 lies only in pan mapping 1 (0–127) and formant mapping 7 (30–35), giving 0x02 and
// 0x80; key 128 lies in no zone, so every mask is 0.
TEST(KSProgram, MasksSetTheBitsOfTheMappingsWithTheTargetWhoseZoneHoldsTheKey)
{
    auto* program = QFAutorelease(QFNew<KSProgram>());
    setMapping(program, 0, KSParameterTargetVolume, 36, 72);
    setMapping(program, 3, KSParameterTargetVolume, 60, 60);
    setMapping(program, 1, KSParameterTargetPan, 0, 127);
    setMapping(program, 5, KSParameterTargetPitch, 73, 80);
    setMapping(program, 7, KSParameterTargetFormant, 30, 35);
    struct Case {
        int32_t key;
        uint32_t volume, pan, pitch, formant;
    };
    const Case cases[] = {
        { 35, 0x00, 0x02, 0x00, 0x80 },
        { 36, 0x01, 0x02, 0x00, 0x00 },
        { 60, 0x09, 0x02, 0x00, 0x00 },
        { 72, 0x01, 0x02, 0x00, 0x00 },
        { 73, 0x00, 0x02, 0x20, 0x00 },
        { 128, 0x00, 0x00, 0x00, 0x00 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(program->getVolumeParameterMask(c.key), c.volume) << c.key;
        EXPECT_EQ(program->getPanParameterMask(c.key), c.pan) << c.key;
        EXPECT_EQ(program->getPitchParameterMask(c.key), c.pitch) << c.key;
        EXPECT_EQ(program->getFormantParameterMask(c.key), c.formant) << c.key;
    }
}

// minKey set by name comes back by name as a QFNumber, and maxKey set by name comes back through
// its getter.
TEST(KSProgram, KeyValueCodingSeesTheMappingMembersUnderTheirPlainNames)
{
    auto* program = QFAutorelease(QFNew<KSProgram>());
    setMapping(program, 2, KSParameterTargetFormant, 10, 20);
    KSParameterMapping* mapping = program->getParameterMappingAtIndex(2);
    EXPECT_EQ(mapping->getTarget(), KSParameterTargetFormant);
    auto* minKey = dynamic_cast<QFNumber*>(mapping->getValueForKey(QFSTR("minKey")));
    ASSERT_NE(minKey, nullptr);
    EXPECT_EQ(minKey->getIntValue(), 10);
    EXPECT_EQ(mapping->getMaxKey(), 20);
}

// Name, voice mode, host-tempo flag, every mapping and a dictionary entry survive archiving; gain
// was never changed, so 0.7 is both the saved and the default value.
TEST(KSProgram, AnArchivedProgramDecodesWithItsValuesAndTheDefaultGain)
{
    auto* program = QFAutorelease(QFNew<KSProgram>());
    program->setName(QFSTR("Bells"));
    program->setVoiceMode(KSVoiceModeMonophonic);
    program->setFollowsHostTempo(false);
    setMapping(program, 4, KSParameterTargetPitch, 48, 59);
    program->getParameterDictionary()->setObjectForKey(QFNumber::createWithInt(7), QFSTR("other"));
    QFData* chunk = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(program);
    ASSERT_NE(chunk, nullptr);

    KSProgram* copy = decoded(chunk);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->getName()->getCString(), "Bells");
    EXPECT_EQ(copy->getVoiceMode(), KSVoiceModeMonophonic);
    EXPECT_FALSE(copy->followsHostTempo());
    EXPECT_EQ(copy->getGain(), 0.7f);
    ASSERT_EQ(copy->getParameterMappings()->getCount(), 8);
    for (int32_t i = 0; i < 8; i++) {
        KSParameterMapping* original = program->getParameterMappingAtIndex(i);
        KSParameterMapping* mapping = copy->getParameterMappingAtIndex(i);
        EXPECT_EQ(mapping->getTarget(), original->getTarget()) << i;
        EXPECT_EQ(mapping->getMinKey(), original->getMinKey()) << i;
        EXPECT_EQ(mapping->getMaxKey(), original->getMaxKey()) << i;
        EXPECT_EQ(mapping->getProgram(), copy) << "the decoded program owns its mappings";
    }
    auto* other = dynamic_cast<QFNumber*>(copy->getParameterDictionary()->getObjectForKey(QFSTR("other")));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->getIntValue(), 7);
}

TEST(KSProgram, StreamsTheProgramNeverWritesAreReadWithinTheirBoundsOrRefused)
{
    // Each case starts from a whole image: a name, 128 empty keys and eight mappings.
    using Change = void (*)(KSProgramImage&);
    struct Case {
        const char* what;
        Change change;
        const char* failure; // empty: the stream decodes
    };
    // Odd key counts still decode, while a key slot holding anything but a KSKeyMapping, a mapping
    // list that is missing, not a list, short of eight or holding another object, and a dictionary
    // of another class make decoding fail with the reason shown.
    const Case cases[] = {
        { "five keys", [](KSProgramImage& i) { i.keyCount = 5; i.keys.resize(5); }, "" },
        { "a negative key count", [](KSProgramImage& i) { i.keyCount = -4; i.keys.clear(); }, "" },
        { "a key count past 128, read up to 128", [](KSProgramImage& i) { i.keyCount = 400; }, "" },
        { "an object on a key", [](KSProgramImage& i) { i.keys[64] = QFSTR("a phrase"); },
          "KSKeyMapping expected, QFString decoded." },
        { "no mapping list", [](KSProgramImage& i) { i.mappings = nullptr; }, "A program holds 0 parameter mappings instead of 8." },
        { "seven mappings", [](KSProgramImage& i) { static_cast<QFList*>(i.mappings)->removeLastObject(); },
          "A program holds 7 parameter mappings instead of 8." },
        { "a string among the mappings",
          [](KSProgramImage& i) { static_cast<QFList*>(i.mappings)->setObjectAtIndex(QFSTR("x"), 3); },
          "A list of KSParameterMapping holds another object at 3." },
        { "mappings that are no list", [](KSProgramImage& i) { i.mappings = QFSTR("mappings"); },
          "The parameter mappings are not a list." },
        { "a dictionary that is no dictionary", [](KSProgramImage& i) { i.dictionary = QFSTR("values"); },
          "QFDictionary expected, QFString decoded." },
    };
    for (const Case& c : cases) {
        KSProgramImage image;
        image.name = QFSTR("Image");
        image.mappings = defaultMappings();
        c.change(image);
        std::string failure;
        KSProgram* program = decoded(KSChunkOfImage(image), &failure);
        // An empty expected failure means the stream must decode, keep its name and come out with
        // eight mappings and a dictionary, one being made when the image has none.
        if (*c.failure == 0) {
            ASSERT_NE(program, nullptr) << c.what << ": " << failure;
            EXPECT_STREQ(program->getName()->getCString(), "Image") << c.what;
            EXPECT_EQ(program->getParameterMappings()->getCount(), 8) << c.what;
            EXPECT_NE(program->getParameterDictionary(), nullptr) << c.what << ": a missing one is made";
        } else {
            EXPECT_EQ(program, nullptr) << c.what;
            EXPECT_EQ(failure, c.failure) << c.what;
        }
    }
}

} // namespace FENNIC_TEST_UNIT
