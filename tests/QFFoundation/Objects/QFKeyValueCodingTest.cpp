/*
 * Tests key-value coding on objects: how accessor names are derived from a key, how a getter is
 * searched for once per class and then kept as a binding, how members are read and written
 * directly with conversion from object forms, how relationships keep their inverse in step, how
 * key paths walk to-one and to-many links, and what editing-context hooks are told. Each test
 * class describes its members in a static table with type letters and is described once through a
 * function-local slot. Tracks and albums form a to-many list with a back reference; songs and
 * playlists are lists on both ends. The fixture registers the classes before each test and checks
 * in TearDown that the live object count is back to its starting value. Tests that record hooks
 * point a global recorder at their own state and reset it when done.
 */
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFKeyValueGetBinding.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"
#include "QFTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// An album owns its tracks; a track points back to its album. The track offers a getter and a
// setter for its title and an "is" getter for "muted"; everything else is read straight from
// the declared members.
class QFKVCAlbum;

// Records every selector it is asked to dispatch and counts title reads and writes, so tests can
// see which accessor names were tried and whether a key went through an accessor or straight to
// the member.
class QFKVCTrack : public QFCountedObject {
public:
    QFClassDescription* getClassDescription() override
    {
        // Each row pairs a member with a type letter that matches the member's C++ type here: '@'
        // object, 'b' bool, 'c' 8-bit, 's' 16-bit and 'i' 32-bit integers, 'f' float, 'd' double,
        // and 'C', 'P', 'S', 'R' for the range, point, size and rect structs.
        static constexpr QFMemberRow kMembers[] {
            QF_ATTRIBUTE(QFKVCTrack, _title, '@'),
            QF_ATTRIBUTE(QFKVCTrack, _visible, 'b'),
            QF_ATTRIBUTE(QFKVCTrack, _velocity, 'c'),
            QF_ATTRIBUTE(QFKVCTrack, _cents, 's'),
            QF_ATTRIBUTE(QFKVCTrack, _volume, 'i'),
            QF_ATTRIBUTE(QFKVCTrack, _gain, 'f'),
            QF_ATTRIBUTE(QFKVCTrack, _length, 'd'),
            QF_ATTRIBUTE(QFKVCTrack, _selection, 'C'),
            QF_ATTRIBUTE(QFKVCTrack, _origin, 'P'),
            QF_ATTRIBUTE(QFKVCTrack, _extent, 'S'),
            QF_ATTRIBUTE(QFKVCTrack, _frame, 'R'),
            QF_BACK_REFERENCE(QFKVCTrack, _album, "QFKVCAlbum"),
        };
        // The record gives the class name, its superclass name, a factory for a bare instance and
        // the member table; the slot is a function-local static, so every instance and every call
        // share it.
        static constexpr QFClassRecord kRecord { "QFKVCTrack", "QFObject", &QFMakeBare<QFKVCTrack>, kMembers };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    // Logs the selector before dispatch so tests can assert the order in which accessor names were
    // tried; a null selector is logged as an empty text because a std::string cannot be built from
    // a null pointer.
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override
    {
        dispatched.push_back(selector ? selector : "");
        return invokeFromTable(selector, arguments);
    }
    // Tests turn recordsUndo on to make writes to this object produce undo steps through the
    // editing-context hooks.
    bool registersUndo() override { return recordsUndo; }
    // Only the title is released: the _album back reference retains nothing, as the relationship
    // tests check through retain counts.
    void releaseObjects() override
    {
        QFRelease(_title);
        QFCountedObject::releaseObjects();
    }

    // Defined after the class because it searches kTrackMethods, which names the class's member
    // functions and therefore follows the class definition.
    intptr_t invokeFromTable(const char* selector, QFStorage* arguments);

    // Counting reads lets a test tell a call to the getter apart from a direct read of _title.
    QFString* getTitle()
    {
        titleReads++;
        return _title;
    }
    // Counting writes lets a test tell whether setValueForKey went through the setter or a direct
    // write skipped it.
    void setTitle(QFString* title)
    {
        titleWrites++;
        QFAssign(_title, title);
    }
    // Fixed answers with no backing member: muted is served only by its "is" getter name, and
    // rating only by the bare key name.
    bool isMuted() { return true; }
    int32_t rating() { return 4; }

    // Every selector passed to invokeSelectorWithArguments, in order, including names that found
    // no method.
    std::vector<std::string> dispatched;
    int32_t titleReads = 0;
    int32_t titleWrites = 0;
    bool recordsUndo = false;

    QFString* _title = nullptr;
    bool _visible = false;
    int8_t _velocity = 0;
    int16_t _cents = 0;
    int32_t _volume = 0;
    float _gain = 0;
    double _length = 0;
    QFRange _selection {};
    QFPoint _origin {};
    QFSize _extent {};
    QFRect _frame {};
    QFObject* _album = nullptr;
};

// The method table searched by selector name; a selector that is not listed falls through to the
// base class.
constexpr QFMethodRow<QFKVCTrack> kTrackMethods[] {
    QF_METHOD(QFKVCTrack, getTitle),
    QF_METHOD(QFKVCTrack, setTitle),
    QF_METHOD(QFKVCTrack, isMuted),
    QF_METHOD(QFKVCTrack, rating),
};

// Searches this class's table first and invokes the matching row on this object; any other
// selector goes to QFCountedObject, so inherited methods still answer.
intptr_t QFKVCTrack::invokeFromTable(const char* selector, QFStorage* arguments)
{
    if (const QFMethodRow<QFKVCTrack>* row = QFFindMethod<QFKVCTrack>(kTrackMethods, selector))
        return row->invoke(this, arguments);
    return QFCountedObject::invokeSelectorWithArguments(selector, arguments);
}

// Holds its tracks in a to-many member whose destination is QFKVCTrack; a track's _album is the
// inverse, so adding, removing or replacing tracks updates each track's _album, and setting a
// track's album moves the track between album lists.
class QFKVCAlbum : public QFCountedObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFMemberRow kMembers[] {
            QF_ATTRIBUTE(QFKVCAlbum, _name, '@'),
            QF_TO_MANY(QFKVCAlbum, _tracks, "QFKVCTrack"),
        };
        static constexpr QFClassRecord kRecord { "QFKVCAlbum", "QFObject", &QFMakeBare<QFKVCAlbum>, kMembers };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    // The empty list is created at init so that relationship adds have a list to append to; the
    // album keeps the reference QFNew returned and releases it in releaseObjects.
    void initObject() override
    {
        QFCountedObject::initObject();
        _tracks = QFNew<QFList>();
    }
    bool registersUndo() override { return recordsUndo; }
    void releaseObjects() override
    {
        QFRelease(_name);
        QFRelease(_tracks);
        QFCountedObject::releaseObjects();
    }

    bool recordsUndo = false;
    QFString* _name = nullptr;
    QFList* _tracks = nullptr;
};

// Subclasses that inherit the album's tracks and the track's back reference.
class QFKVCLiveAlbum : public QFKVCAlbum {
public:
    // The record has no member table; describing through QFKVCAlbum lets the subclass take its
    // tracks relationship from the album, as the subclass test relies on.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFKVCLiveAlbum", "QFKVCAlbum", &QFMakeBare<QFKVCLiveAlbum> };
        static QFClassSlot slot;
        return slot.describe<QFKVCAlbum>(kRecord, this);
    }
};

class QFKVCBonusTrack : public QFKVCTrack {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFKVCBonusTrack", "QFKVCTrack", &QFMakeBare<QFKVCBonusTrack> };
        static QFClassSlot slot;
        return slot.describe<QFKVCTrack>(kRecord, this);
    }
};

// Playlists and songs list each other; a song does not own its playlists, so the two lists
// are each other's inverse.
class QFKVCSong : public QFCountedObject {
public:
    // After the first description that is not null, marks the playlists relationship as not owning
    // its songs' playlists; the static flag applies this once per process. If describe answers
    // null, the flag stays false and the change is tried again on the next call.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFMemberRow kMembers[] {
            QF_TO_MANY(QFKVCSong, _playlists, "QFKVCPlaylist"),
        };
        static constexpr QFClassRecord kRecord { "QFKVCSong", "QFObject", &QFMakeBare<QFKVCSong>, kMembers };
        static QFClassSlot slot;
        static bool adjusted = false;
        QFClassDescription* description = slot.describe(kRecord);
        if (description && !adjusted) {
            description->getRelationshipForKey(QFSTR("playlists"))->setSourceOwnsDestination(false);
            adjusted = true;
        }
        return description;
    }
    void initObject() override
    {
        QFCountedObject::initObject();
        _playlists = QFNew<QFList>();
    }
    void releaseObjects() override
    {
        QFRelease(_playlists);
        QFCountedObject::releaseObjects();
    }

    QFList* _playlists = nullptr;
};

// The other end of the song relationship: both members are to-many lists, so replacing a
// playlist's songs must update each song's playlists without listing a playlist twice.
class QFKVCPlaylist : public QFCountedObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFMemberRow kMembers[] {
            QF_TO_MANY(QFKVCPlaylist, _songs, "QFKVCSong"),
        };
        static constexpr QFClassRecord kRecord { "QFKVCPlaylist", "QFObject", &QFMakeBare<QFKVCPlaylist>, kMembers };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void initObject() override
    {
        QFCountedObject::initObject();
        _songs = QFNew<QFList>();
    }
    void releaseObjects() override
    {
        QFRelease(_songs);
        QFCountedObject::releaseObjects();
    }

    QFList* _songs = nullptr;
};

// A value that counts the comparisons made with it: collecting distinct values must not
// compare each new one with everything collected before.
class QFKVCCountedValue : public QFObject {
public:
    // Returns this so it can be chained directly after QFNew.
    QFKVCCountedValue* initWithNumber(int32_t number)
    {
        _number = number;
        return this;
    }
    // Counts every call, including calls against objects of another class, which compare unequal
    // through the failed dynamic_cast.
    bool isEqual(QFObject* other) override
    {
        comparisons++;
        auto* value = dynamic_cast<QFKVCCountedValue*>(other);
        return value && value->_number == _number;
    }
    // Equal numbers always give equal hashes, which keeps hashing consistent with isEqual.
    uintptr_t getHash() override { return static_cast<uintptr_t>(_number) * 2654435761u; }

    // Shared by all instances; inline static needs no definition outside the class, and the 64-bit
    // width leaves room for a count that grows with the square of the number of values.
    static inline int64_t comparisons = 0;
    int32_t _number = 0;
};

// Holds any object under the key "tag".
class QFKVCTagged : public QFCountedObject {
public:
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFMemberRow kMembers[] {
            QF_ATTRIBUTE(QFKVCTagged, _tag, '@'),
        };
        static constexpr QFClassRecord kRecord { "QFKVCTagged", "QFObject", &QFMakeBare<QFKVCTagged>, kMembers };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void releaseObjects() override
    {
        QFRelease(_tag);
        QFCountedObject::releaseObjects();
    }

    // Released in releaseObjects, so tests store a reference the object owns here: a QFNew result
    // or a retained object.
    QFObject* _tag = nullptr;
};

// Declares members but offers no accessor for them.
class QFKVCPlain : public QFCountedObject {
public:
    // Has members but no method table, so every read and write of these keys must reach the member
    // itself.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFMemberRow kMembers[] {
            QF_ATTRIBUTE(QFKVCPlain, _visible, 'b'),
            QF_ATTRIBUTE(QFKVCPlain, _count, 'i'),
            QF_ATTRIBUTE(QFKVCPlain, _label, '@'),
        };
        static constexpr QFClassRecord kRecord { "QFKVCPlain", "QFObject", &QFMakeBare<QFKVCPlain>, kMembers };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    void releaseObjects() override
    {
        QFRelease(_label);
        QFCountedObject::releaseObjects();
    }

    bool _visible = false;
    int32_t _count = 0;
    QFString* _label = nullptr;
};

// Declares no members at all.
class QFKVCBare : public QFCountedObject {
public:
    // With no member table, a key that nothing serves reads as null and a write to it logs
    // nothing, unlike QFKVCPlain.
    QFClassDescription* getClassDescription() override
    {
        static constexpr QFClassRecord kRecord { "QFKVCBare", "QFObject", &QFMakeBare<QFKVCBare> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
};

// A list that refuses relationship changes.
class QFKVCLockedList : public QFList {
public:
    // Always locked, so every relationship change on an album holding this list is refused before
    // anything is announced or recorded.
    bool isLocked() override { return true; }
};

class QFKeyValueCodingTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Classes register on first use, as the application's launch registers them all:
        // inverses are resolved through the registry by class name.
        QFAutorelease(QFNew<QFKVCTrack>())->getClassDescription();
        QFAutorelease(QFNew<QFKVCAlbum>())->getClassDescription();
        QFAutorelease(QFNew<QFKVCSong>())->getClassDescription();
        QFAutorelease(QFNew<QFKVCPlaylist>())->getClassDescription();
        // Draining frees the four throwaway instances before the baseline is taken, so only
        // objects the test itself makes are weighed against it.
        QFAutoreleasePool::getCurrentPool()->drain();
        _liveAtStart = QFCountedObject::liveCount;
    }
    void TearDown() override
    {
        // Hooks are cleared before the drain so nothing freed below can reach a test's hooks or a
        // recorder whose stack frame is gone.
        QFSetEditingContextHooks(nullptr);
        QFAutoreleasePool::getCurrentPool()->drain();
        EXPECT_EQ(QFCountedObject::liveCount, _liveAtStart) << "an object leaked or was freed twice";
    }

    // The pool holds the only reference, so a test need not release the object; it lives until
    // TearDown drains the pool.
    template <class T>
    static T* make()
    {
        T* object = QFNew<T>();
        object->autorelease();
        return object;
    }

    static QFString* str(const char* text) { return QFString::createWithCString(text); }

    // Joins the titles in list order, with "-" for an untitled track: a list of B then an untitled
    // track gives "B-". Every element must be a QFKVCTrack because of the static_cast.
    static std::string titlesOf(QFList* tracks)
    {
        std::string titles;
        for (int32_t i = 0; i < tracks->getCount(); i++) {
            QFString* title = static_cast<QFKVCTrack*>(tracks->getObjectAtIndex(i))->_title;
            titles += title ? title->getCString() : "-";
        }
        return titles;
    }

    // The track retains its title and releases it in releaseObjects; the track itself belongs to
    // the pool through make.
    static QFKVCTrack* trackTitled(const char* title)
    {
        QFKVCTrack* track = make<QFKVCTrack>();
        track->_title = QFRetain(str(title));
        return track;
    }

private:
    // The live count after SetUp's drain, which TearDown compares against.
    int32_t _liveAtStart = 0;
};

} // namespace

// Only a first letter that is an ASCII lower-case letter is raised: "URL" keeps its case, "9lives"
// has no letter to raise, and the empty key gives the bare prefixes.
TEST_F(QFKeyValueCodingTest, AccessorNamesUpperCaseOnlyAnAsciiFirstLetter)
{
    struct Case {
        const char* key;
        const char* setter;
        const char* getter;
        const char* isGetter;
        const char* adder;
        const char* remover;
        const char* privateSetter;
        const char* privateGetter;
    };
    const Case cases[] {
        { "title", "setTitle", "getTitle", "isTitle", "addToTitle", "removeFromTitle", "_setTitle", "_getTitle" },
        { "URL", "setURL", "getURL", "isURL", "addToURL", "removeFromURL", "_setURL", "_getURL" },
        { "x", "setX", "getX", "isX", "addToX", "removeFromX", "_setX", "_getX" },
        { "9lives", "set9lives", "get9lives", "is9lives", "addTo9lives", "removeFrom9lives", "_set9lives", "_get9lives" },
        { "", "set", "get", "is", "addTo", "removeFrom", "_set", "_get" },
    };
    QFObject* object = make<QFKVCBare>();
    for (const Case& c : cases) {
        QFString* key = str(c.key);
        EXPECT_STREQ(object->getSetterNameForKey(key)->getCString(), c.setter);
        EXPECT_STREQ(object->getGetterNameForKey(key)->getCString(), c.getter);
        // Getter names come in the order they are tried: get-prefixed, is-prefixed, then the key
        // itself.
        QFList* getters = object->getGetterNamesForKey(key);
        ASSERT_EQ(getters->getCount(), 3);
        EXPECT_STREQ(static_cast<QFString*>(getters->getObjectAtIndex(0))->getCString(), c.getter);
        EXPECT_STREQ(static_cast<QFString*>(getters->getObjectAtIndex(1))->getCString(), c.isGetter);
        EXPECT_STREQ(static_cast<QFString*>(getters->getObjectAtIndex(2))->getCString(), c.key);
        EXPECT_STREQ(object->getAdderNameForKey(key)->getCString(), c.adder);
        EXPECT_STREQ(object->getRemoverNameForKey(key)->getCString(), c.remover);
        EXPECT_STREQ(object->getPrivateSetterNameForKey(key)->getCString(), c.privateSetter);
        EXPECT_STREQ(object->getPrivateGetterNameForKey(key)->getCString(), c.privateGetter);
    }
}

TEST_F(QFKeyValueCodingTest, AGetterIsFoundOnceAndItsBindingServesEveryLaterRead)
{
    QFKVCTrack* first = trackTitled("Intro");
    QFKVCTrack* second = trackTitled("Outro");
    QFString* key = str("rating"); // served by the third getter name, the key itself

    // Bindings live for the process: the first read of the key in this class may already have happened.
    QFClassDescription* description = first->getClassDescription();
    // A binding that is already there means the search ran in an earlier test, so the order of
    // tried names can be checked only when there is none yet.
    const bool searched = description->getGetBindingForKey(key) == nullptr;

    QFObject* rating = first->getValueForKey(key);
    ASSERT_NE(rating, nullptr);
    EXPECT_EQ(static_cast<QFNumber*>(rating)->getIntValue(), 4);
    if (searched) {
        // With no binding, the three getter names are tried in turn until rating answers, and each
        // try is dispatched through invokeSelectorWithArguments.
        EXPECT_EQ(first->dispatched, (std::vector<std::string> { "getRating", "isRating", "rating" }));
    }
    QFKeyValueGetBinding* binding = description->getGetBindingForKey(key);
    ASSERT_NE(binding, nullptr);
    EXPECT_TRUE(binding->isMemberOfClassWithName(QFSTR("QFMethodInvocationKeyValueGetBinding")));

    // The second read, on another object of the class, calls the getter and tries no other name.
    second->dispatched.clear();
    EXPECT_EQ(static_cast<QFNumber*>(second->getValueForKey(key))->getIntValue(), 4);
    // Once bound, only the found selector is dispatched.
    EXPECT_EQ(second->dispatched, (std::vector<std::string> { "rating" }));
    // The class description still holds the very same binding object.
    EXPECT_EQ(description->getGetBindingForKey(key), binding);
}

TEST_F(QFKeyValueCodingTest, AGetterBindingKeepsNeitherTheObjectNorTheValue)
{
    // Made with QFNew rather than make so retain counts can be checked exactly once the pool is
    // drained: the one reference belongs to the test.
    QFKVCTrack* track = QFNew<QFKVCTrack>();
    track->_title = QFNew<QFString>();
    QFString* title = track->_title;
    EXPECT_EQ(track->getValueForKey(str("title")), title); // may be the first read, through an autoreleased invocation
    EXPECT_EQ(track->getValueForKey(str("title")), title); // through the binding
    QFAutoreleasePool::getCurrentPool()->drain();
    EXPECT_EQ(track->getRetainCount(), 1);
    EXPECT_EQ(title->getRetainCount(), 1);
    // Both reads reached getTitle, so neither was served from _title directly.
    EXPECT_GE(track->titleReads, 2);
    // Gives back the test's own reference; TearDown's live-count check catches any retain the
    // binding might have left.
    track->release();
}

TEST_F(QFKeyValueCodingTest, AnIsGetterServesABooleanKey)
{
    QFKVCTrack* track = make<QFKVCTrack>();
    // There is no getMuted, so isMuted answers, and its bool result comes back boxed as a
    // QFNumber.
    QFObject* muted = track->getValueForKey(str("muted"));
    ASSERT_NE(muted, nullptr);
    ASSERT_TRUE(muted->isMemberOfClassWithName(QFSTR("QFNumber")));
    EXPECT_TRUE(static_cast<QFNumber*>(muted)->getBoolValue());
}

TEST_F(QFKeyValueCodingTest, AClassWithoutAccessorsIsReadAndWrittenThroughItsInstanceVariables)
{
    QFKVCPlain* plain = make<QFKVCPlain>();
    // With no setter, the number is converted and stored in the 'i' member.
    plain->setValueForKey(QFNumber::createWithInt(12), str("count"));
    plain->setValueForKey(str("Label"), str("label"));
    EXPECT_EQ(plain->_count, 12);
    ASSERT_NE(plain->_label, nullptr);
    EXPECT_STREQ(plain->_label->getCString(), "Label");

    // Changing the member between reads shows that each read takes the member's current value, not
    // one kept with the binding.
    plain->_count = 13;
    auto* count = static_cast<QFNumber*>(plain->getValueForKey(str("count")));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->getIntValue(), 13);
    plain->_count = 14;
    EXPECT_EQ(static_cast<QFNumber*>(plain->getValueForKey(str("count")))->getIntValue(), 14);

    QFKeyValueGetBinding* binding = plain->getClassDescription()->getGetBindingForKey(str("count"));
    ASSERT_NE(binding, nullptr);
    // A key served only by a member is bound to a direct read rather than to a method invocation.
    EXPECT_TRUE(binding->isMemberOfClassWithName(QFSTR("QFDirectAccessKeyValueGetBinding")));
    EXPECT_EQ(plain->getValueForKey(str("label")), plain->_label);
}

TEST_F(QFKeyValueCodingTest, ABooleanMemberIsWrittenFromTextsAndNumbers)
{
    struct Case {
        QFObject* value;
        bool stored;
    };
    // Texts store true only for YES, Yes, yes and true; "1", "NO" and "TRUE" store false. Any
    // nonzero number stores true, 0.5 included, and 0 stores false.
    const Case cases[] {
        { str("YES"), true },  { str("Yes"), true }, { str("yes"), true },   { str("true"), true },
        { str("1"), false },   { str("NO"), false }, { str("TRUE"), false }, { QFNumber::createWithBool(true), true },
        { QFNumber::createWithInt(1), true }, { QFNumber::createWithInt(0), false }, { QFNumber::createWithFloat(0.5f), true },
    };
    for (const Case& c : cases) {
        QFKVCPlain* plain = make<QFKVCPlain>();
        // Starting from the opposite value makes each case prove that a write happened.
        plain->_visible = !c.stored;
        plain->setValueForKey(c.value, str("visible"));
        EXPECT_EQ(plain->_visible, c.stored) << c.value->getObjectDescription()->getCString();
        QFObject* read = plain->getValueForKey(str("visible"));
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->isMemberOfClassWithName(QFSTR("QFNumber")));
        // A read boxes the bool member as a QFNumber whose description is YES or NO.
        EXPECT_STREQ(read->getObjectDescription()->getCString(), c.stored ? "YES" : "NO");
    }
}

TEST_F(QFKeyValueCodingTest, EveryScalarLetterIsWrittenFromItsObjectFormsAndReadBack)
{
    struct Case {
        const char* key;
        QFObject* value;
        const char* readBack; // the description of the value getValueForKey answers
    };
    // Integer members narrow by truncation: 300 in the 8-bit member keeps its low byte, 300 - 256
    // = 44; 12.9 in the 16-bit member becomes 12 and -7.5 in the 32-bit one becomes -7. Leading
    // spaces are accepted, floats print with six decimals, and structs are read and printed as
    // comma-separated fields.
    const Case cases[] {
        { "velocity", str("-12"), "-12" },
        { "velocity", QFNumber::createWithInt(300), "44" }, // 300 keeps its low byte
        { "cents", str("-1200"), "-1200" },
        { "cents", QFNumber::createWithDouble(12.9), "12" },
        { "volume", str("  42"), "42" },
        { "volume", QFNumber::createWithFloat(-7.5f), "-7" },
        { "gain", str("0.25"), "0.250000" },
        { "gain", QFNumber::createWithInt(3), "3.000000" },
        { "length", str("1.5"), "1.500000" },
        { "length", QFNumber::createWithDouble(0.125), "0.125000" },
        { "selection", str("3,4"), "3,4" },
        { "selection", QFValue::createWithRange(5, 6), "5,6" },
        { "origin", str("1.5,2"), "1.500000,2.000000" },
        { "origin", QFValue::createWithPoint(3, 4), "3.000000,4.000000" },
        { "extent", str("7,8"), "7.000000,8.000000" },
        { "extent", QFValue::createWithSize(9, 10), "9.000000,10.000000" },
        { "frame", str("1,2,3,4"), "1.000000,2.000000,3.000000,4.000000" },
        { "frame", QFValue::createWithRect(5, 6, 7, 8), "5.000000,6.000000,7.000000,8.000000" },
    };
    for (const Case& c : cases) {
        QFKVCTrack* track = make<QFKVCTrack>();
        // The direct write skips any setter, so the conversion itself is what is tested.
        track->_setValueForKeyDirectly(c.value, str(c.key), true);
        QFObject* read = track->getValueForKey(str(c.key));
        ASSERT_NE(read, nullptr) << c.key;
        EXPECT_STREQ(read->getObjectDescription()->getCString(), c.readBack) << c.key;
    }
    QFKVCTrack* track = make<QFKVCTrack>();
    // The public setValueForKey takes the same conversion for a struct member that has no setter.
    track->setValueForKey(QFValue::createWithRect(1, 2, 3, 4), str("frame"));
    EXPECT_TRUE(QFEqualRects(track->_frame, QFRect { 1, 2, 3, 4 }));
}

TEST_F(QFKeyValueCodingTest, AValueOfAnotherClassIsRefusedAndTheMemberKeepsItsValue)
{
    struct Case {
        const char* key;
        QFObject* value;
    };
    QFKVCTrack* other = make<QFKVCTrack>();
    // Null, an object the letter does not take, and a value holding another struct type are all
    // refused.
    const Case cases[] {
        { "volume", nullptr },
        { "volume", QFValue::createWithPoint(1, 2) },
        { "volume", other },
        { "frame", QFNumber::createWithInt(3) },
        { "frame", nullptr },
    };
    for (const Case& c : cases) {
        QFKVCTrack* track = make<QFKVCTrack>();
        track->_volume = 9;
        track->_frame = QFRect { 1, 1, 1, 1 };
        // The direct write raises, while the public setValueForKey logs the same refusal and
        // returns.
        EXPECT_EQ(raisedExceptionName([&] { track->_setValueForKeyDirectly(c.value, str(c.key), true); }), "QFKeyValueCodingException");
        const std::string log = capturedLog([&] { track->setValueForKey(c.value, str(c.key)); });
        // rfind from position 0 checks that the log starts with this prefix.
        EXPECT_EQ(log.rfind("QFObject::setValueForKey(): Cannot set value for key ", 0), 0u) << log;
        EXPECT_EQ(track->_volume, 9);
        EXPECT_TRUE(QFEqualRects(track->_frame, QFRect { 1, 1, 1, 1 }));
    }
    QFKVCTrack* track = make<QFKVCTrack>();
    // A null for a scalar member is refused with this exact reason.
    EXPECT_EQ(raisedExceptionReason([&] { track->_setValueForKeyDirectly(nullptr, str("volume"), false); }),
              "Cannot set value NULL for key volume directly.");
}

TEST_F(QFKeyValueCodingTest, AKeyNothingServesReadsAsNullWithoutALogLine)
{
    QFKVCTrack* track = make<QFKVCTrack>();
    // Starts from a non-null value so the check below proves getValueForKey really answered null.
    QFObject* value = reinterpret_cast<QFObject*>(1);
    const std::string log = capturedLog([&] { value = track->getValueForKey(str("tempo")); });
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(log, "");
    // A failed search leaves no binding behind for the key.
    EXPECT_EQ(track->getClassDescription()->getGetBindingForKey(str("tempo")), nullptr);

    std::string name;
    // The direct read raises instead of answering null, and raising writes nothing to the log.
    const std::string raiseLog = capturedLog([&] { name = raisedExceptionName([&] { track->_getValueForKeyDirectly(str("tempo")); }); });
    EXPECT_EQ(name, "QFKeyValueCodingException");
    EXPECT_EQ(raiseLog, "");
    EXPECT_EQ(raisedExceptionReason([&] { track->_getValueForKeyDirectly(str("tempo")); }), "Cannot get stored value for key tempo directly");
    // Asking for the storage address of an undeclared key raises as well.
    EXPECT_EQ(raisedExceptionName([&] { track->getStoredValuePointerForKey(str("tempo")); }), "QFKeyValueCodingException");
}

TEST_F(QFKeyValueCodingTest, AnUnservedWriteIsLoggedOnlyWhereTheClassDeclaresMembers)
{
    QFKVCPlain* plain = make<QFKVCPlain>();
    const std::string log = capturedLog([&] { plain->setValueForKey(QFNumber::createWithInt(1), str("tempo")); });
    // The log line names the key, ends with the object's description and a newline.
    EXPECT_EQ(log, std::string("QFObject::setValueForKey(): Cannot set value for key tempo of ") + plain->getDescription()->getCString() + "\n");

    QFKVCBare* bare = make<QFKVCBare>();
    // A class that declares no members logs nothing for a write it cannot serve.
    EXPECT_EQ(capturedLog([&] { bare->setValueForKey(QFNumber::createWithInt(1), str("tempo")); }), "");
    EXPECT_EQ(bare->getValueForKey(str("tempo")), nullptr);
}

TEST_F(QFKeyValueCodingTest, ASetterIsPreferredToTheInstanceVariable)
{
    QFKVCTrack* track = make<QFKVCTrack>();
    track->setValueForKey(str("Verse"), str("title"));
    EXPECT_EQ(track->titleWrites, 1);
    EXPECT_STREQ(track->_title->getCString(), "Verse");
    // The direct write skips setTitle, so the write count stays at one while the title still
    // changes.
    track->_setValueForKeyDirectly(str("Chorus"), str("title"), false);
    EXPECT_EQ(track->titleWrites, 1);
    EXPECT_STREQ(track->_title->getCString(), "Chorus");
}

TEST_F(QFKeyValueCodingTest, SetScalarForKeyCopiesOnlyAMatchingType)
{
    QFKVCTrack* track = make<QFKVCTrack>();
    const float gain = 0.5f;
    // The letter passed in must equal the member's letter: a float for an 'i' member raises and
    // leaves the member at 0.
    EXPECT_EQ(raisedExceptionReason([&] { track->setScalarForKey(&gain, "f", str("volume")); }),
              "Cannot set scalar for key volume directly. Type mismatch.");
    EXPECT_EQ(track->_volume, 0);
    const int32_t volume = 11;
    track->setScalarForKey(&volume, "i", str("volume"));
    EXPECT_EQ(track->_volume, 11);
    track->setScalarForKey(&gain, "f", str("gain"));
    EXPECT_EQ(track->_gain, 0.5f);
    // The stored value pointer is the address of the member itself.
    EXPECT_EQ(track->getStoredValuePointerForKey(str("gain")), static_cast<void*>(&track->_gain));
    const QFRect frame { 1, 2, 3, 4 };
    track->setScalarForKey(&frame, "R", str("frame"));
    EXPECT_TRUE(QFEqualRects(track->_frame, frame));
    QFString* title = str("Kept out");
    // An object member is refused by setScalarForKey even with the matching '@' letter, and _title
    // stays null.
    EXPECT_EQ(raisedExceptionName([&] { track->setScalarForKey(&title, "@", str("title")); }), "QFKeyValueCodingException");
    EXPECT_EQ(track->_title, nullptr);
}

TEST_F(QFKeyValueCodingTest, SettingAToOneRelationshipMovesTheObjectBetweenTheInverseLists)
{
    QFKVCAlbum* first = make<QFKVCAlbum>();
    QFKVCAlbum* second = make<QFKVCAlbum>();
    QFKVCTrack* track = trackTitled("A");
    QFKVCTrack* neighbour = trackTitled("B");
    // neighbour goes in first, so the list order shows where the track is added.
    first->addObjectToRelationshipWithKey(neighbour, str("tracks"));

    // Setting the back reference also puts the track into the album's list, after neighbour, as
    // "BA" shows.
    track->setValueForKey(first, str("album"));
    EXPECT_EQ(track->_album, first);
    EXPECT_EQ(titlesOf(first->_tracks), "BA");

    // Moving to another album takes the track out of the first list and puts it into the second.
    track->setValueForKey(second, str("album"));
    EXPECT_EQ(track->_album, second);
    EXPECT_EQ(titlesOf(first->_tracks), "B");
    EXPECT_EQ(titlesOf(second->_tracks), "A");

    track->setValueForKey(nullptr, str("album"));
    EXPECT_EQ(track->_album, nullptr);
    EXPECT_EQ(titlesOf(second->_tracks), "");
    // The back reference retains nothing: the track is held by the test's pool alone again.
    EXPECT_EQ(track->getRetainCount(), 1);
}

TEST_F(QFKeyValueCodingTest, AddingAndRemovingKeepTheBackReferenceInStep)
{
    QFKVCAlbum* album = make<QFKVCAlbum>();
    QFKVCTrack* track = trackTitled("A");
    album->addObjectToRelationshipWithKey(track, str("tracks"));
    EXPECT_EQ(track->_album, album);
    // Two references: the pool's and the album's list.
    EXPECT_EQ(track->getRetainCount(), 2);

    // Inserting at index 0 puts Z in front of A.
    album->insertObjectIntoRelationshipWithKeyAtIndex(trackTitled("Z"), str("tracks"), 0);
    EXPECT_EQ(titlesOf(album->_tracks), "ZA");

    album->removeObjectFromRelationshipWithKey(track, str("tracks"));
    EXPECT_EQ(titlesOf(album->_tracks), "Z");
    EXPECT_EQ(track->_album, nullptr); // no pointer left to an album that may go away
    EXPECT_EQ(track->getRetainCount(), 1);

    // Index 5 is past the end of a one-element list, so the insert is refused with a log line and
    // the list is unchanged.
    const std::string log = capturedLog([&] { album->insertObjectIntoRelationshipWithKeyAtIndex(track, str("tracks"), 5); });
    EXPECT_NE(log.find("Cannot insert object to relationship with key tracks at index:5\n"), std::string::npos);
    EXPECT_EQ(titlesOf(album->_tracks), "Z");
}

TEST_F(QFKeyValueCodingTest, SettingAToManyListAttachesEveryElement)
{
    QFKVCAlbum* album = make<QFKVCAlbum>();
    QFList* tracks = QFList::createWithObjects(trackTitled("A"), trackTitled("B"));
    album->setValueForKey(tracks, str("tracks"));
    // The album keeps the given list itself, not a copy of it.
    EXPECT_EQ(album->_tracks, tracks);
    EXPECT_EQ(static_cast<QFKVCTrack*>(tracks->getObjectAtIndex(0))->_album, album);
    EXPECT_EQ(static_cast<QFKVCTrack*>(tracks->getObjectAtIndex(1))->_album, album);
    // A text for a to-many key raises and leaves the current list in place.
    EXPECT_EQ(raisedExceptionName([&] { album->_setValueForKeyDirectly(str("not a list"), str("tracks"), true); }),
              "QFKeyValueCodingException");
    EXPECT_EQ(album->_tracks, tracks);
}

TEST_F(QFKeyValueCodingTest, ALockedListRefusesChangesAndRecordsNothing)
{
    QFKVCAlbum* album = make<QFKVCAlbum>();
    QFKVCLockedList* locked = QFNew<QFKVCLockedList>();
    // After QFAssign, the test drops its QFNew reference, so the album's list is held by the album
    // alone.
    QFAssign(album->_tracks, locked);
    locked->release();
    // An editing context records and registers what is announced, so nothing may be.
    int32_t undoSteps = 0;
    int32_t notices = 0;
    // The hooks are captureless lambdas that cannot see locals, so function-local statics point
    // them at this run's counters; the pointers are set again on every run.
    static int32_t* sUndoSteps = nullptr;
    static int32_t* sNotices = nullptr;
    sUndoSteps = &undoSteps;
    sNotices = &notices;
    // Hooks are positional: the first counts undo steps, and the fourth and fifth count add and
    // insert notices, the same positions kRecordingHooks uses.
    static const QFEditingContextHooks kHooks {
        [](QFObject*, QFMethodInvocation*) { (*sUndoSteps)++; },
        nullptr,
        nullptr,
        [](QFObject*, QFObject*, QFString*) { (*sNotices)++; },
        [](QFObject*, QFObject*, QFString*, int32_t) { (*sNotices)++; },
        nullptr,
        nullptr,
    };
    QFSetEditingContextHooks(&kHooks);
    QFKVCTrack* track = trackTitled("A");

    // The public add, the direct add and the direct insert are all refused: the list stays empty,
    // the track gets no album, and no hook fires.
    album->addObjectToRelationshipWithKey(track, str("tracks"));
    album->_addObjectToRelationshipWithKeyDirectly(track, str("tracks"), true);
    album->_insertObjectIntoRelationshipWithKeyAtIndexDirectly(track, str("tracks"), 0, true);

    EXPECT_EQ(locked->getCount(), 0);
    EXPECT_EQ(track->_album, nullptr);
    EXPECT_EQ(undoSteps, 0);
    EXPECT_EQ(notices, 0);
}

TEST_F(QFKeyValueCodingTest, KeyPathsFollowToOneRelationships)
{
    QFKVCAlbum* album = make<QFKVCAlbum>();
    album->_name = QFRetain(str("Blue"));
    QFKVCTrack* track = trackTitled("A");
    // Setting the album also lists the track in the album, which then holds it.
    track->setValueForKey(album, str("album"));

    QFObject* name = track->getValueForKeyPath(str("album.name"));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(static_cast<QFString*>(name)->getCString(), "Blue");

    // A key path write sets the last key on the object reached through the keys before it.
    track->setValueForKeyPath(str("Green"), str("album.name"));
    EXPECT_STREQ(album->_name->getCString(), "Green");
    EXPECT_EQ(track->_getValueForKeyPathDirectly(str("album.name")), album->_name);

    QFKVCTrack* loose = make<QFKVCTrack>();
    // A track with no album stops at the null: the read answers null, and the write does nothing
    // and logs nothing.
    EXPECT_EQ(loose->getValueForKeyPath(str("album.name")), nullptr);
    EXPECT_EQ(capturedLog([&] { loose->setValueForKeyPath(str("Red"), str("album.name")); }), "");
}

TEST_F(QFKeyValueCodingTest, KeyPathsThroughAListCollectDistinctValuesOrTheCount)
{
    QFKVCAlbum* album = make<QFKVCAlbum>();
    for (const char* title : { "A", "B", "A", "C" })
        album->addObjectToRelationshipWithKey(trackTitled(title), str("tracks"));
    // The untitled track gives no value to the collected titles but still counts as an element.
    album->addObjectToRelationshipWithKey(make<QFKVCTrack>(), str("tracks")); // no title: skipped

    // Through a to-many list, values are collected without repeats in order of first appearance:
    // A, B, A, C and a null give A, B, C.
    auto* titles = static_cast<QFList*>(album->getValueForKeyPath(str("tracks.title")));
    ASSERT_NE(titles, nullptr);
    ASSERT_EQ(titles->getCount(), 3);
    EXPECT_STREQ(static_cast<QFString*>(titles->getObjectAtIndex(0))->getCString(), "A");
    EXPECT_STREQ(static_cast<QFString*>(titles->getObjectAtIndex(1))->getCString(), "B");
    EXPECT_STREQ(static_cast<QFString*>(titles->getObjectAtIndex(2))->getCString(), "C");

    // count is answered for the list itself: all five tracks, the untitled one included.
    auto* count = static_cast<QFNumber*>(album->getValueForKeyPath(str("tracks.count")));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->getIntValue(), 5);

    // The albums of the tracks are one album; lists among the values contribute their elements.
    auto* albums = static_cast<QFList*>(album->getValueForKeyPath(str("tracks.album")));
    ASSERT_NE(albums, nullptr);
    EXPECT_EQ(albums->getCount(), 1);
    QFList* nested = QFList::createWithObjects(album, album);
    // Each album gives its five-track list; lists among the values are merged and repeats dropped,
    // so two copies of the same five tracks leave five.
    auto* flattened = static_cast<QFList*>(album->getValuesForKeyFromList(str("tracks"), nested));
    ASSERT_NE(flattened, nullptr);
    EXPECT_EQ(flattened->getCount(), 5);
    // A key that no element serves gives null, not an empty list.
    EXPECT_EQ(album->getValuesForKeyFromList(str("tempo"), nested), nullptr);
}

TEST_F(QFKeyValueCodingTest, ValuesAreReadAndWrittenForSeveralKeysAtOnce)
{
    QFKVCTrack* track = trackTitled("A");
    track->_volume = 3;
    // Nothing serves tempo, so it gets no entry and the result has two keys.
    QFDictionary* values = track->getValuesForKeys(QFList::createWithObjects(str("title"), str("volume"), str("tempo")));
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->getKeys()->getCount(), 2);
    EXPECT_EQ(values->getObjectForKey(str("title")), track->_title);
    EXPECT_EQ(static_cast<QFNumber*>(values->getObjectForKey(str("volume")))->getIntValue(), 3);

    QFKVCTrack* copy = make<QFKVCTrack>();
    // Writing the dictionary back gives the copy the very same title object and the volume.
    copy->setValuesForKeysWithDictionary(values);
    EXPECT_EQ(copy->_title, track->_title);
    EXPECT_EQ(copy->_volume, 3);
}

namespace {

// What the editing-context hooks received.
struct QFKVCRecorder {
    // Notices in the order they arrive, as "set", "add", "insert" with its index, or "remove",
    // followed by the key.
    std::vector<std::string> notices;
    QFList* undoSteps = nullptr;
};
// The captureless hooks reach the running test's recorder only through this global; each test sets
// it and puts it back to null at its end.
QFKVCRecorder* gRecorder = nullptr;

// Positions: the undo step, an unused slot, then the set, add, insert and remove notices, and a
// final unused slot.
const QFEditingContextHooks kRecordingHooks {
    [](QFObject*, QFMethodInvocation* invocation) { gRecorder->undoSteps->addObject(invocation); },
    nullptr,
    [](QFObject*, QFObject*, QFString* key) { gRecorder->notices.push_back(std::string("set ") + key->getCString()); },
    [](QFObject*, QFObject*, QFString* key) { gRecorder->notices.push_back(std::string("add ") + key->getCString()); },
    [](QFObject*, QFObject*, QFString* key, int32_t index) {
        gRecorder->notices.push_back(std::string("insert ") + key->getCString() + " " + std::to_string(index));
    },
    [](QFObject*, QFObject*, QFString* key) { gRecorder->notices.push_back(std::string("remove ") + key->getCString()); },
    nullptr,
};

} // namespace

TEST_F(QFKeyValueCodingTest, DirectChangesAnnounceThemselvesAndRecordTheirInverseAsAnInvocation)
{
    QFKVCRecorder recorder;
    // Recorded invocations are kept in this list so they can be replayed after the write has
    // returned.
    recorder.undoSteps = QFList::createWithObjects();
    gRecorder = &recorder;
    QFSetEditingContextHooks(&kRecordingHooks);

    QFKVCTrack* track = make<QFKVCTrack>();
    track->recordsUndo = true;
    track->_volume = 5;
    track->setValueForKey(QFNumber::createWithInt(8), str("volume"));
    EXPECT_EQ(track->_volume, 8);
    ASSERT_EQ(recorder.undoSteps->getCount(), 1);
    auto* undo = static_cast<QFMethodInvocation*>(recorder.undoSteps->getObjectAtIndex(0));
    // The recorded step calls _setValueForKeyDirectly on the track with the old value 5; its
    // description shows the call with its arguments.
    EXPECT_EQ(std::string(undo->getObjectDescription()->getCString()),
              std::string(track->getObjectDescription()->getCString()) + "->_setValueForKeyDirectly(5, volume, 001);");

    undo->invoke(); // replaying the step restores the old value through the reflective call
    EXPECT_EQ(track->_volume, 5);
    // Both the write and its replay announced a set.
    EXPECT_EQ(recorder.notices, (std::vector<std::string> { "set volume", "set volume" }));

    // Without hooks nothing is announced or recorded.
    QFSetEditingContextHooks(nullptr);
    track->setValueForKey(QFNumber::createWithInt(9), str("volume"));
    // The replay recorded its own inverse step, giving two; the write without hooks added neither
    // a step nor a notice.
    EXPECT_EQ(recorder.undoSteps->getCount(), 2);
    EXPECT_EQ(recorder.notices.size(), 2u);
    gRecorder = nullptr;
}

TEST_F(QFKeyValueCodingTest, RemovingRecordsAnInsertionThatPutsTheObjectBackInPlace)
{
    QFKVCRecorder recorder;
    recorder.undoSteps = QFList::createWithObjects();
    gRecorder = &recorder;

    QFKVCAlbum* album = make<QFKVCAlbum>();
    for (const char* title : { "A", "B", "C" })
        album->addObjectToRelationshipWithKey(trackTitled(title), str("tracks"));
    QFKVCTrack* middle = static_cast<QFKVCTrack*>(album->_tracks->getObjectAtIndex(1));

    // Hooks go on only after the setup adds, so only the removal is announced and recorded.
    QFSetEditingContextHooks(&kRecordingHooks);
    album->recordsUndo = true;
    album->removeObjectFromRelationshipWithKey(middle, str("tracks"));
    EXPECT_EQ(titlesOf(album->_tracks), "AC");
    EXPECT_EQ(middle->_album, nullptr);
    // The removal announces the list change first and then the track's back reference being
    // cleared.
    EXPECT_EQ(recorder.notices, (std::vector<std::string> { "remove tracks", "set album" }));

    ASSERT_EQ(recorder.undoSteps->getCount(), 1);
    // Replaying inserts the track at its old index 1, so the order is ABC again and its album is
    // set back.
    static_cast<QFMethodInvocation*>(recorder.undoSteps->getObjectAtIndex(0))->invoke();
    EXPECT_EQ(titlesOf(album->_tracks), "ABC");
    EXPECT_EQ(middle->_album, album);
    gRecorder = nullptr;
}

TEST_F(QFKeyValueCodingTest, TheUndoStepOfAScalarWriteRestoresEveryLetter)
{
    QFKVCRecorder recorder;
    recorder.undoSteps = QFList::createWithObjects();
    gRecorder = &recorder;
    QFSetEditingContextHooks(&kRecordingHooks);
    QFKVCTrack* track = make<QFKVCTrack>();
    track->recordsUndo = true;
    track->_velocity = -3;
    track->_cents = 1200;
    track->_length = 0.5;
    track->_selection = QFRange { 1, 2 };

    const int8_t velocity = 9;
    const int16_t cents = -7;
    const double length = 8.25;
    const QFRange selection { 3, 4 };
    // Each letter's write records its own undo step, four in all.
    track->setScalarForKey(&velocity, "c", str("velocity"));
    track->setScalarForKey(&cents, "s", str("cents"));
    track->setScalarForKey(&length, "d", str("length"));
    track->setScalarForKey(&selection, "C", str("selection"));
    EXPECT_EQ(track->_velocity, 9);
    EXPECT_EQ(track->_cents, -7);
    ASSERT_EQ(recorder.undoSteps->getCount(), 4);

    // Replaying all four steps puts every member back to its value before the writes.
    for (int32_t i = 0; i < 4; i++)
        static_cast<QFMethodInvocation*>(recorder.undoSteps->getObjectAtIndex(i))->invoke();
    EXPECT_EQ(track->_velocity, -3);
    EXPECT_EQ(track->_cents, 1200);
    EXPECT_EQ(track->_length, 0.5);
    EXPECT_EQ(track->_selection.location, 1);
    EXPECT_EQ(track->_selection.length, 2);
    gRecorder = nullptr;
}

TEST_F(QFKeyValueCodingTest, AddingNothingIsRefusedBeforeItIsAnnounced)
{
    QFKVCRecorder recorder;
    recorder.undoSteps = QFList::createWithObjects();
    gRecorder = &recorder;
    QFSetEditingContextHooks(&kRecordingHooks);
    QFKVCAlbum* album = make<QFKVCAlbum>();

    // A null object and a key that stores no list both fail an assertion before any hook is
    // called.
    EXPECT_EQ(raisedExceptionName([&] { album->_addObjectToRelationshipWithKeyDirectly(nullptr, str("tracks"), true); }),
              "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { album->_addObjectToRelationshipWithKeyDirectly(trackTitled("A"), str("name"), true); }),
              "QFAssertionException"); // a key that stores no list

    EXPECT_EQ(album->_tracks->getCount(), 0);
    EXPECT_TRUE(recorder.notices.empty());
    gRecorder = nullptr;
}

TEST_F(QFKeyValueCodingTest, SubclassesOnEitherEndKeepTheInverseInStepAsTheDeclaringClassesDo)
{
    struct Case {
        const char* classes;
        // The factories return base pointers, so one loop covers every mix of declaring class and
        // subclass.
        QFKVCAlbum* (*album)();
        QFKVCTrack* (*track)();
    };
    const Case cases[] {
        { "album, track", &make<QFKVCAlbum>, &make<QFKVCTrack> },
        { "live album, track", [] { return static_cast<QFKVCAlbum*>(make<QFKVCLiveAlbum>()); }, &make<QFKVCTrack> },
        { "album, bonus track", &make<QFKVCAlbum>, [] { return static_cast<QFKVCTrack*>(make<QFKVCBonusTrack>()); } },
        { "live album, bonus track", [] { return static_cast<QFKVCAlbum*>(make<QFKVCLiveAlbum>()); },
          [] { return static_cast<QFKVCTrack*>(make<QFKVCBonusTrack>()); } },
    };
    for (const Case& c : cases) {
        QFKVCAlbum* album = c.album();
        QFKVCAlbum* other = c.album();
        QFKVCTrack* track = c.track();

        album->addObjectToRelationshipWithKey(track, str("tracks"));
        EXPECT_EQ(track->_album, album) << c.classes;
        album->removeObjectFromRelationshipWithKey(track, str("tracks"));
        EXPECT_EQ(track->_album, nullptr) << c.classes; // no pointer left to an album that may go away

        track->setValueForKey(album, str("album"));
        EXPECT_TRUE(album->_tracks->containsObjectIdenticalTo(track)) << c.classes;
        track->setValueForKey(other, str("album"));
        EXPECT_EQ(album->_tracks->getCount(), 0) << c.classes;
        EXPECT_TRUE(other->_tracks->containsObjectIdenticalTo(track)) << c.classes;

        QFKVCTrack* listed = c.track();
        // Replacing the list attaches the newcomer through the inverse as well.
        album->setValueForKey(QFList::createWithObjects(listed), str("tracks"));
        EXPECT_EQ(listed->_album, album) << c.classes;
    }
}

TEST_F(QFKeyValueCodingTest, ReplacingAToManyListDetachesWhatItDropsAndAttachesOnlyNewcomers)
{
    QFKVCAlbum* album = make<QFKVCAlbum>();
    QFKVCTrack* a = trackTitled("A");
    QFKVCTrack* b = trackTitled("B");
    QFKVCTrack* c = trackTitled("C");
    QFKVCTrack* d = trackTitled("D");
    for (QFKVCTrack* track : { a, b, c })
        album->addObjectToRelationshipWithKey(track, str("tracks"));

    // A and C are dropped and detached, B is kept in place, and D is new and attached.
    album->setValueForKey(QFList::createWithObjects(b, d), str("tracks"));
    EXPECT_EQ(titlesOf(album->_tracks), "BD");
    EXPECT_EQ(a->_album, nullptr);
    EXPECT_EQ(c->_album, nullptr);
    EXPECT_EQ(b->_album, album);
    EXPECT_EQ(d->_album, album);

    // A null list detaches every track that was still listed.
    album->setValueForKey(nullptr, str("tracks"));
    EXPECT_EQ(b->_album, nullptr);
    EXPECT_EQ(d->_album, nullptr);

    // Both ends are lists: an element kept by the new list is not listed twice on its side.
    QFKVCPlaylist* playlist = make<QFKVCPlaylist>();
    QFKVCSong* kept = make<QFKVCSong>();
    QFKVCSong* added = make<QFKVCSong>();
    playlist->addObjectToRelationshipWithKey(kept, str("songs"));
    ASSERT_EQ(kept->_playlists->getCount(), 1);
    playlist->setValueForKey(QFList::createWithObjects(kept, added), str("songs"));
    // kept was listed already, so it still lists the playlist only once.
    EXPECT_EQ(kept->_playlists->getCount(), 1);
    EXPECT_EQ(added->_playlists->getCount(), 1);
    playlist->setValueForKey(QFList::createWithObjects(added), str("songs"));
    EXPECT_EQ(kept->_playlists->getCount(), 0);
    playlist->setValueForKey(nullptr, str("songs"));
    EXPECT_EQ(added->_playlists->getCount(), 0); // and the two lists no longer hold each other's objects
}

TEST_F(QFKeyValueCodingTest, ARelationshipWriteOfAnUnrelatedObjectIsRefusedBeforeAnythingChanges)
{
    QFKVCRecorder recorder;
    recorder.undoSteps = QFList::createWithObjects();
    gRecorder = &recorder;
    QFKVCAlbum* album = make<QFKVCAlbum>();
    QFKVCTrack* track = trackTitled("A");
    album->addObjectToRelationshipWithKey(track, str("tracks"));
    QFList* tracks = album->_tracks;
    QFKVCPlain* stranger = make<QFKVCPlain>(); // has no tracks to take a track, and no album
    QFKVCTrack* newcomer = trackTitled("B");
    QFSetEditingContextHooks(&kRecordingHooks);
    album->recordsUndo = true;
    track->recordsUndo = true;

    // A to-one write of an object of the wrong class raises, and so does a list holding one wrong
    // element, without attaching the valid newcomer in front of it.
    EXPECT_EQ(raisedExceptionName([&] { track->_setValueForKeyDirectly(stranger, str("album"), true); }), "QFKeyValueCodingException");
    EXPECT_EQ(raisedExceptionName([&] { album->_setValueForKeyDirectly(QFList::createWithObjects(newcomer, stranger), str("tracks"), true); }),
              "QFKeyValueCodingException");
    // The public add and insert log the refusal instead of raising.
    EXPECT_NE(capturedLog([&] { album->addObjectToRelationshipWithKey(stranger, str("tracks")); })
                  .find("Cannot add object to relationship with key tracks\n"),
              std::string::npos);
    EXPECT_NE(capturedLog([&] { album->insertObjectIntoRelationshipWithKeyAtIndex(stranger, str("tracks"), 0); })
                  .find("Cannot insert object to relationship with key tracks at index:0\n"),
              std::string::npos);

    EXPECT_EQ(track->_album, album);
    EXPECT_EQ(album->_tracks, tracks);
    EXPECT_EQ(titlesOf(album->_tracks), "A");
    EXPECT_EQ(newcomer->_album, nullptr);
    // No notice and no undo step, so every refusal came before any change.
    EXPECT_TRUE(recorder.notices.empty());
    EXPECT_EQ(recorder.undoSteps->getCount(), 0);
    gRecorder = nullptr;
}

TEST_F(QFKeyValueCodingTest, ARefusedAttributeWriteAnnouncesNothingAndRecordsNoUndoStep)
{
    QFKVCRecorder recorder;
    recorder.undoSteps = QFList::createWithObjects();
    gRecorder = &recorder;
    QFSetEditingContextHooks(&kRecordingHooks);
    struct Case {
        const char* key;
        QFObject* value;
    };
    const Case cases[] {
        { "volume", QFNumber::createWithSInt64(int64_t(1) << 40) }, // beyond a 32-bit member
        { "cents", QFNumber::createWithSInt64(-(int64_t(1) << 40)) },
        { "frame", QFValue::createWithPoint(1, 2) },                // a value of another type
        { "selection", QFValue::createWithRect(1, 2, 3, 4) },
        { "origin", QFValue::createWithRange(1, 2) },
        { "volume", QFValue::createWithPoint(1, 2) },               // a class the letter does not take
    };
    for (const Case& c : cases) {
        QFKVCTrack* track = make<QFKVCTrack>();
        track->recordsUndo = true;
        track->_volume = 9;
        track->_cents = 7;
        // Each refused write logs and leaves every member at its old value.
        const std::string log = capturedLog([&] { track->setValueForKey(c.value, str(c.key)); });
        EXPECT_NE(log.find("QFObject::setValueForKey(): Cannot set value for key "), std::string::npos) << c.key << ": " << log;
        EXPECT_EQ(track->_volume, 9) << c.key;
        EXPECT_EQ(track->_cents, 7) << c.key;
        // _frame was never set, so it must still be the all-zero rect.
        EXPECT_TRUE(QFEqualRects(track->_frame, QFRect {})) << c.key;
        EXPECT_TRUE(recorder.notices.empty()) << c.key;
        EXPECT_EQ(recorder.undoSteps->getCount(), 0) << c.key;
    }
    gRecorder = nullptr;
}

TEST_F(QFKeyValueCodingTest, DistinctValuesAreCollectedWithoutComparingEachWithAllBefore)
{
    // Two rounds of 2000 tags, each number once per round: 4000 values holding 2000 distinct ones.
    constexpr int32_t kDistinct = 2000;
    QFList* tagged = QFList::createWithObjects();
    for (int32_t round = 0; round < 2; round++) {
        for (int32_t i = 0; i < kDistinct; i++) {
            QFKVCTagged* object = make<QFKVCTagged>();
            // The tagged object owns the QFNew reference and releases it in releaseObjects.
            object->_tag = QFNew<QFKVCCountedValue>()->initWithNumber(i);
            tagged->addObject(object);
        }
    }
    // Reset after setup so only the comparisons made while collecting are counted.
    QFKVCCountedValue::comparisons = 0;
    // Any element can be the receiver; the list passed in supplies the objects whose tags are
    // collected.
    auto* tags = static_cast<QFList*>(tagged->getObjectAtIndex(0)->getValuesForKeyFromList(str("tag"), tagged));
    ASSERT_NE(tags, nullptr);
    ASSERT_EQ(tags->getCount(), kDistinct);
    for (int32_t i = 0; i < kDistinct; i++)
        ASSERT_EQ(static_cast<QFKVCCountedValue*>(tags->getObjectAtIndex(i))->_number, i); // the first of each, in order
    // A scan of what was collected makes about kDistinct * kDistinct comparisons.
    EXPECT_LT(QFKVCCountedValue::comparisons, int64_t(8) * 2 * kDistinct);

    // Equal containers are one value, as equal texts are: a dictionary, and a list inside a list.
    QFList* containers = QFList::createWithObjects();
    for (int32_t i = 0; i < 2; i++) {
        QFKVCTagged* withDictionary = make<QFKVCTagged>();
        auto* dictionary = QFNew<QFDictionary>();
        dictionary->setObjectForKey(str("value"), str("key"));
        withDictionary->_tag = dictionary;
        QFKVCTagged* withList = make<QFKVCTagged>();
        // Retained because QFKVCTagged releases its tag in releaseObjects.
        withList->_tag = QFRetain(QFList::createWithObjects(QFList::createWithObjects(str("inner"))));
        containers->addObject(withDictionary);
        containers->addObject(withList);
    }
    auto* collected = static_cast<QFList*>(containers->getObjectAtIndex(0)->getValuesForKeyFromList(str("tag"), containers));
    ASSERT_NE(collected, nullptr);
    // Two equal dictionaries and two equal nested lists collapse to two values.
    EXPECT_EQ(collected->getCount(), 2);
}

} // namespace FENNIC_TEST_UNIT
