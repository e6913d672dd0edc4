/*
 * Covers program files (.fenp) and key-mapping files (.fenk): their file types, program file names
 * stripped of path characters, and a program file that is byte for byte the instrument's parameter
 * chunk. It also checks that files holding no program leave the instrument unchanged, that failed
 * saves keep the old file and leave no temporary file, that key-mapping files round trip, that an
 * archived arrangement is read as a mapping, and that hostile mapping files are refused. The
 * fixture registers the instrument classes before each test and gives each test a scratch folder.
 * The helpers build an instrument, one with three phrases, and a single configured mapping.
 */
#include "Vask/KSInstrument.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "Vask/KSKeyMapping.h"
#include "Vask/KSProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "KSFileTestSupport.h"
#include "KSKeyMappingTestSupport.h"
#include "KSTestSupport.h"

namespace FENNIC_TEST_UNIT {

namespace {

// The bytes as a string, so whole files and chunks can be compared and cut with substr.
std::string bytesOfData(QFData* data)
{
    const std::vector<uint8_t> bytes = KSBytesOf(data);
    return std::string(bytes.begin(), bytes.end());
}

class KSProgramFilesTest : public testing::Test {
protected:
    // Runs before each test, so archives and class lookups in every test find the instrument's
    // classes.
    void SetUp() override { KSInstrument::registerClasses(); }

    /** A new instrument (autoreleased) configured as a host would, not running: programs are
     *  adopted at once. */
    static KSInstrument* makeInstrument()
    {
        // Sample rate, buffer size and stereo output are set as a host would set them before use.
        auto* instrument = QFAutorelease(QFNew<KSInstrument>());
        instrument->setSampleRate(44100.0);
        instrument->setBufferSize(64);
        instrument->setOutputChannelFormat(QFAudioStereo);
        return instrument;
    }

    /** Phrases on keys 36, 60 and 73, each with settings of its own, and parameter 2 at 0.25. */
    static KSInstrument* instrumentWithPhrases()
    {
        KSInstrument* instrument = makeInstrument();
        auto* program = QFAutorelease(QFNew<KSProgram>());
        program->setName(QFSTR("Strings"));
        instrument->setProgram(program);
        const int32_t keys[] = { 36, 60, 73 };
        // For i = 0, 1, 2: keys 36, 60 and 73 get play tempos 1.0, 1.5 and 2.0, transposes 0, 1
        // and 2, volumes 0.5, 0.625 and 0.75, and outputs 0, 2 and 4. Key 73 is the one checked
        // after loading.
        for (int32_t i = 0; i < 3; i++) {
            program->setArrangementForKey(KSMakePhrase(1.0 + 0.5 * i, i), keys[i]);
            KSKeyMapping* mapping = program->getKeyMapping(keys[i]);
            mapping->setVolume(0.5f + 0.125f * static_cast<float>(i));
            mapping->setOutputChannel(2 * i);
        }
        // Parameter 2 is set so the loaded instrument's parameter value can be checked as well as
        // its mappings.
        instrument->setParameterValue(0.25f, 2);
        return instrument;
    }

    /** A mapping on key 64 of a program, its phrase transposed by 5, with values of its own. */
    static KSKeyMapping* mappingWithSettings()
    {
        auto* program = QFAutorelease(QFNew<KSProgram>());
        // The phrase gives the mapping its transpose of 5 and its tempo ratio of 1.5.
        program->setArrangementForKey(KSMakePhrase(1.5, 5), 64);
        KSKeyMapping* mapping = program->getKeyMapping(64);
        mapping->setVolume(0.5f);
        mapping->setPanorama(-0.25f);
        mapping->setOutputChannel(4);
        mapping->setQuantizeRatio(0.75f);
        mapping->setFormantOffset(0.3f);
        mapping->setTitle(QFSTR("Lead"));
        return mapping;
    }

    KSScratchFolder folder;
};

} // namespace

TEST_F(KSProgramFilesTest, FileTypesHaveTheirTitlesNamesAndExtensions)
{
    struct Case {
        QFFileType* type;
        const char* title;
        const char* name;
        const char* extension;
    };
    const Case cases[] = {
        { KSProgram::getFileType(), "Fennic Program", "org.fennic.program", "fenp" },
        { KSKeyMapping::getFileType(), "Fennic Key Mapping", "org.fennic.keymapping", "fenk" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(textOf(c.type->getTitle()), c.title);
        EXPECT_EQ(textOf(c.type->getName()), c.name);
        EXPECT_EQ(textOf(c.type->getDefaultExtension()), c.extension);
    }
    // Each call returns the same file type object.
    EXPECT_EQ(KSProgram::getFileType(), KSProgram::getFileType());
}

TEST_F(KSProgramFilesTest, AProgramIsSavedUnderItsNameWithNothingThatLeadsOutOfTheFolder)
{
    struct Case {
        QFString* name;
        const char* fileName;
    };
    // Path separators, backslashes and colons are removed while dots stay, so "../../etc/passwd"
    // becomes "....etcpasswd". A name that is empty, or holds nothing but removed characters,
    // falls back to "Program".
    const Case cases[] = {
        { QFSTR("Strings"), "Strings.fenp" },
        { QFSTR("../../etc/passwd"), "....etcpasswd.fenp" },
        { QFSTR("C:\\Bank"), "CBank.fenp" },
        { QFSTR(""), "Program.fenp" },
        { QFSTR("/"), "Program.fenp" },
    };
    auto* program = QFAutorelease(QFNew<KSProgram>());
    // A new program has no name, so it takes the fallback.
    EXPECT_EQ(textOf(program->getFileName()), "Program.fenp");
    for (const Case& c : cases) {
        program->setName(c.name);
        EXPECT_EQ(textOf(program->getFileName()), c.fileName) << textOf(c.name);
    }
}

TEST_F(KSProgramFilesTest, AProgramFileHoldsTheChunkAndLoadsByteForByteIntoAnotherInstrument)
{
    KSInstrument* source = instrumentWithPhrases();
    QFFilePath* path = folder.filePath()->getPathToFileWithName(source->getProgram()->getFileName());
    ASSERT_TRUE(source->writeProgramFile(path));
    const std::string file = readWholeFile(textOf(path->getPosixPath()));
    // The file holds exactly the parameter chunk the instrument reports.
    EXPECT_EQ(file, bytesOfData(source->getParameterState()));

    KSInstrument* target = makeInstrument();
    ASSERT_TRUE(target->readProgramFile(path));
    KSProgram* loaded = target->getProgram();
    EXPECT_EQ(textOf(loaded->getName()), "Strings");
    // The gain was never set, so the default is expected after loading.
    EXPECT_FLOAT_EQ(loaded->getGain(), KSProgram::kDefaultGain);
    EXPECT_FLOAT_EQ(target->getParameterValue(2), 0.25f);
    for (int32_t key : { 36, 60, 73 }) {
        ASSERT_NE(loaded->getKeyMapping(key), nullptr) << key;
        EXPECT_NE(loaded->getKeyMapping(key)->getArrangement(), nullptr);
        // Each loaded mapping points back to the loaded program.
        EXPECT_EQ(loaded->getKeyMapping(key)->getProgram(), loaded);
    }
    EXPECT_FLOAT_EQ(loaded->getKeyMapping(73)->getVolume(), 0.75f);
    EXPECT_EQ(loaded->getKeyMapping(73)->getOutputChannel(), 4);
    // Loading and then writing the chunk again gives the same bytes, so nothing is lost or added.
    EXPECT_EQ(bytesOfData(target->getParameterState()), file);
}

TEST_F(KSProgramFilesTest, FilesThatHoldNoProgramChangeNothing)
{
    KSInstrument* instrument = instrumentWithPhrases();
    KSProgram* before = instrument->getProgram();
    const std::string state = bytesOfData(instrument->getParameterState());
    ASSERT_TRUE(mappingWithSettings()->writeToFile(folder.pathTo("Lead.fenk")));
    // The length is given explicitly: 3 raw bytes plus 21 characters make 24.
    writeWholeFile(folder / "Noise.fenp", std::string("\x01\x02\x03garbage of no archive", 24));
    writeWholeFile(folder / "Empty.fenp", "");
    // The chunk of a program with one byte less: damaged in transit.
    writeWholeFile(folder / "Cut.fenp", state.substr(0, state.size() - 1));
    // Missing, unreadable, empty and truncated files fail, and so does a valid key-mapping file,
    // which is an archive of another kind. Each leaves the program and its chunk exactly as
    // before.
    for (const char* name : { "Missing.fenp", "Noise.fenp", "Empty.fenp", "Cut.fenp", "Lead.fenk" }) {
        SCOPED_TRACE(name);
        capturedLog([&] { EXPECT_FALSE(instrument->readProgramFile(folder.pathTo(name))); });
        EXPECT_EQ(instrument->getProgram(), before);
        EXPECT_EQ(bytesOfData(instrument->getParameterState()), state);
    }
    // A null path is refused as well.
    EXPECT_FALSE(instrument->readProgramFile(nullptr));
}

TEST_F(KSProgramFilesTest, AFailedSaveLeavesTheOldFileWholeAndNoTemporaryFileBehind)
{
    KSInstrument* instrument = instrumentWithPhrases();
    KSKeyMapping* mapping = mappingWithSettings();
    struct Case {
        const char* name;
        std::function<bool(QFFilePath*)> save;
    };
    const Case cases[] = {
        { "Old.fenp", [&](QFFilePath* path) { return instrument->writeProgramFile(path); } },
        { "Old.fenk", [&](QFFilePath* path) { return mapping->writeToFile(path); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string old = "the file as it was before";
        writeWholeFile(folder / c.name, old);
        {
            // Room for a part of the new content only, as on a full disk.
            QFFileSizeLimit limit(64);
            // The size limit lasts only to the end of this block, so the checks below read the
            // file without it.
            capturedLog([&] { EXPECT_FALSE(c.save(folder.pathTo(c.name))); });
        }
        EXPECT_EQ(readWholeFile(folder / c.name), old);
        // Only the original name is in the folder, so no temporary file is left.
        EXPECT_EQ(folder.names(), std::vector<std::string>({ c.name }));
        // With the file removed, the save into a folder that does not exist must fail and create
        // nothing.
        std::filesystem::remove(folder / c.name);
        capturedLog([&] { EXPECT_FALSE(c.save(folder.pathTo("no such folder/" + std::string(c.name)))); });
        EXPECT_TRUE(folder.names().empty());
    }
}

TEST_F(KSProgramFilesTest, AKeyMappingFileKeepsEverySettingButTheProgramAndWritesTheSameBytesAgain)
{
    KSKeyMapping* mapping = mappingWithSettings();
    ASSERT_TRUE(mapping->writeToFile(folder.pathTo("Lead.fenk")));
    const std::string file = readWholeFile(folder / "Lead.fenk");
    // The program is only referred to, and the file holds none: the reference is written as null.
    EXPECT_EQ(file.find("KSProgram"), std::string::npos);

    // The key-mapping file has been checked to hold no KSProgram, and loading it gives a new
    // mapping that belongs to no program.
    KSKeyMapping* loaded = KSKeyMapping::createWithContentsOfFile(folder.pathTo("Lead.fenk"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, mapping);
    EXPECT_EQ(loaded->getProgram(), nullptr);
    EXPECT_EQ(loaded->getKey(), 64);
    EXPECT_FLOAT_EQ(loaded->getVolume(), 0.5f);
    EXPECT_FLOAT_EQ(loaded->getPanorama(), -0.25f);
    EXPECT_EQ(loaded->getOutputChannel(), 4);
    EXPECT_FLOAT_EQ(loaded->getQuantizeRatio(), 0.75f);
    EXPECT_FLOAT_EQ(loaded->getFormantOffset(), 0.3f);
    // The transpose 5 comes back from the phrase's settings.
    EXPECT_EQ(loaded->getTransposeOffset(), 5);
    EXPECT_DOUBLE_EQ(loaded->getTempoRatio(), mapping->getTempoRatio());
    EXPECT_EQ(textOf(loaded->getTitle()), "Lead");
    ASSERT_NE(loaded->getArrangement(), nullptr);
    EXPECT_DOUBLE_EQ(loaded->getArrangement()->getPlayRangeStartTime(), 1.0);
    EXPECT_DOUBLE_EQ(loaded->getArrangement()->getPlayRangeEndTime(), 3.0);

    ASSERT_TRUE(loaded->writeToFile(folder.pathTo("Again.fenk")));
    // Writing the loaded mapping gives the same bytes as the first file.
    EXPECT_EQ(readWholeFile(folder / "Again.fenk"), file);

    // The editor puts it on a key of the current program, which then owns and plays it.
    KSInstrument* instrument = makeInstrument();
    KSProgram* program = instrument->getProgram();
    // Placing the mapping on key 40 makes the program its owner and changes its key from 64 to 40.
    program->setKeyMapping(loaded, 40);
    EXPECT_EQ(program->getKeyMapping(40), loaded);
    EXPECT_EQ(loaded->getProgram(), program);
    EXPECT_EQ(loaded->getKey(), 40);
}

TEST_F(KSProgramFilesTest, AStreamOfAnArrangementIsTakenAsAMappingThatPlaysIt)
{
    // A bare arrangement is archived as the root and written as a .fenk file.
    ASSERT_TRUE(QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(KSMakePhrase(1.5, 3))->writeToFile(folder.pathTo("Pad.fenk")));
    KSKeyMapping* mapping = KSKeyMapping::createWithContentsOfFile(folder.pathTo("Pad.fenk"));
    ASSERT_NE(mapping, nullptr);
    ASSERT_NE(mapping->getArrangement(), nullptr);
    EXPECT_DOUBLE_EQ(mapping->getArrangement()->getPlayRangeEndTime(), 3.0);
    // Its play tempo 1.5 at the default tempo 120 over the base tempo 120.
    EXPECT_DOUBLE_EQ(mapping->getTempoRatio(), 1.5);
    EXPECT_EQ(mapping->getTransposeOffset(), 3);
    // A phrase without sound file has no title of its own: the file gives it.
    EXPECT_EQ(textOf(mapping->getTitle()), "Pad");
    EXPECT_EQ(mapping->getProgram(), nullptr);
}

TEST_F(KSProgramFilesTest, KeyMappingFilesOfOtherContentOrOutOfRangeValuesAreRefused)
{
    KSProgramImage programImage;
    struct Case {
        const char* name;
        std::string content;
    };
    // Builds a default image with one change applied and returns its stream's bytes.
    auto mappingImage = [](auto change) {
        KSKeyMappingImage image;
        change(image);
        return bytesOfData(KSStreamOfKeyMappingImage(image));
    };
    const Case cases[] = {
        { "a program chunk", bytesOfData(KSChunkOfImage(programImage)) },
        { "a string", bytesOfData(QFAutorelease(QFNew<QFArchiver>())->getDataForRootObject(QFSTR("Lead"))) },
        { "no archive", std::string("fenk\0\0\0\x01", 8) },
        { "nothing", std::string() },
        { "key 128", mappingImage([](KSKeyMappingImage& image) { image.key = 128; }) },
        { "key -1", mappingImage([](KSKeyMappingImage& image) { image.key = -1; }) },
        { "output channel -2", mappingImage([](KSKeyMappingImage& image) { image.outputChannel = -2; }) },
        { "tempo ratio 0", mappingImage([](KSKeyMappingImage& image) { image.tempoRatio = 0.0; }) },
        { "tempo ratio infinite", mappingImage([](KSKeyMappingImage& image) { image.tempoRatio = std::numeric_limits<double>::infinity(); }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeWholeFile(folder / "Hostile.fenk", c.content);
        capturedLog([&] { EXPECT_EQ(KSKeyMapping::createWithContentsOfFile(folder.pathTo("Hostile.fenk")), nullptr); });
    }
    // A file that does not exist is refused too.
    capturedLog([&] { EXPECT_EQ(KSKeyMapping::createWithContentsOfFile(folder.pathTo("Missing.fenk")), nullptr); });
    // The image writer's own stream of the same values, unchanged, is a mapping.
    writeWholeFile(folder / "Plain.fenk", mappingImage([](KSKeyMappingImage&) {}));
    // The unchanged image is accepted, so each refusal above comes from the changed content or
    // value alone.
    EXPECT_NE(KSKeyMapping::createWithContentsOfFile(folder.pathTo("Plain.fenk")), nullptr);
}

} // namespace FENNIC_TEST_UNIT
