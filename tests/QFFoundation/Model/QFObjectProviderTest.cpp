/*
 * Tests the object provider's cache through a small identifier type that compares by serial number
 * and a provider subclass that builds a text for each non-negative serial while counting every
 * creation request. The first test looks up fresh but equal identifiers each time, checking that
 * equal identifiers share one cached object, that a failed creation is asked for again, and that
 * forgetting an identifier makes the next lookup create anew. The second test checks that the
 * plain base provider creates, finds and shares nothing.
 */
#include "QFFoundation/Model/QFGlobalID.h"
#include "QFFoundation/Model/QFObjectProvider.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

namespace FENNIC_TEST_UNIT {

namespace {

// Two identifiers are equal only when both are QFSerialID with the same serial.
class QFSerialID : public QFGlobalID {
public:
    static QFSerialID* createWithSerial(int32_t serial)
    {
        QFSerialID* made = QFAutorelease(QFNew<QFSerialID>());
        made->serial = serial;
        return made;
    }
    bool isEqual(QFObject* other) override
    {
        auto* serialID = dynamic_cast<QFSerialID*>(other);
        return serialID && serialID->serial == serial;
    }
    // The hash is the serial itself, so equal identifiers hash alike and a hash-keyed cache can
    // find one through the other; a negative serial such as -1 converts to the largest unsigned
    // value.
    uintptr_t getHash() override { return static_cast<uintptr_t>(serial); }

    int32_t serial = 0;
};

// Makes a text for every non-negative serial and counts what it was asked to make.
class QFSerialProvider : public QFObjectProvider {
public:
    QFObject* createObjectForGlobalID(QFGlobalID* globalID, QFObject* argument, QFObject* furtherArgument) override
    {
        // The count goes up before any check, so requests that end in nullptr are counted too,
        // which the test's totals depend on.
        made++;
        // A lookup given only an identifier is expected to pass null for both extra arguments.
        EXPECT_EQ(argument, nullptr);
        EXPECT_EQ(furtherArgument, nullptr);
        auto* serialID = dynamic_cast<QFSerialID*>(globalID);
        if (!serialID || serialID->serial < 0)
            return nullptr;
        return QFString::createWithFormat("object %d", serialID->serial);
    }

    int32_t made = 0;
};

TEST(QFObjectProviderTest, EqualIdentifiersShareOneCachedObjectUntilItIsForgotten)
{
    QFScopedRelease<QFSerialProvider> provider(QFNew<QFSerialProvider>());
    QFObject* first = provider->getObjectForGlobalID(QFSerialID::createWithSerial(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(provider->getObjectForGlobalID(QFSerialID::createWithSerial(1)), first) << "an equal identifier, not the same one";
    EXPECT_EQ(provider->made, 1);
    EXPECT_NE(provider->getObjectForGlobalID(QFSerialID::createWithSerial(2)), first);

    // Serial -1 makes the provider return nullptr. Counting requests: serial 1 gives 1, serial 2
    // gives 2, and each -1 lookup asks again, giving 3 and then 4.
    EXPECT_EQ(provider->getObjectForGlobalID(QFSerialID::createWithSerial(-1)), nullptr);
    EXPECT_EQ(provider->getObjectForGlobalID(QFSerialID::createWithSerial(-1)), nullptr);
    EXPECT_EQ(provider->made, 4) << "a failed creation is not cached";

    provider->forgetObjectForGlobalID(QFSerialID::createWithSerial(1));
    EXPECT_STREQ(static_cast<QFString*>(first)->getCString(), "object 1") << "a forgotten object outlives the caller's use";
    // The entry is gone, so this lookup must create again, taking the count from 4 to 5.
    QFObject* remade = provider->getObjectForGlobalID(QFSerialID::createWithSerial(1));
    EXPECT_EQ(provider->made, 5);
    EXPECT_STREQ(static_cast<QFString*>(remade)->getCString(), "object 1");
    provider->forgetObjectForGlobalID(QFSerialID::createWithSerial(9)); // unknown: nothing to forget
}

TEST(QFObjectProviderTest, TheBaseProviderMakesAndKnowsNothing)
{
    // Here no subclass creates anything, so every lookup answers nullptr, there is no default or
    // shared provider, and the class description names QFObject as the superclass.
    QFScopedRelease<QFObjectProvider> provider(QFNew<QFObjectProvider>());
    EXPECT_EQ(provider->getObjectForGlobalID(QFSerialID::createWithSerial(1)), nullptr);
    EXPECT_EQ(provider->lookUpObjectForGlobalID(QFSerialID::createWithSerial(1)), nullptr);
    EXPECT_EQ(provider->getDefaultObjectProvider(), nullptr);
    EXPECT_EQ(QFObjectProvider::getSharedObjectProvider(), nullptr);
    EXPECT_STREQ(provider->getClassDescription()->getSuperClassname()->getCString(), "QFObject");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
