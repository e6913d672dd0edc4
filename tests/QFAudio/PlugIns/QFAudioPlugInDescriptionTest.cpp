/*
 * Checks plug-in descriptions. Descriptions are equal and hash alike by identifier alone. Lookup
 * in the shared list of known plug-ins picks a valid entry first, then an invalid one, then the
 * last of the rest. A processor is made only by an internal description whose binary names a
 * registered processor class. The fixture's describe builds autoreleased descriptions, with an
 * optional binary that shares the description's kind and names a class, and TearDown empties the
 * shared known list that the tests fill.
 */
#include "QFAudio/PlugIns/QFAudioPlugInDescription.h"

#include "QFAudio/PlugIns/QFAudioPlugInBinary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include "Processors/QFTestProcessor.h"

namespace FENNIC_TEST_UNIT {

namespace {

class QFAudioPlugInDescriptionTest : public testing::Test {
protected:
    // The known list is shared by the whole process, so entries a test adds must not reach the
    // next test.
    void TearDown() override { QFAudioPlugInDescription::getKnownPlugIns()->removeAllObjects(); }

    // When a class name is given, the binary carries the same kind as the description and the
    // class name as its identifier.
    QFAudioPlugInDescription* describe(const char* identifier, int32_t kind, int32_t state, const char* classname = nullptr)
    {
        QFAudioPlugInDescription* description = QFAutorelease(QFNew<QFAudioPlugInDescription>());
        description->setIdentifier(QFString::createWithCString(identifier));
        description->setKind(kind);
        description->setValidationState(state);
        if (classname) {
            QFAudioPlugInBinary* binary = QFAutorelease(QFNew<QFAudioPlugInBinary>());
            binary->setKind(kind);
            binary->setIdentifier(QFString::createWithCString(classname));
            description->setBinary(binary);
        }
        return description;
    }
};

TEST_F(QFAudioPlugInDescriptionTest, DescriptionsWithEqualIdentifiersAreEqual)
{
    QFAudioPlugInDescription* a = describe("Quintara Reverb", QFAudioPlugInInternal, QFAudioPlugInValid);
    // Differing in kind, validation state and title still leaves b equal to a, with the same hash.
    QFAudioPlugInDescription* b = describe("Quintara Reverb", QFAudioPlugInVST, QFAudioPlugInInvalid);
    b->setTitle(QFSTR("Another title"));
    QFAudioPlugInDescription* c = describe("Other", QFAudioPlugInInternal, QFAudioPlugInValid);
    QFAudioPlugInDescription* anonymous = QFAutorelease(QFNew<QFAudioPlugInDescription>());
    QFAudioPlugInDescription* anonymous2 = QFAutorelease(QFNew<QFAudioPlugInDescription>());

    EXPECT_TRUE(a->isEqual(b));
    EXPECT_EQ(a->getHash(), b->getHash());
    EXPECT_FALSE(a->isEqual(c));
    EXPECT_FALSE(a->isEqual(nullptr));
    EXPECT_TRUE(anonymous->isEqual(anonymous));
    // Descriptions without an identifier are equal only to themselves.
    EXPECT_FALSE(anonymous->isEqual(anonymous2));
    // A string holding the same text is not a description, and so not equal.
    EXPECT_FALSE(a->isEqual(QFSTR("Quintara Reverb")));
}

TEST_F(QFAudioPlugInDescriptionTest, FindingPrefersTheLastUsableDescription)
{
    QFList* known = QFAudioPlugInDescription::getKnownPlugIns();
    QFAudioPlugInDescription* gone = describe("Delay-0000abcd", QFAudioPlugInVST, QFAudioPlugInNotInstalled);
    QFAudioPlugInDescription* crashed = describe("Delay-0000abcd", QFAudioPlugInVST, QFAudioPlugInInvalid);
    QFAudioPlugInDescription* valid = describe("Delay-0000abcd", QFAudioPlugInVST, QFAudioPlugInValid);
    QFAudioPlugInDescription* unreadable = describe("Delay-0000abcd", QFAudioPlugInVST, QFAudioPlugInNotAvailable);
    // Listed in the order crashed, valid, unreadable, gone, so the valid entry is neither first
    // nor last.
    known->addObject(crashed);
    known->addObject(valid);
    known->addObject(unreadable);
    known->addObject(gone);

    EXPECT_EQ(QFAudioPlugInDescription::findWithIdentifier(QFSTR("Delay-0000abcd")), valid);
    known->removeObjectIdenticalTo(valid);
    // With no valid entry left, the invalid one is preferred over the two later entries.
    EXPECT_EQ(QFAudioPlugInDescription::findWithIdentifier(QFSTR("Delay-0000abcd")), crashed);
    known->removeObjectIdenticalTo(crashed);
    EXPECT_EQ(QFAudioPlugInDescription::findWithIdentifier(QFSTR("Delay-0000abcd")), gone) << "else the last other one";
    EXPECT_EQ(QFAudioPlugInDescription::findWithIdentifier(QFSTR("Chorus")), nullptr);
    // A null identifier finds nothing.
    EXPECT_EQ(QFAudioPlugInDescription::findWithIdentifier(nullptr), nullptr);
}

TEST_F(QFAudioPlugInDescriptionTest, InternalPlugInsMakeTheirProcessorClass)
{
    QFTestProcessor* registered = QFAutorelease(QFNew<QFTestProcessor>());
    // Asking for the class description registers QFTestProcessor, which createProcessor needs in
    // order to find the class by its name.
    registered->getClassDescription();
    QFAudioPlugInDescription* description = describe("Test Gain", QFAudioPlugInInternal, QFAudioPlugInValid, "QFTestProcessor");

    QFAudioProcessor* processor = description->createProcessor();
    auto* made = dynamic_cast<QFTestProcessor*>(processor);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getPlugInDescription(), description);
    EXPECT_EQ(made->initArgument, description) << "initialised with the description";
    // A count of 1 means the description keeps no retain of its own on the processor it made.
    EXPECT_EQ(made->getRetainCount(), 1) << "autoreleased";

    description->setValidationState(QFAudioPlugInInvalid);
    EXPECT_NE(description->createProcessor(), nullptr) << "the user may run a plug-in that crashed before";
}

TEST_F(QFAudioPlugInDescriptionTest, NoProcessorForUnusableDescriptions)
{
    QFAudioPlugInDescription* cases[] {
        // Each case lacks one need: an installed plug-in, an available plug-in, the internal kind,
        // a known class, a processor class, or a binary.
        describe("a", QFAudioPlugInInternal, QFAudioPlugInNotInstalled, "QFTestProcessor"),
        describe("b", QFAudioPlugInInternal, QFAudioPlugInNotAvailable, "QFTestProcessor"),
        describe("c", QFAudioPlugInVST, QFAudioPlugInValid, "/plugins/Delay.so"),
        describe("d", QFAudioPlugInDirectX, QFAudioPlugInValid, "QFTestProcessor"),
        describe("e", QFAudioPlugInInternal, QFAudioPlugInValid, "QFNoSuchProcessorClass"),
        describe("f", QFAudioPlugInInternal, QFAudioPlugInValid, "QFList"), // registered, but no processor
        describe("g", QFAudioPlugInInternal, QFAudioPlugInValid),          // no binary
    };
    for (QFAudioPlugInDescription* description : cases) {
        QFAudioProcessor* processor = nullptr;
        capturedLog([&] { processor = description->createProcessor(); });
        EXPECT_EQ(processor, nullptr) << description->getIdentifier()->getCString();
    }
}

TEST_F(QFAudioPlugInDescriptionTest, TheIdentifierIsACopyThatDoesNotChange)
{
    QFString* identifier = QFString::createWithCString("Delay");
    QFAudioPlugInDescription* description = describe("", QFAudioPlugInVST, QFAudioPlugInValid);
    // The identifier is set from a string made here, and then the original is changed.
    description->setIdentifier(identifier);
    identifier->appendCString(" 2");
    EXPECT_STREQ(description->getIdentifier()->getCString(), "Delay");
    // The stored identifier is an immutable copy, so appending " 2" to the original leaves it as
    // "Delay".
    EXPECT_FALSE(description->getIdentifier()->isMutable());
}

} // namespace

} // namespace FENNIC_TEST_UNIT
