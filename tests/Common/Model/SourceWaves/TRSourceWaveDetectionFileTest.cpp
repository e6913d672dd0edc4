// Melody-definition (.trd) files as others read them: chunk files checked by a Python parser of
// their bytes, the notes' MIDI chunk by mido; and as the pool reads them back, in every form.
#include "TRSourceWaveTestSupport.h"

#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/UserInterface/Application/TRTirandelApplication.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFileArchiveFilePath.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Values/QFNumber.h"

#include <cmath>
#include <sys/wait.h>
#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

// Lists the chunks of a definition file and the values a reader takes from them.
constexpr const char* kChunkParser = R"(
import io, struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'QFOA', 'magic'
pos, chunks = 4, []
while pos < len(data):
    key = data[pos:pos + 4].decode('ascii')
    (n,) = struct.unpack('>i', data[pos + 4:pos + 8])
    chunks.append((key, data[pos + 8:pos + 8 + n]))
    pos += 8 + n
print('keys', ' '.join(k for k, _ in chunks), 'whole' if pos == len(data) else 'cut')
d = dict(chunks)
print('VRSN', d['VRSN'].hex(), 'INFO', d['INFO'].hex())
if 'MITO' in d:
    print('MITO %g' % struct.unpack('>d', d['MITO'])[0])
if 'NPCH' in d:
    print('NPCH %.3f' % struct.unpack('<f', d['NPCH'])[0])
if 'PERI' in d:
    marks = struct.unpack('<%df' % (len(d['PERI']) // 4), d['PERI'])
    print('PERI %d %g %g %g' % (len(marks), marks[0], marks[1], marks[-1]))
if 'PCCV' in d:
    print('PCCV %d %g' % (len(d['PCCV']) // 4, struct.unpack('<f', d['PCCV'][:4])[0]))
if 'MIDI' in d:
    import mido
    midi = mido.MidiFile(file=io.BytesIO(d['MIDI']))
    print('MIDI', midi.type, midi.ticks_per_beat, len(midi.tracks))
    for track in midi.tracks:
        tick, notes = 0, []
        for message in track:
            tick += message.time
            if message.type == 'note_on':
                notes.append('%d:%d' % (tick, message.note))
            elif message.type == 'note_off':
                notes.append('-%d' % tick)
        print('track', ' '.join(notes))
)";

class TRSourceWaveDetectionFileTest : public TRSourceWaveFileTest {
protected:
    // Two seconds of sine give the waves here 88200 samples and 882 frames.
    void SetUp() override
    {
        TRSourceWaveFileTest::SetUp();
        soundPath = pathAt(sox("take.wav", "2 sine 441"));
        detectionPath = pathAt(folder / "take.wav.trd");
    }
    void TearDown() override
    {
        // The newer-definition handler is process-wide. Clearing it keeps one test's answer from
        // reaching the next.
        TRTirandelApplication::setNewerDefinitionFileHandler(nullptr, nullptr);
        TRSourceWaveFileTest::TearDown();
    }

    // Runs the chunk parser on take.wav.trd in the scratch folder and returns what it prints.
    std::string parse() { return pythonOutput(kChunkParser, folder.path(), { folder / "take.wav.trd" }); }
    TRSourceWave* reopen() { return pool->openSourceWave(nullptr, nullptr, soundPath); }

    TRSourceWavePool* pool = TRSourceWavePool::getDefaultPool();
    QFFilePath* soundPath = nullptr;
    QFFilePath* detectionPath = nullptr;
};

// Counts each call through the context. Returning true refuses the newer file: reopen then raises
// TRUserCancelException.
bool refuseNewer(QFFilePath*, void* context)
{
    ++*static_cast<int32_t*>(context);
    return true;
}

// Counts each call like refuseNewer. Returning false lets the newer file be read.
bool acceptNewer(QFFilePath*, void* context)
{
    ++*static_cast<int32_t*>(context);
    return false;
}

} // namespace

TEST_F(TRSourceWaveDetectionFileTest, TheFileHoldsTheChunksInOrderAndTheNotesAsFourMidiTracks)
{
    TRSourceWave* wave = detectedWave(soundPath, 3);
    EXPECT_EQ(pool->getDetectionFilePath(soundPath)->getPosixPath()->getCString(), folder / "take.wav.trd");
    // A successful write clears the need to save and counts one save.
    ASSERT_TRUE(pool->writeDetectionFile(wave));
    EXPECT_FALSE(wave->needsSaving());
    EXPECT_EQ(wave->getSaveCount(), 1);

    const std::string parsed = parse();
    // "whole" means the chunk lengths account for every byte after the magic, with nothing cut
    // off.
    EXPECT_NE(parsed.find("keys VRSN INFO MIDI MITO DATA whole\n"), std::string::npos) << parsed;
    // INFO holds two flag bytes, the first for detected and the second for needs checking. Across
    // these tests, 0101 means a detected wave still to be checked, 0100 a checked one, and 0001 an
    // undetected one.
    EXPECT_NE(parsed.find("VRSN 32363133 INFO 0101\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("MITO 0\n"), std::string::npos) << parsed;
    // Type 1, 3072 ticks per quarter and four tracks. At 120 quarters per minute a quarter is 0.5
    // s, so a second is 6144 ticks. The first score note at 3072 therefore starts at 0.5 s, and
    // the 0.05 s anchor offset is 307 ticks (3379). The source end at 1.95 s is 11981 ticks, and
    // the eighth grid of 1536 ticks below it gives 11520.
    EXPECT_NE(parsed.find("MIDI 1 3072 4\n"), std::string::npos) << parsed;
    // Score, anchor and source tracks at 120 quarters per minute: quarter notes from the second
    // quarter on; the last score note ends on the eighth grid before its end (1.95 s). Anchors
    // lie 0.05 s after the starts; a note ends in the source where the next one starts.
    EXPECT_NE(parsed.find("track 3072:60 -6144 6144:60 -9216 9216:60 -11520\n"
                          "track 3379:60 -6451 6451:60 -9523 9523:60 -11981\n"
                          "track 3072:60 -6144 6144:60 -9216 9216:60 -11981\n"),
              std::string::npos)
        << parsed;
}

TEST_F(TRSourceWaveDetectionFileTest, AWaveWithoutNotesHasNoMidiAndAnUndetectedOneSaysSo)
{
    TRSourceWave* wave = detectedWave(soundPath, 0);
    wave->getDetectSoundfileParameters()->setNeedsChecking(false);
    ASSERT_TRUE(pool->writeDetectionFile(wave));
    std::string parsed = parse();
    EXPECT_NE(parsed.find("keys VRSN INFO DATA whole\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("INFO 0100\n"), std::string::npos) << parsed;

    // Written to the same path, replacing the definition above.
    TRSourceWave* undetected = detectedWave(soundPath, 2);
    undetected->setDetected(false);
    ASSERT_TRUE(pool->writeDetectionFile(undetected));
    parsed = parse();
    EXPECT_NE(parsed.find("keys VRSN INFO DATA whole\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("INFO 0001\n"), std::string::npos) << parsed;
    bool detected = true;
    bool needsChecking = false;
    // Zero means the flags were found. They come from INFO without opening a wave.
    EXPECT_EQ(pool->readDetectionInfo(soundPath, &detected, &needsChecking), 0);
    EXPECT_FALSE(detected);
    EXPECT_TRUE(needsChecking);
}

TEST_F(TRSourceWaveDetectionFileTest, TheWaveReadBackHoldsWhatWasWrittenAndIsOpenOnce)
{
    TRSourceWave* written = detectedWave(soundPath, 3);
    ASSERT_TRUE(pool->writeDetectionFile(written));
    TRSourceWave* wave = reopen();
    ASSERT_NE(wave, nullptr);
    EXPECT_NE(wave, written);
    // The pool keeps one wave per path, so a second open returns the same object.
    EXPECT_EQ(reopen(), wave) << "one wave per path";
    EXPECT_EQ(pool->getOpenWaves()->getCount(), 1);
    EXPECT_TRUE(wave->getSoundFilePath()->isEqual(soundPath));
    EXPECT_NE(wave->getSoundFile(), nullptr);
    EXPECT_EQ(wave->getArchiveVersion(), 27);
    EXPECT_TRUE(wave->isLatestFormat());
    EXPECT_FALSE(wave->needsSaving());
    EXPECT_EQ(wave->getSaveCount(), 1);
    EXPECT_EQ(wave->getSampleCount(), 88200);
    EXPECT_EQ(wave->getFrameCount(), 882);
    EXPECT_EQ(floatsOf(wave->getPeriodCurve()), floatsOf(written->getPeriodCurve()));
    // Only the periods need agree; the pitch curve is computed from them on reading.
    EXPECT_EQ(floatsOf(wave->getPitchCurve()), floatsOf(written->getPitchCurve())) << "made again from the periods";
    ASSERT_EQ(wave->getNotes()->getCount(), 3);
    auto* note = static_cast<TRMelodyNote*>(wave->getNotes()->getObjectAtIndex(1));
    EXPECT_EQ(note->getStartInSourceWave(), 1.0);
    EXPECT_EQ(note->getSourceWave(), wave);
    // A definition read from an ordinary folder has no file-archive identifier.
    EXPECT_EQ(wave->getFileArchiveIdentifier(), nullptr);

    // Nothing else uses the wave, so it is closed and the pool forgets its path.
    pool->closeSourceWaveIfUnused(wave);
    EXPECT_EQ(pool->getOpenWaves()->getCount(), 0);
    EXPECT_EQ(pool->getOpenSourceWave(soundPath), nullptr);
}

TEST_F(TRSourceWaveDetectionFileTest, AFailedWriteKeepsTheOldFileAndAnswersFalse)
{
    TRSourceWave* wave = detectedWave(soundPath, 1);
    ASSERT_TRUE(pool->writeDetectionFile(wave));
    const std::string before = readWholeFile(detectionPath->getPosixPath()->getCString());
    TRSourceWave* longer = detectedWave(soundPath, 3);
    longer->setSaveCount(5);
    {
        // The limit lets only half of the old file's size be written, so the longer definition
        // cannot be completed. The limit ends with the block, before the file is read again.
        QFFileSizeLimit limit(before.size() / 2);
        EXPECT_FALSE(pool->writeDetectionFile(longer));
    }
    EXPECT_EQ(readWholeFile(detectionPath->getPosixPath()->getCString()), before);
    EXPECT_TRUE(longer->needsSaving());
    // A failed write leaves the save count where it was, and the wave still needs saving.
    EXPECT_EQ(longer->getSaveCount(), 5) << "the file was not written";
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> { "take.wav", "take.wav.trd" })) << "no temporary file stays";
}

TEST_F(TRSourceWaveDetectionFileTest, ANewerFileIsReadUnlessTheApplicationRefusesIt)
{
    ASSERT_TRUE(pool->writeDetectionFile(detectedWave(soundPath, 2)));
    std::string bytes = readWholeFile(detectionPath->getPosixPath()->getCString());
    // Bytes 4 to 15 are the version chunk: key, a length of 4, and "2613". Setting byte 15 to '4'
    // makes it "2614".
    ASSERT_EQ(bytes.substr(4, 12), std::string("VRSN\0\0\0\x04" "2613", 12));
    bytes[15] = '4';
    writeWholeFile(detectionPath->getPosixPath()->getCString(), bytes);

    int32_t asked = 0;
    TRTirandelApplication::setNewerDefinitionFileHandler(&refuseNewer, &asked);
    // The refusal surfaces as an exception out of opening, and the wave is not kept in the pool.
    EXPECT_EQ(raisedExceptionName([&] { reopen(); }), "TRUserCancelException");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(pool->getOpenWaves()->getCount(), 0);
    EXPECT_EQ(TRSourceWave::getCurrentReadingPath(), nullptr) << "restored at every exit";

    TRTirandelApplication::setNewerDefinitionFileHandler(&acceptNewer, &asked);
    TRSourceWave* wave = reopen();
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(wave->getNotes()->getCount(), 2);
}

TEST_F(TRSourceWaveDetectionFileTest, AnOldPlainArchiveIsReadAndNeverWritten)
{
    TRSourceWave* written = detectedWave(soundPath, 2);
    // A plain archive of the wave, without chunks or INFO, so the pool must read it as an
    // old-style definition.
    ASSERT_TRUE(QFAutorelease(QFNew<QFArchiver>())->writeRootObjectToFile(written, detectionPath));
    TRSourceWave* wave = reopen();
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->getNotes()->getCount(), 2);
    bool detected = false;
    bool needsChecking = false;
    // Without INFO the pool opens the wave to answer. A wave from detectedWave still needs
    // checking.
    EXPECT_EQ(pool->readDetectionInfo(soundPath, &detected, &needsChecking), 0) << "the wave answers the flags";
    EXPECT_TRUE(detected);
    EXPECT_TRUE(needsChecking);
}

TEST_F(TRSourceWaveDetectionFileTest, TheFlagsComeFromInfoOrFromTheWave)
{
    bool detected = true;
    bool needsChecking = false;
    // One means no answer: there is no sound file at none.wav.
    EXPECT_EQ(pool->readDetectionInfo(pathAt(folder / "none.wav"), &detected, &needsChecking), 1);
    // An existing sound file without a definition answers zero, with the flags of an undetected
    // wave still to be checked.
    EXPECT_EQ(pool->readDetectionInfo(soundPath, &detected, &needsChecking), 0) << "no definition yet";
    EXPECT_FALSE(detected);
    EXPECT_TRUE(needsChecking);

    // A chunk file without "INFO" has the wave opened to answer.
    TRSourceWave* written = detectedWave(soundPath, 1);
    written->getDetectSoundfileParameters()->setNeedsChecking(false);
    QFDictionary* chunks = QFDictionary::createWithObjectsAndKeys(QFNumber::createWithInt(842412339), QFSTR("VRSN"), written, QFSTR("DATA"));
    ASSERT_TRUE(QFAutorelease(QFNew<QFArchiver>())->writeObjectsToFile(chunks, detectionPath));
    EXPECT_EQ(pool->readDetectionInfo(soundPath, &detected, &needsChecking), 0);
    EXPECT_TRUE(detected);
    EXPECT_FALSE(needsChecking);
    EXPECT_EQ(pool->getOpenWaves()->getCount(), 0) << "closed again";

    // A damaged definition opens nothing.
    writeWholeFile(detectionPath->getPosixPath()->getCString(), "QFOAINFO");
    // Not interactive, so the damaged file is refused without an alert.
    pool->setInteractive(false);
    EXPECT_EQ(pool->readDetectionInfo(soundPath, &detected, &needsChecking), 1);
    EXPECT_TRUE(alerts.texts.empty());
}

TEST_F(TRSourceWaveDetectionFileTest, TheMidiDataOfASoundFileAndItsSoundFileFromTheDefinition)
{
    ASSERT_TRUE(pool->writeDetectionFile(detectedWave(soundPath, 3)));
    double origin = -1.0;
    // The wave is opened for its MIDI data and closed again, and the origin is written through the
    // pointer.
    QFData* midi = pool->createMidiFileData(soundPath, &origin);
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(origin, 0.0);
    midi->lockBytes();
    EXPECT_EQ(std::string(static_cast<const char*>(midi->bytes()), 4), "MThd");
    midi->unlockBytes();
    EXPECT_EQ(pool->getOpenWaves()->getCount(), 0);
    // Rewriting likewise leaves nothing open.
    EXPECT_TRUE(pool->rewriteDetectionFile(soundPath));
    EXPECT_EQ(pool->getOpenWaves()->getCount(), 0);

    // The sound file is the definition's path without ".trd".
    QFFilePath* found = pool->findSoundFileForDetectionFile(detectionPath);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->isEqual(soundPath));
    writeWholeFile(folder / "notes.txt.trd", "");
    writeWholeFile(folder / "notes.txt", "");
    // notes.txt exists but is not a sound file, so no sound file is found for notes.txt.trd.
    EXPECT_EQ(pool->findSoundFileForDetectionFile(pathAt(folder / "notes.txt.trd")), nullptr) << "not a sound file";
}

TEST_F(TRSourceWaveDetectionFileTest, DefinitionsInsideAFileArchiveAreReadAndNeverWritten)
{
    ASSERT_TRUE(pool->writeDetectionFile(detectedWave(soundPath, 2)));
    QFFilePath* bankPath = pathAt(folder / "bank.fennic");
    auto* bank = QFAutorelease(QFNew<QFFileArchive>());
    bank->openForWritingWithFilePath(bankPath);
    ASSERT_TRUE(soundPath->copyToPath(bank->getFilePathForPosixPath(QFSTR("/Phrases/take.wav"))));
    ASSERT_TRUE(detectionPath->copyToPath(bank->getFilePathForPosixPath(QFSTR("/Phrases/take.wav.trd"))));
    // Registered under this identifier, which waves opened from the archive report.
    pool->registerFileArchive(bank, QFSTR("/banks/Strings.fennic"));

    QFFilePath* inside = bank->getFilePathForPosixPath(QFSTR("/Phrases/take.wav"));
    // A path inside the archive gets its definition path inside the archive too.
    EXPECT_TRUE(pool->getDetectionFilePath(inside)->isKindOfClassWithName(QFSTR("QFFileArchiveFilePath")));
    TRSourceWave* wave = pool->openSourceWave(nullptr, nullptr, inside);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(textOf(wave->getFileArchiveIdentifier()), "/banks/Strings.fennic");
    EXPECT_EQ(textOf(pool->getFileArchiveIdentifierForPath(wave->getSoundFilePath())), "/banks/Strings.fennic");
    EXPECT_EQ(wave->getNotes()->getCount(), 2);
    // Definitions inside an archive are only read: the pool reports them not writable and refuses
    // to write.
    EXPECT_FALSE(pool->isDetectionFileWritable(wave));
    EXPECT_FALSE(pool->writeDetectionFile(wave));

    // The same text outside the archive names another file.
    EXPECT_EQ(pool->getOpenSourceWave(pathAt("/Phrases/take.wav")), nullptr);
    EXPECT_EQ(pool->getOpenSourceWave(inside), wave);
}

TEST_F(TRSourceWaveDetectionFileTest, AnInvalidDefinitionAsksToRedetectOnlyWhileInteractive)
{
    // The magic alone, followed by bytes that are no chunk.
    writeWholeFile(detectionPath->getPosixPath()->getCString(), "QFOAnot a definition");
    pool->setInteractive(false);
    EXPECT_EQ(reopen(), nullptr);
    EXPECT_TRUE(alerts.texts.empty());
    pool->setInteractive(true);
    // Answer 1 refuses the offered redetection, so the open still fails after the single alert.
    alerts.answers = { 1 };
    EXPECT_EQ(reopen(), nullptr);
    ASSERT_EQ(alerts.texts.size(), 1u);
    EXPECT_EQ(alerts.texts[0], "The Detection File (.trd) for Sound File take.wav is not valid.");
}

// The preferences live where the process says once.
class TRSourceWaveDetectionFilePreferencesInOwnProcess : public TRSourceWaveDetectionFileTest { };

TEST_F(TRSourceWaveDetectionFilePreferencesInOwnProcess, PeriodsAreWrittenWhenAskedAndOldArchivesReadWhole)
{
    QFScratchFolder settings;
    // Preferences are read from a file in the scratch folder, set once for this process.
    QFPreferences::setFilePath(pathAt(settings / "engine.plist"));
    QFPreferences* preferences = QFPreferences::getDefaultPreferences();
    ASSERT_NE(preferences, nullptr);
    // Writing periods adds the PERI, PCCV and NPCH chunks before MIDI.
    preferences->setObjectForKey(QFNumber::createWithBool(true), QFSTR("TRWritePeriodsToTRD"));
    preferences->setObjectForKey(QFNumber::createWithBool(true), QFSTR("TRFastArchiveAccessEnabled"));

    TRSourceWave* wave = detectedWave(soundPath, 2);
    ASSERT_TRUE(pool->writeDetectionFile(wave));
    const std::string parsed = parse();
    EXPECT_NE(parsed.find("keys VRSN INFO PERI PCCV NPCH MIDI MITO DATA whole\n"), std::string::npos) << parsed;
    // 882 period marks, one per frame: 0 and 100 first, and 881 × 100 = 88100 last. PCCV has the
    // 883 entries of frames plus one.
    EXPECT_NE(parsed.find("PERI 882 0 100 88100\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("PCCV 883 100\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("NPCH 261.625\n"), std::string::npos) << parsed;

    ASSERT_TRUE(pool->writeDetectionFile(detectedWave(soundPath, 0)));
    // With no notes, NPCH and MIDI are left out, but the periods and their curve are still
    // written.
    EXPECT_NE(parse().find("keys VRSN INFO PERI PCCV DATA whole\n"), std::string::npos);

    // An old plain archive of the same wave, read back with fast archive access enabled.
    ASSERT_TRUE(QFAutorelease(QFNew<QFArchiver>())->writeRootObjectToFile(wave, detectionPath));
    TRSourceWave* read = reopen();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getNotes()->getCount(), 2);
}

// A process that has used no model class yet, as the plug-in is when it opens a soundbank.
class TRSourceWaveDefinitionFirstReadInOwnProcess : public TRSourceWaveFileTest {
protected:
    // Not interactive, so a failing read cannot wait on an alert.
    void SetUp() override { TRSourceWavePool::getDefaultPool()->setInteractive(false); }
};

TEST_F(TRSourceWaveDefinitionFirstReadInOwnProcess, ADefinitionReadsBeforeAnyOfItsClassesWasUsed)
{
    QFFilePath* soundPath = pathAt(sox("take.wav", "2 sine 441"));
    // Another process writes the definition, so this one never makes a wave, note or scale.
    const pid_t writer = fork();
    ASSERT_NE(writer, -1);
    if (writer == 0)
        _exit(TRSourceWavePool::getDefaultPool()->writeDetectionFile(detectedWave(soundPath, 2)) ? 0 : 1);
    int status = 0;
    // The parent waits for the child and requires that it exited normally with status 0 before
    // reading.
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    TRSourceWave* wave = TRSourceWavePool::getDefaultPool()->openSourceWave(nullptr, nullptr, soundPath);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->getNotes()->getCount(), 2);
    EXPECT_TRUE(wave->isDetected());
}

} // namespace FENNIC_TEST_UNIT
