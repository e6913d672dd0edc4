/*
 * Tests QFObject's lifetime and identity rules: counting, deep release chains on a small stack,
 * validity markers, descriptions, equality, class membership, copying, assignment and the
 * class-description registry. Test classes defined here record what the base calls: QFTestTrack
 * counts initObject per instance and releaseObjects across instances, QFTestLink counts releases
 * along a chain. QFCountedObject::liveCount and the static release counters are shared by every
 * test, so each test that checks them resets them first. Objects made with QFAutorelease are owned
 * by a pool, while those made with QFNew alone are released by the test.
 */
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Derives from QFCountedObject so liveCount tracks how many instances exist.
class QFTestTrack : public QFCountedObject {
public:
    QFClassDescription* getClassDescription() override
    {
        // The record gives the class name, the superclass name and a factory for bare instances.
        // slot.describe turns it into the class's description, which the registration test expects
        // to be the same object on every call.
        static constexpr QFClassRecord kRecord { "QFTestTrack", "QFObject", &QFMakeBare<QFTestTrack> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void initObject() override
    {
        // The base initObject runs before the count, and the count is per instance, so a fresh
        // init or copy shows exactly 1.
        QFObject::initObject();
        initCalls++;
    }
    void releaseObjects() override
    {
        // Static, so it counts every instance's last release; tests zero it before use.
        releaseObjectsCalls++;
        QFObject::releaseObjects();
    }
    int32_t initCalls = 0;
    static inline int32_t releaseObjectsCalls = 0;
};

class QFTestAudioTrack : public QFTestTrack {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFTestAudioTrack", "QFTestTrack", &QFMakeBare<QFTestAudioTrack> };
        static QFClassSlot slot;
        return slot.describe<QFTestTrack>(kRecord, this);
    }
};

class QFTestNameless : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        // An empty class name; the description test expects the description to start straight with
        // " (0X".
        static constexpr QFClassRecord kRecord { "", "QFObject", &QFMakeBare<QFTestNameless> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
};

class QFTestUndescribed : public QFObject {
public:
    // No description at all: descriptions fall back to "Object" and copy returns null.
    QFClassDescription* getClassDescription() override { return nullptr; }
};

// An object whose marker a test sets by hand: the crafted block QFObjectIsValid looks at.
class QFTestCrafted : public QFObject {
public:
    // Writes the marker directly, letting the validity test present any value to QFObjectIsValid.
    void setMarker(uint32_t marker) { _stateMarker = marker; }
};

// One link of a chain: holds the next link and releases it when it goes.
class QFTestLink : public QFCountedObject {
public:
    void releaseObjects() override
    {
        releaseObjectsCalls++;
        // Releasing next from inside this release would nest one frame per link; the chain tests
        // show a 100000-link chain still fits in kSmallStack.
        QFRelease(next);
        QFObject::releaseObjects();
    }
    QFTestLink* next = nullptr;
    static inline int32_t releaseObjectsCalls = 0;
};

/** A chain of the given length; the head belongs to the caller. */
QFTestLink* makeChain(int32_t length)
{
    // Each new link takes the previous head as next, so the last link made is the head; for length
    // 3 the head points to the second link, which points to the first. Each link owns its next's
    // single count, so releasing the head drops the whole chain.
    QFTestLink* head = nullptr;
    for (int32_t i = 0; i < length; i++) {
        auto* link = QFNew<QFTestLink>();
        link->next = head;
        head = link;
    }
    return head;
}

// Far smaller than any chain of this length needs when each release nests in the one before.
constexpr size_t kSmallStack = 1024 * 1024;

} // namespace

TEST(QFObject, ReleasingALongChainNeverExhaustsTheStackAndFreesEveryLinkBeforeItReturns)
{
    // Reset so only links from this test are counted.
    QFCountedObject::liveCount = 0;
    QFTestLink::releaseObjectsCalls = 0;
    constexpr int32_t kLength = 100000;
    runOnStackOfSize(kSmallStack, [] {
        makeChain(kLength)->release();
        // Checked inside the lambda, right after release returns, so every link must already be
        // freed rather than freed later.
        EXPECT_EQ(QFCountedObject::liveCount, 0);
    });
    // One releaseObjects per link: 100000.
    EXPECT_EQ(QFTestLink::releaseObjectsCalls, kLength);
}

TEST(QFObject, ReleasingManyLongChainsAtOnceFreesThemAll)
{
    // Each chain goes deeper than releases nest, so every one of them leaves a link waiting at
    // the same time: more than the thread's own slots hold.
    QFCountedObject::liveCount = 0;
    QFTestLink::releaseObjectsCalls = 0;
    constexpr int32_t kChains = 1000;
    constexpr int32_t kLength = 300;
    runOnStackOfSize(kSmallStack, [] {
        // The second round runs on a thread whose queue has spilled once already.
        for (int32_t round = 0; round < 2; round++) {
            // Each round builds a fresh list, so the second round starts with an empty container.
            QFList* chains = QFNew<QFList>();
            for (int32_t i = 0; i < kChains; i++) {
                QFTestLink* chain = makeChain(kLength);
                // The list takes its own reference, so after our release the list holds the only
                // count on each chain.
                chains->addObject(chain);
                chain->release();
            }
            // Freeing the list releases all 1000 chains, each 300 links deep.
            chains->release();
            EXPECT_EQ(QFCountedObject::liveCount, 0);
        }
    });
    // Two rounds of 1000 chains of 300 links: 600000 releases.
    EXPECT_EQ(QFTestLink::releaseObjectsCalls, 2 * kChains * kLength);
}

TEST(QFObject, ANewObjectHasCountOneAndTheConstructedMarker)
{
    // Made with plain new, not QFNew, so the object is constructed but not yet initialized until
    // initAndReturn runs initObject and returns the same pointer.
    auto* track = new QFTestTrack;
    EXPECT_EQ(track->getRetainCount(), 1);
    EXPECT_EQ(track->getStateMarker(), QFObjectStateConstructed);
    EXPECT_EQ(track->initAndReturn(), track);
    EXPECT_EQ(track->initCalls, 1);
    track->release();
}

TEST(QFObject, TheLastReleaseRunsReleaseObjectsOnceThenDeletes)
{
    QFCountedObject::liveCount = 0;
    QFTestTrack::releaseObjectsCalls = 0;
    auto* track = QFNew<QFTestTrack>();
    track->retain();
    track->retain();
    // The count goes 1, 2, 3 and back down to 1, so neither releaseObjects nor deletion has run
    // yet.
    track->release();
    track->release();
    EXPECT_EQ(QFTestTrack::releaseObjectsCalls, 0);
    EXPECT_EQ(QFCountedObject::liveCount, 1);
    std::string log = capturedLog([&] { track->release(); });
    EXPECT_EQ(QFTestTrack::releaseObjectsCalls, 1);
    EXPECT_EQ(QFCountedObject::liveCount, 0);
    // A deletion driven by release writes nothing, in contrast to the direct delete below.
    EXPECT_EQ(log, "");
}

TEST(QFObject, DeletingDirectlyLogsTheWarning)
{
    auto* track = QFNew<QFTestTrack>();
    // Deleting without release bypasses the count, and the object logs a warning.
    std::string log = capturedLog([&] { delete track; });
    EXPECT_NE(log.find("Warning: Deallocing object was not initiated by QFObject::release()."), std::string::npos);
}

TEST(QFObject, RetainCountsSurviveManyThreadsAtOnce)
{
    auto* shared = QFNew<QFTestTrack>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        // Eight threads each do 20000 retain/release pairs; the main reference keeps the count at
        // least 1, so the object is never freed mid-test.
        threads.emplace_back([shared] {
            for (int i = 0; i < 20000; i++) {
                shared->retain();
                shared->release();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Any lost update would leave a count other than 1.
    EXPECT_EQ(shared->getRetainCount(), 1);
    shared->release();
}

TEST(QFObject, ARaiseFromAReleaseAtTheEndOfAScopeReachesTheFrame)
{
    // The first time its count reaches 0 its clean-up raises, as a failing close does.
    class QFTestFailingRelease : public QFCountedObject {
    public:
        void releaseObjects() override
        {
            if (armed) {
                armed = false;
                // Raised only on the first run; armed is cleared first so the second last release
                // completes.
                QFExceptionRaise(QFSTR("QFFileException"), "cannot close");
            }
            QFObject::releaseObjects();
        }
        bool armed = true;
    };
    QFCountedObject::liveCount = 0;
    auto* failing = QFNew<QFTestFailingRelease>();
    // The scoped holder releases at scope end, and the raise passes out of that release to the
    // catching helper.
    EXPECT_EQ(raisedExceptionReason([&] { QFScopedRelease<QFTestFailingRelease> scoped(failing); }), "cannot close");
    // The raise left the release before the deletion; a second last release finishes it.
    failing->retain();
    failing->release();
    EXPECT_EQ(QFCountedObject::liveCount, 0);
}

TEST(QFObject, AutoreleaseWithoutAPoolLogsAndNeverReleases)
{
    auto* track = QFNew<QFTestTrack>();
    std::string log;
    // A new thread has no autorelease pool, so autorelease only logs and the count stays 1.
    std::thread([&] { log = capturedLog([&] { track->autorelease(); }); }).join();
    EXPECT_EQ(log, "No autorelease pool in place. Cannot autorelease\n");
    EXPECT_EQ(track->getRetainCount(), 1);
    track->release();
}

TEST(QFObject, ValidityOfNullLiveReleasedAndStrayMarkers)
{
    // A null pointer counts as valid.
    EXPECT_TRUE(QFObjectIsValid(nullptr));
    auto* crafted = QFNew<QFTestCrafted>();
    struct Case {
        uint32_t marker;
        bool valid;
        const char* message;
    };
    // The three live states pass; the released marker and values that are not markers fail with
    // different messages.
    const Case cases[] = {
        { QFObjectStateConstructed, true, "" },
        { QFObjectStateCounted, true, "" },
        { QFObjectStateSpare, true, "" },
        { QFObjectStateReleased, false, "Released object detected." },
        { 0xFFFFFF03, false, "Refering to some memory which is not representing an object." },
        { 0, false, "Refering to some memory which is not representing an object." },
    };
    for (const Case& c : cases) {
        crafted->setMarker(c.marker);
        bool valid = true;
        std::string log = capturedLog([&] { valid = QFObjectIsValid(crafted); });
        EXPECT_EQ(valid, c.valid) << std::hex << c.marker;
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
    // Restores a live marker so the final release does not meet a released or stray marker.
    crafted->setMarker(QFObjectStateConstructed);
    crafted->release();
}

TEST(QFObject, DescriptionsNameTheClassAndAddress)
{
    auto* track = QFAutorelease(QFNew<QFTestTrack>());
    char address[32];
    // The address is written as "0X" followed by uppercase hex, the form the descriptions use.
    std::snprintf(address, sizeof address, "0X%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(track)));
    EXPECT_EQ(std::string(track->getObjectDescription()->getCString()), std::string("QFTestTrack (") + address + ")");
    EXPECT_EQ(std::string(track->getDescription()->getCString()), std::string("QFTestTrack (") + address + ")");
    EXPECT_EQ(std::string(track->getShortDescription()->getCString()), std::string("(QFTestTrack*)") + address);

    auto* nameless = QFAutorelease(QFNew<QFTestNameless>());
    // rfind with position 0 equals 0 only when the string starts with the given prefix.
    EXPECT_EQ(std::string(nameless->getObjectDescription()->getCString()).rfind(" (0X", 0), 0u);
    auto* undescribed = QFAutorelease(QFNew<QFTestUndescribed>());
    // With no class description the name falls back to "Object", and the reference form to
    // "(QFObject*)".
    EXPECT_EQ(std::string(undescribed->getObjectDescription()->getCString()).rfind("Object (0X", 0), 0u);
    EXPECT_EQ(std::string(undescribed->getReferenceDescription()->getCString()).rfind("(QFObject*)0X", 0), 0u);
}

TEST(QFObject, EqualityAndOrderingAtTheRoot)
{
    auto* a = QFAutorelease(QFNew<QFTestTrack>());
    auto* b = QFAutorelease(QFNew<QFTestTrack>());
    EXPECT_TRUE(a->isEqual(a));
    EXPECT_FALSE(a->isEqual(b));
    EXPECT_FALSE(a->isNotEqual(nullptr));
    EXPECT_TRUE(a->isNotEqual(b));
    // The root compare accepts only the same object: a different one raises not implemented, and
    // null fails an assertion.
    EXPECT_EQ(a->compare(a), 0);
    EXPECT_TRUE(a->isLessThanOrEqualTo(a));
    EXPECT_EQ(raisedExceptionName([&] { a->compare(b); }), "QFNotImplementedException");
    EXPECT_EQ(raisedExceptionName([&] { a->compare(nullptr); }), "QFAssertionException");
    EXPECT_NE(raisedExceptionReason([&] { a->compare(nullptr); }).find("QFObject.cpp: anObject."), std::string::npos);
    // The root hash is the object's address.
    EXPECT_EQ(a->getHash(), reinterpret_cast<uintptr_t>(a));
}

TEST(QFObject, QualifierOperationsBelongToContainersAndStrings)
{
    auto* a = QFAutorelease(QFNew<QFTestTrack>());
    // The root rejects these operations and leaves them to containers and strings.
    EXPECT_EQ(raisedExceptionReason([&] { a->contains(a); }), "its only allowed for containers");
    EXPECT_EQ(raisedExceptionReason([&] { a->isLike(a); }), "its only allowed for strings");
    EXPECT_EQ(raisedExceptionName([&] { a->isCaseInsensitiveEqualTo(a); }), "QFInternalInconsistencyException");
}

TEST(QFObject, MembershipAndKindByNameAndByObject)
{
    auto* track = QFAutorelease(QFNew<QFTestTrack>());
    auto* audio = QFAutorelease(QFNew<QFTestAudioTrack>());
    EXPECT_TRUE(audio->isMemberOfClassWithName(QFSTR("QFTestAudioTrack")));
    // Membership needs the exact class; kind also accepts every ancestor by name.
    EXPECT_FALSE(audio->isMemberOfClassWithName(QFSTR("QFTestTrack")));
    EXPECT_TRUE(audio->isKindOfClassWithName(QFSTR("QFTestTrack")));
    EXPECT_TRUE(audio->isKindOfClassWithName(QFSTR("QFObject")));
    EXPECT_FALSE(track->isKindOfClassWithName(QFSTR("QFTestAudioTrack")));
    EXPECT_TRUE(audio->isKindOfClassOfObject(track));
    EXPECT_FALSE(track->isKindOfClassOfObject(audio));
    EXPECT_FALSE(audio->isMemberOfClassOfObject(track));
    EXPECT_FALSE(audio->isKindOfClassOfObject(nullptr));
    std::string log = capturedLog([&] { EXPECT_FALSE(track->isMemberOfClassWithName(QFSTR("QFNoSuchClass"))); });
    // An unknown name logs and answers false.
    EXPECT_EQ(log, "Class with name QFNoSuchClass not registered.\n");
}

TEST(QFObject, CopyMakesAFreshInstanceOfTheSameClassOrNull)
{
    auto* audio = QFAutorelease(QFNew<QFTestAudioTrack>());
    // The copy is a new instance of the same class, initialized once and owned by the caller at
    // count 1.
    QFObject* copy = audio->copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isMemberOfClassOfObject(audio));
    EXPECT_EQ(static_cast<QFTestTrack*>(copy)->initCalls, 1);
    EXPECT_EQ(copy->getRetainCount(), 1);
    copy->release();
    auto* undescribed = QFAutorelease(QFNew<QFTestUndescribed>());
    // Without a class description there is nothing to create from, so copy returns null.
    EXPECT_EQ(undescribed->copy(), nullptr);
}

TEST(QFObject, AssignFollowsTheSetterRule)
{
    auto* a = QFAutorelease(QFNew<QFTestTrack>());
    auto* b = QFAutorelease(QFNew<QFTestTrack>());
    QFTestTrack* slot = nullptr;
    // QFAssign retains the new value and releases the old one: a goes 1→2, stays 2 on reassigning
    // the same object, then b's assignment takes a back to 1 and b to 2.
    QFAssign(slot, a);
    EXPECT_EQ(a->getRetainCount(), 2);
    QFAssign(slot, a);
    EXPECT_EQ(a->getRetainCount(), 2);
    QFAssign(slot, b);
    EXPECT_EQ(a->getRetainCount(), 1);
    EXPECT_EQ(b->getRetainCount(), 2);
    // QFRelease drops the slot's count and nulls the slot.
    QFRelease(slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(b->getRetainCount(), 1);
}

TEST(QFClassDescription, RegistrationIsOncePerClassAndCreatesByName)
{
    auto* track = QFAutorelease(QFNew<QFTestAudioTrack>());
    QFClassDescription* description = track->getClassDescription();
    EXPECT_EQ(description, track->getClassDescription());
    EXPECT_EQ(QFClassDescription::getClassDescriptionWithName(QFSTR("QFTestAudioTrack")), description);
    EXPECT_STREQ(description->getSuperClassname()->getCString(), "QFTestTrack");
    EXPECT_TRUE(description->isSubclassOfClassWithName(QFSTR("QFObject")));
    EXPECT_FALSE(description->isSubclassOfClassWithName(QFSTR("QFTestAudioTrack")));
    // createNewObject returns an uninitialized instance, so initCalls is 0 until init is called.
    QFObject* bare = description->createNewObject();
    EXPECT_EQ(static_cast<QFTestTrack*>(bare)->initCalls, 0);
    bare->init();
    bare->release();
    // The root description is the top of the chain and has no superclass.
    EXPECT_EQ(QFObject::getRootClassDescription()->getSuperClassDescription(), nullptr);
}

} // namespace FENNIC_TEST_UNIT
