/*
 * Tests QFClassModel in five areas: the class-name prefix its descriptions share, lookups across a
 * tree of submodels, a description belonging to one model at a time, renames that spread through
 * class and relationship references, and writing to and reading from a file. Small helpers build
 * autoreleased descriptions and models, and each test's pool frees them when the test ends. The
 * rename fixture inserts a model into an editing context so that its edits become undo steps. A
 * listener records the notifications the model posts about each rename. The file fixture makes a
 * temporary directory for each test and removes it afterwards.
 */
#include "QFFoundation/Model/QFClassModel.h"

#include "QFFoundation/Archiving/QFKeyValueArchiver.h"
#include "QFFoundation/Archiving/QFKeyValueUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Model/QFEditingContext.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Model/QFUndoManager.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/PropertyLists/QFPropertyListTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Prints "(null)" for a null pointer, so a missing value shows up as a readable mismatch instead
// of a crash.
std::string str(QFString* string)
{
    return string ? string->getCString() : "(null)";
}

// Joins the list's strings with single spaces and no trailing space, so TRApe and TRZebra become
// "TRApe TRZebra".
std::string namesOf(QFList* names)
{
    std::string text;
    for (int32_t i = 0; i < names->getCount(); i++)
        text += (i ? " " : "") + str(static_cast<QFString*>(names->getObjectAtIndex(i)));
    return text;
}

// The description is autoreleased and lives until the test's pool is released; its base is
// QFObject unless another is given.
QFClassDescription* describe(const char* classname, const char* superClassname = "QFObject")
{
    QFClassDescription* description = QFAutorelease(QFNew<QFClassDescription>());
    description->setClassname(QFString::createWithCString(classname));
    description->setSuperClassname(QFString::createWithCString(superClassname));
    return description;
}

// Adds one fresh description per name, in the order given.
QFClassModel* modelOf(std::initializer_list<const char*> classnames)
{
    QFClassModel* model = QFAutorelease(QFNew<QFClassModel>());
    for (const char* classname : classnames)
        model->addClassDescription(describe(classname));
    return model;
}

/** Records the notifications it is sent. */
class QFClassModelTestListener : public QFCountedObject {
public:
    // The function-local statics give every listener the same class record and slot.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFClassModelTestListener", "QFObject", &QFMakeBare<QFClassModelTestListener> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    // Turns each notification into one string of its name, then the old name, then the new name
    // from the user info, such as "… TRNote TREvent"; a missing key prints "(null)".
    void handleNotification(QFNotification* notification) override
    {
        QFDictionary* info = notification->getUserInfo();
        seen.push_back(str(notification->getName()) + " " + str(static_cast<QFString*>(info->getObjectForKey(QFSTR("oldName")))) + " "
                       + str(static_cast<QFString*>(info->getObjectForKey(QFSTR("newName")))));
    }
    std::vector<std::string> seen;
};

class QFClassModelTest : public ::testing::Test {
protected:
    // A pool per test gathers the autoreleased models and descriptions, and releasing it in
    // TearDown frees them after each test.
    void SetUp() override { pool = QFNew<QFAutoreleasePool>(); }
    void TearDown() override { pool->release(); }

    QFAutoreleasePool* pool = nullptr;
};

TEST_F(QFClassModelTest, ThePrefixIsTheLongestAllNamesShare)
{
    struct Case {
        std::initializer_list<const char*> names;
        const char* prefix;
    };
    // QFView, QFViewController and QFWindow agree only on "QF". TRNoteView is itself the start of
    // TRNoteViewController, so it is kept whole. Names that share nothing, an empty list and a
    // single empty name all expect a null prefix, which str prints as "(null)".
    const Case cases[] = {
        { { "QFView", "QFViewController", "QFWindow" }, "QF" },
        { { "TRNoteView", "TRNoteViewController" }, "TRNoteView" },
        { { "TRNote", "", "TRMelody" }, "TR" },
        { { "TRNote", "QFView" }, "(null)" },
        { {}, "(null)" },
        { { "" }, "(null)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(str(modelOf(c.names)->getClassnamePrefix()), c.prefix);
    }
}

TEST_F(QFClassModelTest, NamesAreFoundFromTheRootOfTheTree)
{
    QFClassModel* root = modelOf({ "TRSong" });
    QFClassModel* first = modelOf({ "TRNote" });
    QFClassModel* second = modelOf({ "TRMelody", "TRTrack" });
    first->setName(QFSTR("Notes"));
    second->setName(QFSTR("Melodies"));
    root->addSubmodel(first);
    root->addSubmodel(second);
    // Adding first a second time still leaves two submodels, so a repeated add has no effect.
    root->addSubmodel(first);
    EXPECT_EQ(root->getSubmodels()->getCount(), 2);
    EXPECT_EQ(first->getRootModel(), root);
    // first holds no TRTrack, yet the lookup finds it in its sibling second, because the search
    // runs from the root through every submodel.
    QFClassDescription* found = first->getClassDescriptionWithName(QFSTR("TRTrack"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->getClassModel(), second);
    EXPECT_EQ(first->getClassDescriptionWithName(QFSTR("TRNothing")), nullptr);
    // The root's own names come first, then each submodel's names in the order the submodels were
    // added.
    EXPECT_EQ(namesOf(root->getAllClassDescriptionNames()), "TRSong TRNote TRMelody TRTrack");
    EXPECT_EQ(root->getAllClassDescriptions()->getCount(), 4);
    // The submodel names are checked only after updateSubmodelNames has gathered them, in submodel
    // order.
    root->updateSubmodelNames();
    EXPECT_EQ(namesOf(root->getSubmodelNames()), "Notes Melodies");
    // A null name fails an assertion instead of returning null.
    EXPECT_EQ(raisedExceptionName([&] { root->getClassDescriptionWithName(nullptr); }), "QFAssertionException");
    // A removed submodel loses its link to the root, and its descriptions drop out of the root's
    // searches.
    root->removeSubmodel(second);
    EXPECT_EQ(second->getSupermodel(), nullptr);
    EXPECT_EQ(namesOf(root->getAllClassDescriptionNames()), "TRSong TRNote");
}

TEST_F(QFClassModelTest, DescriptionsBelongToOneModelAtATime)
{
    QFClassModel* model = modelOf({ "TRZebra", "TRApe" });
    QFClassDescription* ape = model->getClassDescriptionWithName(QFSTR("TRApe"));
    EXPECT_EQ(ape->getClassModel(), model);
    // Sorting is by class name, turning the insertion order TRZebra, TRApe into TRApe, TRZebra.
    model->sortClassDescriptions();
    EXPECT_EQ(namesOf(model->getClassDescriptionNames()), "TRApe TRZebra");
    // Removing a description also clears its link to the model.
    model->removeClassDescription(ape);
    EXPECT_EQ(ape->getClassModel(), nullptr);
    EXPECT_EQ(namesOf(model->getClassDescriptionNames()), "TRZebra");

    QFClassModel* other = modelOf({ "TRZebra", "TRLion" });
    QFClassDescription* theirZebra = other->getClassDescriptionWithName(QFSTR("TRZebra"));
    // The merge keeps a single TRZebra and appends TRLion. The TRZebra found afterwards belongs to
    // model, while other's TRZebra stays with other.
    model->addContentsOfModel(other);
    EXPECT_EQ(namesOf(model->getClassDescriptionNames()), "TRZebra TRLion");
    QFClassDescription* ourZebra = model->getClassDescriptionWithName(QFSTR("TRZebra"));
    EXPECT_NE(ourZebra, theirZebra) << "copies are added";
    EXPECT_EQ(ourZebra->getClassModel(), model);
    EXPECT_EQ(theirZebra->getClassModel(), other);
}

// A model of a song with notes: each note points back at its song, and a chord is a note.
class QFClassModelRenameTest : public QFClassModelTest {
protected:
    // Builds a to-many notes from TRSong whose inverse is TRNote's to-one song, and makes TRChord
    // a subclass of TRNote. TRChord also gets a relationship whose inverse is named "notes", so
    // the tests can check that renames touch only real references.
    void SetUp() override
    {
        QFClassModelTest::SetUp();
        model = modelOf({ "TRSong", "TRNote", "TRChord" });
        song = model->getClassDescriptionWithName(QFSTR("TRSong"));
        note = model->getClassDescriptionWithName(QFSTR("TRNote"));
        chord = model->getClassDescriptionWithName(QFSTR("TRChord"));
        chord->setSuperClassname(QFSTR("TRNote"));
        notes = QFRelationship::createToManyWithKey(QFSTR("notes"), QFSTR("TRNote"));
        notes->setSourceClassname(QFSTR("TRSong"));
        notes->setNameToSource(QFSTR("song"));
        song->addRelationship(notes);
        back = QFRelationship::createToOneWithKey(QFSTR("song"), QFSTR("TRSong"));
        back->setSourceClassname(QFSTR("TRNote"));
        back->setNameToSource(QFSTR("notes"));
        note->addRelationship(back);
        // Another class's relationship whose inverse happens to share the name.
        unrelated = QFRelationship::createToManyWithKey(QFSTR("parts"), QFSTR("TRChord"));
        unrelated->setSourceClassname(QFSTR("TRChord"));
        unrelated->setNameToSource(QFSTR("notes"));
        chord->addRelationship(unrelated);
        context = QFNew<QFEditingContext>();
        // The model brings what it owns: its descriptions and their relationships.
        context->insertObject(model);
        listener = QFNew<QFClassModelTestListener>();
        QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
        // Both observers filter on model as the sender, so only notifications this model posts are
        // recorded.
        center->addObserver(listener, QFSTR("QFClassModelClassnameDidEditFromToNotification"), model);
        center->addObserver(listener, QFSTR("QFClassModelRelationshipNameDidEditFromToNotification"), model);
    }
    void TearDown() override
    {
        // The observers are removed before the listener is released, so the center keeps no
        // pointer to a freed listener.
        QFNotificationCenter::getDefaultCenter()->removeObserver(listener, nullptr, nullptr);
        listener->release();
        context->removeRunLoopObserver(); // it holds the context
        context->release();
        QFClassModelTest::TearDown();
    }
    // Closing the frame first makes every edit since the last close into one step, so a single
    // undo reverts a rename together with all the references it changed.
    void undo()
    {
        context->getUndoManager()->closeFrame();
        context->getUndoManager()->undo();
    }

    QFClassModel* model = nullptr;
    QFClassDescription* song = nullptr;
    QFClassDescription* note = nullptr;
    QFClassDescription* chord = nullptr;
    QFRelationship* notes = nullptr;
    QFRelationship* back = nullptr;
    QFRelationship* unrelated = nullptr;
    QFEditingContext* context = nullptr;
    QFClassModelTestListener* listener = nullptr;
};

TEST_F(QFClassModelRenameTest, RenamingAClassRenamesEveryReferenceAndOneUndoRestoresThem)
{
    // Renaming TRNote must reach the base of TRChord, the destination of notes and the source of
    // back. unrelated's source names TRChord, another class, and stays as it is.
    note->_editClassname(QFSTR("TREvent"));
    EXPECT_EQ(str(chord->getSuperClassname()), "TREvent");
    EXPECT_EQ(str(notes->getDestinationClassname()), "TREvent");
    EXPECT_EQ(str(back->getSourceClassname()), "TREvent");
    EXPECT_EQ(str(unrelated->getSourceClassname()), "TRChord");
    // One rename posts one notification, however many references it updates.
    ASSERT_EQ(listener->seen.size(), 1u);
    EXPECT_EQ(listener->seen[0], "QFClassModelClassnameDidEditFromToNotification TRNote TREvent");

    undo();
    EXPECT_EQ(str(note->getClassname()), "TRNote");
    EXPECT_EQ(str(chord->getSuperClassname()), "TRNote");
    EXPECT_EQ(str(notes->getDestinationClassname()), "TRNote");
    EXPECT_EQ(str(back->getSourceClassname()), "TRNote");
}

TEST_F(QFClassModelRenameTest, RenamingARelationshipRenamesItsInverseAndOneUndoRestoresIt)
{
    // The new key of notes is pushed into back's inverse name. unrelated also has an inverse named
    // notes but belongs to TRChord, so it is left alone.
    notes->_editNameToDestination(QFSTR("events"));
    EXPECT_EQ(str(notes->getKey()), "events");
    EXPECT_EQ(str(back->getNameToSource()), "events");
    EXPECT_EQ(str(unrelated->getNameToSource()), "notes") << "a relationship of another class is no reference";
    // Only the last notification seen is checked, and it must be the relationship rename.
    ASSERT_FALSE(listener->seen.empty());
    EXPECT_EQ(listener->seen.back(), "QFClassModelRelationshipNameDidEditFromToNotification notes events");

    undo();
    EXPECT_EQ(str(notes->getKey()), "notes");
    EXPECT_EQ(str(back->getNameToSource()), "notes");
}

class QFClassModelFileTest : public QFClassModelTest {
protected:
    void SetUp() override
    {
        QFClassModelTest::SetUp();
        // mkdtemp replaces the trailing XXXXXX of folder in place, so folder must be a writable
        // array. A null result means no directory was made, and the test stops.
        ASSERT_NE(mkdtemp(folder), nullptr);
        path = std::string(folder) + "/Instruments.qfmodel";
        filePath = QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
    }
    void TearDown() override
    {
        // The file is removed first, because rmdir removes only an empty directory.
        std::remove(path.c_str());
        rmdir(folder);
        QFClassModelTest::TearDown();
    }

    // The template's 24 characters plus the terminator fit in the 32-byte array.
    char folder[32] = "/tmp/fennic-model-XXXXXX";
    std::string path;
    QFFilePath* filePath = nullptr;
};

TEST_F(QFClassModelFileTest, AModelReadsBackWhatItWrote)
{
    QFClassModel* model = modelOf({ "TRVoice", "TRSample" });
    QFRelationship* samples = QFRelationship::createToManyWithKey(QFSTR("samples"), QFSTR("TRSample"));
    model->getClassDescriptionWithName(QFSTR("TRVoice"))->addRelationship(samples);
    model->setSubmodelNames(QFList::createWithObjects(QFSTR("Effects")));
    model->getUserInfo()->setObjectForKey(QFSTR("Vask"), QFSTR("author"));
    // The written model carries descriptions, a relationship, submodel names and user info, and
    // each is checked after reading.
    ASSERT_TRUE(model->writeToFile(filePath));

    QFClassModel* back = QFAutorelease(QFNew<QFClassModel>());
    // The log is captured so that messages printed while reading stay out of the test output.
    std::string log = capturedLog([&] { EXPECT_TRUE(back->readFromFile(filePath)); });
    // No name was set before writing; the name read back comes from the file name without its
    // extension.
    EXPECT_EQ(str(back->getName()), "Instruments");
    EXPECT_EQ(namesOf(back->getClassDescriptionNames()), "TRVoice TRSample");
    EXPECT_EQ(namesOf(back->getSubmodelNames()), "Effects");
    EXPECT_EQ(canonical(back->getUserInfo()), "{author=s:Vask;}");
    QFClassDescription* voice = back->getClassDescriptionWithName(QFSTR("TRVoice"));
    ASSERT_NE(voice, nullptr);
    // Descriptions that are read are linked to the model that read them.
    EXPECT_EQ(voice->getClassModel(), back);
    EXPECT_EQ(str(voice->getSuperClassname()), "QFObject");
    ASSERT_EQ(voice->getRelationships()->getCount(), 1);
    auto* relationship = static_cast<QFRelationship*>(voice->getRelationships()->getObjectAtIndex(0));
    EXPECT_EQ(str(relationship->getKey()), "samples");
    EXPECT_EQ(str(relationship->getDestinationClassname()), "TRSample");
    EXPECT_TRUE(relationship->isToMany());
}

TEST_F(QFClassModelFileTest, ARegisteredClassIsTakenFromTheRegistryUnchanged)
{
    // The temporary model is released at the end of the statement. Only its registered description
    // is kept, which is the same object the registry returns by name.
    QFClassDescription* registered = QFScopedRelease<QFClassModel>(QFNew<QFClassModel>())->getClassDescription();
    ASSERT_EQ(registered, QFClassDescription::getClassDescriptionWithName(QFSTR("QFClassModel")));
    const int32_t relationships = registered->getRelationships()->getCount();
    // The file's copy of the registered class claims another base and no relationships.
    QFClassDescription* copy = describe("QFClassModel", "TRSomethingElse");
    QFClassModel* model = QFAutorelease(QFNew<QFClassModel>());
    model->addClassDescription(copy);
    model->addClassDescription(describe("TROwnClass"));
    ASSERT_TRUE(model->writeToFile(filePath));

    QFClassModel* back = QFAutorelease(QFNew<QFClassModel>());
    capturedLog([&] { EXPECT_TRUE(back->readFromFile(filePath)); });
    ASSERT_EQ(back->getClassDescriptions()->getCount(), 2);
    // The first description read is the registry's own object rather than one built from the file,
    // and its base and relationship count stay unchanged.
    EXPECT_EQ(back->getClassDescriptions()->getObjectAtIndex(0), registered);
    EXPECT_EQ(str(registered->getSuperClassname()), "QFObject");
    EXPECT_EQ(registered->getRelationships()->getCount(), relationships);
    // Reading linked the registered description to back, which the pool frees at tear-down;
    // clearing the link stops the shared description from pointing at a freed model.
    registered->setClassModel(nullptr);
}

TEST_F(QFClassModelFileTest, AnOlderFileOfOnlyTheListIsRead)
{
    // The root object archived here is a bare list of descriptions, with no model around it.
    QFList* descriptions = QFList::createWithObjects(describe("TROld"));
    ASSERT_TRUE(QFAutorelease(QFNew<QFKeyValueArchiver>())->writeRootObjectToFile(descriptions, filePath));
    QFClassModel* back = QFAutorelease(QFNew<QFClassModel>());
    capturedLog([&] { EXPECT_TRUE(back->readFromFile(filePath)); });
    EXPECT_EQ(namesOf(back->getClassDescriptionNames()), "TROld");
    EXPECT_EQ(back->getClassDescriptionWithName(QFSTR("TROld"))->getClassModel(), back);
}

TEST_F(QFClassModelFileTest, WhatIsNoModelLeavesTheModelAsItWas)
{
    QFClassModel* model = modelOf({ "TRKept" });
    model->setName(QFSTR("Kept"));
    // Three inputs that are not a model: bytes that are no property list, an archive whose root is
    // an empty dictionary, and one whose root is a list holding a string instead of descriptions.
    const std::string cases[] = {
        "not a file of any kind",
        "{ objects = ( { \"@id\" = 0; \"@isa\" = QFDictionary; } ); }",
        "{ objects = ( { \"@id\" = 0; \"@isa\" = QFList; count = 1; \"0\" = text; } ); }",
    };
    // The same path is rewritten with other bytes for each case, so document caching is turned off
    // during the loop and turned back on after it for later tests.
    QFKeyValueUnarchiver::setCachesDocuments(false);
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        // Each failed read must return false and leave the earlier name and descriptions as they
        // were.
        capturedLog([&] { EXPECT_FALSE(model->readFromFile(filePath)); });
        EXPECT_EQ(str(model->getName()), "Kept");
        EXPECT_EQ(namesOf(model->getClassDescriptionNames()), "TRKept");
    }
    QFKeyValueUnarchiver::setCachesDocuments(true);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
