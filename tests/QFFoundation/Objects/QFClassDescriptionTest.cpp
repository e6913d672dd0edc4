/*
 * Tests the class-description registry and the model it holds. They cover how classes register by
 * name and how declared member tables become attributes, relationships and instance-variable
 * layouts. They also check how lookups walk base classes and follow later edits, how inverse
 * relationships are found, and how key paths resolve to lists of properties. The small model
 * classes build their description from constexpr member rows through a static QFClassSlot, and
 * describe<T>() asks a kept instance so that the class gets registered. Other tests register
 * descriptions by hand under names no other test uses, because the registry is shared by the whole
 * run.
 */
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFAttribute.h"
#include "QFFoundation/Model/QFAttributeType.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Values/QFGeometry.h"
#include "QFFoundation/Values/QFRange.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// A small model: an arrangement plays one melody, a melody owns its notes, a note points back
// to its melody. Members are public so tests can compare the declared layout with the real one.
class QFTestNote : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        // Each attribute row pairs a member with a type letter, and the layout test expects these
        // sizes. b and c take one byte, s two, i and f four, and d, @, C, P and S eight each,
        // while R takes sixteen. The back reference to the melody is what the melody's notes
        // relationship finds as its inverse.
        static constexpr QFMemberRow kMembers[] {
            QF_ATTRIBUTE(QFTestNote, _isSelected, 'b'),
            QF_ATTRIBUTE(QFTestNote, _velocity, 'c'),
            QF_ATTRIBUTE(QFTestNote, _cents, 's'),
            QF_ATTRIBUTE(QFTestNote, _pitch, 'i'),
            QF_ATTRIBUTE(QFTestNote, _gain, 'f'),
            QF_ATTRIBUTE(QFTestNote, _startTime, 'd'),
            QF_ATTRIBUTE(QFTestNote, _lyric, '@'),
            QF_ATTRIBUTE(QFTestNote, _range, 'C'),
            QF_ATTRIBUTE(QFTestNote, _anchor, 'P'),
            QF_ATTRIBUTE(QFTestNote, _extent, 'S'),
            QF_ATTRIBUTE(QFTestNote, _frame, 'R'),
            QF_BACK_REFERENCE(QFTestNote, _melody, "QFTestMelody"),
        };
        // The record names the class, its base, its bare factory and its members. The tests expect
        // the returned description to be the one the registry holds under "QFTestNote".
        static constexpr QFClassRecord kRecord { "QFTestNote", "QFObject", &QFMakeBare<QFTestNote>, kMembers };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }

    bool _isSelected = false;
    int8_t _velocity = 0;
    int16_t _cents = 0;
    int32_t _pitch = 0;
    float _gain = 0;
    double _startTime = 0;
    QFString* _lyric = nullptr;
    QFRange _range {};
    QFPoint _anchor {};
    QFSize _extent {};
    QFRect _frame {};
    QFObject* _melody = nullptr;
};

class QFTestMelody : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFMemberRow kMembers[] {
            QF_ATTRIBUTE(QFTestMelody, _name, '@'),
            QF_TO_MANY(QFTestMelody, _notes, "QFTestNote"),
        };
        // Action names are listed after the base class's ones in getAllActionNames, so the solo
        // subclass yields "play stop solo".
        static constexpr const char* kActions[] { "play", "stop" };
        static constexpr QFClassRecord kRecord { "QFTestMelody", "QFObject", &QFMakeBare<QFTestMelody>, kMembers, kActions };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }

    QFString* _name = nullptr;
    QFList* _notes = nullptr;
};

class QFTestSoloMelody : public QFTestMelody {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFMemberRow kMembers[] {
            QF_ATTRIBUTE(QFTestSoloMelody, _tempo, 'f'),
            QF_TO_ONE(QFTestSoloMelody, _accompaniment, "QFTestMelody"),
        };
        static constexpr const char* kActions[] { "solo" };
        static constexpr QFClassRecord kRecord { "QFTestSoloMelody", "QFTestMelody", &QFMakeBare<QFTestSoloMelody>, kMembers, kActions };
        static QFClassSlot slot;
        return slot.describe<QFTestMelody>(kRecord, this);
    }

    float _tempo = 0;
    QFObject* _accompaniment = nullptr;
};

class QFTestArrangement : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFMemberRow kMembers[] {
            QF_ATTRIBUTE(QFTestArrangement, _title, '@'),
            QF_TO_ONE(QFTestArrangement, _melody, "QFTestMelody"),
        };
        static constexpr QFClassRecord kRecord { "QFTestArrangement", "QFObject", &QFMakeBare<QFTestArrangement>, kMembers };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }

    QFString* _title = nullptr;
    QFObject* _melody = nullptr;
};

// First described on a thread of its own, without an autorelease pool.
class QFTestPoolless : public QFObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFMemberRow kMembers[] {
            QF_ATTRIBUTE(QFTestPoolless, _count, 'i'),
            QF_TO_MANY(QFTestPoolless, _items, "QFObject"),
        };
        static constexpr QFClassRecord kRecord { "QFTestPoolless", "QFObject", &QFMakeBare<QFTestPoolless>, kMembers };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }

    int32_t _count = 0;
    QFList* _items = nullptr;
};

// Asking an instance for its description is what builds and registers the class. Tests call this
// before looking a class up by name or following a relationship into it.
template <class T>
QFClassDescription* describe()
{
    static T* sample = new T; // one bare instance per class, kept for the run
    return sample->getClassDescription();
}

QFString* text(const char* cString)
{
    return QFString::createWithCString(cString);
}

std::string str(QFString* string)
{
    // A null string becomes "(null)", so expectations can name a missing result as text.
    return string ? string->getCString() : "(null)";
}

// The keys of a list of properties, or the elements of a list of strings, joined by blanks.
std::string keysOf(QFList* list)
{
    std::string keys;
    for (int32_t i = 0; list && i < list->getCount(); i++) {
        QFObject* element = list->getObjectAtIndex(i);
        auto* property = dynamic_cast<QFProperty*>(element);
        // Elements that are not QFProperty are read as strings. Keys are joined with one blank
        // between them, and the first has none before it.
        keys += (keys.empty() ? "" : " ") + str(property ? property->getKey() : static_cast<QFString*>(element));
    }
    return keys;
}

// A description registered by hand under a name no other test uses.
QFClassDescription* registerTestClass(const char* name, const char* base = "QFObject")
{
    // A null base registers the class with no base name at all, rather than with "QFObject".
    return QFClassDescription::registerClassDescription(text(name), &QFMakeBare<QFObject>, base ? text(base) : nullptr);
}

QFRelationship* addToOne(QFClassDescription* d, const char* key, const char* destination, bool owning)
{
    QFRelationship* relationship = QFRelationship::createToOneWithKey(text(key), text(destination));
    // The owning flag matters for inverse searches, because two relationships that both own their
    // destination are never paired.
    relationship->setSourceOwnsDestination(owning);
    d->addRelationship(relationship);
    return relationship;
}

QFRelationship* addToMany(QFClassDescription* d, const char* key, const char* destination)
{
    QFRelationship* relationship = QFRelationship::createToManyWithKey(text(key), text(destination));
    d->addRelationship(relationship);
    return relationship;
}

QFAttribute* addAttribute(QFClassDescription* d, const char* key, char letter)
{
    // The letter is turned into an attribute type through getTypeForCTypeCharacter, the same
    // letters the member rows use.
    QFAttribute* attribute = QFAttribute::createWithKeyAndType(text(key), QFAttributeType::getTypeForCTypeCharacter(letter));
    d->addAttribute(attribute);
    return attribute;
}

} // namespace

// The registry

TEST(QFClassDescription, RegisteringANameAgainReplacesTheEntryAndKeepsTheEarlierAlive)
{
    QFClassDescription* first = registerTestClass("QFTestReplaced");
    const int32_t count = QFClassDescription::getAllClassDescriptions()->getCount();
    // registerClass, given no base name, replaces the earlier entry under the same name. The
    // registry count stays the same, while the replaced description keeps its own names and stays
    // usable.
    QFClassDescription* second = QFClassDescription::registerClass(text("QFTestReplaced"), &QFMakeBare<QFTestNote>);

    EXPECT_EQ(QFClassDescription::getClassDescriptionWithName(QFSTR("QFTestReplaced")), second);
    QFList* all = QFClassDescription::getAllClassDescriptions();
    EXPECT_EQ(all->getCount(), count);
    EXPECT_TRUE(all->containsObjectIdenticalTo(second));
    EXPECT_FALSE(all->containsObjectIdenticalTo(first));
    EXPECT_EQ(str(first->getClassname()), "QFTestReplaced");
    EXPECT_EQ(str(first->getSuperClassname()), "QFObject");
    EXPECT_EQ(second->getSuperClassname(), nullptr);
}

TEST(QFClassDescription, AMutableNameIsEnteredAsItWasWhenRegistered)
{
    QFString* name = QFNew<QFString>();
    name->setCString("QFTestMutableName");
    // The registry keys the entry by the name's text at registration. Changing the string
    // afterwards neither moves the entry nor adds one under the new text.
    QFClassDescription* d = QFClassDescription::registerClass(name, &QFMakeBare<QFObject>);
    name->setCString("QFTestRenamedLater");

    EXPECT_EQ(QFClassDescription::getClassDescriptionWithName(QFSTR("QFTestMutableName")), d);
    std::string log = capturedLog([] { EXPECT_EQ(QFClassDescription::getClassDescriptionWithName(QFSTR("QFTestRenamedLater")), nullptr); });
    EXPECT_EQ(log, "Class with name QFTestRenamedLater not registered.\n");
    name->release();
}

TEST(QFClassDescription, CreatesRegisteredClassesByNameAndLogsUnknownNames)
{
    describe<QFTestNote>();
    QFClassDescription* d = QFClassDescription::getClassDescriptionWithName(QFSTR("QFTestNote"));
    ASSERT_NE(d, nullptr);
    // createNewObject builds through the registered factory, and the object reports the registered
    // description as its own.
    QFObject* note = d->createNewObject();
    EXPECT_NE(dynamic_cast<QFTestNote*>(note), nullptr);
    EXPECT_EQ(note->getClassDescription(), d);
    note->init();
    note->release();

    struct Case {
        QFString* name;
        const char* log;
    };
    const Case cases[] = {
        { QFSTR("QFTestNowhere"), "Class with name QFTestNowhere not registered.\n" },
        { nullptr, "Class with name  not registered.\n" },
    };
    for (const Case& c : cases) {
        std::string log = capturedLog([&] { EXPECT_EQ(QFClassDescription::getClassDescriptionWithName(c.name), nullptr); });
        EXPECT_EQ(log, c.log);
    }
}

TEST(QFClassDescription, ADescriptionWithoutFactoryCreatesThroughTheRegisteredOne)
{
    // The copy has no factory of its own. The test expects createNewObject to build a QFTestNote
    // through the factory registered for the copy's class name.
    QFClassDescription* copy = QFClassDescription::createWithClassDescription(describe<QFTestNote>());
    QFObject* note = copy->createNewObject();
    EXPECT_NE(dynamic_cast<QFTestNote*>(note), nullptr);
    note->init();
    note->release();
}

TEST(QFClassDescriptionDeathTest, CreatingAClassThatNobodyCanMakeIsAFatalErrorAndAnswersNull)
{
    EXPECT_EXIT(
        {
            QFAutoreleasePoolScope pool; // the child process runs the statement alone, without the test's pool
            QFSetFatalErrorHook(&recordFatalError);
            QFClassDescription* ghost = QFClassDescription::createWithClassDescription(registerTestClass("QFTestGhostModel"));
            ghost->setClassname(QFSTR("QFTestGhost"));
            QFObject* made = ghost->createNewObject();
            std::_Exit(!made && std::strcmp(gFatalText, "Cannot create new object of class QFTestGhost. No function available.") == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(QFClassDescriptionDeathTest, ALookUpBeforeAnyRegistrationAnswersNullWithoutALogLine)
{
    EXPECT_EXIT(
        {
            // The child process runs the statement alone, so no class has registered yet.
            QFClassDescription* found = reinterpret_cast<QFClassDescription*>(1);
            const std::string log = capturedLog([&] { found = QFClassDescription::getClassDescriptionWithName(QFSTR("QFTestAnything")); });
            std::_Exit(!found && log.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(QFClassDescription, RegistrationWithoutNameOrFactoryRaisesTheAssertion)
{
    // Only the tail of the reason is compared, since text comes before the failed condition.
    auto endsWith = [](const std::string& reason, const std::string& condition) {
        return reason.size() >= condition.size() && reason.compare(reason.size() - condition.size(), condition.size(), condition) == 0;
    };
    EXPECT_EQ(raisedExceptionName([] { QFClassDescription::registerClass(nullptr, &QFMakeBare<QFObject>); }), "QFAssertionException");
    EXPECT_TRUE(endsWith(raisedExceptionReason([] { QFClassDescription::registerClass(nullptr, &QFMakeBare<QFObject>); }), ": classname."));
    EXPECT_TRUE(endsWith(raisedExceptionReason([] { QFClassDescription::registerClass(QFSTR("QFTestNoFactory"), nullptr); }),
                         ": newObjectFunction."));
    EXPECT_TRUE(endsWith(raisedExceptionReason([] { QFClassDescription::registerExistingClassDescription(nullptr); }), ": d."));
    // A registration rejected for its missing factory leaves no entry under that name.
    EXPECT_EQ(QFClassDescription::getClassDescriptionWithName(QFSTR("QFTestNoFactory")), nullptr);
}

TEST(QFClassDescription, RegisteringAnExistingDescriptionEntersItUnderItsName)
{
    QFClassDescription* built = QFClassDescription::createWithClassDescription(describe<QFTestMelody>());
    built->setClassname(QFSTR("QFTestBuiltElsewhere"));
    // The description is entered under its current classname, which was set after copying.
    QFClassDescription::registerExistingClassDescription(built);
    EXPECT_EQ(QFClassDescription::getClassDescriptionWithName(QFSTR("QFTestBuiltElsewhere")), built);
}

// Kinds and base classes

TEST(QFClassDescription, KindOfTestsFollowTheDeclaredBaseClasses)
{
    auto* solo = QFNew<QFTestSoloMelody>();
    EXPECT_TRUE(solo->isKindOfClassWithName(QFSTR("QFTestMelody")));
    EXPECT_TRUE(solo->isKindOfClassWithName(QFSTR("QFObject")));
    EXPECT_FALSE(solo->isKindOfClassWithName(QFSTR("QFTestNote")));
    // isMemberOfClassWithName matches only the exact class. isKindOfClassWithName follows the base
    // names all the way up to QFObject.
    EXPECT_TRUE(solo->isMemberOfClassWithName(QFSTR("QFTestSoloMelody")));
    EXPECT_FALSE(solo->isMemberOfClassWithName(QFSTR("QFTestMelody")));
    EXPECT_TRUE(solo->getClassDescription()->isSubclassOfClassWithName(QFSTR("QFTestMelody")));
    // isSubclassOfClassWithName is strict, so a class is not a subclass of itself.
    EXPECT_FALSE(solo->getClassDescription()->isSubclassOfClassWithName(QFSTR("QFTestSoloMelody")));
    solo->release();
}

TEST(QFClassDescription, BaseNamesThatLeadBackToTheClassEndEveryWalk)
{
    // A class naming itself as its base gets no base description at all.
    QFClassDescription* self = registerTestClass("QFTestSelfBase", "QFTestSelfBase");
    EXPECT_EQ(self->getSuperClassDescription(), nullptr);

    QFClassDescription* a = registerTestClass("QFTestCycleA", "QFTestCycleB");
    QFClassDescription* b = registerTestClass("QFTestCycleB", "QFTestCycleA");
    addToOne(a, "partner", "QFTestCycleB", false);
    addToOne(b, "other", "QFTestCycleA", false);
    EXPECT_FALSE(a->isSubclassOfClassWithName(QFSTR("QFObject")));
    EXPECT_FALSE(b->isSubclassOfClassWithName(QFSTR("QFObject")));
    // One of the two keeps the other as its base; the chain then ends.
    EXPECT_NE(a->getSuperClassDescription() == b, b->getSuperClassDescription() == a);
    EXPECT_EQ(a->getAllRelationships()->getCount() + b->getAllRelationships()->getCount(), 3);
}

TEST(QFClassDescription, ChangingTheBaseNameForgetsTheBaseFoundBefore)
{
    QFClassDescription* d = registerTestClass("QFTestRebased");
    // The default base name "QFObject" resolves to the root description.
    EXPECT_EQ(d->getSuperClassDescription(), QFObject::getRootClassDescription());
    // Changing the base name drops the base found earlier, so the next lookup resolves the new
    // name.
    d->setSuperClassname(QFSTR("QFTestMelody"));
    describe<QFTestMelody>();
    EXPECT_EQ(d->getSuperClassDescription(), describe<QFTestMelody>());
    EXPECT_TRUE(d->isSubclassOfClassWithName(QFSTR("QFTestMelody")));
}

// Declared members

TEST(QFClassDescription, InstanceVariablesMatchTheRealLayoutOfMixedMembers)
{
    auto* note = QFNew<QFTestNote>();
    const char* base = reinterpret_cast<const char*>(note);
    // Offsets are byte distances from the start of the object, which is how the table stores them.
    auto offset = [&](const void* member) { return static_cast<int32_t>(static_cast<const char*>(member) - base); };
    struct Case {
        const char* key;
        int32_t offset;
        int32_t size;
    };
    const Case cases[] = {
        { "isSelected", offset(&note->_isSelected), 1 },
        { "velocity", offset(&note->_velocity), 1 },
        { "cents", offset(&note->_cents), 2 },
        { "pitch", offset(&note->_pitch), 4 },
        { "gain", offset(&note->_gain), 4 },
        { "startTime", offset(&note->_startTime), 8 },
        { "lyric", offset(&note->_lyric), 8 },
        { "range", offset(&note->_range), 8 },
        { "anchor", offset(&note->_anchor), 8 },
        { "extent", offset(&note->_extent), 8 },
        { "frame", offset(&note->_frame), 16 },
        { "melody", offset(&note->_melody), 8 },
    };
    QFClassDescription* d = note->getClassDescription();
    for (const Case& c : cases) {
        const QFInstanceVariable* entry = d->getInstanceVariableForKey(text(c.key));
        ASSERT_NE(entry, nullptr) << c.key;
        // The table entry is found by the key without its underscore, but it records the member
        // name with one.
        EXPECT_EQ(str(entry->name), std::string("_") + c.key);
        EXPECT_EQ(entry->offset, c.offset) << c.key;
        EXPECT_EQ(entry->size, c.size) << c.key;
    }

    // Reading through the table finds the values the members hold.
    note->_pitch = 61;
    note->_startTime = 2.5;
    note->_frame = { 1, 2, 3, 4 };
    int32_t pitch = 0;
    double startTime = 0;
    QFRect frame {};
    // Copying bytes at the stored offsets reads the live member values, so the offsets are usable
    // for raw access to an instance.
    std::memcpy(&pitch, base + d->getInstanceVariableForKey(QFSTR("pitch"))->offset, sizeof pitch);
    std::memcpy(&startTime, base + d->getInstanceVariableForKey(QFSTR("startTime"))->offset, sizeof startTime);
    std::memcpy(&frame, base + d->getInstanceVariableForKey(QFSTR("frame"))->offset, sizeof frame);
    EXPECT_EQ(pitch, 61);
    EXPECT_EQ(startTime, 2.5);
    EXPECT_EQ(frame.height, 4.0f);
    note->release();
}

TEST(QFClassDescription, InstanceVariablesAreFoundByKeyInTheClassAndItsBases)
{
    // A description's own class registers when a description is first asked for it.
    QFClassDescription* own = QFObject::getRootClassDescription()->getClassDescription();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(QFClassDescription::getClassDescriptionWithName(QFSTR("QFClassDescription")), own);
    const QFInstanceVariable* classname = own->getInstanceVariableForKey(QFSTR("classname"));
    ASSERT_NE(classname, nullptr);
    EXPECT_EQ(str(classname->name), "_classname");
    EXPECT_EQ(classname->size, 8);
    // Lookups match the key exactly, so neither the underscored member name nor a prefix of the
    // key finds an entry.
    EXPECT_EQ(own->getInstanceVariableForKey(QFSTR("_classname")), nullptr);
    EXPECT_EQ(own->getInstanceVariableForKey(QFSTR("classnam")), nullptr);

    QFClassDescription* solo = describe<QFTestSoloMelody>();
    ASSERT_NE(solo->getInstanceVariableForKey(QFSTR("name")), nullptr);
    // An inherited key answers the very entry held by the base class's description, not a copy.
    EXPECT_EQ(solo->getInstanceVariableForKey(QFSTR("name")), describe<QFTestMelody>()->getInstanceVariableForKey(QFSTR("name")));
    EXPECT_TRUE(solo->hasInstanceVariables());
    // A class with no members of its own still reports instance variables when a base class has
    // some. The root class has none.
    EXPECT_TRUE(registerTestClass("QFTestNoMembersOfItsOwn", "QFTestSoloMelody")->hasInstanceVariables());
    EXPECT_FALSE(QFObject::getRootClassDescription()->hasInstanceVariables());
}

TEST(QFClassDescription, TheFrameworkDescriptorsDeclareTheirMembers)
{
    // Each member as name, ":letter" for an attribute, ">" or ">>" and the destination for a
    // to-one or to-many relationship, "(weak)" when it neither owns nor retains.
    auto membersOf = [](const char* classname) {
        QFClassDescription* d = QFClassDescription::getClassDescriptionWithName(text(classname));
        std::string members;
        // Properties are read in the order getAllProperties gives, which is inherited members
        // first and then declaration order.
        for (int32_t i = 0; d && i < d->getAllProperties()->getCount(); i++) {
            auto* property = static_cast<QFProperty*>(d->getAllProperties()->getObjectAtIndex(i));
            members += (members.empty() ? "" : " ") + str(property->getKey());
            if (auto* attribute = dynamic_cast<QFAttribute*>(property)) {
                members += ":" + str(attribute->getType()->getCType());
            } else if (auto* relationship = dynamic_cast<QFRelationship*>(property)) {
                members += (relationship->isToMany() ? ">>" : ">") + str(relationship->getDestinationClassname());
                if (!relationship->sourceOwnsDestination() && !relationship->sourceRetainsDestination())
                    members += "(weak)";
            }
        }
        return members;
    };
    // Ask each class once, so the registry has them.
    QFScopedRelease<QFAttribute> attribute(QFNew<QFAttribute>());
    QFScopedRelease<QFRelationship> relationship(QFNew<QFRelationship>());
    QFScopedRelease<QFAttributeType> type(QFNew<QFAttributeType>());
    attribute->getClassDescription();
    relationship->getClassDescription();
    type->getClassDescription();
    // Asking the root description for its own description registers QFClassDescription itself.
    QFObject::getRootClassDescription()->getClassDescription();

    EXPECT_EQ(membersOf("QFClassDescription"), "classname:@ superClassname:@ isAttributeClass:b attributes>>QFAttribute "
                                               "relationships>>QFRelationship actionNames>>QFString classModel>QFClassModel(weak)");
    EXPECT_EQ(membersOf("QFProperty"), "key:@ isTransient:b ownerClassDescription>QFClassDescription(weak) potentialValues>>QFObject");
    // QFAttribute lists the four members it shares with QFProperty first, then its own type and
    // formatter.
    EXPECT_EQ(membersOf("QFAttribute"), "key:@ isTransient:b ownerClassDescription>QFClassDescription(weak) potentialValues>>QFObject "
                                        "type>QFAttributeType defaultFormatter>QFFormatter");
    EXPECT_EQ(membersOf("QFAttributeType"), "name:@ cType:@ classname:@ maxLength:i enumName:@");
    EXPECT_EQ(membersOf("QFRelationship"), "key:@ isTransient:b ownerClassDescription>QFClassDescription(weak) potentialValues>>QFObject "
                                           "nameToSource:@ sourceClassname:@ destinationClassname:@ sourceCardinality:C "
                                           "destinationCardinality:C isSourceNavigable:b isDestinationNavigable:b "
                                           "sourceOwnsDestination:b destinationOwnsSource:b sourceRetainsDestination:b "
                                           "isDestinationListOrdered:b");
}

TEST(QFClassDescription, AClassFirstDescribedWithoutAPoolRegistersWithoutAutoreleasing)
{
    std::string log;
    QFClassDescription* d = nullptr;
    // The new thread has no autorelease pool, and the test expects registration there to log
    // nothing and still yield both properties.
    std::thread([&] { log = capturedLog([&] { d = describe<QFTestPoolless>(); }); }).join();
    EXPECT_EQ(log, "");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(keysOf(d->getAllProperties()), "count items");
}

TEST(QFClassDescription, ListsOverBaseClassesPutTheBaseClassesFirst)
{
    QFClassDescription* solo = describe<QFTestSoloMelody>();
    // The All lists put base-class members before the class's own. getRelationships and getOutlets
    // hold only the class's own members.
    EXPECT_EQ(keysOf(solo->getAllRelationships()), "notes accompaniment");
    EXPECT_EQ(keysOf(solo->getAllRelationshipNames()), "notes accompaniment");
    EXPECT_EQ(keysOf(solo->getAllActionNames()), "play stop solo");
    EXPECT_EQ(keysOf(solo->getAllProperties()), "name notes tempo accompaniment");
    EXPECT_EQ(keysOf(solo->getArchivedKeys()), "name notes tempo accompaniment");
    // Archived keys come back as the same list object on each call.
    EXPECT_EQ(solo->getArchivedKeys(), solo->getArchivedKeys());
    EXPECT_EQ(keysOf(solo->getRelationships()), "accompaniment");
    EXPECT_EQ(keysOf(solo->getOutlets()), "accompaniment");
    // The outlets hold the same keys as the relationships but live in a separate list.
    EXPECT_NE(solo->getOutlets(), solo->getRelationships());
}

TEST(QFClassDescription, ArchivedKeysLeaveOutTransientProperties)
{
    QFClassDescription* d = registerTestClass("QFTestTransient");
    addAttribute(d, "title", '@');
    // Marking an attribute transient drops it from the archived keys while keeping the declaration
    // order of the rest.
    addAttribute(d, "cachedWidth", 'f')->setIsTransient(true);
    addToMany(d, "items", "QFObject");
    EXPECT_EQ(keysOf(d->getArchivedKeys()), "title items");
}

TEST(QFClassDescription, TheClassOwnPropertyHidesABaseClassPropertyOfTheSameKey)
{
    QFClassDescription* base = registerTestClass("QFTestHiddenBase");
    QFClassDescription* derived = registerTestClass("QFTestHiding", "QFTestHiddenBase");
    QFAttribute* baseTitle = addAttribute(base, "title", 'i');
    QFAttribute* ownTitle = addAttribute(derived, "title", '@');
    QFAttribute* baseOnly = addAttribute(base, "length", 'd');
    QFRelationship* baseParent = addToOne(base, "parent", "QFObject", false);

    // The derived class's own "title" hides the base's. Keys it lacks, such as "length" and
    // "parent", are still found in the base.
    EXPECT_EQ(derived->getAttributeForKey(QFSTR("title")), ownTitle);
    EXPECT_EQ(base->getAttributeForKey(QFSTR("title")), baseTitle);
    EXPECT_EQ(derived->getAttributeForKey(QFSTR("length")), baseOnly);
    EXPECT_EQ(derived->getRelationshipForKey(QFSTR("parent")), baseParent);
    EXPECT_EQ(derived->getPropertyForKey(QFSTR("parent")), baseParent);
    EXPECT_EQ(derived->getPropertyForKey(QFSTR("title")), ownTitle);
    EXPECT_EQ(derived->getPropertyForKey(QFSTR("nothing")), nullptr);
    // A null key answers null rather than raising.
    EXPECT_EQ(derived->getAttributeForKey(nullptr), nullptr);
}

TEST(QFClassDescription, PotentialValuesComeFromTheProperty)
{
    QFClassDescription* d = registerTestClass("QFTestPotentialValues");
    QFList* modes = QFList::createWithObjects(QFSTR("mono"), QFSTR("poly"));
    addAttribute(d, "voiceMode", '@')->setPotentialValues(modes);
    addAttribute(d, "gain", 'f');
    // The property's list is returned as the very object that was set. A property with none, or a
    // missing key, gives null.
    EXPECT_EQ(d->getPotentialValuesForKey(QFSTR("voiceMode")), modes);
    EXPECT_EQ(d->getPotentialValuesForKey(QFSTR("gain")), nullptr);
    EXPECT_EQ(d->getPotentialValuesForKey(QFSTR("missing")), nullptr);
}

TEST(QFClassDescription, RenamingARelationshipEmptiesTheCacheOfItsOwner)
{
    QFClassDescription* d = registerTestClass("QFTestRenamed");
    QFRelationship* relationship = addToMany(d, "tracks", "QFObject");
    EXPECT_EQ(d->getRelationshipForKey(QFSTR("tracks")), relationship);

    // Renaming the name to destination changes the relationship's key. The owner's cache no longer
    // finds it under the old one.
    relationship->_editNameToDestination(QFSTR("lanes"));
    EXPECT_EQ(d->getRelationshipForKey(QFSTR("tracks")), nullptr);
    EXPECT_EQ(d->getRelationshipForKey(QFSTR("lanes")), relationship);

    // Replacing the whole list empties it as well.
    d->setRelationships(QFList::createWithObjects(QFRelationship::createToOneWithKey(QFSTR("lead"), QFSTR("QFObject"))));
    EXPECT_EQ(d->getRelationshipForKey(QFSTR("lanes")), nullptr);
    EXPECT_EQ(relationship->getOwnerClassDescription(), nullptr);
    EXPECT_EQ(d->getRelationshipForKey(QFSTR("lead"))->getOwnerClassDescription(), d);
}

TEST(QFClassDescription, EveryWayOfRenamingARelationshipEmptiesTheCacheOfItsOwner)
{
    struct Case {
        const char* how;
        void (*rename)(QFRelationship* relationship, QFString* key);
    };
    const Case cases[] = {
        { "setNameToDestination", [](QFRelationship* r, QFString* key) { r->setNameToDestination(key); } },
        { "_editNameToDestination", [](QFRelationship* r, QFString* key) { r->_editNameToDestination(key); } },
        { "setKey", [](QFRelationship* r, QFString* key) { r->setKey(key); } },
        { "_editKey", [](QFRelationship* r, QFString* key) { r->_editKey(key); } },
    };
    for (const Case& c : cases) {
        // Each case uses its own class name, because registrations are shared across the whole
        // run.
        QFClassDescription* d = registerTestClass((std::string("QFTestRenamedBy_") + c.how).c_str());
        QFRelationship* relationship = addToMany(d, "tracks", "QFObject");
        ASSERT_EQ(d->getRelationshipForKey(QFSTR("tracks")), relationship) << c.how;
        c.rename(relationship, QFSTR("lanes"));
        EXPECT_EQ(d->getRelationshipForKey(QFSTR("tracks")), nullptr) << c.how;
        EXPECT_EQ(d->getRelationshipForKey(QFSTR("lanes")), relationship) << c.how;
    }
}

TEST(QFClassDescription, RelationshipLookUpsOfASubclassFollowChangesInItsBaseClass)
{
    QFClassDescription* base = registerTestClass("QFTestCachedBase");
    QFClassDescription* derived = registerTestClass("QFTestCachedDerived", "QFTestCachedBase");
    QFRelationship* inherited = addToOne(base, "parent", "QFObject", false);
    QFRelationship* renamed = addToMany(base, "tracks", "QFObject");
    ASSERT_EQ(derived->getRelationshipForKey(QFSTR("parent")), inherited);
    ASSERT_EQ(derived->getRelationshipForKey(QFSTR("tracks")), renamed);
    ASSERT_NE(derived->getPropertiesForKeyPath(QFSTR("tracks")), nullptr);

    // A relationship of the class's own, added later, hides the base class's one found before.
    QFRelationship* own = addToOne(derived, "parent", "QFObject", false);
    EXPECT_EQ(derived->getRelationshipForKey(QFSTR("parent")), own);
    // A base class's relationship renamed is no longer found under its old key from below.
    renamed->_editNameToDestination(QFSTR("lanes"));
    EXPECT_EQ(derived->getRelationshipForKey(QFSTR("tracks")), nullptr);
    EXPECT_EQ(derived->getRelationshipForKey(QFSTR("lanes")), renamed);
    // The cached key-path resolution for the old name is dropped too, so resolving "tracks" now
    // raises.
    EXPECT_EQ(raisedExceptionName([&] { derived->getPropertiesForKeyPath(QFSTR("tracks")); }), "QFInternalInconsistencyException")
        << "nor along a key path";
    ASSERT_NE(derived->getPropertiesForKeyPath(QFSTR("lanes")), nullptr);
    EXPECT_EQ(derived->getPropertiesForKeyPath(QFSTR("lanes"))->getObjectAtIndex(0), renamed);
    // Nor once the class no longer derives from it.
    derived->setSuperClassname(QFSTR("QFObject"));
    EXPECT_EQ(derived->getRelationshipForKey(QFSTR("lanes")), nullptr);
}

TEST(QFClassDescription, AwakingAfterUnarchivingMakesItTheOwnerOfItsPropertiesAgain)
{
    QFClassDescription* d = QFClassDescription::createWithClassDescription(describe<QFTestMelody>());
    auto* name = static_cast<QFProperty*>(d->getAttributes()->getObjectAtIndex(0));
    auto* notes = static_cast<QFProperty*>(d->getRelationships()->getObjectAtIndex(0));
    // Decoding fills the lists without going through addAttribute and addRelationship.
    name->setOwnerClassDescription(nullptr);
    notes->setOwnerClassDescription(nullptr);
    // Awaking after unarchiving makes the description the owner of each of its properties again.
    d->awakeAfterUnarchiving(nullptr);
    EXPECT_EQ(name->getOwnerClassDescription(), d);
    EXPECT_EQ(notes->getOwnerClassDescription(), d);
}

TEST(QFClassDescription, SetOutletsIsAnnouncedButNotImplemented)
{
    QFClassDescription* d = registerTestClass("QFTestOutlets");
    EXPECT_TRUE(d->respondsToSelector("setOutlets"));
    QFMethodInvocation* call = QFMethodInvocation::createWithTarget(d, "setOutlets", "v@", QFList::createWithObjects());
    EXPECT_EQ(raisedExceptionName([&] { call->invoke(); }), "QFNotImplementedException");
}

TEST(QFClassDescription, ReplacingAttributesMovesTheirOwnership)
{
    QFClassDescription* d = registerTestClass("QFTestReplacedAttributes");
    QFAttribute* old = addAttribute(d, "width", 'f');
    EXPECT_EQ(old->getOwnerClassDescription(), d);
    QFAttribute* replacement = QFAttribute::createWithKeyAndType(QFSTR("height"), QFAttributeType::getTypeForCTypeCharacter('f'));
    // _editAttributes detaches the attributes that were replaced and adopts the new ones.
    d->_editAttributes(QFList::createWithObjects(replacement));
    EXPECT_EQ(old->getOwnerClassDescription(), nullptr);
    EXPECT_EQ(replacement->getOwnerClassDescription(), d);
    EXPECT_EQ(keysOf(d->getAttributes()), "height");
    // Setting the same list again leaves its members in place and still owned by this description.
    d->setAttributes(d->getAttributes());
    EXPECT_EQ(keysOf(d->getAttributes()), "height");
    EXPECT_EQ(replacement->getOwnerClassDescription(), d);
}

TEST(QFClassDescription, ACopyCarriesNamesActionsAndCopiesOfItsProperties)
{
    QFClassDescription* original = describe<QFTestMelody>();
    QFClassDescription* copy = QFClassDescription::createWithClassDescription(original);
    EXPECT_EQ(str(copy->getClassname()), "QFTestMelody");
    EXPECT_EQ(str(copy->getSuperClassname()), "QFObject");
    EXPECT_EQ(keysOf(copy->getActionNames()), "play stop");
    EXPECT_EQ(keysOf(copy->getAllProperties()), "name notes");
    // The copy gets its own copies of the properties rather than sharing them. The registry still
    // answers the original for the class name.
    EXPECT_NE(copy->getAttributes()->getObjectAtIndex(0), original->getAttributes()->getObjectAtIndex(0));
    EXPECT_EQ(static_cast<QFProperty*>(copy->getRelationships()->getObjectAtIndex(0))->getOwnerClassDescription(), copy);
    EXPECT_TRUE(static_cast<QFRelationship*>(copy->getRelationships()->getObjectAtIndex(0))->isToMany());
    EXPECT_EQ(QFClassDescription::getClassDescriptionWithName(QFSTR("QFTestMelody")), original);
}

TEST(QFClassDescription, PropertiesOutlivingTheirDescriptionLoseTheirOwner)
{
    QFAttribute* survivor = nullptr;
    {
        QFAutoreleasePoolScope pool;
        QFClassDescription* copy = QFClassDescription::createWithClassDescription(describe<QFTestMelody>());
        survivor = QFRetain(static_cast<QFAttribute*>(copy->getAttributes()->getObjectAtIndex(0)));
        EXPECT_EQ(survivor->getOwnerClassDescription(), copy);
    }
    EXPECT_EQ(survivor->getOwnerClassDescription(), nullptr);
    survivor->release();
}

TEST(QFClassDescription, DestinationsOfRelationshipsAndObjectAttributes)
{
    QFClassDescription* d = registerTestClass("QFTestDestinations");
    describe<QFTestNote>();
    addToOne(d, "note", "QFTestNote", true);
    addToOne(d, "nowhere", "QFTestNoSuchClass", true);
    // An attribute typed by a class name also has a destination class. A scalar attribute, such as
    // "count", has none.
    d->addAttribute(QFAttribute::createWithKeyAndType(QFSTR("lead"), QFAttributeType::getTypeForClassname(QFSTR("QFTestNote"))));
    addAttribute(d, "count", 'i');

    EXPECT_EQ(d->getDestinationClassDescriptionForKey(QFSTR("note")), describe<QFTestNote>());
    EXPECT_EQ(d->getDestinationClassDescriptionForKey(QFSTR("lead")), describe<QFTestNote>());
    EXPECT_EQ(d->getDestinationClassDescriptionForKey(QFSTR("count")), nullptr);
    EXPECT_EQ(d->getDestinationClassDescriptionForKey(QFSTR("missing")), nullptr);
    // A relationship into an unregistered class answers null and logs the failed lookup.
    std::string log = capturedLog([&] { EXPECT_EQ(d->getDestinationClassDescriptionForKey(QFSTR("nowhere")), nullptr); });
    EXPECT_EQ(log, "Class with name QFTestNoSuchClass not registered.\n");
}

// Inverse relationships

TEST(QFClassDescription, AnOwnerAndItsBackReferenceAreEachOthersInverse)
{
    QFClassDescription* melody = describe<QFTestMelody>();
    QFClassDescription* note = describe<QFTestNote>();
    QFRelationship* notes = melody->getRelationshipForKey(QFSTR("notes"));
    QFRelationship* back = note->getRelationshipForKey(QFSTR("melody"));
    ASSERT_NE(notes, nullptr);
    ASSERT_NE(back, nullptr);
    // The owning to-many "notes" and the back reference "melody" each find the other as their
    // inverse, from either side.
    EXPECT_EQ(melody->getInverseRelationshipForKey(QFSTR("notes")), back);
    EXPECT_EQ(note->getInverseRelationshipForKey(QFSTR("melody")), notes);
    EXPECT_EQ(notes->getInverseRelationship(), back);
    EXPECT_EQ(str(notes->getInverseRelationshipKey()), "melody");
    EXPECT_EQ(notes->getDestinationClassDescription(), note);
}

TEST(QFClassDescription, TwoRelationshipsBackLeaveTheInverseToTheNameToSource)
{
    QFClassDescription* folder = registerTestClass("QFTestInverseFolder");
    QFClassDescription* file = registerTestClass("QFTestInverseFile");
    QFRelationship* files = addToMany(folder, "files", "QFTestInverseFile");
    QFRelationship* current = addToOne(file, "folder", "QFTestInverseFolder", false);
    QFRelationship* previous = addToOne(file, "previousFolder", "QFTestInverseFolder", false);

    // Two relationships lead back, so there is no inverse until nameToSource picks one.
    EXPECT_EQ(keysOf(files->getPossibleInverseRelationshipKeys()), "folder previousFolder");
    EXPECT_EQ(files->getInverseRelationship(), nullptr);
    files->setNameToSource(QFSTR("previousFolder"));
    EXPECT_EQ(files->getInverseRelationship(), previous);
    // A name to source that the destination lacks falls back to the search, which finds two.
    files->setNameToSource(QFSTR("formerFolder"));
    EXPECT_EQ(files->getInverseRelationship(), nullptr);
    // From the file's side exactly one relationship leads back.
    EXPECT_EQ(current->getInverseRelationship(), files);
    EXPECT_EQ(previous->getInverseRelationship(), files);
}

TEST(QFClassDescription, NoInverseBetweenTwoOwningRelationshipsOrToItself)
{
    QFClassDescription* a = registerTestClass("QFTestInverseOwnerA");
    QFClassDescription* b = registerTestClass("QFTestInverseOwnerB");
    QFRelationship* items = addToMany(a, "items", "QFTestInverseOwnerB");
    QFRelationship* owner = addToOne(b, "owner", "QFTestInverseOwnerA", true);
    // Two owning ends never pair. Once the owner relationship no longer owns its destination, the
    // pair forms.
    EXPECT_EQ(items->getInverseRelationship(), nullptr);
    EXPECT_EQ(owner->getInverseRelationship(), nullptr);
    owner->setSourceOwnsDestination(false);
    EXPECT_EQ(items->getInverseRelationship(), owner);

    QFClassDescription* node = registerTestClass("QFTestInverseNode");
    QFRelationship* children = addToMany(node, "children", "QFTestInverseNode");
    children->setSourceOwnsDestination(false);
    // A self-referencing to-many lists itself as the only candidate, yet it is not its own
    // inverse.
    EXPECT_EQ(children->getInverseRelationship(), nullptr);
    EXPECT_EQ(keysOf(children->getPossibleInverseRelationshipKeys()), "children");
}

TEST(QFClassDescription, TheBackSearchLooksOnlyAtTheDestinationClassItself)
{
    QFClassDescription* owner = registerTestClass("QFTestInverseHolder");
    QFClassDescription* base = registerTestClass("QFTestInverseItemBase");
    registerTestClass("QFTestInverseItem", "QFTestInverseItemBase");
    QFRelationship* items = addToMany(owner, "items", "QFTestInverseItem");
    addToOne(base, "holder", "QFTestInverseHolder", false);
    // The candidate keys include the base class's "holder", but the inverse search does not accept
    // it.
    EXPECT_EQ(items->getInverseRelationship(), nullptr);
    EXPECT_EQ(keysOf(items->getPossibleInverseRelationshipKeys()), "holder");
}

// Actions

TEST(QFClassDescription, UnhandledActionNamesAreRememberedByText)
{
    QFClassDescription* d = registerTestClass("QFTestResponder");
    EXPECT_FALSE(d->isUnhandledActionName(QFSTR("paste")));
    d->addUnhandledActionName(text("paste"));
    // Adding the same name twice does no harm. The names are kept per class, and a null name is
    // never unhandled.
    d->addUnhandledActionName(text("paste"));
    EXPECT_TRUE(d->isUnhandledActionName(QFSTR("paste")));
    EXPECT_FALSE(d->isUnhandledActionName(QFSTR("copy")));
    EXPECT_FALSE(describe<QFTestMelody>()->isUnhandledActionName(QFSTR("paste")));
    EXPECT_FALSE(d->isUnhandledActionName(nullptr));
}

// Key paths

TEST(QFClassDescription, AKeyPathThroughAToOneRelationshipEndsAtTheAttribute)
{
    QFClassDescription* arrangement = describe<QFTestArrangement>();
    describe<QFTestMelody>();
    describe<QFTestNote>();

    QFList* properties = arrangement->getPropertiesForKeyPath(QFSTR("melody.name"));
    EXPECT_EQ(keysOf(properties), "melody name");
    // A path with the same text, even in a new string, resolves to the same cached list.
    EXPECT_EQ(arrangement->getPropertiesForKeyPath(text("melody.name")), properties);
    EXPECT_TRUE(arrangement->isAttributeKeyPath(QFSTR("melody.name")));
    EXPECT_TRUE(arrangement->containsRelationshipInKeyPath(QFSTR("melody.name")));
    EXPECT_FALSE(arrangement->containsToManyRelationshipInKeyPath(QFSTR("melody.name")));
    EXPECT_EQ(str(arrangement->getLastPropertyForKeyPath(QFSTR("melody.name"))->getKey()), "name");
    // With true, only a path crossing a to-many relationship gives a prefix. With false, the path
    // up to the last relationship is given, here "melody".
    EXPECT_EQ(arrangement->getKeyPathToRelationship(QFSTR("melody.name"), true), nullptr);
    EXPECT_EQ(str(arrangement->getKeyPathToRelationship(QFSTR("melody.name"), false)), "melody");
    EXPECT_FALSE(arrangement->containsRelationshipInKeyPath(QFSTR("title")));
    EXPECT_FALSE(arrangement->isAttributeKeyPath(QFSTR("melody")));
}

TEST(QFClassDescription, AKeyPathThroughAToManyRelationshipReachesTheElementsClass)
{
    QFClassDescription* arrangement = describe<QFTestArrangement>();
    describe<QFTestMelody>();
    describe<QFTestNote>();
    QFString* path = QFSTR("melody.notes.pitch");

    EXPECT_EQ(keysOf(arrangement->getPropertiesForKeyPath(path)), "melody notes pitch");
    EXPECT_TRUE(arrangement->containsToManyRelationshipInKeyPath(path));
    EXPECT_EQ(str(arrangement->getKeyPathToRelationship(path, true)), "melody.notes");
    EXPECT_EQ(arrangement->getDestinationClassDescriptionForKeyPath(QFSTR("melody.notes")), describe<QFTestNote>());
    EXPECT_EQ(arrangement->getDestinationClassDescriptionForKeyPath(QFSTR("melody")), describe<QFTestMelody>());
    // A path ending at an attribute, here "pitch", has no destination class.
    EXPECT_EQ(arrangement->getDestinationClassDescriptionForKeyPath(path), nullptr);
}

TEST(QFClassDescription, AKeyPathThroughAnUnknownKeyRaisesWithTheKeyAndTheClass)
{
    QFClassDescription* arrangement = describe<QFTestArrangement>();
    describe<QFTestMelody>();
    struct Case {
        const char* path;
        const char* reason;
    };
    const Case cases[] = {
        { "melody.tempo", "initWithClassDescriptionAndPath: failed for key:tempo in classdescription:QFTestMelody" },
        { "length", "initWithClassDescriptionAndPath: failed for key:length in classdescription:QFTestArrangement" },
    };
    for (const Case& c : cases) {
        // The raised reason names the first key that fails to resolve and the class it was looked
        // up in.
        EXPECT_EQ(raisedExceptionName([&] { arrangement->getPropertiesForKeyPath(text(c.path)); }), "QFInternalInconsistencyException");
        EXPECT_EQ(raisedExceptionReason([&] { arrangement->isAttributeKeyPath(text(c.path)); }), c.reason);
    }
}

TEST(QFClassDescription, AKeyPathBeyondAnUnregisteredDestinationRaisesWithTheDestinationName)
{
    QFClassDescription* d = registerTestClass("QFTestLostDestination");
    addToOne(d, "ghost", "QFTestUnregisteredGhost", true);
    std::string reason;
    // The captured log absorbs the failed lookup of the unregistered destination. The raised
    // reason then names that destination as the class.
    capturedLog([&] { reason = raisedExceptionReason([&] { d->getPropertiesForKeyPath(QFSTR("ghost.name")); }); });
    EXPECT_EQ(reason, "initWithClassDescriptionAndPath: failed for key:name in classdescription:QFTestUnregisteredGhost");
}

TEST(QFClassDescription, DisplayNamesOfKeyPaths)
{
    QFClassDescription* arrangement = describe<QFTestArrangement>();
    describe<QFTestMelody>();
    struct Case {
        const char* path;
        const char* displayName;
    };
    // Single keys are split at each lower-to-upper change and capitalised, as in "xPosition"
    // giving "X Position". A run of capitals such as "URLString" is kept whole, and digits stay
    // with their letters. A resolvable path shows its last key this way. "tempo.beatLength" is
    // given back unchanged, and "melody.name.length" gives "name.length".
    const Case cases[] = {
        { "startTime", "Start Time" },
        { "noteVelocity", "Note Velocity" },
        { "URLString", "URLString" },
        { "title", "Title" },
        { "x", "X" },
        { "xPosition", "X Position" },
        { "mp3File", "Mp3 File" },
        { "", "" },
        { "melody.name", "Name" },
        { "melody.noteCount", "Note Count" },
        { "tempo.beatLength", "tempo.beatLength" },
        { "melody.notes.startTime", "Start Time" },
        { "melody.name.length", "name.length" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(arrangement->getDisplayNameForKeyPath(text(c.path))), c.displayName) << c.path;
}

TEST(QFClassDescription, KeyPathRemainders)
{
    struct Case {
        const char* path;
        const char* prefix;
        const char* remainder; // null: none
    };
    const Case cases[] = {
        { "melody.notes.pitch", "melody", "notes.pitch" },
        { "melody.notes.pitch", "melody.notes", "pitch" },
        { "melody", "melody", nullptr },
        { "melody.name", "track", nullptr },
        { "mel", "melody", nullptr },
    };
    for (const Case& c : cases) {
        // The prefix must be followed by a dot. A prefix equal to the whole path, a different
        // first key, or a path shorter than the prefix all give null.
        QFString* remainder = QFClassDescription::getKeyPathRemainder(text(c.path), text(c.prefix));
        EXPECT_EQ(str(remainder), c.remainder ? c.remainder : "(null)") << c.path << " " << c.prefix;
    }
    EXPECT_EQ(QFClassDescription::getKeyPathRemainder(nullptr, QFSTR("a")), nullptr);
}

TEST(QFClassDescription, CachesFillSafelyFromManyThreadsAtOnce)
{
    QFClassDescription* d = registerTestClass("QFTestBusyModel");
    // Each of the 40 links points back to the class, so any path link n.link m.value k resolves
    // through the same description.
    for (int32_t i = 0; i < 40; i++) {
        addToOne(d, ("link" + std::to_string(i)).c_str(), "QFTestBusyModel", false);
        addAttribute(d, ("value" + std::to_string(i)).c_str(), 'i');
    }
    std::vector<std::thread> threads;
    std::vector<int32_t> failures(8, 0);
    for (int32_t t = 0; t < 8; t++) {
        threads.emplace_back([d, t, &failures] {
            QFAutoreleasePoolScope pool;
            for (int32_t i = 0; i < 40; i++) {
                // Each thread starts at a different offset; for example t=1, i=0 gives n=3 and the
                // path "link3.link4.value5". The threads therefore fill the caches in different
                // orders at once.
                const int32_t n = (i * 7 + t * 3) % 40;
                QFString* path = QFString::createWithFormat("link%d.link%d.value%d", n, (n + 1) % 40, (n + 2) % 40);
                QFRelationship* link = d->getRelationshipForKey(QFString::createWithFormat("link%d", n));
                if (!link || d->getPropertiesForKeyPath(path)->getCount() != 3 || !d->isAttributeKeyPath(path))
                    failures[t]++;
                d->addUnhandledActionName(QFString::createWithFormat("action%d", n));
                if (!d->isUnhandledActionName(QFString::createWithFormat("action%d", n)))
                    failures[t]++;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int32_t t = 0; t < 8; t++)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(QFClassDescription, DescribesItselfByTheClassName)
{
    EXPECT_EQ(str(describe<QFTestMelody>()->getObjectDescription()), "QFTestMelody");
    // A description without a class name describes itself as "ClassDescription".
    QFScopedRelease<QFClassDescription> nameless(QFNew<QFClassDescription>());
    EXPECT_EQ(str(nameless->getObjectDescription()), "ClassDescription");
}

TEST(QFClassDescription, EditsStoreTheNewValues)
{
    QFClassDescription* d = QFClassDescription::createWithClassDescription(describe<QFTestMelody>());
    d->_editClassname(QFSTR("QFTestEdited"));
    d->_editSuperClassname(QFSTR("QFTestMelody"));
    d->_editVersion(3);
    d->_editIsAttributeClass(true);
    d->_editActionNames(QFList::createWithObjects(QFSTR("rewind")));
    // Editing the relationships to null leaves an empty list, not a null one.
    d->_editRelationships(nullptr);
    EXPECT_EQ(str(d->getClassname()), "QFTestEdited");
    // The edited base name "QFTestMelody" resolves to the registered melody description.
    EXPECT_EQ(d->getSuperClassDescription(), describe<QFTestMelody>());
    EXPECT_EQ(d->getVersion(), 3);
    EXPECT_TRUE(d->isAttributeClass());
    EXPECT_EQ(keysOf(d->getActionNames()), "rewind");
    EXPECT_EQ(d->getRelationships()->getCount(), 0);
}

} // namespace FENNIC_TEST_UNIT
