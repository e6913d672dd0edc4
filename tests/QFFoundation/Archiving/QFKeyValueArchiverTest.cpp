/*
 * Tests for the key-value archiver and unarchiver, run against three test classes: a note coded
 * automatically from declared member rows, a sheet coded by hand with every typed keyed value, and
 * a link coded by hand so chains can be numbered in one order and written in another. Each test
 * archives a graph to data, then either inspects the parsed document (an "objects" list of
 * dictionaries, each starting with "@id" and "@isa") or decodes it back and compares. The fixture
 * opens an autorelease pool, registers the three classes so hand-written documents can name them,
 * and on teardown drains the pool and expects QFCountedObject::liveCount to be zero. The file
 * fixture adds a temporary folder and switches the unarchiver's per-path document cache, which is
 * static state, back on after each test.
 */
#include "QFFoundation/Archiving/QFKeyValueArchiver.h"

#include "QFArchiveTestClasses.h"
#include "QFFoundation/Archiving/QFBzip2Compressor.h"
#include "QFFoundation/Archiving/QFKeyValueUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/PropertyLists/QFPropertyListTestSupport.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// Coded from its declarations: a title, a velocity, the notes it owns, a partner it only
// points at and the part that holds it.
class QFKVTestNote : public QFCountedObject {
public:
    QFClassDescription* getClassDescription() override
    {
        // Member rows drive automatic coding: title is a plain object of class QFString, notes a
        // to-many list, partner a to-one pointer, and part a back reference that decoding restores
        // to the owner. Decoding checks these class names, as the refused-document cases show.
        static constexpr QFMemberRow kMembers[] {
            QF_OBJECT_ATTRIBUTE(QFKVTestNote, _title, "QFString"),
            QF_ATTRIBUTE(QFKVTestNote, _velocity, 'i'),
            QF_TO_MANY(QFKVTestNote, _notes, "QFKVTestNote"),
            QF_TO_ONE(QFKVTestNote, _partner, "QFKVTestNote"),
            QF_BACK_REFERENCE(QFKVTestNote, _part, "QFKVTestNote"),
        };
        static constexpr QFClassRecord kRecord { "QFKVTestNote", "QFObject", &QFMakeBare<QFKVTestNote>, kMembers };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    // Returns an autoreleased note, so a test that only passes it to archive() leaves its release
    // to the fixture's pool.
    static QFKVTestNote* create(const char* title, int32_t velocity = 0)
    {
        auto* note = QFAutorelease(QFNew<QFKVTestNote>());
        QFAssign(note->_title, QFString::createWithCString(title));
        note->_velocity = velocity;
        return note;
    }
    // _part is not released here because addNote stores it without QFAssign.
    void releaseObjects() override
    {
        QFRelease(_title);
        QFRelease(_notes);
        QFRelease(_partner);
        QFCountedObject::releaseObjects();
    }
    // Creates the list on first use, then sets the back pointer raw; the part holds the note
    // through _notes, not the other way round.
    void addNote(QFKVTestNote* note)
    {
        if (!_notes)
            _notes = QFNew<QFList>();
        _notes->addObject(note);
        note->_part = this;
    }
    // Counts awakenings; the tests use it to check that each decoded object is awakened once, that
    // delegate-made objects are not, and that setAwakesObjects(false) stops it.
    void awakeAfterUnarchiving(QFObject* unarchiver) override
    {
        QFCountedObject::awakeAfterUnarchiving(unarchiver);
        awakened++;
    }
    // Precondition: _notes is non-null and index is within its count; there is no check here.
    QFKVTestNote* noteAt(int32_t index) { return static_cast<QFKVTestNote*>(_notes->getObjectAtIndex(index)); }

    QFString* _title = nullptr;
    int32_t _velocity = 0;
    QFList* _notes = nullptr;
    QFObject* _partner = nullptr;
    QFObject* _part = nullptr;
    // Not in the member rows, so never written or read; each decoded object starts at zero.
    int32_t awakened = 0;
};

// Coded by hand, with every typed keyed value.
class QFKVTestSheet : public QFCountedObject {
public:
    QFClassDescription* getClassDescription() override
    {
        // No member rows: with automatic coding refused below, the archiver goes through
        // encodeWithCoder and initWithCoder.
        static constexpr QFClassRecord kRecord { "QFKVTestSheet", "QFObject", &QFMakeBare<QFKVTestSheet> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    bool supportsAutomaticCoding() override { return false; }
    void releaseObjects() override
    {
        QFRelease(title);
        QFRelease(items);
        QFRelease(reference);
        QFCountedObject::releaseObjects();
    }
    // Keys are written in this order, so an object met here is numbered in this order: for a sheet
    // with items and a reference, the list gets 1 before the referenced note gets 2.
    void encodeWithCoder(QFCoder* coder) override
    {
        coder->encodeObjectForKey(title, QFSTR("title"));
        coder->encodeObjectForKey(items, QFSTR("items"));
        // Written only as a reference: the object gets a number under "@reference" but no
        // dictionary unless something else encodes it as an object.
        coder->encodeObjectReferenceForKey(reference, QFSTR("reference"));
        coder->encodeBoolForKey(flag, QFSTR("flag"));
        coder->encodeCharForKey(letter, QFSTR("letter"));
        coder->encodeIntForKey(count, QFSTR("count"));
        coder->encodeFloatForKey(gain, QFSTR("gain"));
        coder->encodeDoubleForKey(length, QFSTR("length"));
        coder->encodeRectForKey(frame, QFSTR("frame"));
        coder->encodeSizeForKey(extent, QFSTR("extent"));
        coder->encodePointForKey(origin, QFSTR("origin"));
        coder->encodeBytesForKey(bytes, sizeof bytes, QFSTR("bytes"));
    }
    // The reference is read with decodeObjectForKey, the same call as for owned values; the
    // unarchiver resolves "reference" or "@reference", whichever it meets first.
    void initWithCoder(QFCoder* coder) override
    {
        QFAssign(title, coder->decodeObjectForKey(QFSTR("title")));
        QFAssign(items, coder->decodeObjectForKey(QFSTR("items")));
        QFAssign(reference, coder->decodeObjectForKey(QFSTR("reference")));
        flag = coder->decodeBoolForKey(QFSTR("flag"));
        letter = coder->decodeCharForKey(QFSTR("letter"));
        count = coder->decodeIntForKey(QFSTR("count"));
        gain = coder->decodeFloatForKey(QFSTR("gain"));
        length = coder->decodeDoubleForKey(QFSTR("length"));
        frame = coder->decodeRectForKey(QFSTR("frame"));
        extent = coder->decodeSizeForKey(QFSTR("extent"));
        origin = coder->decodePointForKey(QFSTR("origin"));
        // A missing key leaves the array untouched, so bytes stay zero in documents that lack
        // "bytes".
        coder->decodeBytesForKey(bytes, sizeof bytes, QFSTR("bytes"));
    }

    QFObject* title = nullptr;
    QFObject* items = nullptr;
    QFObject* reference = nullptr;
    bool flag = false;
    char letter = 0;
    int32_t count = 0;
    float gain = 0;
    double length = 0;
    QFRect frame {};
    QFSize extent {};
    QFPoint origin {};
    uint8_t bytes[4] = {};
};

// Coded by hand: points at one object, then owns another, so a chain of them can be numbered
// in one order and written in the other.
class QFKVTestLink : public QFCountedObject {
public:
    QFClassDescription* getClassDescription() override
    {
        // Described without members and coded by hand, like the sheet.
        static constexpr QFClassRecord kRecord { "QFKVTestLink", "QFObject", &QFMakeBare<QFKVTestLink> };
        static QFClassSlot slot;
        return slot.describe(kRecord);
    }
    bool supportsAutomaticCoding() override { return false; }
    void releaseObjects() override
    {
        QFRelease(pointed);
        QFRelease(owned);
        QFCountedObject::releaseObjects();
    }
    // Pointing before owning is what makes the backward chain: each t is numbered when its s
    // points at it, but only gets a dictionary when reached as an owned object.
    void encodeWithCoder(QFCoder* coder) override
    {
        coder->encodeObjectReferenceForKey(pointed, QFSTR("pointed"));
        coder->encodeObjectForKey(owned, QFSTR("owned"));
    }
    void initWithCoder(QFCoder* coder) override
    {
        QFAssign(pointed, coder->decodeObjectForKey(QFSTR("pointed")));
        QFAssign(owned, coder->decodeObjectForKey(QFSTR("owned")));
    }

    QFObject* pointed = nullptr;
    QFObject* owned = nullptr;
};

// A spine s1 ... sN, each pointing at its t and owning the next; sN owns tN, and each t owns
// the one before it. The ts are numbered on the way down and written on the way back, one
// pass each when every pass walks all objects. Answers s1, retained.
QFKVTestLink* newBackwardChain(int32_t length)
{
    // Trace for length 3: s1 points at t1 and owns s2, s2 points at t2 and owns s3, s3 points at
    // t3 and owns t3, and t3 owns t2, which owns t1.
    std::vector<QFKVTestLink*> spine, back;
    for (int32_t i = 0; i < length; i++) {
        spine.push_back(QFNew<QFKVTestLink>());
        back.push_back(QFNew<QFKVTestLink>());
    }
    for (int32_t i = 0; i < length; i++) {
        QFAssign(spine[size_t(i)]->pointed, back[size_t(i)]);
        QFAssign(spine[size_t(i)]->owned, i + 1 < length ? static_cast<QFObject*>(spine[size_t(i) + 1]) : back[size_t(i)]);
        if (i > 0)
            QFAssign(back[size_t(i)]->owned, back[size_t(i) - 1]);
    }
    // Drops the creation reference of every object but s1, which the caller receives and must
    // release.
    for (int32_t i = 0; i < length; i++) {
        if (i > 0)
            spine[size_t(i)]->release();
        back[size_t(i)]->release();
    }
    return spine.front();
}

// Answers the error's reason text, or an empty string when there is no QFException or no reason,
// so a failed find() reports rather than crashing.
std::string reasonOf(QFCoder* coder)
{
    auto* error = dynamic_cast<QFException*>(coder->getError());
    return error && error->getReason() ? QFTextOf(error->getReason()) : "";
}

// Parses the data into its document dictionary without building any object.
QFDictionary* documentOf(QFData* data)
{
    return QFKeyValueUnarchiver::getDocumentForData(data);
}

// Precondition: the document has an "objects" list holding a dictionary at index; both casts are
// unchecked.
QFDictionary* objectAt(QFDictionary* document, int32_t index)
{
    return static_cast<QFDictionary*>(static_cast<QFList*>(document->getObjectForKey(QFSTR("objects")))->getObjectAtIndex(index));
}

// The unarchiver is autoreleased and optionally handed back, so a test can read its error after a
// decode that answered null.
QFObject* decodeText(const std::string& text, QFKeyValueUnarchiver** used = nullptr)
{
    QFKeyValueUnarchiver* unarchiver = QFAutorelease(QFNew<QFKeyValueUnarchiver>());
    if (used)
        *used = unarchiver;
    return unarchiver->getRootObjectForData(dataOf(text));
}

class QFKeyValueArchiverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pool comes first so every object the test autoreleases lands in it and is freed
        // before TearDown checks the live count.
        pool = QFNew<QFAutoreleasePool>();
        // Classes register on first use; documents name them before this process used them.
        QFScopedRelease<QFKVTestNote>(QFNew<QFKVTestNote>())->getClassDescription();
        QFScopedRelease<QFKVTestSheet>(QFNew<QFKVTestSheet>())->getClassDescription();
        QFScopedRelease<QFKVTestLink>(QFNew<QFKVTestLink>())->getClassDescription();
    }
    void TearDown() override
    {
        // Must come before the check: autoreleased graphs are still alive until the pool drains.
        pool->release();
        EXPECT_EQ(QFCountedObject::liveCount, 0);
    }

    // Each call uses a fresh archiver, so numbering always starts again at 0 for the root.
    QFData* archive(QFObject* root, int32_t format = QFKeyValueArchiveFormatXML)
    {
        QFKeyValueArchiver* archiver = QFAutorelease(QFNew<QFKeyValueArchiver>());
        archiver->setFormat(format);
        return archiver->getDataForRootObject(root);
    }

    QFObject* unarchive(QFData* data)
    {
        return QFAutorelease(QFNew<QFKeyValueUnarchiver>())->getRootObjectForData(data);
    }

    QFAutoreleasePool* pool = nullptr;
};

// Sheet is 0, its items list 1 and the note inside it 2; the string title stays inline, while the
// list goes in by number under "@items".
TEST_F(QFKeyValueArchiverTest, EachObjectIsADictionaryWithItsNumberAndClass)
{
    auto* sheet = QFAutorelease(QFNew<QFKVTestSheet>());
    QFAssign(sheet->title, QFSTR("Etude"));
    QFAssign(sheet->items, QFList::createWithObjects(QFSTR("a"), QFKVTestNote::create("b")));
    QFDictionary* document = documentOf(archive(sheet));
    ASSERT_NE(document, nullptr);
    QFDictionary* root = objectAt(document, 0);
    EXPECT_EQ(canonical(root->getObjectForKey(QFSTR("@id"))), "i:0");
    EXPECT_EQ(canonical(root->getObjectForKey(QFSTR("@isa"))), "s:QFKVTestSheet");
    EXPECT_EQ(canonical(root->getObjectForKey(QFSTR("title"))), "s:Etude");
    EXPECT_EQ(canonical(root->getObjectForKey(QFSTR("@items"))), "i:1");
    EXPECT_FALSE(root->containsKey(QFSTR("items")));
    // The first two keys of every object dictionary are "@id" then "@isa", in that order.
    EXPECT_EQ(QFTextOf(static_cast<QFString*>(root->getKeys()->getObjectAtIndex(0))), "@id");
    EXPECT_EQ(QFTextOf(static_cast<QFString*>(root->getKeys()->getObjectAtIndex(1))), "@isa");
    // An untouched rect is still written, as a dictionary of four float zeros.
    EXPECT_EQ(canonical(root->getObjectForKey(QFSTR("frame"))), "{x=f:0;y=f:0;width=f:0;height=f:0;}");
    QFDictionary* list = objectAt(document, 1);
    // The list stores its count, the inline string at key "0" and the note by number at "@1".
    EXPECT_EQ(canonical(list), "{@id=i:1;@isa=s:QFList;count=i:2;0=s:a;@1=i:2;}");
    EXPECT_EQ(canonical(objectAt(document, 2)->getObjectForKey(QFSTR("@isa"))), "s:QFKVTestNote");
}

TEST_F(QFKeyValueArchiverTest, TypedValuesComeBackInEveryForm)
{
    // Each case repeats for the XML, text and binary forms.
    for (int32_t format : { QFKeyValueArchiveFormatXML, QFKeyValueArchiveFormatText, QFKeyValueArchiveFormatBinary }) {
        SCOPED_TRACE(format);
        auto* sheet = QFAutorelease(QFNew<QFKVTestSheet>());
        QFAssign(sheet->title, QFSTR("two words \"quoted\""));
        sheet->flag = true;
        sheet->letter = 'q';
        sheet->count = -42;
        sheet->gain = 0.25f;
        sheet->length = 1.5;
        sheet->frame = QFRect { 1, 2, 3, 4 };
        sheet->extent = QFSize { 5, 6 };
        sheet->origin = QFPoint { -7, 8 };
        const uint8_t bytes[4] = { 0, 0x7F, 0x80, 0xFF };
        std::copy(bytes, bytes + 4, sheet->bytes);
        auto* back = dynamic_cast<QFKVTestSheet*>(unarchive(archive(sheet, format)));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(canonical(back->title), "s:two words \"quoted\"");
        EXPECT_TRUE(back->flag);
        EXPECT_EQ(back->letter, 'q');
        EXPECT_EQ(back->count, -42);
        EXPECT_EQ(back->gain, 0.25f);
        EXPECT_EQ(back->length, 1.5);
        // Packs the four fields by powers of ten: 1 + 2·10 + 3·100 + 4·1000 = 4321, so a swapped
        // pair changes the sum.
        EXPECT_EQ(back->frame.x + back->frame.y * 10 + back->frame.width * 100 + back->frame.height * 1000, 4321);
        EXPECT_EQ(back->extent.width * 10 + back->extent.height, 56);
        // -7·10 + 8 = -62, checking the sign survives along with the order.
        EXPECT_EQ(back->origin.x * 10 + back->origin.y, -62);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back->bytes), 4), std::string(reinterpret_cast<const char*>(bytes), 4));
    }
}

TEST_F(QFKeyValueArchiverTest, SharedAndCyclicReferencesDecodeToOneInstanceEach)
{
    for (int32_t format : { QFKeyValueArchiveFormatXML, QFKeyValueArchiveFormatText, QFKeyValueArchiveFormatBinary }) {
        SCOPED_TRACE(format);
        // The part owns first and second; first also owns shared; first points at second and
        // second at shared.
        QFKVTestNote* part = QFKVTestNote::create("part");
        QFKVTestNote* first = QFKVTestNote::create("first", 64);
        QFKVTestNote* second = QFKVTestNote::create("second", 100);
        part->addNote(first);
        part->addNote(second);
        // Each points at the other, and both at one shared note owned by the first.
        QFKVTestNote* shared = QFKVTestNote::create("shared");
        first->addNote(shared);
        QFAssign(first->_partner, second);
        QFAssign(second->_partner, shared);
        QFData* data = archive(part, format);
        auto* back = dynamic_cast<QFKVTestNote*>(unarchive(data));
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->_notes->getCount(), 2);
        QFKVTestNote* firstBack = back->noteAt(0);
        QFKVTestNote* secondBack = back->noteAt(1);
        EXPECT_EQ(canonical(firstBack->_title), "s:first");
        EXPECT_EQ(firstBack->_velocity, 64);
        EXPECT_EQ(firstBack->_part, back);
        EXPECT_EQ(firstBack->_partner, secondBack);
        // Same pointer means the shared note, reached both as first's owned note and as second's
        // partner, was decoded into a single instance.
        EXPECT_EQ(secondBack->_partner, firstBack->noteAt(0));
        EXPECT_EQ(firstBack->noteAt(0)->_part, firstBack);
        // Only these three are summed; each must have been awakened once.
        EXPECT_EQ(back->awakened + firstBack->awakened + secondBack->awakened, 3);
        // Four objects and the two lists, each written once.
        EXPECT_EQ(static_cast<QFList*>(documentOf(data)->getObjectForKey(QFSTR("objects")))->getCount(), 6);
        // Notes point back at their part: break the cycles so the fixture sees them go.
        for (QFKVTestNote* note : { firstBack->noteAt(0), firstBack, secondBack, back }) {
            QFRelease(note->_partner);
            QFRelease(note->_notes);
        }
        for (QFKVTestNote* note : { first, second, shared, part }) {
            QFRelease(note->_partner);
            QFRelease(note->_notes);
        }
    }
}

// The note is numbered 2 by the reference, but no dictionary is written for it, so the document
// holds two objects and the decoded reference is null.
TEST_F(QFKeyValueArchiverTest, AnObjectOnlyReferencedHasANumberButNoDictionary)
{
    auto* sheet = QFAutorelease(QFNew<QFKVTestSheet>());
    QFAssign(sheet->reference, QFKVTestNote::create("elsewhere"));
    QFAssign(sheet->items, QFList::createWithObjects(QFSTR("x")));
    QFData* data = archive(sheet);
    QFDictionary* document = documentOf(data);
    EXPECT_EQ(canonical(objectAt(document, 0)->getObjectForKey(QFSTR("@reference"))), "i:2");
    EXPECT_EQ(canonical(objectAt(document, 1)->getObjectForKey(QFSTR("@id"))), "i:1");
    EXPECT_EQ(static_cast<QFList*>(document->getObjectForKey(QFSTR("objects")))->getCount(), 2);
    auto* back = dynamic_cast<QFKVTestSheet*>(unarchive(data));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->reference, nullptr);
    EXPECT_EQ(canonical(back->items), "[s:x,]");
}

TEST_F(QFKeyValueArchiverTest, KeysAreReadByTheFirstMatchPlainOrReference)
{
    struct Case {
        const char* name;
        const char* pairs;
        const char* title;
        bool hasTitle;
    };
    // Key lookup takes whichever of "title" or "@title" comes first: a number resolves to object 1
    // (an empty list, "[]"), a number with no object gives null, and no key gives null.
    const Case cases[] = {
        { "the plain value first", "title = plain; \"@title\" = 1;", "s:plain", true },
        { "the reference first", "\"@title\" = 1; title = plain;", "[]", true },
        { "a reference to no object", "\"@title\" = 9;", "null", true },
        { "neither", "other = 1;", "null", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A text property list with the sheet at @id 0 and an empty QFList at @id 1.
        const std::string text = std::string("{ objects = ( { \"@id\" = 0; \"@isa\" = QFKVTestSheet; ") + c.pairs
            + " }, { \"@id\" = 1; \"@isa\" = QFList; } ); }";
        auto* back = dynamic_cast<QFKVTestSheet*>(decodeText(text));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(canonical(back->title), c.title);
    }
}

TEST_F(QFKeyValueArchiverTest, TypedReadsFollowTheNumberRule)
{
    // Typed reads accept numbers written as strings: "12.7" truncates to 12, "-0.5" gives -0.5, 65
    // gives 'A', and a non-dictionary frame reads as zero.
    auto* back = dynamic_cast<QFKVTestSheet*>(decodeText(
        "{ objects = ( { \"@id\" = 0; \"@isa\" = QFKVTestSheet; count = \"12.7\"; flag = YES; gain = \"-0.5\"; letter = 65;"
        " frame = \"not a dictionary\"; extent = { width = 3; height = \"4\"; }; } ); }"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->count, 12);
    EXPECT_TRUE(back->flag);
    EXPECT_EQ(back->gain, -0.5f);
    EXPECT_EQ(back->letter, 'A');
    // Absent keys read as zero.
    EXPECT_EQ(back->length, 0.0);
    EXPECT_EQ(back->frame.width, 0.0f);
    // Width 3 and height "4" give 3·10 + 4 = 34.
    EXPECT_EQ(back->extent.width * 10 + back->extent.height, 34);
    EXPECT_EQ(back->bytes[1], 0);
}

TEST_F(QFKeyValueArchiverTest, RefusedDocumentsGiveNullAndTheirReason)
{
    // Registers QFAutoreleasePool, so its case fails at making the object rather than as an
    // unregistered class.
    pool->getClassDescription();
    struct Case {
        const char* name;
        const char* text;
        const char* reason;
    };
    // Each case expects a null root and an error reason containing the given text; keys like
    // "notes" and "@notes" show members are looked up by plain and "@" names.
    const Case cases[] = {
        { "no objects list", "{ things = (); }", "no list of objects" },
        { "an object without @id", "{ objects = ( { \"@isa\" = QFKVTestNote; } ); }", "\"@id\"" },
        { "an object without @isa", "{ objects = ( { \"@id\" = 0; } ); }", "\"@isa\"" },
        { "two objects with one @id", "{ objects = ( { \"@id\" = 0; \"@isa\" = QFKVTestNote; }, { \"@id\" = 0; \"@isa\" = QFKVTestNote; } ); }", "Two objects" },
        { "an unregistered class", "{ objects = ( { \"@id\" = 0; \"@isa\" = QFNoSuchClassAnywhere; } ); }", "Class QFNoSuchClassAnywhere not registered." },
        { "an autorelease pool", "{ objects = ( { \"@id\" = 0; \"@isa\" = QFAutoreleasePool; } ); }", "cannot be made" },
        { "a number for a string member", "{ objects = ( { \"@id\" = 0; \"@isa\" = QFKVTestNote; title = 5; } ); }", "another class than QFString" },
        { "a string for a to-many member", "{ objects = ( { \"@id\" = 0; \"@isa\" = QFKVTestNote; notes = x; } ); }", "for key notes" },
        { "a string in a to-many list",
          "{ objects = ( { \"@id\" = 0; \"@isa\" = QFKVTestNote; \"@notes\" = 1; }, { \"@id\" = 1; \"@isa\" = QFList; count = 1; \"0\" = x; } ); }",
          "another class than QFKVTestNote" },
        { "a list for a to-one member",
          "{ objects = ( { \"@id\" = 0; \"@isa\" = QFKVTestNote; \"@partner\" = 1; }, { \"@id\" = 1; \"@isa\" = QFList; } ); }",
          "another class than QFKVTestNote" },
        { "a reference that is no number", "{ objects = ( { \"@id\" = 0; \"@isa\" = QFKVTestNote; \"@partner\" = x; } ); }", "no number" },
        { "an entry that is no dictionary", "{ objects = ( x ); }", "no object dictionary" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFKeyValueUnarchiver* unarchiver = nullptr;
        QFObject* root = nullptr;
        // capturedLog keeps each refusal's log out of the test output.
        capturedLog([&] { root = decodeText(c.text, &unarchiver); });
        EXPECT_EQ(root, nullptr);
        EXPECT_NE(reasonOf(unarchiver).find(c.reason), std::string::npos) << reasonOf(unarchiver);
    }
    // An empty objects list is reported only through the log, so it is checked here apart from the
    // reasons.
    std::string log = capturedLog([&] { EXPECT_EQ(decodeText("{ objects = (); }"), nullptr); });
    EXPECT_NE(log.find("QFKeyValueUnarchiver: Archive does not contain an object."), std::string::npos) << log;
}

// Records the delegate's questions, and answers one object dictionary with an object of its own.
class QFKVTestDelegate : public QFKeyValueUnarchiverDelegate {
public:
    // Called once per object dictionary before decoding; answering null lets the unarchiver make
    // the object itself.
    QFObject* createObjectForDictionary(QFKeyValueUnarchiver*, QFDictionary* dictionary) override
    {
        calls.push_back("create " + canonical(dictionary->getObjectForKey(QFSTR("@id"))));
        return dictionary->containsKey(QFSTR("replace")) ? replacement : nullptr;
    }
    void willDecodeObject(QFKeyValueUnarchiver* unarchiver, QFObject* object, QFDictionary* dictionary) override
    {
        // Appends " elsewhere" only if the unarchiver's current object is not the one being
        // decoded; the expected list has none, so the current object is set before this call.
        calls.push_back("will " + canonical(dictionary->getObjectForKey(QFSTR("@id"))) + (unarchiver->getCurrentObject() == object ? "" : " elsewhere"));
    }
    void didDecodeObject(QFKeyValueUnarchiver*, QFObject*, QFDictionary* dictionary) override
    {
        calls.push_back("did " + canonical(dictionary->getObjectForKey(QFSTR("@id"))));
    }
    std::vector<std::string> calls;
    QFObject* replacement = nullptr;
};

// Object 7 carries "replace", so the delegate supplies stand for it; the root is the first entry
// although its @id is 4, and "@partner" = 7 is resolved by @id, not by position.
TEST_F(QFKeyValueArchiverTest, TheDelegateIsAskedAboutEveryObjectInOrder)
{
    QFKVTestDelegate delegate;
    // Held by the test, not by the unarchiver, so its release is scoped here.
    QFScopedRelease<QFKVTestNote> stand(QFNew<QFKVTestNote>());
    delegate.replacement = stand.get();
    QFKeyValueUnarchiver* unarchiver = QFAutorelease(QFNew<QFKeyValueUnarchiver>());
    unarchiver->setDelegate(&delegate);
    auto* root = dynamic_cast<QFKVTestNote*>(unarchiver->getRootObjectForData(dataOf(
        "{ objects = ( { \"@id\" = 4; \"@isa\" = QFKVTestNote; \"@partner\" = 7; }, { \"@id\" = 7; \"@isa\" = QFKVTestNote; replace = 1; title = ignored; } ); }")));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->_partner, stand.get());
    // It reads its values like any other; only initialisation and awakening are left out.
    EXPECT_EQ(canonical(stand->_title), "s:ignored");
    EXPECT_EQ(stand->awakened, 0);
    EXPECT_EQ(root->awakened, 1);
    // Every object is created before any is decoded, then will and did come in pairs in list
    // order.
    const std::vector<std::string> expected { "create i:4", "create i:7", "will i:4", "did i:4", "will i:7", "did i:7" };
    EXPECT_EQ(delegate.calls, expected);
}

TEST_F(QFKeyValueArchiverTest, AwakeningCanBeSwitchedOff)
{
    QFKeyValueUnarchiver* unarchiver = QFAutorelease(QFNew<QFKeyValueUnarchiver>());
    unarchiver->setAwakesObjects(false);
    auto* back = dynamic_cast<QFKVTestNote*>(unarchiver->getRootObjectForData(archive(QFKVTestNote::create("x"))));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->awakened, 0);
}

TEST_F(QFKeyValueArchiverTest, TheArchiverTellsItsDelegateAfterEachObject)
{
    struct Delegate : QFKeyValueArchiverDelegate {
        // Runs after each object's dictionary is complete; what it adds here appears in the
        // written document.
        void archiverDidEncodeObject(QFKeyValueArchiver*, QFObject*, QFDictionary* dictionary) override
        {
            ids += canonical(dictionary->getObjectForKey(QFSTR("@id"))) + " ";
            dictionary->setObjectForKey(QFSTR("added"), QFSTR("note"));
        }
        std::string ids;
    } delegate;
    QFKVTestNote* part = QFKVTestNote::create("part");
    part->addNote(QFKVTestNote::create("a"));
    QFKeyValueArchiver* archiver = QFAutorelease(QFNew<QFKeyValueArchiver>());
    archiver->setDelegate(&delegate);
    QFDictionary* document = documentOf(archiver->getDataForRootObject(part));
    // Part 0, its notes list 1, the note 2.
    EXPECT_EQ(delegate.ids, "i:0 i:1 i:2 ");
    EXPECT_EQ(canonical(objectAt(document, 2)->getObjectForKey(QFSTR("note"))), "s:added");
    // Releases the part's list before TearDown checks the live count.
    QFRelease(part->_notes);
}

TEST_F(QFKeyValueArchiverTest, ObjectsAreWrittenInPassesOverTheirNumbers)
{
    // s1 0, t1 1, s2 2, t2 3, s3 4, t3 5: the first pass writes the spine and t3; t2 and t1
    // get their dictionaries behind the pass and wait for the next one each.
    struct Delegate : QFKeyValueArchiverDelegate {
        void archiverDidEncodeObject(QFKeyValueArchiver*, QFObject*, QFDictionary* dictionary) override
        {
            ids += canonical(dictionary->getObjectForKey(QFSTR("@id"))) + " ";
        }
        std::string ids;
    } delegate;
    QFScopedRelease<QFKVTestLink> chain(newBackwardChain(3));
    QFKeyValueArchiver* archiver = QFAutorelease(QFNew<QFKeyValueArchiver>());
    archiver->setDelegate(&delegate);
    QFData* data = archiver->getDataForRootObject(chain.get());
    // Matches the pass order in the comment above: 0 2 4 5 in the first pass, then 3, then 1.
    EXPECT_EQ(delegate.ids, "i:0 i:2 i:4 i:5 i:3 i:1 ");
    auto* back = dynamic_cast<QFKVTestLink*>(unarchive(data));
    ASSERT_NE(back, nullptr);
    // back is s1; three owned steps reach s2, s3 and t3.
    auto* t3 = dynamic_cast<QFKVTestLink*>(static_cast<QFKVTestLink*>(static_cast<QFKVTestLink*>(back->owned)->owned)->owned);
    ASSERT_NE(t3, nullptr);
    // t3 owns t2, which owns t1, and s1 points at t1: the same instance must come back even though
    // t1 was written last.
    EXPECT_EQ(static_cast<QFKVTestLink*>(t3->owned)->owned, back->pointed);
}

TEST_F(QFKeyValueArchiverTest, AListOf40000ElementsIsWrittenAndReadInTimeLinearInItsSize)
{
    // Texts stored in place and references to one list under 40,000 keys of one dictionary:
    // each key was looked for by scanning the dictionary, which took half a minute.
    constexpr int32_t kElements = 40000;
    QFScopedRelease<QFList> list(QFNew<QFList>());
    // Odd indices hold this one shared list; even indices hold distinct inline strings.
    QFList* shared = QFList::createWithObjects(QFSTR("shared"));
    for (int32_t i = 0; i < kElements; i++)
        list->addObject(i % 2 ? static_cast<QFObject*>(shared) : QFString::createWithFormat("element %d", i));
    for (int32_t format : { QFKeyValueArchiveFormatXML, QFKeyValueArchiveFormatText, QFKeyValueArchiveFormatBinary }) {
        // Frees each form's data before the next form runs.
        QFAutoreleasePoolScope iteration;
        const double start = threadProcessorSeconds();
        QFData* data = archive(list.get(), format);
        ASSERT_NE(data, nullptr) << format;
        // Reading the property-list forms is their readers' business; the object stream is read here.
        if (format == QFKeyValueArchiveFormatBinary) {
            auto* back = dynamic_cast<QFList*>(unarchive(data));
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->getCount(), kElements);
            // Indices 1 and 39999 are both odd, so both must be the single decoded shared list.
            EXPECT_EQ(back->getObjectAtIndex(1), back->getObjectAtIndex(kElements - 1));
        }
        // Processor time of this thread, bounding write and read together at five seconds.
        EXPECT_LT(threadProcessorSeconds() - start, 5.0) << format;
    }
}

TEST_F(QFKeyValueArchiverTest, AGraphOfAnyDepthIsWrittenAndReadOnASmallStack)
{
    // Far deeper than a walk that recursed per level could go on this stack.
    constexpr int32_t kDepth = 5000;
    // Runs on a 256 KiB stack, with its own pool scope for what the run autoreleases.
    runOnStackOfSize(256 * 1024, [&] {
        QFAutoreleasePoolScope scope;
        QFScopedRelease<QFList> root(newNestedLists(kDepth));
        for (int32_t format : { QFKeyValueArchiveFormatXML, QFKeyValueArchiveFormatText, QFKeyValueArchiveFormatBinary }) {
            QFData* data = archive(root.get(), format);
            ASSERT_NE(data, nullptr) << format;
            if (format == QFKeyValueArchiveFormatBinary) {
                // Only the binary form is decoded, as in the list test above.
                EXPECT_EQ(depthOfNestedLists(unarchive(data)), kDepth);
            }
        }
    });
}

// 3 and -1 are outside the three accepted forms, and the archiver answers null for them.
TEST_F(QFKeyValueArchiverTest, AFormOutsideTheThreeGivesNull)
{
    EXPECT_EQ(archive(QFKVTestNote::create("x"), 3), nullptr);
    EXPECT_EQ(archive(QFKVTestNote::create("x"), -1), nullptr);
}

TEST_F(QFKeyValueArchiverTest, KeyedWritesOutsideARunFailTheirAssertion)
{
    QFKeyValueArchiver* archiver = QFAutorelease(QFNew<QFKeyValueArchiver>());
    // A keyed write outside getDataForRootObject raises QFAssertionException rather than writing
    // anything.
    EXPECT_EQ(raisedExceptionName([&] { archiver->encodeIntForKey(1, QFSTR("a")); }), "QFAssertionException");
}

TEST_F(QFKeyValueArchiverTest, TheCompressorWrapsTheDocument)
{
    QFKeyValueArchiver* archiver = QFAutorelease(QFNew<QFKeyValueArchiver>());
    // The shared bzip2 compressor wraps the whole document; bzip2 streams begin with "BZh".
    archiver->setCompressor(QFBzip2Compressor::getSharedCompressor());
    QFData* data = archiver->getDataForRootObject(QFKVTestNote::create("packed", 9));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(stringOfBytes(data).substr(0, 3), "BZh");
    // The same archiver reads its own compressed data back.
    auto* back = dynamic_cast<QFKVTestNote*>(archiver->getRootObjectForData(data));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->_velocity, 9);
}

class QFKeyValueArchiverFileTest : public QFKeyValueArchiverTest {
protected:
    void SetUp() override
    {
        QFKeyValueArchiverTest::SetUp();
        // mkdtemp rewrites the X's of folder in place, so folder must stay a writable array.
        ASSERT_NE(mkdtemp(folder), nullptr);
        path = std::string(folder) + "/song.qfui";
        filePath = QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
    }
    void TearDown() override
    {
        // The cache switch is static; restoring it keeps one test's setting from reaching the
        // next.
        QFKeyValueUnarchiver::setCachesDocuments(true);
        std::remove(path.c_str());
        // rmdir only removes an empty folder, so the file is removed first.
        rmdir(folder);
        QFKeyValueArchiverTest::TearDown();
    }
    // Writes past the archiver, so a cached document for this path is not dropped.
    void writeBytes(const std::string& bytes)
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    int32_t velocityRead()
    {
        // Answers -1 when nothing or no note is read, a value no test writes.
        auto* note = dynamic_cast<QFKVTestNote*>(QFAutorelease(QFNew<QFKeyValueUnarchiver>())->readRootObjectFromFile(filePath));
        return note ? note->_velocity : -1;
    }

    char folder[32] = "/tmp/fennic-keyed-XXXXXX";
    std::string path;
    QFFilePath* filePath = nullptr;
};

TEST_F(QFKeyValueArchiverFileTest, EveryFormIsReadFromItsFile)
{
    for (int32_t format : { QFKeyValueArchiveFormatXML, QFKeyValueArchiveFormatText, QFKeyValueArchiveFormatBinary }) {
        SCOPED_TRACE(format);
        QFKeyValueArchiver* archiver = QFAutorelease(QFNew<QFKeyValueArchiver>());
        archiver->setFormat(format);
        // The velocity differs per form, and each write through the archiver drops the path's
        // cached document, so every read sees the form just written.
        ASSERT_TRUE(archiver->writeRootObjectToFile(QFKVTestNote::create("saved", 10 + format), filePath));
        EXPECT_EQ(velocityRead(), 10 + format);
    }
}

TEST_F(QFKeyValueArchiverFileTest, DocumentsAreCachedByPathUntilTheCacheIsSwitchedOff)
{
    QFKeyValueUnarchiver::setCachesDocuments(true);
    ASSERT_TRUE(QFAutorelease(QFNew<QFKeyValueArchiver>())->writeRootObjectToFile(QFKVTestNote::create("v", 1), filePath));
    EXPECT_EQ(velocityRead(), 1);
    // Changed behind the archiver's back: the cached document still answers.
    writeBytes(stringOfBytes(archive(QFKVTestNote::create("v", 2))));
    EXPECT_EQ(velocityRead(), 1);
    // With caching on, two lookups of one path answer the same dictionary.
    EXPECT_EQ(QFKeyValueUnarchiver::getDocumentForFile(filePath), QFKeyValueUnarchiver::getDocumentForFile(filePath));
    QFKeyValueUnarchiver::setCachesDocuments(false);
    EXPECT_FALSE(QFKeyValueUnarchiver::cachesDocuments());
    // With the cache off, the file's current contents are read: velocity 2.
    EXPECT_EQ(velocityRead(), 2);
    // Writing through the archiver drops the path's cached document.
    QFKeyValueUnarchiver::setCachesDocuments(true);
    EXPECT_EQ(velocityRead(), 2);
    ASSERT_TRUE(QFAutorelease(QFNew<QFKeyValueArchiver>())->writeRootObjectToFile(QFKVTestNote::create("v", 3), filePath));
    EXPECT_EQ(velocityRead(), 3);
}

TEST_F(QFKeyValueArchiverFileTest, AFileThatHoldsNoDocumentIsLoggedAndGivesNull)
{
    // Caching is off so each loop pass reads the newly written bytes.
    QFKeyValueUnarchiver::setCachesDocuments(false);
    for (const char* bytes : { "not a property list", "<plist><array/></plist>", "{ broken" }) {
        SCOPED_TRACE(bytes);
        writeBytes(bytes);
        std::string log = capturedLog([&] { EXPECT_EQ(velocityRead(), -1); });
        // All three contents, whether not a property list, a plist without a dictionary, or broken
        // text, give the same logged message naming the path.
        EXPECT_NE(log.find("QFKeyValueUnarchiver: parsing XML from " + path + " failed."), std::string::npos) << log;
    }
}

} // namespace

} // namespace FENNIC_TEST_UNIT
