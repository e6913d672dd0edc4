/*
 * Tests method invocations, which hold a target, a selector and a signature of type letters, plus
 * a storage of argument entries whose entry 0 is the result. Probe classes answer selectors
 * through method tables: a class searches its own rows first and then hands the selector to its
 * base class, and respondsToSelector reports only the announced rows. The fixture counts live
 * objects and drains the autorelease pool before comparing, so every retain an invocation takes on
 * an argument, a result or a target has to be given back. The tests also exercise the typed
 * functions that convert argument entries between objects and scalars in both directions.
 */
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Model/QFAttributeType.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// A class that offers a few methods by name, one of them only performed, not announced.
class QFInvocationProbe : public QFCountedObject {
public:
    QFClassDescription* getClassDescription() override
    {
        // The record and the slot are function statics, shared by every probe; the record names
        // QFObject as the parent class and supplies the maker for bare instances.
        static constexpr QFClassRecord kRecord { "QFInvocationProbe", "QFObject", &QFMakeBare<QFInvocationProbe> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    void releaseObjects() override
    {
        // The title is released before the base class releases its own objects.
        QFRelease(_title);
        QFCountedObject::releaseObjects();
    }

    void setTitle(QFString* title)
    {
        // calls counts the runs of setTitle and describeMix, so a test can tell whether a dispatch
        // reached the method.
        calls++;
        QFAssign(_title, title);
    }
    QFString* getTitle() { return _title; }
    QFString* describeMix(QFString* name, int32_t count, float gain, double time, QFRect frame)
    {
        calls++;
        // The float and each rect field are passed as doubles to the variadic formatter; "Mix", 3,
        // 0.5f, 2.25 and {1,2,3,4} come out as "Mix 3 0.50 2.250 1,2,3,4".
        return QFString::createWithFormat("%@ %d %.2f %.3f %g,%g,%g,%g", name, count, static_cast<double>(gain), time,
                                          static_cast<double>(frame.x), static_cast<double>(frame.y),
                                          static_cast<double>(frame.width), static_cast<double>(frame.height));
    }
    // The constant answers let the tests check a negative integer, a double and a plain C string
    // coming back as a result.
    int32_t getOffset() { return -5; }
    double getRatio() { return 0.25; }
    const char* getCode() { return "A4"; }
    void setFlagAndLevel(bool flag, int32_t level)
    {
        // Both parameters are stored so the tests can read back what each conversion delivered.
        lastFlag = flag;
        lastLevel = level;
    }

    int32_t calls = 0;
    bool lastFlag = false;
    int32_t lastLevel = 0;
    QFString* _title = nullptr;
};

// Every row can be performed through invokeSelectorWithArguments; the unannounced row is left out
// of respondsToSelector's answer.
constexpr QFMethodRow<QFInvocationProbe> kProbeMethods[] {
    QF_METHOD(QFInvocationProbe, setTitle),
    QF_METHOD(QFInvocationProbe, getTitle),
    QF_METHOD(QFInvocationProbe, describeMix),
    QF_METHOD(QFInvocationProbe, getOffset),
    QF_METHOD(QFInvocationProbe, getRatio),
    QF_METHOD(QFInvocationProbe, getCode),
    QF_UNANNOUNCED_METHOD(QFInvocationProbe, setFlagAndLevel),
};

intptr_t QFInvocationProbe::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // A selector found in the probe's table is performed here; any other goes to QFCountedObject,
    // which raises for a selector nobody knows.
    if (const QFMethodRow<QFInvocationProbe>* row = QFFindMethod<QFInvocationProbe>(kProbeMethods, selector))
        return row->invoke(this, arguments);
    return QFCountedObject::invokeSelectorWithArguments(selector, arguments);
}

bool QFInvocationProbe::respondsToSelector(const char* selector)
{
    // True when the probe's own table announces the selector or when the base class responds to
    // it.
    return QFAnnouncesMethod<QFInvocationProbe>(kProbeMethods, selector) || QFCountedObject::respondsToSelector(selector);
}

// A subclass with a table of its own; every other selector goes to the probe's.
class QFInvocationProbeChild : public QFInvocationProbe {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFInvocationProbeChild", "QFInvocationProbe", &QFMakeBare<QFInvocationProbeChild> };
        static QFClassSlot slot;
        // The probe is named as the parent in the record and also given as the template argument
        // to describe.
        return slot.describe<QFInvocationProbe>(kRecord, this);
    }
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;

    int32_t getDepth() { return 2; }
};

constexpr QFMethodRow<QFInvocationProbeChild> kChildMethods[] {
    QF_METHOD(QFInvocationProbeChild, getDepth),
};

intptr_t QFInvocationProbeChild::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    // The child's single row is searched first; every other selector falls through to the probe's
    // table and then to QFCountedObject.
    if (const QFMethodRow<QFInvocationProbeChild>* row = QFFindMethod<QFInvocationProbeChild>(kChildMethods, selector))
        return row->invoke(this, arguments);
    return QFInvocationProbe::invokeSelectorWithArguments(selector, arguments);
}

class QFMethodInvocationTest : public testing::Test {
protected:
    // The live count is taken at the start so TearDown can detect leaks and double frees.
    void SetUp() override { _liveAtStart = QFCountedObject::liveCount; }
    void TearDown() override
    {
        // Draining first frees every probe, invocation and storage the test autoreleased, and only
        // then can the count be compared.
        QFAutoreleasePool::getCurrentPool()->drain();
        EXPECT_EQ(QFCountedObject::liveCount, _liveAtStart) << "a probe leaked or was freed twice";
    }

    template <class T = QFInvocationProbe>
    T* newProbe()
    {
        // The probe is autoreleased, so the drain in TearDown frees it and the test never releases
        // it by hand.
        T* probe = QFNew<T>();
        probe->autorelease();
        return probe;
    }

    // Index 0 is the result entry and the arguments follow; for "v@", entry 0 is 'v' and entry 1
    // is '@'.
    const QFMethodArgumentEntry& entry(QFMethodInvocation* invocation, int32_t index)
    {
        // The storage is private; the description and the typed functions read it through the invocation.
        return *static_cast<const QFMethodArgumentEntry*>(storageOf(invocation)->getElementAtIndex(index));
    }

    // A storage as a dispatcher receives it: entries by value, one per letter.
    static QFStorage* storageWithLetters(const char* letters)
    {
        QFStorage* storage = QFNew<QFStorage>();
        storage->autorelease();
        // Entries are copied into the storage by value rather than kept as pointers, each one the
        // size of a QFMethodArgumentEntry.
        storage->setRefersToElements(false);
        storage->setElementSize(static_cast<int32_t>(sizeof(QFMethodArgumentEntry)));
        for (const char* l = letters; *l; l++) {
            // Each entry starts zeroed, so only its letter and size are set and its room holds
            // zero.
            QFMethodArgumentEntry e {};
            e.type = *l;
            e.size = QFMethodArgumentSize(*l);
            storage->addElement(&e);
        }
        return storage;
    }

    static QFStorage* storageOf(QFMethodInvocation* invocation);

private:
    int32_t _liveAtStart = 0;
};

// The argument storage is reached the way a dispatcher reaches it: by invoking a method that keeps it.
class QFStorageCatcher : public QFObject {
public:
    intptr_t invokeSelectorWithArguments(const char*, QFStorage* arguments) override
    {
        caught = arguments;
        return 0;
    }
    QFStorage* caught = nullptr;
};

QFStorage* QFMethodInvocationTest::storageOf(QFMethodInvocation* invocation)
{
    // The invocation's real target is swapped for a catcher, which records the storage it receives
    // and answers 0.
    QFStorageCatcher* catcher = QFNew<QFStorageCatcher>();
    // The target is retained before the swap and released only after it is restored, so it stays
    // alive while the catcher stands in for it.
    QFObject* target = QFRetain(invocation->getTarget());
    invocation->setTarget(catcher);
    invocation->invoke();
    invocation->setTarget(target);
    QFRelease(target);
    QFStorage* storage = catcher->caught;
    // Only the catcher is released; the storage it caught is still held by the invocation.
    catcher->release();
    return storage;
}

} // namespace

TEST_F(QFMethodInvocationTest, ASetterInvocationKeepsItsArgumentAndCallsTheTarget)
{
    QFInvocationProbe* probe = newProbe();
    QFString* title = QFString::createWithCString("Lead");
    const int32_t retains = title->getRetainCount();

    // The result letter 'v' takes no room (size 0), while the '@' argument takes pointer size and
    // gains a retain from the invocation.
    QFMethodInvocation* invocation = QFMethodInvocation::createWithTarget(probe, "setTitle", "v@", title);

    EXPECT_EQ(entry(invocation, 0).type, 'v');
    EXPECT_EQ(entry(invocation, 0).size, 0);
    EXPECT_EQ(entry(invocation, 1).type, '@');
    EXPECT_EQ(entry(invocation, 1).size, static_cast<int32_t>(sizeof(void*)));
    EXPECT_EQ(title->getRetainCount(), retains + 1);
    // A void method answers 0.
    EXPECT_EQ(invocation->invoke(), 0);
    EXPECT_EQ(probe->getTitle(), title);
    EXPECT_EQ(probe->calls, 1);
    EXPECT_STREQ(invocation->getSelector(), "setTitle");
    EXPECT_STREQ(invocation->getMethodSignature(), "v@");
}

TEST_F(QFMethodInvocationTest, AnInvocationWithMixedArgumentsGivesTheSameObjectResultEachTime)
{
    QFInvocationProbe* probe = newProbe();
    // The nullptr is the initial result for the '@' result letter; "Mix" through the rect fill the
    // letters @, i, f, d and R in order.
    QFMethodInvocation* invocation = QFMethodInvocation::createWithTarget(probe, "describeMix", "@@ifdR", nullptr, QFSTR("Mix"), 3,
                                                                          0.5f, 2.25, QFRect { 1, 2, 3, 4 });

    auto* first = reinterpret_cast<QFString*>(invocation->invoke());
    ASSERT_NE(first, nullptr);
    // The text is copied before the second invoke replaces the result the invocation keeps.
    const std::string firstText = first->getCString();
    auto* second = reinterpret_cast<QFString*>(invocation->invoke());

    EXPECT_EQ(firstText, "Mix 3 0.50 2.250 1,2,3,4");
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->getCString(), firstText.c_str());
    EXPECT_EQ(probe->calls, 2);
    // The invocation keeps the latest result: the pool's reference and its own.
    EXPECT_EQ(second->getRetainCount(), 2);
}

TEST_F(QFMethodInvocationTest, ResultsAreWidenedToPointerSizeNotCutTo32Bits)
{
    QFInvocationProbe* probe = newProbe();
    // -5 comes back sign-extended to intptr_t rather than as a 32-bit pattern.
    EXPECT_EQ(QFMethodInvocation::createWithTarget(probe, "getOffset", "i", 0)->invoke(), -5);

    QFMethodInvocation* getter = QFMethodInvocation::createWithTarget(probe, "getTitle", "@", nullptr);
    // The title is set after the invocation is created; the getter reads it when invoked, and the
    // whole pointer comes back as the answer.
    probe->setTitle(QFSTR("Full address"));
    EXPECT_EQ(getter->invoke(), reinterpret_cast<intptr_t>(QFSTR("Full address")));

    // An integer answered into an object result is boxed, and the object is the answer.
    auto* boxed = reinterpret_cast<QFObject*>(QFMethodInvocation::createWithTarget(probe, "getOffset", "@", nullptr)->invoke());
    ASSERT_NE(boxed, nullptr);
    ASSERT_TRUE(boxed->isMemberOfClassWithName(QFSTR("QFNumber")));
    EXPECT_EQ(static_cast<QFNumber*>(boxed)->getIntValue(), -5);
}

TEST_F(QFMethodInvocationTest, ReplacingAnObjectArgumentReleasesTheOldAndRetainsTheNew)
{
    QFInvocationProbe* probe = newProbe();
    QFString* first = QFString::createWithCString("first");
    QFString* second = QFString::createWithCString("second");
    // The count of 2 is the creator's reference plus the invocation's.
    QFMethodInvocation* invocation = QFMethodInvocation::createWithTarget(probe, "setTitle", "v@", first);
    EXPECT_EQ(first->getRetainCount(), 2);

    invocation->setArgumentAtIndex(second, 0);
    EXPECT_EQ(first->getRetainCount(), 1);
    EXPECT_EQ(second->getRetainCount(), 2);

    invocation->setArgumentAtIndex(second, 0); // the same object again changes no count
    EXPECT_EQ(second->getRetainCount(), 2);

    // The extra retain keeps the invocation alive through the drain; the drain removes the pool's
    // reference to second, leaving only the invocation's, and the final release frees the
    // invocation.
    invocation->retain();
    QFAutoreleasePool::getCurrentPool()->drain();
    EXPECT_EQ(second->getRetainCount(), 1);
    invocation->release();
}

TEST_F(QFMethodInvocationTest, APointerThatIsNoObjectIsAnsweredOnlyIntoAPointerResult)
{
    QFInvocationProbe* probe = newProbe();
    // The '*' result letter hands the char pointer back untouched.
    auto* code = reinterpret_cast<const char*>(QFMethodInvocation::createWithTarget(probe, "getCode", "*", nullptr)->invoke());
    EXPECT_STREQ(code, "A4");

    // An object result would retain the text as if it were an object.
    QFMethodInvocation* asObject = QFMethodInvocation::createWithTarget(probe, "getCode", "@", nullptr);
    EXPECT_EQ(raisedExceptionName([&] { asObject->invoke(); }), "QFInvalidArgumentException");
    // The local starts at a non-null marker so the check proves that the result entry really holds
    // null after the refusal.
    QFObject* stored = reinterpret_cast<QFObject*>(1);
    std::memcpy(&stored, entry(asObject, 0).room, sizeof stored);
    EXPECT_EQ(stored, nullptr);
    EXPECT_EQ(probe->getValueForKey(QFSTR("code")), nullptr); // the getter is refused, nothing else serves the key

    // A hand-written dispatcher's object text stores the object into an object entry.
    QFStorage* storage = storageWithLetters("@");
    QFString* title = QFSTR("Lead");
    // The typed setter takes a pointer to the object pointer and stores the object itself into the
    // '@' entry.
    QFSetTypedMethodInvocationArgumentPointerAtIndex("QFString *", 0, storage, &title);
    EXPECT_EQ(*static_cast<QFString**>(QFGetTypedMethodInvocationArgumentPointerAtIndex("QFString *", 0, storage)), title);

    // Texts that name plain memory are refused there, however they are written.
    const char* text = "A4";
    // Every one of these texts names plain memory, however it is spelled, and each is refused; the
    // entry keeps the title after each attempt.
    for (const char* type : { "char *", "const char *", "void*", "unsigned char *", "const void **" }) {
        EXPECT_EQ(raisedExceptionName([&] { QFSetTypedMethodInvocationArgumentPointerAtIndex(type, 0, storage, &text); }),
                  "QFInvalidArgumentException")
            << type;
        EXPECT_EQ(*static_cast<QFString**>(QFGetTypedMethodInvocationArgumentPointerAtIndex("QFString *", 0, storage)), title) << type;
    }
}

TEST_F(QFMethodInvocationTest, AnInvocationWithoutTargetAnswersZeroAndCallsNothing)
{
    QFInvocationProbe* probe = newProbe();
    QFMethodInvocation* invocation = QFMethodInvocation::createWithTarget(probe, "getOffset", "i", 0);
    // With the target cleared, invoke answers 0 and the probe's method never runs.
    invocation->setTarget(nullptr);
    EXPECT_EQ(invocation->invoke(), 0);
    EXPECT_EQ(probe->calls, 0);
}

namespace {

// Lets go of the invocation that calls it, as an undo step does whose setter truncates the
// history the step came from.
class QFInvocationDropper : public QFCountedObject {
public:
    intptr_t invokeSelectorWithArguments(const char*, QFStorage* arguments) override
    {
        // The invocation that is calling is released in the middle of its own invoke; QFRelease
        // also clears held, which the test checks afterwards.
        QFRelease(held);
        const int32_t answer = 7;
        // The answer is written through the typed setter into entry 0, the result, as well as
        // being returned.
        QFSetTypedMethodInvocationArgumentPointerAtIndex("int", 0, arguments, &answer);
        return answer;
    }
    QFMethodInvocation* held = nullptr;
};

} // namespace

TEST_F(QFMethodInvocationTest, AnInvocationOutlivesACallThatDropsItsLastReference)
{
    struct Case {
        const char* signature;
        QFInvocationArgument initialResult;
    };
    // One case has an integer result and the other an object result, which gets the 7 boxed.
    const Case cases[] { { "i", 0 }, { "@", nullptr } };
    QFInvocationDropper* dropper = QFNew<QFInvocationDropper>();
    for (const Case& c : cases) {
        // newWithTargetAndArguments returns a reference the caller owns, and held keeps it, so the
        // release inside the call drops the last reference.
        dropper->held = QFMethodInvocation::newWithTargetAndArguments(dropper, "drop", c.signature, std::span(&c.initialResult, 1));
        const intptr_t answer = dropper->held->invoke();
        EXPECT_EQ(dropper->held, nullptr);
        if (c.signature[0] == 'i')
            EXPECT_EQ(answer, 7);
        else // the boxed answer, which the pool keeps
            EXPECT_EQ(static_cast<QFNumber*>(reinterpret_cast<QFObject*>(answer))->getIntValue(), 7);
    }
    // A retain count of 1 shows that each invocation let go of its target even though it was freed
    // in the middle of a call.
    EXPECT_EQ(dropper->getRetainCount(), 1); // every invocation let go of its target
    dropper->release();
}

TEST_F(QFMethodInvocationTest, ASignatureIsSetOnce)
{
    QFMethodInvocation* invocation = QFMethodInvocation::createWithTarget(newProbe(), "getOffset", "i", 0);
    // A second signature raises an assertion and leaves the first signature in place.
    EXPECT_EQ(raisedExceptionName([&] { invocation->setMethodSignature("v@"); }), "QFAssertionException");
    EXPECT_STREQ(invocation->getMethodSignature(), "i");
}

TEST_F(QFMethodInvocationTest, MissingTargetSelectorOrSignatureIsRefused)
{
    QFInvocationProbe* probe = newProbe();
    // A missing target, selector or signature each raises an assertion at creation.
    EXPECT_EQ(raisedExceptionName([&] { QFMethodInvocation::createWithTarget(nullptr, "getOffset", "i", 0); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { QFMethodInvocation::createWithTarget(probe, nullptr, "i", 0); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { QFMethodInvocation::createWithTarget(probe, "getOffset", nullptr, 0); }), "QFAssertionException");
}

TEST_F(QFMethodInvocationTest, AValueItsLetterCannotTakeIsRefusedAndTheEntryStaysAsItWas)
{
    QFInvocationProbe* probe = newProbe();
    QFMethodInvocation* invocation = QFMethodInvocation::createWithTarget(probe, "setFlagAndLevel", "vbi", true, 7);

    // The index counts arguments only, so 1 is the 'i' level; a string cannot become an int.
    EXPECT_EQ(raisedExceptionName([&] { invocation->setArgumentAtIndex(QFSTR("seven"), 1); }), "QFInvalidArgumentException");
    // 5 and -2 lie outside the two arguments and are rejected as assertions.
    EXPECT_EQ(raisedExceptionName([&] { invocation->setArgumentAtIndex(3, 5); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { invocation->setArgumentAtIndex(3, -2); }), "QFAssertionException");
    // The refused writes left the entries as they were, so the call still delivers true and 7.
    invocation->invoke();
    EXPECT_TRUE(probe->lastFlag);
    EXPECT_EQ(probe->lastLevel, 7);
}

TEST_F(QFMethodInvocationTest, NumbersAreConvertedToTheLettersOfTheirEntriesAndTheParameters)
{
    struct Case {
        const char* signature;
        QFInvocationArgument flag;
        QFInvocationArgument level;
        bool expectedFlag;
        int32_t expectedLevel;
    };
    const Case cases[] {
        { "vbi", 2.0, 1e12, true, INT32_MAX }, // doubles saturate at the integer range
        { "vbi", 0.0, -1e12, false, INT32_MIN },
        { "vbi", 1, 41.9, true, 41 },          // and are truncated toward zero
        { "vbi", int64_t(7), int64_t(300), true, 300 },
        { "vci", 256, 5, false, 5 },           // 'c' keeps the low byte: 256 is 0, so false
        { "vci", 'A', 5, true, 5 },
        { "vbs", true, -70000, true, -4464 },  // 's' keeps the low two bytes
        { "vbf", true, 41.9, true, 41 },       // a float entry read as the int parameter
        { "vbd", true, -2.5, true, -2 },
    };
    for (const Case& c : cases) {
        // A fresh probe for each case keeps the previous case's flag and level from hiding a call
        // that never happened.
        QFInvocationProbe* probe = newProbe();
        // Each value is first converted to the letter of its entry and then to the parameter type,
        // bool and int32_t.
        QFMethodInvocation::createWithTarget(probe, "setFlagAndLevel", c.signature, c.flag, c.level)->invoke();
        EXPECT_EQ(probe->lastFlag, c.expectedFlag) << c.signature;
        EXPECT_EQ(probe->lastLevel, c.expectedLevel) << c.signature;
    }
}

TEST_F(QFMethodInvocationTest, SelectorsOfABaseClassAreFoundFromASubclass)
{
    QFInvocationProbeChild* child = newProbe<QFInvocationProbeChild>();
    child->setTitle(QFSTR("Inherited"));

    // getDepth comes from the child's own table, getTitle from the probe's, and
    // getClassDescription from the root's.
    EXPECT_EQ(QFMethodInvocation::createWithTarget(child, "getDepth", "i", 0)->invoke(), 2);
    EXPECT_EQ(QFMethodInvocation::createWithTarget(child, "getTitle", "@", nullptr)->invoke(),
              reinterpret_cast<intptr_t>(QFSTR("Inherited")));
    EXPECT_EQ(QFMethodInvocation::createWithTarget(child, "getClassDescription", "@", nullptr)->invoke(),
              reinterpret_cast<intptr_t>(child->getClassDescription()));
    // The child has no respondsToSelector of its own, so the probe's answers for it, falling back
    // to the base class for initObject.
    EXPECT_TRUE(child->respondsToSelector("getTitle"));
    EXPECT_TRUE(child->respondsToSelector("initObject"));
}

TEST_F(QFMethodInvocationTest, RespondsToSelectorAnswersOnlyTheAnnouncedSelectors)
{
    QFInvocationProbe* probe = newProbe();
    QFObject* root = QFNew<QFObject>();
    root->autorelease();
    struct Case {
        const char* selector;
        bool probeResponds;
        bool rootResponds;
    };
    // Matching is exact: a prefix and a name with a trailing space both fail, and getOwnedObjects
    // is performed by the root without being announced.
    const Case cases[] {
        { "getTitle", true, false },
        { "setFlagAndLevel", false, false }, // performed, not announced
        { "isMemberOfClassWithName", true, true },
        { "getObjectDescription", true, true },
        { "initObject", true, true },
        { "_setValueForKeyDirectly", true, true },
        { "getOwnedObjects", false, false },
        { "getTitl", false, false },
        { "getTitle ", false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(probe->respondsToSelector(c.selector), c.probeResponds) << c.selector;
        EXPECT_EQ(root->respondsToSelector(c.selector), c.rootResponds) << c.selector;
    }
}

TEST_F(QFMethodInvocationTest, TheRootPerformsGetOwnedObjectsThroughTheResultEntry)
{
    QFObject* root = QFNew<QFObject>();
    root->autorelease();
    QFStorage* arguments = storageWithLetters("@");
    // The root writes an empty QFList into the '@' result entry, which the typed getter then reads
    // back as a list.
    root->invokeSelectorWithArguments("getOwnedObjects", arguments);
    auto* owned = static_cast<QFObject**>(QFGetTypedMethodInvocationArgumentPointerAtIndex("QFList *", 0, arguments));
    ASSERT_NE(*owned, nullptr);
    ASSERT_TRUE((*owned)->isMemberOfClassWithName(QFSTR("QFList")));
    EXPECT_EQ(static_cast<QFList*>(*owned)->getCount(), 0);
}

TEST_F(QFMethodInvocationTest, AnUnknownSelectorRaisesTheQuietKeyValueCodingException)
{
    QFInvocationProbe* probe = newProbe();
    QFStorage* arguments = storageWithLetters("v");
    std::string reason;
    // The reason names the class and the selector, and the log capture shows that the exception
    // writes nothing.
    const std::string log = capturedLog([&] { reason = raisedExceptionReason([&] { probe->invokeSelectorWithArguments("fly", arguments); }); });
    EXPECT_EQ(reason, "QFInvocationProbe does not respond to selector fly");
    EXPECT_EQ(raisedExceptionName([&] { probe->invokeSelectorWithArguments("fly", arguments); }), "QFKeyValueCodingException");
    EXPECT_EQ(log, "");
}

TEST_F(QFMethodInvocationTest, AnObjectArgumentOfTheWrongClassIsRefusedBeforeTheCall)
{
    QFInvocationProbe* probe = newProbe();
    // A QFNumber is given where setTitle expects a QFString.
    QFMethodInvocation* invocation = QFMethodInvocation::createWithTarget(probe, "setTitle", "v@", QFNumber::createWithInt(3));
    EXPECT_EQ(raisedExceptionName([&] { invocation->invoke(); }), "QFInvalidArgumentException");
    // The refusal comes before the call, so the title stays unset.
    EXPECT_EQ(probe->getTitle(), nullptr);
}

TEST_F(QFMethodInvocationTest, AnObjectThatCannotBecomeTheParameterRaisesTheInvalidArgumentName)
{
    struct Case {
        const char* type;
        QFObject* object;
    };
    const Case cases[] {
        { "int", newProbe() },                                  // a class no number comes from
        { "bool", nullptr },
        { "double", QFValue::createWithPoint(1, 2) },           // a value without a number
        { "QFRect", QFNumber::createWithInt(3) },
        { "QFRect", QFValue::createWithPoint(1, 2) },           // a value of another type
        { "int", QFNumber::createWithSInt64(int64_t(1) << 40) }, // beyond an int
        { "char", QFSTR("a") },
    };
    for (const Case& c : cases) {
        QFStorage* arguments = storageWithLetters("v@");
        // The object is written raw into the '@' entry, bypassing the typed setter's conversions,
        // so that only the getter's conversion is tested.
        QFWriteMethodArgument(QFArgumentType::object, 1, arguments, &c.object);
        EXPECT_EQ(raisedExceptionName([&] { QFGetTypedMethodInvocationArgumentPointerAtIndex(c.type, 1, arguments); }),
                  "QFInvalidArgumentException")
            << c.type;
    }
    // The same through an invocation: the level parameter is an int.
    QFInvocationProbe* probe = newProbe();
    // The level parameter is an int, and a probe object cannot become one.
    QFMethodInvocation* invocation = QFMethodInvocation::createWithTarget(probe, "setFlagAndLevel", "v@@", QFSTR("YES"), probe);
    EXPECT_EQ(raisedExceptionName([&] { invocation->invoke(); }), "QFInvalidArgumentException");
    // Level 0 shows that the method was never called.
    EXPECT_EQ(probe->lastLevel, 0);
}

TEST_F(QFMethodInvocationTest, AStorageShorterThanTheMethodIsRefusedWithoutReadingPastIt)
{
    QFInvocationProbe* probe = newProbe();
    // setTitle needs one argument entry after the result, and this storage has only the result.
    QFStorage* arguments = storageWithLetters("v");
    EXPECT_EQ(raisedExceptionName([&] { probe->invokeSelectorWithArguments("setTitle", arguments); }), "QFInvalidArgumentException");
    EXPECT_EQ(probe->calls, 0);
}

TEST_F(QFMethodInvocationTest, TypedArgumentAccessConvertsBetweenObjectsAndScalars)
{
    QFStorage* arguments = storageWithLetters("@@di");
    QFObject* number = QFNumber::createWithDouble(2.5);
    // The raw write stores the number as an object in entry 1, leaving it unconverted.
    QFWriteMethodArgument(QFArgumentType::object, 1, arguments, &number);
    const double ratio = 0.75;
    QFSetTypedMethodInvocationArgumentPointerAtIndex("double", 2, arguments, &ratio);
    const int32_t level = -3;
    QFSetTypedMethodInvocationArgumentPointerAtIndex("int", 3, arguments, &level);

    // The number 2.5 is read as the int 2, cut toward zero, and as the double 2.5 without change.
    EXPECT_EQ(*static_cast<int32_t*>(QFGetTypedMethodInvocationArgumentPointerAtIndex("int", 1, arguments)), 2);
    EXPECT_EQ(*static_cast<double*>(QFGetTypedMethodInvocationArgumentPointerAtIndex("double", 1, arguments)), 2.5);
    EXPECT_EQ(*static_cast<double*>(QFGetTypedMethodInvocationArgumentPointerAtIndex("double", 2, arguments)), 0.75);
    // The int -3 reads as the float -3.0 and as true, since it is not zero.
    EXPECT_EQ(*static_cast<float*>(QFGetTypedMethodInvocationArgumentPointerAtIndex("float", 3, arguments)), -3.0f);
    EXPECT_TRUE(*static_cast<bool*>(QFGetTypedMethodInvocationArgumentPointerAtIndex("bool", 3, arguments)));

    // Scalars stored into an object entry are boxed by their type text.
    const QFRect frame { 1, 2, 3, 4 };
    // A QFRect stored into an object entry is boxed as a QFValue, and a bool is boxed as a
    // QFNumber.
    QFSetTypedMethodInvocationArgumentPointerAtIndex("QFRect", 0, arguments, &frame);
    auto* boxed = *static_cast<QFObject**>(QFGetTypedMethodInvocationArgumentPointerAtIndex("QFValue *", 0, arguments));
    ASSERT_TRUE(boxed->isMemberOfClassWithName(QFSTR("QFValue")));
    EXPECT_TRUE(QFEqualRects(static_cast<QFValue*>(boxed)->getRectValue(), frame));
    const bool yes = true;
    QFSetTypedMethodInvocationArgumentPointerAtIndex("bool", 0, arguments, &yes);
    boxed = *static_cast<QFObject**>(QFGetTypedMethodInvocationArgumentPointerAtIndex("QFNumber *", 0, arguments));
    ASSERT_TRUE(boxed->isMemberOfClassWithName(QFSTR("QFNumber")));
    EXPECT_TRUE(static_cast<QFNumber*>(boxed)->getBoolValue());
}

TEST_F(QFMethodInvocationTest, TypedArgumentAccessRefusesWhatItCannotConvert)
{
    QFStorage* arguments = storageWithLetters("vRi");
    // An 'R' rect entry cannot be read as an int, and index 7 lies beyond the three entries.
    EXPECT_EQ(raisedExceptionName([&] { QFGetTypedMethodInvocationArgumentPointerAtIndex("int", 1, arguments); }),
              "QFInvalidArgumentException");
    EXPECT_EQ(raisedExceptionName([&] { QFGetTypedMethodInvocationArgumentPointerAtIndex("int", 7, arguments); }),
              "QFInvalidArgumentException");
    const QFPoint point { 1, 2 };
    EXPECT_EQ(raisedExceptionName([&] { QFSetTypedMethodInvocationArgumentPointerAtIndex("QFPoint", 2, arguments, &point); }),
              "QFInvalidArgumentException");
    const int32_t seven = 7;
    // For "long" the expected outcome is a logged failure line and no exception, with the entry
    // left at 0.
    EXPECT_EQ(capturedLog([&] { QFSetTypedMethodInvocationArgumentPointerAtIndex("long", 2, arguments, &seven); }),
              "QFSetTypedMethodInvocationArgumentPointerAtIndex() failed.\n");
    EXPECT_EQ(*static_cast<int32_t*>(QFGetTypedMethodInvocationArgumentPointerAtIndex("int", 2, arguments)), 0);
    // A result without a place takes nothing and raises nothing.
    EXPECT_EQ(raisedExceptionName([&] { QFSetTypedMethodInvocationArgumentPointerAtIndex("int", 0, arguments, &seven); }), "");
}

TEST_F(QFMethodInvocationTest, TheDescriptionListsTheArgumentsByTheirLetters)
{
    QFInvocationProbe* probe = newProbe();
    // Every expected description starts with the target's own description.
    const std::string target = probe->getObjectDescription()->getCString();
    struct Case {
        QFMethodInvocation* invocation;
        std::string expected;
    };
    const Case cases[] {
        { QFMethodInvocation::createWithTarget(probe, "setFrame", "vR", QFRect { 1, 2, 3, 4 }), target + "->setFrame(QFRect);" },
        { QFMethodInvocation::createWithTarget(probe, "mix", "v@bcifdsCP^", nullptr, true, 'x', -4, 0.5f, 1.25, 9,
                                               QFRange { 1, 2 }, QFPoint { 3, 4 }, static_cast<void*>(probe)),
          target + "->mix(NULL, 001, x, -4, 0.500000, 1.250000, 9, QFCharacterRange, QFPoint, PTR);" },
        { QFMethodInvocation::createWithTarget(probe, "setTitle", "v@", QFSTR("Lead")), target + "->setTitle(Lead);" },
        { QFMethodInvocation::createWithTarget(probe, "reset", "v"), target + "->reset();" },
        { QFMethodInvocation::createWithTarget(probe, "flag", "vc", 0), target + "->flag(000);" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.invocation->getObjectDescription()->getCString(), c.expected);

    // An invocation with no target, selector or signature falls back to a description that shows
    // its class name followed by "(0X".
    QFMethodInvocation* bare = QFNew<QFMethodInvocation>();
    bare->autorelease();
    EXPECT_NE(std::string(bare->getObjectDescription()->getCString()).find("QFMethodInvocation (0X"), std::string::npos);
}

TEST(QFMethodInvocationDeathTest, AnUnknownSignatureLetterIsFatalAndBuildsNoStorage)
{
    // The run happens in a child process; the hook records the message, and exit 0 means the
    // message named the letter q and the invocation was left with no signature.
    EXPECT_EXIT(
        {
            QFAutoreleasePoolScope pool;
            QFSetFatalErrorHook(&recordFatalError);
            QFMethodInvocation* invocation = QFNew<QFMethodInvocation>();
            invocation->setMethodSignature("v@q");
            const bool reported = std::strcmp(gFatalText, "QFMethodInvocation::setMethodSignature: Unknown type q") == 0;
            const bool unset = invocation->getMethodSignature() == nullptr;
            invocation->release();
            std::_Exit(reported && unset ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(QFMethodInvocationTest, FrameworkClassesAnswerTheirSelectorsByName)
{
    QFString* path = QFString::createWithCString("songs/intro.wav");
    // getLastPathComponent is announced by QFString and performed through the invocation.
    EXPECT_STREQ(reinterpret_cast<QFString*>(QFMethodInvocation::createWithTarget(path, "getLastPathComponent", "@", nullptr)->invoke())
                     ->getCString(),
                 "intro.wav");
    EXPECT_TRUE(path->respondsToSelector("getLastPathComponent"));
    EXPECT_FALSE(path->respondsToSelector("getPluralizedString")); // performed, not announced
    // getPluralizedString is performed without being announced, so respondsToSelector denies it
    // above while the invocation still works.
    EXPECT_STREQ(reinterpret_cast<QFString*>(QFMethodInvocation::createWithTarget(QFSTR("note"), "getPluralizedString", "@", nullptr)->invoke())
                     ->getCString(),
                 "notes");

    QFList* list = QFList::createWithObjects(QFSTR("a"), QFSTR("b"));
    EXPECT_EQ(QFMethodInvocation::createWithTarget(list, "getCount", "i", 0)->invoke(), 2);
    EXPECT_EQ(QFMethodInvocation::createWithTarget(list, "getObjectAtIndex", "@i", nullptr, 1)->invoke(), reinterpret_cast<intptr_t>(QFSTR("b")));
    // getCount is performed yet not announced, while key-value lookup of "count" still answers 2,
    // boxed in a QFNumber.
    EXPECT_FALSE(list->respondsToSelector("getCount"));
    EXPECT_EQ(static_cast<QFNumber*>(list->getValueForKey(QFSTR("count")))->getIntValue(), 2);

    QFRelationship* relationship = QFRelationship::createToManyWithKey(QFSTR("notes"), QFSTR("TRNote"));
    // A range reaches the relationship both through the 'C' letter and as a boxed QFValue given to
    // an '@' entry.
    QFMethodInvocation::createWithTarget(relationship, "setDestinationCardinality", "vC", QFRange { 1, 9 })->invoke();
    EXPECT_EQ(relationship->getDestinationCardinality().minimum, 1);
    EXPECT_EQ(relationship->getDestinationCardinality().maximum, 9);
    QFMethodInvocation::createWithTarget(relationship, "setSourceCardinality", "v@", QFValue::createWithRange(0, 3))->invoke();
    EXPECT_EQ(relationship->getSourceCardinality().maximum, 3);
    EXPECT_TRUE(relationship->respondsToSelector("getDestinationClassname"));
    // getKey is announced by a base class of the relationship rather than by the relationship's
    // own table.
    EXPECT_TRUE(relationship->respondsToSelector("getKey")); // announced by its base, the property
    EXPECT_FALSE(relationship->respondsToSelector("getPossibleInverseRelationshipKeys"));
    EXPECT_EQ(relationship->getValueForKey(QFSTR("destinationClassname")), relationship->getDestinationClassname());

    QFClassDescription* description = path->getClassDescription();
    EXPECT_EQ(QFMethodInvocation::createWithTarget(description, "getClassname", "@", nullptr)->invoke(),
              reinterpret_cast<intptr_t>(description->getClassname()));
    // The attribute type for 'f' answers its cType key with the same letter.
    EXPECT_STREQ(static_cast<QFString*>(QFAttributeType::getTypeForCTypeCharacter('f')->getValueForKey(QFSTR("cType")))->getCString(), "f");
}

} // namespace FENNIC_TEST_UNIT
