/*
 * Tests the clipboard format registry and the data object that carries pasteboard data through the
 * Windows data-object interface. Helpers build global-memory media and format descriptions, read
 * stored bytes back through QFReadPasteboardData, and walk the format enumerator. Each data-object
 * test holds its object through the single reference DataObjectHolder takes. Together the tests
 * pin down how the format tables replace entries and grow, how each receiver gets its own copy of
 * a block, and the result code every request answers. They also cover the enumerator's snapshot
 * and position rules and the tables converting between drag operations and drop effects.
 */
#include "QFUserInterface/Native/QFClipboardFormats.h"
#include "QFUserInterface/Native/QFWindowsDataObject.h"

#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// A data object with one reference, released at the end of the test.
struct DataObjectHolder {
    // The object starts with no references, so this AddRef gives the holder the one reference the
    // destructor's Release returns.
    DataObjectHolder()
        : object(new QFWindowsDataObject())
    {
        object->AddRef();
    }
    ~DataObjectHolder() { object->Release(); }
    QFWindowsDataObject* object;
};

// Allocates a global block of exactly the string's size, with no terminator, and copies the bytes
// in; the medium owns the block until SetData takes it or the caller releases it.
QFStgMedium dataObjectMedium(const std::string& bytes)
{
    QFStgMedium medium;
    medium.tymed = QF_TYMED_HGLOBAL;
    medium.block = QFGlobalAlloc(bytes.size());
    std::memcpy(QFGlobalLock(medium.block), bytes.data(), bytes.size());
    return medium;
}

// Sets only the format number; the other fields keep QFFormatEtc's defaults, which SetData in
// these tests accepts.
QFFormatEtc dataObjectFormat(uint16_t number)
{
    QFFormatEtc format;
    format.format = number;
    return format;
}

// Null data reads as "(null)" so a missing format shows up in the expectation; the bytes are read
// between lockBytes and unlockBytes.
std::string dataObjectBytes(QFData* data)
{
    if (!data)
        return "(null)";
    data->lockBytes();
    std::string bytes(static_cast<const char*>(data->bytes()), size_t(data->getLength()));
    data->unlockBytes();
    return bytes;
}

// Lists the format numbers the GET enumerator yields, one Next per step until it stops answering
// S_OK, then releases the enumerator.
std::vector<uint16_t> enumeratedNumbers(QFWindowsDataObject* object)
{
    QFEnumFORMATETC* formats = nullptr;
    EXPECT_EQ(object->EnumFormatEtc(QF_DATADIR_GET, &formats), QF_S_OK);
    std::vector<uint16_t> numbers;
    QFFormatEtc format;
    uint32_t fetched = 0;
    while (formats->Next(1, &format, &fetched) == QF_S_OK)
        numbers.push_back(format.format);
    formats->Release();
    return numbers;
}

} // namespace

TEST(QFClipboardFormatsTest, StandardNamesKeepTheirNumbersAndOtherNamesAreRegisteredOnce)
{
    // Standard names map to fixed numbers in both directions.
    EXPECT_EQ(QFClipboardFormatForName(QFSTR("CF_UNICODETEXT")), 13);
    EXPECT_EQ(textOf(QFClipboardFormatName(13)), "CF_UNICODETEXT");
    EXPECT_EQ(QFClipboardFormatForName(QFSTR("CF_TEXT")), 1);
    EXPECT_EQ(QFClipboardFormatForName(QFSTR("CF_LOCALE")), 16);
    // A null name gives 0.
    EXPECT_EQ(QFClipboardFormatForName(nullptr), 0);

    const uint16_t ids = QFClipboardFormatForName(QFSTR("QFObjectIDsPboardType"));
    // Registered names get numbers from 0xC000 upward.
    EXPECT_GE(ids, 0xC000);
    // A second, equal but distinct name object finds the number remembered for the first.
    EXPECT_EQ(QFClipboardFormatForName(QFString::createWithCString("QFObjectIDsPboardType")), ids);
    EXPECT_EQ(textOf(QFClipboardFormatName(ids)), "QFObjectIDsPboardType");
    // A different name gets a different number.
    EXPECT_NE(QFClipboardFormatForName(QFSTR("QFObjectReferencePboardType")), ids);

    // Names the system refuses get no number and none is remembered for them.
    EXPECT_EQ(QFClipboardFormatForName(QFSTR("")), 0);
    EXPECT_EQ(QFClipboardFormatForName(QFSTR("two words")), 0);
    // Neither 0 nor 0xFFFF has a name.
    EXPECT_EQ(QFClipboardFormatName(0), nullptr);
    EXPECT_EQ(QFClipboardFormatName(0xFFFF), nullptr);
}

TEST(QFWindowsDataObjectTest, SettingAFormatTwiceKeepsOneEntryAndTheSeventeenthGrowsTheTables)
{
    DataObjectHolder holder;
    QFWindowsDataObject* object = holder.object;
    // A new object has room for 16 entries.
    EXPECT_EQ(object->getCapacity(), 16);
    QFFormatEtc text = dataObjectFormat(1);
    QFStgMedium first = dataObjectMedium("first");
    QFStgMedium second = dataObjectMedium("second!");
    ASSERT_EQ(object->SetData(&text, &first, true), QF_S_OK);
    ASSERT_EQ(object->SetData(&text, &second, false), QF_S_OK); // taken though release is false
    EXPECT_EQ(object->getCount(), 1);
    // The second SetData replaced the first entry rather than adding one, so CF_TEXT reads back
    // "second!".
    EXPECT_EQ(dataObjectBytes(QFReadPasteboardData(object, QFSTR("CF_TEXT"))), "second!");

    // Adds formats 2 through 16, each with that many 'x' bytes, filling all 16 slots.
    for (uint16_t number = 2; number <= 16; number++) {
        QFFormatEtc format = dataObjectFormat(number);
        QFStgMedium medium = dataObjectMedium(std::string(number, 'x'));
        ASSERT_EQ(object->SetData(&format, &medium, true), QF_S_OK);
    }
    EXPECT_EQ(object->getCount(), 16);
    EXPECT_EQ(object->getCapacity(), 16);
    QFFormatEtc seventeenth = dataObjectFormat(0xC000);
    QFStgMedium medium = dataObjectMedium("17");
    // The 17th distinct format doubles the capacity to 32.
    ASSERT_EQ(object->SetData(&seventeenth, &medium, true), QF_S_OK);
    EXPECT_EQ(object->getCount(), 17);
    EXPECT_EQ(object->getCapacity(), 32);
    // Every entry came through the growth in its place.
    std::vector<uint16_t> expected;
    for (uint16_t number = 1; number <= 16; number++)
        expected.push_back(number);
    expected.push_back(0xC000);
    EXPECT_EQ(enumeratedNumbers(object), expected);
    // CF_HDROP resolves to number 15 here, so its bytes are the 15 'x' characters stored by the
    // loop.
    EXPECT_EQ(dataObjectBytes(QFReadPasteboardData(object, QFSTR("CF_HDROP"))), std::string(15, 'x'));
}

TEST(QFWindowsDataObjectTest, EachReceiverGetsItsOwnCopyOfABlock)
{
    DataObjectHolder holder;
    // Stores four bytes: the three letters and their terminator.
    holder.object->setData(QFData::createWithBytes("abc", 4), QFSTR("CF_TEXT"));
    QFFormatEtc format = dataObjectFormat(1);
    QFStgMedium one;
    QFStgMedium two;
    // GetData and GetDataHere each hand back a fresh block of the stored size rather than the
    // stored block itself.
    ASSERT_EQ(holder.object->GetData(&format, &one), QF_S_OK);
    ASSERT_EQ(holder.object->GetDataHere(&format, &two), QF_S_OK);
    ASSERT_NE(one.block, two.block);
    EXPECT_EQ(QFGlobalSize(one.block), 4u);
    // A receiver that writes into or frees its block leaves the stored one alone (the
    // sanitizer reports a block freed twice).
    QFGlobalLock(one.block)[0] = 'X';
    QFReleaseStgMedium(&one);
    // Releasing a medium also nulls its block pointer.
    EXPECT_EQ(one.block, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(QFGlobalLock(two.block)), 4), std::string("abc", 4));
    QFReleaseStgMedium(&two);
    // The stored copy still holds the original bytes after one receiver wrote to and freed its own
    // block.
    EXPECT_EQ(dataObjectBytes(QFReadPasteboardData(holder.object, QFSTR("CF_TEXT"))), std::string("abc", 4));
}

TEST(QFWindowsDataObjectTest, RequestsAnswerThePlatformsCodes)
{
    DataObjectHolder holder;
    QFWindowsDataObject* object = holder.object;
    QFStgMedium medium;
    QFFormatEtc empty = dataObjectFormat(1);
    // Before any setData, every request fails with DV_E_FORMATETC.
    EXPECT_EQ(object->GetData(&empty, &medium), QF_DV_E_FORMATETC) << "an empty object";
    // Stores two bytes under CF_TEXT, the format every case asks for except "not stored".
    object->setData(QFData::createWithBytes("a", 2), QFSTR("CF_TEXT"));

    // Fields are format, target device, aspect, index and media. GetData and QueryGetData part
    // ways in three rows: a stream-only request gets DV_E_TYMED from GetData but DV_E_FORMATETC
    // from QueryGetData, and aspects other than content alone pass GetData while QueryGetData
    // refuses them.
    struct Case {
        const char* title;
        QFFormatEtc format;
        QFResult getData;
        QFResult queryGetData;
    } cases[] = {
        { "stored", { 1, nullptr, QF_DVASPECT_CONTENT, -1, QF_TYMED_HGLOBAL }, QF_S_OK, QF_S_OK },
        { "with other media too", { 1, nullptr, QF_DVASPECT_CONTENT, -1, QF_TYMED_HGLOBAL | QF_TYMED_ISTREAM }, QF_S_OK, QF_S_OK },
        { "not stored", { 13, nullptr, QF_DVASPECT_CONTENT, -1, QF_TYMED_HGLOBAL }, QF_DV_E_FORMATETC, QF_DV_E_FORMATETC },
        { "index", { 1, nullptr, QF_DVASPECT_CONTENT, 0, QF_TYMED_HGLOBAL }, QF_DV_E_LINDEX, QF_DV_E_LINDEX },
        { "medium", { 1, nullptr, QF_DVASPECT_CONTENT, -1, QF_TYMED_ISTREAM }, QF_DV_E_TYMED, QF_DV_E_FORMATETC },
        { "aspect without content", { 1, nullptr, QF_DVASPECT_THUMBNAIL, -1, QF_TYMED_HGLOBAL }, QF_S_OK, QF_DV_E_DVASPECT },
        { "aspect beside content", { 1, nullptr, QF_DVASPECT_CONTENT | QF_DVASPECT_THUMBNAIL, -1, QF_TYMED_HGLOBAL }, QF_S_OK,
            QF_DV_E_FORMATETC },
    };
    for (const Case& c : cases) {
        // Works on a copy of the format because GetData writes back into it.
        QFFormatEtc format = c.format;
        QFStgMedium got;
        EXPECT_EQ(object->GetData(&format, &got), c.getData) << c.title;
        // A successful GetData narrows the media to HGLOBAL, both in the caller's format and in
        // the returned medium, even when HGLOBAL|ISTREAM was asked.
        if (c.getData == QF_S_OK) {
            EXPECT_EQ(format.tymed, QF_TYMED_HGLOBAL) << c.title;
            EXPECT_EQ(got.tymed, QF_TYMED_HGLOBAL) << c.title;
        }
        // Released in every case, including those where GetData failed.
        QFReleaseStgMedium(&got);
        EXPECT_EQ(object->QueryGetData(&c.format), c.queryGetData) << c.title;
    }

    // SetData refuses what it cannot keep, and the refused medium stays the caller's.
    QFFormatEtc indexed = dataObjectFormat(2);
    // Index 3 is not the -1 that stored entries use.
    indexed.index = 3;
    QFFormatEtc stream = dataObjectFormat(2);
    // SetData, unlike GetData, refuses a media set that includes a stream.
    stream.tymed = QF_TYMED_HGLOBAL | QF_TYMED_ISTREAM;
    QFStgMedium refused = dataObjectMedium("kept");
    EXPECT_EQ(object->SetData(&indexed, &refused, true), QF_DV_E_LINDEX);
    EXPECT_EQ(object->SetData(&stream, &refused, true), QF_DV_E_TYMED);
    // Both refusals left the block with the caller, so it is released here, and the object still
    // has its one entry.
    QFReleaseStgMedium(&refused);
    EXPECT_EQ(object->getCount(), 1);

    // Canonical formats.
    QFFormatEtc in = dataObjectFormat(1);
    QFFormatEtc out;
    // targetDevice starts non-null so the next calls show whether out is cleared.
    out.targetDevice = &out;
    EXPECT_EQ(object->GetCanonicalFormatEtc(&in, nullptr), QF_E_INVALIDARG);
    // Even with a null input, out's target device is cleared before E_INVALIDARG is returned.
    EXPECT_EQ(object->GetCanonicalFormatEtc(nullptr, &out), QF_E_INVALIDARG);
    EXPECT_EQ(out.targetDevice, nullptr);
    // A format without a target device is already canonical: DATA_S_SAMEFORMATETC, with the format
    // copied to out.
    EXPECT_EQ(object->GetCanonicalFormatEtc(&in, &out), QF_DATA_S_SAMEFORMATETC);
    EXPECT_EQ(out.format, 1);
    const int device = 0;
    in.targetDevice = &device;
    // With a target device, the canonical form drops it: S_OK and a null device in out.
    EXPECT_EQ(object->GetCanonicalFormatEtc(&in, &out), QF_S_OK);
    EXPECT_EQ(out.targetDevice, nullptr);
    QFFormatEtc missing = dataObjectFormat(13);
    // A format the object does not hold gets DV_E_FORMATETC.
    EXPECT_EQ(object->GetCanonicalFormatEtc(&missing, &out), QF_DV_E_FORMATETC);

    // Interfaces.
    void* found = nullptr;
    // QueryInterface for the data object hands back the object itself with one more reference,
    // which Release takes away again, leaving the holder's 1.
    EXPECT_EQ(object->QueryInterface(QFInterfaceID::dataObject, &found), QF_S_OK);
    EXPECT_EQ(found, object);
    EXPECT_EQ(object->Release(), 1u);
    // An interface the object lacks gives E_NOINTERFACE and nulls the out pointer.
    EXPECT_EQ(object->QueryInterface(QFInterfaceID::dropTarget, &found), QF_E_NOINTERFACE);
    EXPECT_EQ(found, nullptr);
    QFEnumFORMATETC* formats = nullptr;
    // Only GET enumeration exists; SET gives E_NOTIMPL and a null enumerator.
    EXPECT_EQ(object->EnumFormatEtc(QF_DATADIR_SET, &formats), QF_E_NOTIMPL);
    EXPECT_EQ(formats, nullptr);
}

TEST(QFEnumFORMATETCTest, NextSkipResetAndCloneWalkTheirOwnCopy)
{
    // Four formats, so the enumerator's position runs from 0 to 4.
    const QFFormatEtc descriptions[] = { dataObjectFormat(1), dataObjectFormat(13), dataObjectFormat(15), dataObjectFormat(0xC001) };
    // Created with no references; this AddRef is balanced by the final Release that returns 0.
    auto* formats = new QFEnumFORMATETC(descriptions, 4);
    formats->AddRef();
    QFFormatEtc got[3];
    // Preset to 99 so a Next that never writes the count would show.
    uint32_t fetched = 99;
    // The steps trace the position. Skip 1 reaches 1, and next 2 yields 13 and 15 to reach 3. Skip
    // 2 with one format left answers S_FALSE and leaves the position at 3, since the next step
    // still fetches 0xC001. At 4, a Next fetches nothing.
    struct Step {
        const char* title;
        char kind; // n: Next, s: Skip, r: Reset
        uint32_t count;
        QFResult result;
        std::vector<uint16_t> numbers; // Next's
    } steps[] = {
        { "skip one", 's', 1, QF_S_OK, {} },
        { "next two", 'n', 2, QF_S_OK, { 13, 15 } },
        { "skip past the end", 's', 2, QF_S_FALSE, {} },
        { "three over one left", 'n', 3, QF_S_FALSE, { 0xC001 } },
        { "at the end", 'n', 1, QF_S_FALSE, {} },
        { "reset", 'r', 0, QF_S_OK, {} },
        { "skip exactly what remains", 's', 4, QF_S_OK, {} },
        { "reset again", 'r', 0, QF_S_OK, {} },
        { "skip two", 's', 2, QF_S_OK, {} },
        { "three over two left", 'n', 3, QF_S_FALSE, { 15, 0xC001 } },
    };
    for (const Step& step : steps) {
        QFResult result = QF_E_FAIL;
        if (step.kind == 'n') {
            // Clears all three slots so the checks below catch any write past the fetched count.
            std::fill(std::begin(got), std::end(got), dataObjectFormat(0));
            fetched = 99;
            result = formats->Next(step.count, got, &fetched);
            ASSERT_EQ(fetched, step.numbers.size()) << step.title;
            for (size_t i = 0; i < step.numbers.size(); i++)
                EXPECT_EQ(got[i].format, step.numbers[i]) << step.title;
            for (size_t i = step.numbers.size(); i < 3; i++)
                EXPECT_EQ(got[i].format, 0) << step.title << ": nothing written past what was fetched";
        } else if (step.kind == 's') {
            result = formats->Skip(step.count);
        } else {
            result = formats->Reset();
        }
        EXPECT_EQ(result, step.result) << step.title;
    }

    // A clone starts where the original stands and moves on its own.
    formats->Reset();
    // Reset and skip 1 put the original at position 1 before cloning.
    formats->Skip(1);
    QFEnumFORMATETC* clone = nullptr;
    ASSERT_EQ(formats->Clone(&clone), QF_S_OK);
    formats->Skip(2);
    // The clone still stands at 1 after the original skipped on to 3, so it fetches 13.
    ASSERT_EQ(clone->Next(1, got, &fetched), QF_S_OK);
    EXPECT_EQ(got[0].format, 13);
    // Next accepts a null fetched count.
    ASSERT_EQ(formats->Next(1, got, nullptr), QF_S_OK);
    EXPECT_EQ(got[0].format, 0xC001);
    // The clone comes with one reference of its own, and each enumerator reaches 0 separately.
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(formats->Release(), 0u);
}

TEST(QFWindowsDataObjectTest, AnEnumeratorKeepsTheFormatsOfItsMomentAndSetDataNeedsANumberedType)
{
    DataObjectHolder holder;
    holder.object->setData(QFData::createWithBytes("x", 1), QFSTR("CF_TEXT"));
    QFEnumFORMATETC* formats = nullptr;
    // The enumerator is taken while only CF_TEXT is stored.
    ASSERT_EQ(holder.object->EnumFormatEtc(QF_DATADIR_GET, &formats), QF_S_OK);
    holder.object->setData(QFData::createWithBytes("y", 1), QFSTR("QFObjectIDsPboardType"));
    QFFormatEtc got[2];
    uint32_t fetched = 0;
    // It still lists one format after a second was added, because the enumerator keeps the formats
    // of the moment it was made.
    EXPECT_EQ(formats->Next(2, got, &fetched), QF_S_FALSE);
    EXPECT_EQ(fetched, 1u);
    formats->Release();
    EXPECT_EQ(holder.object->getCount(), 2);

    // A name with a space gets no format number, as the clipboard format test shows, so setData
    // stores nothing.
    holder.object->setData(QFData::createWithBytes("z", 1), QFSTR("no such name"));
    EXPECT_EQ(holder.object->getCount(), 2) << "a type without a number";
    EXPECT_EQ(QFReadPasteboardData(holder.object, QFSTR("no such name")), nullptr);
    EXPECT_EQ(QFReadPasteboardData(holder.object, QFSTR("CF_HDROP")), nullptr);
    // Null data and a null type each raise an assertion.
    EXPECT_EQ(raisedExceptionName([&] { holder.object->setData(nullptr, QFSTR("CF_TEXT")); }), "QFAssertionException");
    EXPECT_EQ(raisedExceptionName([&] { holder.object->setData(QFData::createWithBytes("z", 1), nullptr); }), "QFAssertionException");
}

TEST(QFClipboardFormatsTest, DragOperationsAndDropEffectsConvertByTheirTables)
{
    // Effects with two or more of the bits 1, 2 and 4 all become operation 4; single bits map 1 to
    // 1, 2 to 16 and 4 to 2.
    const std::pair<uint32_t, int32_t> offered[] = { { 0, 0 }, { 1, 1 }, { 2, 16 }, { 3, 4 }, { 4, 2 }, { 5, 4 }, { 6, 4 }, { 7, 4 } };
    for (const auto& [effects, operations] : offered)
        EXPECT_EQ(QFDragOperationsForDropEffects(effects), operations) << "effects " << effects;
    // Back the other way, operations 4 and 16 both give effect 2 and 2 gives 4, while mixtures
    // such as 3 or 63 give 0.
    const std::pair<int32_t, uint32_t> answered[] = { { 0, 0 }, { 1, 1 }, { 2, 4 }, { 4, 2 }, { 16, 2 }, { 3, 0 }, { 63, 0 } };
    for (const auto& [operation, effect] : answered)
        EXPECT_EQ(QFDropEffectForDragOperation(operation), effect) << "operation " << operation;
    // Starting operations combine: 17 is 1 plus 16, giving 1|2 = 3, while 4 or 63 offer all three
    // effects, 7.
    const std::pair<int32_t, uint32_t> started[] = { { 4, 7 }, { 63, 7 }, { 1, 1 }, { 16, 2 }, { 2, 4 }, { 17, 3 }, { 0, 0 } };
    for (const auto& [operations, effects] : started)
        EXPECT_EQ(QFDropEffectsForDragOperations(operations), effects) << "operations " << operations;
}

} // namespace FENNIC_TEST_UNIT
