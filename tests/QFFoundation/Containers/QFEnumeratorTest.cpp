/*
 * Tests that a QFEnumerator walks a snapshot of its container taken when it is made, holding a
 * retain on each element, so emptying, editing or releasing the list afterwards changes neither
 * what the walk answers nor whether the elements stay alive. Items carry one letter, newListOf
 * builds lists that are the only owner of their items, and walk turns an enumeration into a string
 * ending in "--". Enumerators from a list keep their elements until the enclosing autorelease pool
 * scope ends, as the retain and live counts inside and after each scope show. Direct
 * initWithObjects calls, dictionaries and a null element are covered too.
 */
#include "QFFoundation/Containers/QFEnumerator.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Each instance counts in QFCountedObject::liveCount while alive, which lets tests see how many
// items an enumerator still keeps.
class QFEnumeratorTestItem : public QFCountedObject {
public:
    /** Belongs to the caller. */
    static QFEnumeratorTestItem* make(char name)
    {
        auto* item = QFNew<QFEnumeratorTestItem>();
        item->name = name;
        return item;
    }
    QFClassDescription* getClassDescription() override
    {
        // The record gives QFObject as the superclass and QFMakeBare as the way to build a bare
        // instance; the function-local static slot serves every call.
        static constexpr QFClassRecord kRecord { "QFEnumeratorTestItem", "QFObject", &QFMakeBare<QFEnumeratorTestItem> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }

    char name = '?';
};

// What the rest of the walk answers: one letter per element, "-" for the null that ends it, and
// one more "-" to show that the end stays the end.
std::string walk(QFEnumerator* enumerator)
{
    std::string seen;
    for (;;) {
        QFObject* object = enumerator->nextObject();
        // The walk ends at the first null, so elements after a null element never reach the
        // string.
        if (!object)
            return seen + "--";
        // Anything that is not an item is read as a QFString, as dictionary contents and
        // initWithObjects pointers are here.
        if (auto* item = dynamic_cast<QFEnumeratorTestItem*>(object))
            seen += item->name;
        else
            seen += static_cast<QFString*>(object)->getCString();
    }
}

// A list of new items, held by the list alone; the list belongs to the caller.
QFList* newListOf(const std::string& names)
{
    QFList* list = QFNew<QFList>();
    for (char name : names) {
        // The scoped release drops make's reference when each iteration ends, so afterwards the
        // list's retain is the only one.
        QFScopedRelease<QFEnumeratorTestItem> item(QFEnumeratorTestItem::make(name));
        list->addObject(item.get());
    }
    return list;
}

} // namespace

TEST(QFEnumeratorTest, AListEnumeratorStillAnswersEveryElementAfterTheListIsEmptied)
{
    const int32_t liveBefore = QFCountedObject::liveCount;
    {
        QFAutoreleasePoolScope pool;
        QFList* list = newListOf("ABC");
        // The snapshot is taken here, before the list is emptied and released.
        QFEnumerator* enumerator = list->getObjectEnumerator();
        list->removeAllObjects();
        list->release();
        EXPECT_EQ(QFCountedObject::liveCount, liveBefore + 3); // kept by the enumerator alone
        EXPECT_EQ(walk(enumerator), "ABC--");
    }
    // Leaving the pool scope ends the enumerator, which releases the three items.
    EXPECT_EQ(QFCountedObject::liveCount, liveBefore);
}

TEST(QFEnumeratorTest, RemovingEachElementFromTheListWhileWalkingVisitsThemAll)
{
    QFScopedRelease<QFList> list(newListOf("ABCD"));
    QFEnumerator* enumerator = list->getObjectEnumerator();
    std::string seen;
    while (QFObject* object = enumerator->nextObject()) {
        seen += static_cast<QFEnumeratorTestItem*>(object)->name;
        // Removing the current object does not shorten the walk, since the snapshot, not the list,
        // decides what comes next.
        list->removeObject(object);
        EXPECT_GE(object->getRetainCount(), 1); // alive after the list let go
    }
    EXPECT_EQ(seen, "ABCD");
    EXPECT_EQ(list->getCount(), 0);
}

TEST(QFEnumeratorTest, ElementsAddedOrReplacedAfterTheSnapshotAreNotSeen)
{
    QFScopedRelease<QFList> list(newListOf("AB"));
    QFEnumerator* enumerator = list->getObjectEnumerator();
    QFScopedRelease<QFEnumeratorTestItem> c(QFEnumeratorTestItem::make('C'));
    list->addObject(c.get());
    list->setObjectAtIndex(c.get(), 0);
    // The list now reads C, B, C (A, B, C after the add; C, B, C after the replacement; the
    // reverse leaves it so), yet the snapshot still answers A then B.
    list->reverse();
    EXPECT_EQ(walk(enumerator), "AB--");
}

TEST(QFEnumeratorTest, EachSnapshotRetainsItsElementsOnceUntilItEnds)
{
    QFScopedRelease<QFList> list(newListOf("A"));
    QFObject* a = list->getFirstObject();
    {
        QFAutoreleasePoolScope pool;
        // Dropped unwalked, this enumerator still holds its retain until the pool scope ends.
        list->getObjectEnumerator();
        QFEnumerator* second = list->getObjectEnumerator();
        // One from the list plus one per snapshot: 1 + 2 = 3.
        EXPECT_EQ(a->getRetainCount(), 3);
        walk(second); // walking gives nothing back early
        EXPECT_EQ(a->getRetainCount(), 3);
    }
    EXPECT_EQ(a->getRetainCount(), 1);
}

TEST(QFEnumeratorTest, EmptyContainersEnumerateNothing)
{
    EXPECT_EQ(walk(QFList::createWithObjects()->getObjectEnumerator()), "--");
    EXPECT_EQ(walk(QFList::getEmptyList()->getObjectEnumerator()), "--");
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys();
    EXPECT_EQ(walk(dictionary->getKeys()->getObjectEnumerator()), "--");
    EXPECT_EQ(walk(dictionary->getObjects()->getObjectEnumerator()), "--");
}

TEST(QFEnumeratorTest, ANullElementEndsTheWalkLikeTheEnd)
{
    QFScopedRelease<QFList> list(newListOf("A"));
    // Lets the list hold null, so B lands after a null element.
    list->setNilObjectsAllowed(true);
    list->addObject(nullptr);
    QFScopedRelease<QFEnumeratorTestItem> b(QFEnumeratorTestItem::make('B'));
    list->addObject(b.get());
    QFAutoreleasePoolScope pool;
    QFEnumerator* enumerator = list->getObjectEnumerator();
    EXPECT_EQ(b->getRetainCount(), 3); // the snapshot holds B even though the walk cannot reach it
    EXPECT_EQ(walk(enumerator), "A--");
}

TEST(QFEnumeratorTest, DictionaryKeysAndObjectsEnumerateInTheOrderKeysWereFirstSet)
{
    QFDictionary* dictionary = QFDictionary::createWithObjectsAndKeys(QFSTR("1"), QFSTR("zeta"), QFSTR("2"), QFSTR("alpha"),
                                                                      QFSTR("3"), QFSTR("mid"), QFSTR("4"), QFSTR("gone"));
    dictionary->setObjectForKey(QFSTR("5"), QFString::createWithCString("alpha")); // replaces in place
    dictionary->removeObjectForKey(QFSTR("gone"));
    dictionary->setObjectForKey(QFSTR("6"), QFSTR("new"));
    QFEnumerator* keys = dictionary->getKeys()->getObjectEnumerator();
    QFEnumerator* objects = dictionary->getObjects()->getObjectEnumerator();
    // The enumerators were taken before the clear; keys keep first-set order, alpha's place
    // survives its replacement, and gone's object 4 is dropped.
    dictionary->removeAllObjects();
    EXPECT_EQ(walk(keys), "zetaalphamidnew--");
    EXPECT_EQ(walk(objects), "1536--");
}

TEST(QFEnumeratorTest, InitWithObjectsCopiesTheGivenPointers)
{
    QFObject* const objects[] = { QFSTR("x"), QFSTR("y"), QFSTR("z") };
    QFScopedRelease<QFEnumerator> enumerator(new QFEnumerator);
    // A count of 2 copies only the first two of the three pointers.
    enumerator->initWithObjects(objects, 2);
    EXPECT_EQ(walk(enumerator.get()), "xy--");

    enumerator->initWithObjects(objects, 3); // a new snapshot, walked from its start
    EXPECT_EQ(walk(enumerator.get()), "xyz--");

    enumerator->initWithObjects(objects, 0);
    EXPECT_EQ(walk(enumerator.get()), "--");
    // A zero or negative count with no pointers gives an empty snapshot.
    enumerator->initWithObjects(nullptr, -4);
    EXPECT_EQ(walk(enumerator.get()), "--");
}

TEST(QFEnumeratorTest, ASecondInitReleasesTheFirstSnapshot)
{
    QFScopedRelease<QFList> list(newListOf("AB"));
    QFObject* a = list->getFirstObject();
    QFScopedRelease<QFEnumerator> enumerator(new QFEnumerator);
    enumerator->initWithObjects(&a, 1);
    // One retain from the list, one from the snapshot.
    EXPECT_EQ(a->getRetainCount(), 2);
    enumerator->initWithObjects(nullptr, 0);
    EXPECT_EQ(a->getRetainCount(), 1);
}

TEST(QFEnumeratorTest, APositiveCountWithoutPointersFailsTheAssertionAndStaysEmpty)
{
    QFScopedRelease<QFEnumerator> enumerator(new QFEnumerator);
    // The enumerator is left with an empty snapshot, so the walk finds nothing.
    EXPECT_EQ(raisedExceptionName([&] { enumerator->initWithObjects(nullptr, 3); }), "QFAssertionException");
    EXPECT_EQ(walk(enumerator.get()), "--");
}

TEST(QFEnumeratorTest, RegistersAsAKindOfObject)
{
    QFEnumerator* enumerator = QFList::getEmptyList()->getObjectEnumerator();
    EXPECT_STREQ(enumerator->getClassDescription()->getClassname()->getCString(), "QFEnumerator");
    EXPECT_STREQ(enumerator->getClassDescription()->getSuperClassname()->getCString(), "QFObject");
}

} // namespace FENNIC_TEST_UNIT
