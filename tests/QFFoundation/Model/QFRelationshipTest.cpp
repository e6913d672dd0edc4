/*
 * Tests relationship descriptions: the defaults set by the to-many and to-one factories, how the
 * destination maximum decides between to-one and to-many, which fields a copy carries over, and
 * that queries missing an owner or a destination class answer null or empty without logging.
 * Further tests check that the underscore edit methods store their values and that a bare object
 * becomes destination-navigable only after init. The last test checks that undoing an edit inside
 * an editing context restores the key as it was, even after the caller has changed the string it
 * passed in.
 */
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFEditingContext.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Maps null to "(null)" so a missing name compares against std::string without dereferencing null
// and reads clearly in failure output.
std::string str(QFString* string)
{
    return string ? string->getCString() : "(null)";
}

// Compares both bounds so a test can check a minimum and maximum pair in one expression.
bool operator==(QFCardinality a, QFCardinality b)
{
    return a.minimum == b.minimum && a.maximum == b.maximum;
}

} // namespace

TEST(QFRelationship, ANewRelationshipOwnsAndRetainsItsDestinationsWithoutOrder)
{
    QFRelationship* notes = QFRelationship::createToManyWithKey(QFSTR("notes"), QFSTR("TRNote"));
    EXPECT_EQ(str(notes->getKey()), "notes");
    // This compares pointers: the name to the destination is the key object itself.
    EXPECT_EQ(notes->getNameToDestination(), notes->getKey());
    EXPECT_EQ(str(notes->getDestinationClassname()), "TRNote");
    EXPECT_TRUE(notes->sourceOwnsDestination());
    EXPECT_TRUE(notes->sourceRetainsDestination());
    EXPECT_TRUE(notes->isDestinationNavigable());
    EXPECT_FALSE(notes->isSourceNavigable());
    EXPECT_FALSE(notes->destinationOwnsSource());
    EXPECT_FALSE(notes->isDestinationListOrdered());
    EXPECT_FALSE(notes->isTransient());
    EXPECT_EQ(notes->getNameToSource(), nullptr);
    EXPECT_EQ(notes->getSourceClassname(), nullptr);
    // A fresh relationship has no source name or class, but its source cardinality still starts at
    // 0 to 1.
    EXPECT_TRUE((notes->getSourceCardinality() == QFCardinality { 0, 1 }));
}

TEST(QFRelationship, TheDestinationMaximumDecidesBetweenToOneAndToMany)
{
    QFRelationship* notes = QFRelationship::createToManyWithKey(QFSTR("notes"), QFSTR("TRNote"));
    EXPECT_TRUE(notes->isToMany());
    // The outcome follows the maximum: 268435455 or 2 gives to-many, and 1 gives to-one, whichever
    // factory made the relationship.
    EXPECT_TRUE((notes->getDestinationCardinality() == QFCardinality { 0, 268435455 }));
    notes->setDestinationCardinality({ 0, 1 });
    EXPECT_FALSE(notes->isToMany());

    QFRelationship* melody = QFRelationship::createToOneWithKey(QFSTR("melody"), QFSTR("TRMelody"));
    EXPECT_FALSE(melody->isToMany());
    EXPECT_TRUE((melody->getDestinationCardinality() == QFCardinality { 0, 1 }));
    melody->setDestinationCardinality({ 1, 2 });
    EXPECT_TRUE(melody->isToMany());
}

TEST(QFRelationship, ACopyTakesNamesCardinalitiesAndOwnershipButNotOrderOrTransience)
{
    QFRelationship* original = QFRelationship::createToManyWithKey(QFSTR("tracks"), QFSTR("TRTrack"));
    original->setNameToSource(QFSTR("arrangement"));
    original->setSourceClassname(QFSTR("TRArrangement"));
    original->setSourceCardinality({ 1, 1 });
    original->setIsSourceNavigable(true);
    original->setIsDestinationNavigable(false);
    original->setSourceOwnsDestination(false);
    original->setDestinationOwnsSource(true);
    original->setSourceRetainsDestination(false);
    original->setIsDestinationListOrdered(true);
    original->setIsTransient(true);

    // The copy keeps names, cardinalities, navigability and both ownership and retention flags,
    // but ordering and transience come back false and it has no owner class description.
    QFRelationship* copy = QFRelationship::createWithRelationship(original);
    EXPECT_NE(copy, original);
    EXPECT_EQ(str(copy->getKey()), "tracks");
    EXPECT_EQ(str(copy->getNameToSource()), "arrangement");
    EXPECT_EQ(str(copy->getSourceClassname()), "TRArrangement");
    EXPECT_EQ(str(copy->getDestinationClassname()), "TRTrack");
    EXPECT_TRUE((copy->getSourceCardinality() == QFCardinality { 1, 1 }));
    // The destination cardinality comes across too, since the copy stays to-many.
    EXPECT_TRUE(copy->isToMany());
    EXPECT_TRUE(copy->isSourceNavigable());
    EXPECT_FALSE(copy->isDestinationNavigable());
    EXPECT_FALSE(copy->sourceOwnsDestination());
    EXPECT_TRUE(copy->destinationOwnsSource());
    EXPECT_FALSE(copy->sourceRetainsDestination());
    EXPECT_FALSE(copy->isDestinationListOrdered());
    EXPECT_FALSE(copy->isTransient());
    EXPECT_EQ(copy->getOwnerClassDescription(), nullptr);
}

TEST(QFRelationship, QueriesWithoutOwnerOrDestinationAnswerNothing)
{
    // With no owner class description, the inverse queries answer nullptr, and the list of
    // possible inverse keys is empty rather than null.
    QFRelationship* loose = QFRelationship::createToOneWithKey(QFSTR("parent"), QFSTR("QFObject"));
    EXPECT_EQ(loose->getDestinationClassDescription(), nullptr);
    EXPECT_EQ(loose->getInverseRelationship(), nullptr);
    EXPECT_EQ(loose->getInverseRelationshipKey(), nullptr);
    EXPECT_EQ(loose->getPossibleInverseRelationshipKeys()->getCount(), 0);

    // Registering an owner and adding a relationship with a null destination class name checks the
    // other missing piece; the captured log must stay empty, so these queries answer quietly.
    QFClassDescription* owner = QFClassDescription::registerClass(QFSTR("QFTestRelationshipOwner"), &QFMakeBare<QFObject>);
    QFRelationship* nameless = QFRelationship::createToOneWithKey(QFSTR("target"), nullptr);
    owner->addRelationship(nameless);
    std::string log = capturedLog([&] {
        EXPECT_EQ(nameless->getDestinationClassDescription(), nullptr);
        EXPECT_EQ(nameless->getInverseRelationship(), nullptr);
        EXPECT_EQ(nameless->getPossibleInverseRelationshipKeys()->getCount(), 0);
    });
    EXPECT_EQ(log, "");
}

TEST(QFRelationship, EditsStoreTheNewValues)
{
    QFRelationship* relationship = QFRelationship::createToManyWithKey(QFSTR("notes"), QFSTR("TRNote"));
    relationship->_editNameToSource(QFSTR("melody"));
    relationship->_editSourceClassname(QFSTR("TRMelody"));
    relationship->_editSourceCardinality({ 2, 7 });
    relationship->_editNameToDestination(QFSTR("events"));
    relationship->_editDestinationClassname(QFSTR("TREvent"));
    relationship->_editDestinationCardinality({ 1, 1 });
    relationship->_editSourceOwnsDestination(false);
    relationship->_editSourceRetainsDestination(false);
    relationship->_editIsDestinationListOrdered(true);
    // The key is edited last, after the destination name, and the check below expects this value,
    // "items".
    relationship->_editKey(QFSTR("items"));
    relationship->_editIsTransient(true);

    EXPECT_EQ(str(relationship->getNameToSource()), "melody");
    EXPECT_EQ(str(relationship->getSourceClassname()), "TRMelody");
    EXPECT_TRUE((relationship->getSourceCardinality() == QFCardinality { 2, 7 }));
    EXPECT_EQ(str(relationship->getDestinationClassname()), "TREvent");
    EXPECT_TRUE((relationship->getDestinationCardinality() == QFCardinality { 1, 1 }));
    EXPECT_FALSE(relationship->sourceOwnsDestination());
    EXPECT_FALSE(relationship->sourceRetainsDestination());
    EXPECT_TRUE(relationship->isDestinationListOrdered());
    EXPECT_EQ(str(relationship->getKey()), "items");
    EXPECT_TRUE(relationship->isTransient());
}

TEST(QFRelationship, ABareRelationshipIsNavigableOnlyOnceInitialised)
{
    // Built with plain new rather than a factory, so the navigable default shows up only once init
    // runs; the release at the end balances the new.
    auto* relationship = new QFRelationship;
    EXPECT_FALSE(relationship->isDestinationNavigable());
    relationship->init();
    EXPECT_TRUE(relationship->isDestinationNavigable());
    relationship->release();
}

TEST(QFRelationship, UndoingARenameBringsBackTheOldKeyAsItWasThen)
{
    QFScopedRelease<QFEditingContext> context(QFNew<QFEditingContext>());
    // The key is a mutable string the test keeps, so it can change the text after the relationship
    // has taken it.
    QFScopedRelease<QFString> key(QFNew<QFString>());
    key->setCString("notes");
    QFRelationship* relationship = QFRelationship::createToManyWithKey(key.get(), QFSTR("TRNote"));
    // Inserting into the editing context is what makes the later edit recorded by its undo
    // manager.
    context->insertObject(relationship);

    relationship->_editNameToDestination(QFSTR("events"));
    key->setCString("garbled"); // the caller reuses its text
    // Closing the frame ends the undo group before undoing it; the key then reads "notes" although
    // the caller's string now says "garbled", so the undo record does not read the old key from
    // the caller's string.
    context->getUndoManager()->closeFrame();
    context->getUndoManager()->undo();
    EXPECT_EQ(str(relationship->getKey()), "notes");
    context->removeRunLoopObserver(); // it holds the context
}

} // namespace FENNIC_TEST_UNIT
