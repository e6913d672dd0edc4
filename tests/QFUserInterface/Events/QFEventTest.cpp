/*
 * Checks QFEvent's key descriptions, equality rules, factory methods, current and periodic events,
 * archiving, and localized key wording. Most tests are tables of cases that build events through
 * the static create methods and read them back only through getters, so no window or platform
 * input is involved. capturedLog collects what a call logs, which lets tests assert on the
 * messages the parser and the describer write. roundTrip sends an event through QFArchiver and
 * QFUnarchiver, and DamagedKeyEvent writes an archive that the decoder must refuse. The last test
 * sets the process's current locale to a German one and sits in a suite of its own.
 */
#include "QFUserInterface/Events/QFEvent.h"

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <string>

namespace FENNIC_TEST_UNIT {

namespace {

// Wraps a C string in a QFString and keeps null as null, so the tables can pass a missing
// description or sequence straight through.
QFString* text(const char* cString)
{
    return cString ? QFString::createWithCString(cString) : nullptr;
}

TEST(QFEventTest, KeyDescriptionsParseToFlagsAndTitleCharacters)
{
    struct Case {
        const char* description;
        bool parsed;
        int32_t flags;
        char16_t title;
    };
    // The expected flags spell out the bits: Command 0x2, Shift 0x4, Control with Alt 0x18, (Num)
    // 0x20, a function key 0x80 with its number as title, Left 0x100, Right 0x200, Up 0x400, Down
    // 0x800, Delete 0x1000 and Backspace 0x4000. Letters come back upper-case, so "s" gives title
    // 'S', and cursor and editing keys have title 0.
    const Case cases[] {
        { "Command-Shift-F10", true, 0x86, 10 },
        { "Shift-Return (Num)", true, 0x24, 13 },
        { "Command-S", true, 0x2, 'S' },
        { "Shift-Command-1", true, 0x6, '1' },
        { "Control-Alt-Left", true, 0x118, 0 },
        { "s", true, 0, 'S' },
        { "+", true, 0, '+' },
        { "Esc", true, 0, 27 },
        { "Backspace", true, 0x4000, 0 },
        { "Delete", true, 0x1000, 0 },
        { "Up", true, 0x400, 0 },
        { "Down", true, 0x800, 0 },
        { "Right", true, 0x200, 0 },
        { "F1", true, 0x80, 1 },
        { "F24", true, 0x80, 24 },
        { "5 (Num)", true, 0x20, '5' },
        // A misspelled prefix stays part of the key, which is then too long.
        { "Comand-S", false, 0, 0 },
        { "Escape", false, 0, 0 },
        { "Space Bar", false, 0, 0 },
        { "", false, 0, 0 },
        { nullptr, false, 0, 0 },
    };
    for (const Case& c : cases) {
        // No row expects these sentinels, and every failing row wants 0 for both outputs, so the
        // parser must overwrite flags and title even when it refuses the description.
        int32_t flags = -1;
        char16_t title = 0xFFFF;
        bool parsed = false;
        const std::string log = capturedLog([&] { parsed = QFEvent::parseKeyDescription(text(c.description), &flags, &title); });
        const std::string name = c.description ? c.description : "(null)";
        EXPECT_EQ(parsed, c.parsed) << name;
        EXPECT_EQ(flags, c.flags) << name;
        EXPECT_EQ(title, c.title) << name;
        // Null and empty descriptions fail without the length message. Every other failing row
        // must log it, and a description that parses must not.
        const bool tooLong = c.description && !c.parsed && c.description[0];
        EXPECT_EQ(log.find("is too long") != std::string::npos, tooLong) << name << ": " << log;
    }
}

TEST(QFEventTest, KeyEventsDescribeThemselvesInFixedWords)
{
    struct Case {
        int32_t flags;
        char16_t title;
        const char* sequence;
        const char* description;
    };
    // With a null sequence, the title gives the key word: title 's' prints as "S", and title 10
    // under 0x80 prints as "F10". 0x1100 still reads "Delete" even though its 0x100 bit alone
    // reads "Left". With title 0 the sequence gives the key: 'q' becomes "Q" while "abc" is kept
    // as it is. With neither, only the modifier words remain, as in "Command-".
    const Case cases[] {
        { 0x2, 's', nullptr, "Command-S" },
        { 0x86, 10, nullptr, "Command-Shift-F10" },
        { 0x24, 13, nullptr, "Shift-Return (Num)" },
        { 0x18, '+', nullptr, "Control-Alt-+" },
        { 0x1100, 0, nullptr, "Delete" },
        { 0x2000, 0, nullptr, "Insert" },
        { 0x40, 0, nullptr, "Help" },
        { 0x4000, 8, nullptr, "Backspace" },
        { 0x100, 0, nullptr, "Left" },
        { 0, 9, nullptr, "Tab" },
        { 0, 10, nullptr, "Line Feed" },
        { 0, 12, nullptr, "Form Feed" },
        { 0, 27, nullptr, "Escape" },
        { 0, 32, nullptr, "Space Bar" },
        { 0x4, 0, "q", "Shift-Q" },
        { 0, 0, "abc", "abc" },
        { 0x2, 0, nullptr, "Command-" },
    };
    for (const Case& c : cases) {
        // Every row is a key down. getKeyDescription gives the fixed English words whatever the
        // locale, as the last test checks.
        QFEvent* event = QFEvent::createKeyEvent(QFKeyDownEvent, text(c.sequence), c.flags, c.title);
        EXPECT_STREQ(event->getKeyDescription()->getCString(), c.description);
    }
}

TEST(QFEventTest, DescriptionsTheParserReadsComeBackAsTheSameKey)
{
    // Only descriptions the parser accepts can be listed. parseKeyDescription refuses "Escape" and
    // "Space Bar", although getKeyDescription writes them for titles 27 and 32.
    for (const char* description : { "Command-S", "Command-Shift-F10", "Shift-Return (Num)", "Control-Alt-+", "Alt-Delete", "Up", "F24" }) {
        QFEvent* event = QFEvent::createKeyEventWithKeyDescription(text(description));
        EXPECT_STREQ(event->getKeyDescription()->getCString(), description);
        // Parsing the produced words again must give an event that isEqual to the first, so
        // describing and parsing agree on flags and title.
        EXPECT_TRUE(QFEvent::createKeyEventWithKeyDescription(event->getKeyDescription())->isEqual(event)) << description;
    }
}

TEST(QFEventTest, ATitleCharacterTakenFromTheSequenceIsLogged)
{
    // With title 0 the description is built from the sequence "q", and that fallback is logged.
    const std::string log = capturedLog([] { QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("q"), 0, 0)->getKeyDescription(); });
    EXPECT_NE(log.find("keyTitleCharacter == 0, using keySequence"), std::string::npos);
}

TEST(QFEventTest, OnlyKeyDownEventsCompareAndSpecialKeysCompareByFlagsAlone)
{
    struct Case {
        QFEvent* a;
        QFEvent* b;
        bool equal;
        const char* why;
    };
    // Type 2 is QFKeyDownEvent, as the object description "eventType:2" further down shows; by the
    // why strings, 8 is a repeat and 9 a key up. Only key downs compare equal, and their flags
    // must match. A special-key flag such as 0x100 makes flags alone decide. Otherwise two
    // non-empty sequences decide, and failing those the titles compare ignoring case, Latin-1 0xE4
    // against 0xC4 included.
    const Case cases[] {
        { QFEvent::createKeyEvent(2, QFSTR("x"), 0x100, 0), QFEvent::createKeyEvent(2, QFSTR("y"), 0x100, 0), true, "special keys by flags" },
        { QFEvent::createKeyEvent(2, nullptr, 0x2, 's'), QFEvent::createKeyEvent(2, nullptr, 0x2, 'S'), true, "titles up to case" },
        { QFEvent::createKeyEvent(2, nullptr, 0, 0xE4), QFEvent::createKeyEvent(2, nullptr, 0, 0xC4), true, "Latin-1 titles up to case" },
        { QFEvent::createKeyEvent(2, nullptr, 0x2, 's'), QFEvent::createKeyEvent(2, nullptr, 0x6, 's'), false, "other flags" },
        { QFEvent::createKeyEvent(2, QFSTR("a"), 0, 'A'), QFEvent::createKeyEvent(2, QFSTR("b"), 0, 'A'), false, "sequences decide" },
        { QFEvent::createKeyEvent(2, QFSTR(""), 0x80, 5), QFEvent::createKeyEvent(2, nullptr, 0x80, 5), true, "an empty sequence leaves it to the titles" },
        { QFEvent::createKeyEvent(2, nullptr, 0, 0), QFEvent::createKeyEvent(2, nullptr, 0, 0), true, "neither sequence nor title" },
        { QFEvent::createKeyEvent(2, nullptr, 0, 0), QFEvent::createKeyEvent(2, nullptr, 0, 'A'), false, "one title" },
        { QFEvent::createKeyEvent(9, QFSTR("a"), 0, 'A'), QFEvent::createKeyEvent(9, QFSTR("a"), 0, 'A'), false, "key ups never" },
        { QFEvent::createKeyEvent(2, QFSTR("a"), 0, 'A'), QFEvent::createKeyEvent(8, QFSTR("a"), 0, 'A'), false, "a repeat is no key down" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a->isEqual(c.b), c.equal) << c.why;
    QFEvent* wheel = QFEvent::createScrollWheelEvent(1, 2, 5, 0, 0);
    // A wheel event equals itself, and comparing it with a string, which is no event, gives false.
    EXPECT_TRUE(wheel->isEqual(wheel)) << "identity";
    EXPECT_FALSE(wheel->isEqual(QFSTR("a")));
}

TEST(QFEventTest, TheMakersFillOnlyWhatTheyNameAndThePeriodicEventIsOne)
{
    // The arguments are type, x, y, click count, button and flags, as the getters below read them
    // back. A mouse event carries no key sequence.
    QFEvent* mouse = QFEvent::createMouseEvent(QFMouseDownEvent, 10.5f, 20.0f, 2, 3, QFShiftKeyMask);
    EXPECT_EQ(mouse->getType(), QFMouseDownEvent);
    EXPECT_EQ(mouse->getMouseLocation().x, 10.5f);
    EXPECT_EQ(mouse->getClickCount(), 2);
    EXPECT_EQ(mouse->getMouseButton(), 3);
    EXPECT_EQ(mouse->getKeyFlags(), QFShiftKeyMask);
    EXPECT_EQ(mouse->getKeySequence(), nullptr);

    // The wheel maker reports button 1 and click count 1, and takes delta and axis from its third
    // and fourth arguments.
    QFEvent* wheel = QFEvent::createScrollWheelEvent(1, 2, -5, 1, 0);
    EXPECT_EQ(wheel->getType(), QFScrollWheelEvent);
    EXPECT_EQ(wheel->getMouseWheelDelta(), -5);
    EXPECT_EQ(wheel->getMouseWheelAxis(), 1);
    EXPECT_EQ(wheel->getMouseButton(), 1);
    EXPECT_EQ(wheel->getClickCount(), 1);

    QFEvent* key = QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("s"), QFCommandKeyMask, 'S');
    // Key events carry no pointer place: both coordinates read -1.
    EXPECT_EQ(key->getMouseLocation().x, -1.0f);
    EXPECT_EQ(key->getMouseLocation().y, -1.0f);

    // A refused description still yields a key down event, with flags and title 0 rather than
    // null.
    QFEvent* refused = QFEvent::createKeyEventWithKeyDescription(QFSTR("Nonsense"));
    EXPECT_EQ(refused->getType(), QFKeyDownEvent);
    EXPECT_EQ(refused->getKeyFlags(), 0);
    EXPECT_EQ(refused->getKeyTitleCharacter(), 0);

    EXPECT_EQ(QFEvent::getPeriodicEvent(), QFEvent::getPeriodicEvent());
    EXPECT_EQ(QFEvent::getPeriodicEvent()->getType(), QFPeriodicEvent);
    EXPECT_NE(std::string(key->getObjectDescription()->getCString()).find("eventType:2 clickCount:1"), std::string::npos);
}

TEST(QFEventTest, TheCurrentEventIsKeptUntilReplaced)
{
    QFEvent::setCurrentEvent(nullptr); // tests that dispatched events before keep their last one
    EXPECT_EQ(QFEvent::getCurrentEventType(), 0);
    QFEvent* event = QFEvent::createMouseEvent(QFMouseUpEvent, 0, 0, 0, 1, 0);
    QFEvent::setCurrentEvent(event);
    EXPECT_EQ(QFEvent::getCurrentEvent(), event);
    EXPECT_EQ(QFEvent::getCurrentEventType(), QFMouseUpEvent);
    // Making an event current retains it. The count is 2 while the event is current and drops back
    // to 1 once null replaces it; after that the current type reads 0.
    EXPECT_EQ(event->getRetainCount(), 2);
    QFEvent::setCurrentEvent(nullptr);
    EXPECT_EQ(event->getRetainCount(), 1);
    EXPECT_EQ(QFEvent::getCurrentEventType(), 0);
}

// Archives the event, then unarchives the data. A failed archive, failed decoding, or a root
// object that is no QFEvent all give null, which callers assert against.
QFEvent* roundTrip(QFEvent* event)
{
    QFData* data = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(event);
    return data ? dynamic_cast<QFEvent*>(QFAutorelease(QFNew<QFUnarchiver>())->getRootObjectForData(data)) : nullptr;
}

TEST(QFEventTest, ArchivesKeepTheTypeAndOnlyKeyDownsKeepTheirKey)
{
    QFEvent* key = roundTrip(QFEvent::createKeyEvent(QFKeyDownEvent, QFSTR("s"), QFCommandKeyMask, 'S'));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->getType(), QFKeyDownEvent);
    EXPECT_EQ(key->getKeyFlags(), QFCommandKeyMask);
    EXPECT_STREQ(key->getKeySequence()->getCString(), "s");
    EXPECT_EQ(key->getKeyTitleCharacter(), 'S');

    // A key up keeps its type through the archive but loses flags and sequence: only key downs
    // archive their key.
    QFEvent* up = roundTrip(QFEvent::createKeyEvent(QFKeyUpEvent, QFSTR("s"), QFCommandKeyMask, 'S'));
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->getType(), QFKeyUpEvent);
    EXPECT_EQ(up->getKeyFlags(), 0);
    EXPECT_EQ(up->getKeySequence(), nullptr);
}

// Writes a key down whose title character is no UTF-16 unit, as a damaged archive would hold it.
class DamagedKeyEvent : public QFEvent {
public:
    QFClassDescription* getClassDescription() override
    {
        // The class is described under its own name with QFEvent as superclass, so the archiver
        // writes this subclass through the encoder below.
        static constexpr QFClassRecord kRecord { "QFEventTestDamagedKeyEvent", "QFEvent", &QFMakeBare<DamagedKeyEvent> };
        static QFClassSlot slot;
        return slot.describe<QFEvent>(kRecord, this);
    }
    // Writes the fields by hand after QFObject's, under QFEvent version 1: a key down type, flags
    // 0, no sequence, then a title of 0x12345. That title is above 0xFFFF and so fits no char16_t.
    void encodeWithCoder(QFCoder* coder) override
    {
        QFObject::encodeWithCoder(coder);
        coder->setVersionForClassname(QFSTR("QFEvent"), 1);
        coder->encodeInt(QFKeyDownEvent);
        coder->encodeInt(0);
        coder->encodeObject(nullptr);
        coder->encodeInt(0x12345);
    }
};

TEST(QFEventTest, ADamagedTitleCharacterFailsTheArchiveNotTheProcess)
{
    QFData* data = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(QFAutorelease(QFNew<DamagedKeyEvent>()));
    ASSERT_NE(data, nullptr);
    QFUnarchiver* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    // Decoding must fail softly: null as the root object, and an error left on the unarchiver.
    EXPECT_EQ(unarchiver->getRootObjectForData(data), nullptr);
    EXPECT_NE(unarchiver->getError(), nullptr);
}

TEST(QFEventTest, TheClassDeclaresItsNineMembersForKeyedArchives)
{
    QFList* keys = QFAutorelease(QFNew<QFEvent>())->getClassDescription()->getArchivedKeys();
    for (const char* key : { "type", "keyFlags", "keySequence", "mouseWheelAxis", "mouseLocation", "mouseWheelDelta", "mouseButton", "clickCount",
             "keyTitleCharacter" })
        EXPECT_TRUE(keys->containsObject(QFString::createWithCString(key))) << key;
    // Exactly nine keys, so any newly archived member must be added to this list and to the count.
    EXPECT_EQ(keys->getCount(), 9);
}

TEST(QFEventTestInOwnProcess, TheLocalizedDescriptionTakesEveryWordFromTheKeyboardTable)
{
    // Keys are English words with a " // Keyboard" suffix; values are the German words. The 0x2
    // bit, which the fixed form writes as Command, is looked up under "Control- // Keyboard", so
    // 0x6 becomes "Strg-Umschalt-S".
    QFDictionary* translations = QFDictionary::createWithObjectsAndKeys(QFSTR("Strg-"), QFSTR("Control- // Keyboard"), QFSTR("Umschalt-"),
        QFSTR("Shift- // Keyboard"), QFSTR("Eingabe"), QFSTR("Return // Keyboard"), QFSTR(" (Zb)"), QFSTR(" (Num) // Keyboard"));
    QFLocale* german = QFAutorelease(QFNew<QFLocale>())->initWithLanguageAndDictionary(QFSTR("German"),
        QFDictionary::createWithObjectsAndKeys(translations, QFSTR("Translations")));
    // Sets the process-wide current locale and does not restore it.
    QFLocale::setCurrentLocale(german);

    EXPECT_STREQ(QFEvent::createKeyEvent(QFKeyDownEvent, nullptr, 0x6, 's')->getLocalizedKeyDescription()->getCString(), "Strg-Umschalt-S");
    EXPECT_STREQ(QFEvent::createKeyEvent(QFKeyDownEvent, nullptr, 0x24, 13)->getLocalizedKeyDescription()->getCString(), "Umschalt-Eingabe (Zb)");
    EXPECT_STREQ(QFEvent::createKeyEvent(QFKeyDownEvent, nullptr, 0x6, 's')->getKeyDescription()->getCString(), "Command-Shift-S");
}

} // namespace

} // namespace FENNIC_TEST_UNIT
