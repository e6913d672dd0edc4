// The source-wave pool: one wave per sound file, the registry of file archives, and the
// references wave segments keep to their source waves, resolved when a document is read
// again wherever its files went. The registry, the relocation prefixes and the dropped files
// last for the process, so the tests that leave them behind run in processes of their own.
#include "TRSourceWaveTestSupport.h"

#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/UserInterface/Application/TRPreferences.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFileArchiveFilePath.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFUserInterface/Application/QFPasteboard.h"

#include <filesystem>

namespace FENNIC_TEST_UNIT {

namespace {

/** Chooses the path of its context in the open panel. */
QFList* choosePath(QFFilePath*, QFList* fileTypes, bool, bool, void* context)
{
    // The hook hands back a one-element list holding the path given to setOpenPanelHook as
    // context, whatever folder or flags the pool passes; it only checks that the pool offered a
    // list of file types.
    EXPECT_NE(fileTypes, nullptr) << "sound files are offered";
    return QFList::createWithObjects(static_cast<QFFilePath*>(context));
}

// Tests share the fixture's scratch folder, sox-made files, scripted alert answers and log
// capture, and every test uses the same process-wide default pool.
class TRSourceWavePoolTest : public TRSourceWaveFileTest {
protected:
    void TearDown() override
    {
        // The open-panel hook, the reading path and the document relocation are static, so they
        // are cleared before the base teardown; otherwise a later test in the same process would
        // still relocate or choose files.
        QFApplication::setOpenPanelHook(nullptr, nullptr);
        TRSourceWave::setCurrentReadingPath(nullptr);
        TRSourceWavePool::setDocumentRelocation(nullptr, nullptr);
        TRSourceWaveFileTest::TearDown();
    }

    /** A sound file with its definition at the place in the folder; its path. */
    QFFilePath* definedFile(const std::string& relative, int32_t notes = 1)
    {
        // The file is written at folder/relative, so nested places such as "docs/Song
        // Audio/bass.wav" need their parent folders made first.
        std::filesystem::create_directories(std::filesystem::path(folder / relative).parent_path());
        // One second of a 441 Hz sine: 100 samples per period at 44100 Hz.
        QFFilePath* path = pathAt(sox(relative, "1 sine 441"));
        // The definition file lets a later open read its notes (count `notes`) instead of
        // detecting them again.
        EXPECT_TRUE(pool->writeDetectionFile(detectedWave(path, notes)));
        return path;
    }

    /** An archive of a segment of the wave. */
    static QFData* segmentArchive(TRSourceWave* wave)
    {
        // The segment only refers to the wave, so its archive holds the reference that decoding
        // must resolve through the pool.
        auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
        segment->_setSourceWave(wave);
        QFData* data = QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(segment);
        EXPECT_NE(data, nullptr);
        return data;
    }
    /** The archive of a segment of a wave that is nowhere. */
    static QFData* segmentArchiveForPath(const std::string& posixPath)
    {
        // The wave is never opened through the pool; it only supplies a path, so a reference to a
        // file that need not exist can be written.
        auto* ghost = QFAutorelease(QFNew<TRSourceWave>());
        ghost->setSoundFilePath(pathAt(posixPath));
        return segmentArchive(ghost);
    }
    /** A version-13 segment archive of the path and archive identifier. */
    static QFData* referenceArchive(QFString* posixPath, QFString* identifier)
    {
        // The writer archives under the class name TRWaveSegment at version 13, with the coder
        // calls below as its body: the path inside the archive first, then the archive identifier,
        // then fixed values for the remaining fields.
        TRTestWriter* writer = TRTestWriter::create("TRWaveSegment");
        writer->version = 13;
        writer->body = [&](QFCoder* c) {
            c->encodeObject(posixPath);
            c->encodeObject(identifier);
            c->encodeObject(nullptr);
            c->encodeObject(nullptr);
            c->encodeDouble(0.002);
            c->encodeDouble(0.002);
            c->encodeObject(nullptr);
            c->encodeObject(nullptr);
            c->encodeInt(-1);
        };
        return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(writer);
    }

    TRWaveSegment* decode(QFData* data)
    {
        // Each decode keeps its own unarchiver, so failure() and userInfoList() report on the most
        // recent decode only and must not be called before the first one.
        unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
        return dynamic_cast<TRWaveSegment*>(unarchiver->getRootObjectForData(data));
    }
    std::string failure()
    {
        auto* error = dynamic_cast<QFException*>(unarchiver->getError());
        // An empty text when there is no exception, so it can be streamed into assertion messages
        // even after a success.
        return error ? textOf(error->getReason()) : "";
    }
    QFList* userInfoList(const char* key)
    {
        // Null when the key is absent or its value is not a list.
        return dynamic_cast<QFList*>(unarchiver->getUserInfo()->getObjectForKey(QFString::createWithCString(key)));
    }

    // The archive lives at folder/name; with a sound file it carries the file and its .trd
    // definition under /Phrases, and with nullptr it stays empty.
    QFFileArchive* makeBank(const char* name, QFFilePath* soundPath)
    {
        auto* bank = QFAutorelease(QFNew<QFFileArchive>());
        bank->openForWritingWithFilePath(pathAt(folder / name));
        if (soundPath) {
            EXPECT_TRUE(soundPath->copyToPath(bank->getFilePathForPosixPath(QFSTR("/Phrases/take.wav"))));
            EXPECT_TRUE(pool->getDetectionFilePath(soundPath)->copyToPath(bank->getFilePathForPosixPath(QFSTR("/Phrases/take.wav.trd"))));
        }
        return bank;
    }

    // getDefaultPool gives the same pool in every test; its open waves, holds and registrations
    // outlive one test unless the test closes or resets them.
    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    QFUnarchiver* unarchiver = nullptr;
};

// The subclass adds nothing; it only gives these tests a suite name of their own.
class TRSourceWavePoolInOwnProcess : public TRSourceWavePoolTest { };

} // namespace

TEST_F(TRSourceWavePoolTest, ASegmentNamesItsWaveByPathAndFindsTheOpenWaveAgain)
{
    QFFilePath* path = definedFile("take.wav", 2);
    TRSourceWave* wave = pool->openSourceWave(nullptr, nullptr, path);
    ASSERT_NE(wave, nullptr);
    // The save count is archived with the reference and comes back as the segment's detection
    // revision, 4 here.
    wave->setSaveCount(4);
    TRWaveSegment* segment = decode(segmentArchive(wave));
    ASSERT_NE(segment, nullptr) << failure();
    EXPECT_EQ(segment->getSourceWave(), wave);
    EXPECT_EQ(segment->getDetectionRevision(), 4) << "the wave's count of definition writes";
    EXPECT_FALSE(segment->isSourceWaveMissing());
    EXPECT_TRUE(wave->getWaveSegments()->containsObjectIdenticalTo(segment));
    // The file was at its path, so nothing had to be searched for and no found files are reported.
    EXPECT_EQ(userInfoList("FoundSoundFiles"), nullptr);

    // Closed, the wave is read again from its definition.
    closeAllWaves();
    // The old wave object still names the path, so the archive is the same; decoding now has no
    // open wave to reuse and opens a new one from the definition file, with its 2 notes.
    TRWaveSegment* again = decode(segmentArchive(wave));
    ASSERT_NE(again, nullptr) << failure();
    EXPECT_NE(again->getSourceWave(), wave);
    EXPECT_EQ(again->getSourceWave()->getNotes()->getCount(), 2);
    EXPECT_EQ(pool->getOpenSourceWave(path), again->getSourceWave());
}

TEST_F(TRSourceWavePoolTest, AWaveWithoutPathCannotBeNamed)
{
    auto* wave = QFAutorelease(QFNew<TRSourceWave>());
    auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
    segment->_setSourceWave(wave);
    auto* archiver = QFAutorelease(QFNew<QFArchiver>());
    // Without a sound file path no reference can be written, so archiving yields no data and sets
    // an error.
    EXPECT_EQ(archiver->getDataForRootObject(segment), nullptr);
    auto* error = dynamic_cast<QFException*>(archiver->getError());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(textOf(error->getReason()),
              "Cannot create posix path. Maybe you should remove and '/' and ':' from your folder and filenames.");
}

TEST_F(TRSourceWavePoolTest, OlderSegmentsNameTheirFileInBytesOrHoldTheWave)
{
    QFFilePath* path = definedFile("take.wav");
    const std::string text = path->getPosixPath()->getCString();
    TRTestWriter* writer = TRTestWriter::create("TRWaveSegment");
    // Each archive holds a reference written by `reference`, two null objects, then the ramp
    // times: doubles from version 6, floats before it.
    auto archive = [&](int32_t version, const std::function<void(QFCoder*)>& reference) {
        writer->version = version;
        writer->body = [&, version](QFCoder* c) {
            reference(c);
            c->encodeObject(nullptr);
            c->encodeObject(nullptr);
            if (version >= 6) {
                c->encodeDouble(0.01);
                c->encodeDouble(0.02);
            } else {
                c->encodeFloat(0.01f);
                c->encodeFloat(0.02f);
            }
        };
        return QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(writer);
    };
    std::string utf16;
    // Each byte is followed by a zero byte, the terminator included, so "/a" becomes six bytes:
    // '/', 0, 'a', 0, 0, 0.
    for (char character : text + '\0')
        utf16 += std::string { character, '\0' };

    // Version 5 names the file in 8-bit bytes with their terminator; this first decode opens the
    // wave, and the later ones must find that same open wave.
    TRWaveSegment* bytes8 = decode(archive(5, [&](QFCoder* c) { c->encodeBytes(text.c_str(), static_cast<int32_t>(text.size() + 1)); }));
    ASSERT_NE(bytes8, nullptr) << failure();
    TRSourceWave* wave = bytes8->getSourceWave();
    ASSERT_NE(wave, nullptr);
    // Version 5 wrote the ramp times as floats, so the value is compared with 0.02f, while version
    // 7 below compares with the double 0.02.
    EXPECT_EQ(bytes8->getRampOutTime(), 0.02f);
    TRWaveSegment* bytes16 = decode(archive(7, [&](QFCoder* c) { c->encodeBytes(utf16.data(), static_cast<int32_t>(utf16.size())); }));
    ASSERT_NE(bytes16, nullptr) << failure();
    EXPECT_EQ(bytes16->getSourceWave(), wave);
    EXPECT_EQ(bytes16->getRampOutTime(), 0.02);
    // One byte short leaves an odd count, which cannot be UTF-16, so the decode fails.
    EXPECT_EQ(decode(archive(8, [&](QFCoder* c) { c->encodeBytes(utf16.data(), static_cast<int32_t>(utf16.size()) - 1); })), nullptr);
    EXPECT_EQ(failure(), "Damaged file: Cannot read path of soundfile.") << "an odd count of UTF-16 bytes";

    // Version 4 writes the path as an object followed by a flag; with true no wave follows.
    TRWaveSegment* byPath = decode(archive(4, [&](QFCoder* c) {
        c->encodeObject(path->getPosixPath());
        c->encodeBool(true);
    }));
    ASSERT_NE(byPath, nullptr) << failure();
    EXPECT_EQ(byPath->getSourceWave(), wave);

    // A wave held in the archive gives way to the open one of its path.
    TRSourceWave* archived = detectedWave(path, 3);
    std::string log = capturedLog([&] {
        TRWaveSegment* held = decode(archive(4, [&](QFCoder* c) {
            c->encodeObject(path->getPosixPath());
            c->encodeBool(false);
            c->encodeObject(archived);
        }));
        ASSERT_NE(held, nullptr) << failure();
        EXPECT_EQ(held->getSourceWave(), wave);
    });
    EXPECT_NE(log.find("Loaded source wave replaced by exsisting one."), std::string::npos) << log;
}

TEST_F(TRSourceWavePoolTest, AMissingFileFailsWithoutAlertWhileNotInteractiveAndIsNotAskedForAgainOnceDropped)
{
    const std::string missing = folder / "gone/take.wav";
    // Not interactive, the pool fails at once, without an alert, and marks the failure as
    // cancelled by the user.
    pool->setInteractive(false);
    EXPECT_EQ(decode(segmentArchiveForPath(missing)), nullptr);
    EXPECT_EQ(failure(), "Missing soundfile " + missing);
    auto* canceled = dynamic_cast<QFNumber*>(unarchiver->getUserInfo()->getObjectForKey(QFSTR("TRUserCanceledKey")));
    ASSERT_NE(canceled, nullptr);
    EXPECT_TRUE(canceled->getBoolValue());
    EXPECT_TRUE(alerts.texts.empty());

    pool->setInteractive(true);
    // The two alerts are answered 1, then 2: the first leads to the same failure, the second drops
    // the file, and the third decode asks nothing.
    alerts.answers = { 1, 2 };
    EXPECT_EQ(decode(segmentArchiveForPath(missing)), nullptr) << "cancelled";
    EXPECT_EQ(failure(), "Missing soundfile " + missing);
    TRWaveSegment* dropped = decode(segmentArchiveForPath(missing));
    ASSERT_NE(dropped, nullptr) << failure();
    EXPECT_TRUE(dropped->isSourceWaveMissing());
    EXPECT_EQ(dropped->getSourceWave(), nullptr);
    TRWaveSegment* again = decode(segmentArchiveForPath(missing));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isSourceWaveMissing());
    ASSERT_EQ(alerts.texts.size(), 2u) << "not asked again";
    EXPECT_EQ(alerts.texts[0], "Cannot locate sound file take.wav.");
}

TEST_F(TRSourceWavePoolTest, AMovedDocumentFindsItsFilesWhereItWent)
{
    definedFile("new/Audio/take.wav");
    // The document moved from old/ to new/, so a sound file under old/Audio is looked for under
    // new/Audio: folder/old/Audio/take.wav becomes folder/new/Audio/take.wav.
    TRSourceWavePool::setDocumentRelocation(QFString::createWithCString((folder / "old/Song.tra").c_str()),
                                            QFString::createWithCString((folder / "new/Song.tra").c_str()));
    TRWaveSegment* segment = decode(segmentArchiveForPath(folder / "old/Audio/take.wav"));
    ASSERT_NE(segment, nullptr) << failure();
    EXPECT_EQ(textOf(segment->getSourceWave()->getSoundFilePath()->getPosixPath()), folder / "new/Audio/take.wav");
    EXPECT_TRUE(alerts.texts.empty());
    EXPECT_EQ(userInfoList("FoundSoundFiles"), nullptr) << "relocated, not searched";
}

TEST_F(TRSourceWavePoolTest, AMissingFileIsFoundBesideTheFileBeingReadAndRememberedThere)
{
    QFFilePath* beside = definedFile("docs/take.wav");
    QFFilePath* below = definedFile("docs/Sub/loop.wav");
    QFFilePath* inAudio = definedFile("docs/Song Audio/bass.wav");
    // The missing files are looked for around this document, although no file exists at its path.
    TRSourceWave::setCurrentReadingPath(pathAt(folder / "docs/Song.tra"));
    struct Case {
        std::string missing;
        QFFilePath* found;
    };
    // Three places near docs/Song.tra: the file's name beside it, the last folder and name
    // ("Sub/loop.wav") below it, and a folder named after the document plus " Audio".
    const Case cases[] {
        { "/gone/take.wav", beside },
        { "/gone/deep/Sub/loop.wav", below },
        { "/gone/bass.wav", inAudio },
    };
    for (const Case& c : cases) {
        TRWaveSegment* segment = decode(segmentArchiveForPath(c.missing));
        ASSERT_NE(segment, nullptr) << c.missing << ": " << failure();
        EXPECT_TRUE(segment->getSourceWave()->getSoundFilePath()->isEqual(c.found)) << c.missing;
        // Each decode reports the place it found under FoundSoundFiles, first in that list.
        QFList* found = userInfoList("FoundSoundFiles");
        ASSERT_NE(found, nullptr);
        EXPECT_TRUE(static_cast<QFFilePath*>(found->getFirstObject())->isEqual(c.found));
    }
    // The place found stays for the process, wherever the next document lies.
    TRSourceWave::setCurrentReadingPath(nullptr);
    // With no reading path and no open wave, the next decode can only succeed through the place
    // remembered from the earlier search.
    closeAllWaves();
    TRWaveSegment* later = decode(segmentArchiveForPath("/gone/take.wav"));
    ASSERT_NE(later, nullptr) << failure();
    EXPECT_TRUE(later->getSourceWave()->getSoundFilePath()->isEqual(beside));
    EXPECT_TRUE(alerts.texts.empty());
}

TEST_F(TRSourceWavePoolTest, TheClipboardKeepsAWaveOpenThatNoSegmentPlays)
{
    QFFilePath* path = definedFile("take.wav");
    TRSourceWave* wave = pool->openSourceWave(nullptr, nullptr, path);
    ASSERT_NE(wave, nullptr);
    // QFNew without autorelease leaves the segment's lifetime to the release below, so the test
    // decides when it becomes unused.
    auto* segment = QFNew<TRWaveSegment>();
    segment->_setSourceWave(wave);
    QFList* copied = QFList::newWithObjects(segment);
    // The pool holds the waves of the copied segments, so releasing the list right after does not
    // close the wave.
    pool->holdSourceWavesOfSegments(copied);
    copied->release();
    EXPECT_TRUE(pool->holdsSourceWaveForClipboard(wave));
    // Releasing the segment's last owner takes it out of the wave; the wave stays open only
    // because of the clipboard hold.
    segment->release();
    EXPECT_EQ(wave->getWaveSegments()->getCount(), 0) << "the wave lets its unused segment go";
    EXPECT_EQ(pool->getOpenSourceWave(path), wave) << "held for the clipboard";
    // A new, empty list replaces the earlier hold, and the wave, with no segment and no hold,
    // closes.
    pool->holdSourceWavesOfSegments(QFList::createWithObjects());
    EXPECT_EQ(pool->getOpenSourceWave(path), nullptr);
    EXPECT_EQ(pool->getOpenWaves()->getCount(), 0);
}

TEST_F(TRSourceWavePoolTest, AWaveKeepsASegmentThatAMelodyHoldsWhateverItsRetainCount)
{
    QFFilePath* path = definedFile("take.wav");
    TRSourceWave* wave = pool->openSourceWave(nullptr, nullptr, path);
    ASSERT_NE(wave, nullptr);
    // The note put into the segment, and the melody holding both, make the segment used whatever
    // the segment's own retain count.
    QFScopedRelease<TRMelody> melody(QFNew<TRMelody>());
    auto* segment = QFAutorelease(QFNew<TRWaveSegment>());
    segment->_setSourceWave(wave);
    QFScopedRelease<TRMelodyNote> note(QFNew<TRMelodyNote>()->initWithDetectedValues(6000.0f, 0.2, 0.2, 0.6));
    note->insertIntoWaveSegment(segment, nullptr);
    melody->_addMelodyNote(note.get());
    segment->_setMelody(melody.get());
    // QFPostNow delivers the notification before the call returns, so the check on the next line
    // already sees its effect.
    QFNotificationCenter::getDefaultCenter()->postNotificationWithStyle(QFSTR("TRWaveSegmentDidBecomeUnusedNotification"), segment, nullptr,
                                                                       QFPostNow);
    EXPECT_TRUE(wave->getWaveSegments()->containsObjectIdenticalTo(segment));
    // Detaching the note is what makes the same notification drop the segment and close the wave.
    note->detach();
    QFNotificationCenter::getDefaultCenter()->postNotificationWithStyle(QFSTR("TRWaveSegmentDidBecomeUnusedNotification"), segment, nullptr,
                                                                       QFPostNow);
    EXPECT_FALSE(wave->getWaveSegments()->containsObjectIdenticalTo(segment)) << "no melody holds it any more";
    EXPECT_EQ(pool->getOpenSourceWave(path), nullptr) << "and nothing else holds the wave";
}

TEST_F(TRSourceWavePoolTest, ThePasteboardCarriesThePathAndItsArchive)
{
    QFFilePath* path = definedFile("take.wav");
    QFPasteboard* pasteboard = QFPasteboard::getGeneralPasteboard();
    pasteboard->clearContents();
    pool->writeSoundFilePathToPasteboard(path, pasteboard);
    QFFilePath* read = pool->readSoundFilePathFromPasteboard(pasteboard);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->isEqual(path));
    // A plain file path comes back as a plain path, not as a path inside a file archive.
    EXPECT_FALSE(read->isKindOfClassWithName(QFSTR("QFFileArchiveFilePath")));
    pasteboard->clearContents();
    // A cleared pasteboard yields no path.
    EXPECT_EQ(pool->readSoundFilePathFromPasteboard(pasteboard), nullptr);
}

TEST_F(TRSourceWavePoolInOwnProcess, ArchivesAreFoundByIdentifierMovedOrAsTheFullVersionOfADemo)
{
    // Only the bank carries a sound file (with 2 notes); the other archive stays empty and is
    // registered under two identifiers.
    QFFileArchive* bank = makeBank("bank.fennic", definedFile("take.wav", 2));
    QFFileArchive* other = makeBank("other.fennic", nullptr);
    pool->registerFileArchive(bank, QFSTR("/y/Strings.fennic"));
    pool->registerFileArchive(other, QFSTR("/y/Other.fennic"));
    pool->registerFileArchive(other, QFSTR("/z/Other.fennic"));
    EXPECT_EQ(textOf(pool->getFileArchiveIdentifier(bank)), "/y/Strings.fennic");
    EXPECT_EQ(pool->getFileArchiveIdentifier(other), nullptr) << "two identifiers";

    // /x/Strings.fennic is not registered, but the bank is the single archive with that file name,
    // so it is found under its own identifier and the move is logged.
    std::string log = capturedLog([&] { EXPECT_EQ(pool->findFileArchive(QFSTR("/x/Strings.fennic")), bank); });
    EXPECT_NE(log.find("Relocated archive: Using /y/Strings.fennic instead of /x/Strings.fennic"), std::string::npos) << log;
    // A ".demo" identifier finds the archive registered without that suffix; the plain identifier
    // given to the demo lookup finds nothing.
    EXPECT_EQ(pool->findFileArchiveForDemoIdentifier(QFSTR("/y/Strings.fennic.demo")), bank);
    EXPECT_EQ(pool->findFileArchiveForDemoIdentifier(QFSTR("/y/Strings.fennic")), nullptr) << "registered as it is";
    EXPECT_EQ(pool->findFileArchive(QFSTR("/x/Other.fennic")), nullptr) << "only archives of a single identifier move";

    QFString* phrase = QFSTR("/Phrases/take.wav");
    // The 2 notes come from take.wav.trd inside the bank, and the wave's path points inside the
    // archive rather than at a plain file.
    TRWaveSegment* segment = decode(referenceArchive(phrase, QFSTR("/y/Strings.fennic")));
    ASSERT_NE(segment, nullptr) << failure();
    TRSourceWave* wave = segment->getSourceWave();
    EXPECT_EQ(textOf(wave->getFileArchiveIdentifier()), "/y/Strings.fennic");
    EXPECT_EQ(wave->getNotes()->getCount(), 2);
    EXPECT_FALSE(pool->isPlainFilePath(wave->getSoundFilePath()));
    // A moved identifier and the demo identifier both resolve to the wave already open.
    for (QFString* identifier : { QFSTR("/x/Strings.fennic"), QFSTR("/y/Strings.fennic.demo") }) {
        TRWaveSegment* found = decode(referenceArchive(phrase, identifier));
        ASSERT_NE(found, nullptr) << textOf(identifier) << ": " << failure();
        EXPECT_EQ(found->getSourceWave(), wave) << textOf(identifier);
    }
    // The reference written again names the archive it was found in.
    TRWaveSegment* rewritten = decode(QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(segment));
    ASSERT_NE(rewritten, nullptr) << failure();
    EXPECT_EQ(rewritten->getSourceWave(), wave);

    // Three alerts are answered 0, 0 and 1; only the third answer drops the archive.
    alerts.answers = { 0, 0, 1 };
    EXPECT_EQ(decode(referenceArchive(QFSTR("/Phrases/missing.wav"), QFSTR("/y/Strings.fennic"))), nullptr);
    EXPECT_EQ(failure(), "File archive /y/Strings.fennic does not provide /Phrases/missing.wav.");
    EXPECT_EQ(decode(referenceArchive(phrase, QFSTR("/nowhere/Gone.fennic"))), nullptr);
    EXPECT_EQ(failure(), "File archive /nowhere/Gone.fennic not registered.");
    TRWaveSegment* dropped = decode(referenceArchive(phrase, QFSTR("/nowhere/Gone.fennic")));
    ASSERT_NE(dropped, nullptr);
    EXPECT_TRUE(dropped->isSourceWaveMissing());
    // Once the archive is dropped, any other file from it decodes as missing without a fourth
    // alert.
    EXPECT_NE(decode(referenceArchive(QFSTR("/Phrases/other.wav"), QFSTR("/nowhere/Gone.fennic"))), nullptr) << "dropped for good";
    EXPECT_EQ(alerts.texts.size(), 3u);

    QFPasteboard* pasteboard = QFPasteboard::getGeneralPasteboard();
    pasteboard->clearContents();
    pool->writeSoundFilePathToPasteboard(wave->getSoundFilePath(), pasteboard);
    QFFilePath* pasted = pool->readSoundFilePathFromPasteboard(pasteboard);
    ASSERT_NE(pasted, nullptr);
    EXPECT_TRUE(pasted->isEqual(wave->getSoundFilePath())) << "inside the archive again";
}

TEST_F(TRSourceWavePoolInOwnProcess, AChosenFileRelocatesTheOtherMissingFilesOfItsFolder)
{
    QFFilePath* chosen = definedFile("new/disk/Song/a.wav");
    QFFilePath* sibling = definedFile("new/disk/Song/b.wav");
    // The panel will return the chosen file wherever it is asked to look.
    QFApplication::setOpenPanelHook(&choosePath, chosen);
    // One alert, answered 0, leads to the open panel.
    alerts.answers = { 0 };
    std::string log = capturedLog([&] {
        TRWaveSegment* first = decode(segmentArchiveForPath(folder / "old/Song/a.wav"));
        ASSERT_NE(first, nullptr) << failure();
        EXPECT_TRUE(first->getSourceWave()->getSoundFilePath()->isEqual(chosen));
        EXPECT_EQ(userInfoList("FoundSoundFiles"), nullptr) << "chosen, not found";
    });
    // a.wav went from old/Song to new/disk/Song, so the differing prefixes folder/old and
    // folder/new/disk are logged, each ending a line.
    EXPECT_NE(log.find(folder / "old\n"), std::string::npos) << log;
    EXPECT_NE(log.find(folder / "new/disk\n"), std::string::npos) << log;

    // b.wav, from the same old folder, is found through those prefixes with no further alert and
    // is reported as found.
    TRWaveSegment* second = decode(segmentArchiveForPath(folder / "old/Song/b.wav"));
    ASSERT_NE(second, nullptr) << failure();
    EXPECT_TRUE(second->getSourceWave()->getSoundFilePath()->isEqual(sibling));
    EXPECT_EQ(alerts.texts.size(), 1u) << "found without asking";
    ASSERT_NE(userInfoList("FoundSoundFiles"), nullptr);
}

TEST_F(TRSourceWavePoolInOwnProcess, CustomDetectionParametersAreQuestionedOnceAndResetToAutomatic)
{
    QFScratchFolder settings;
    // The preferences go to a scratch file, so the selected parameter set and the asking flag do
    // not stay in the user's settings.
    QFPreferences::setFilePath(pathAt(settings / "engine.plist"));
    QFFilePath* path = pathAt(sox("take.wav", "1 sine 441"));
    auto* custom = QFAutorelease(QFNew<TRDetectSoundfileParameters>());
    TRPreferences::getSharedPreferences()->setSelectedDetectParameterSet(custom);
    // Answered 1, the alert resets to the automatic parameters, clears the selected set and turns
    // off further asking.
    alerts.answers = { 1 };
    TRSourceWave* wave = pool->openSourceWave(custom, nullptr, path);
    ASSERT_NE(wave, nullptr) << "detected with the automatic parameters";
    EXPECT_TRUE(wave->getDetectSoundfileParameters()->getTitle()->isEqual(TRDetectSoundfileParameters::getAutomaticTitle()));
    ASSERT_EQ(alerts.texts.size(), 1u);
    EXPECT_EQ(alerts.texts[0], "Detection Parameters \"Melodic\" are active. Do you still want to use these Custom Parameters or reset to "
                               "Automatic Detection?");
    EXPECT_EQ(TRPreferences::getSharedPreferences()->getSelectedDetectParameterSet(), nullptr);
    EXPECT_FALSE(TRPreferences::asksIfCustomDetectionParametersAreActive());
    // A wave already open is returned as it is, and even after it closes the definition file is
    // read, so no detection and no second alert happen.
    EXPECT_EQ(pool->openSourceWave(custom, nullptr, path), wave) << "open already";
    closeAllWaves();
    ASSERT_NE(pool->openSourceWave(custom, nullptr, path), nullptr) << "read from its definition file";
    EXPECT_EQ(alerts.texts.size(), 1u) << "asked once";
}

} // namespace FENNIC_TEST_UNIT
