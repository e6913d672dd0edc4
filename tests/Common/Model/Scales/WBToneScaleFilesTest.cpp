// Scales in files: Scala scale files read with every rule by which they are accepted or refused,
// and the system's own tone-scale files through the binary object archive.
#include "Common/Model/Scales/WBToneScale.h"

#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "WBToneScaleTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace FENNIC_TEST_UNIT {

namespace {

// One alert as the hook saw it: its title and its message text.
struct Alert {
    std::string title;
    std::string text;
};

// Matches the application's alert hook; the context is the fixture's alert vector, the three
// button strings are ignored, and 0 is returned as the chosen button.
int32_t recordAlert(QFString* title, QFString* text, QFString*, QFString*, QFString*, void* context)
{
    static_cast<std::vector<Alert>*>(context)->push_back({ textOf(title), textOf(text) });
    return 0;
}

class WBToneScaleFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        installEnglishToneTitles();
        registerToneScaleClass();
        // mkdtemp writes the created name back into this writable array in place of the Xs.
        char pattern[] = "/tmp/fennic-scales-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // While the hook is installed, every alert lands in this vector instead of being shown.
        QFApplication::setAlertPanelHook(&recordAlert, &alerts);
        // An application is made only when none exists yet; the last test relies on this one being
        // the process's application.
        if (!QFApplication::getApplication())
            application = QFNew<QFApplication>();
    }
    void TearDown() override
    {
        QFRelease(application);
        QFApplication::setAlertPanelHook(nullptr, nullptr);
        std::filesystem::remove_all(folder);
    }

    QFFilePath* pathOf(const std::string& name)
    {
        return QFFilePath::createWithPosixPath(QFString::createWithCString((folder + "/" + name).c_str()));
    }
    QFFilePath* write(const std::string& name, const std::string& contents)
    {
        // Binary mode keeps the carriage returns of the Windows line-end case exactly as written.
        std::ofstream(folder + "/" + name, std::ios::binary) << contents;
        return pathOf(name);
    }
    /** Reads the file; a refusal must say why in exactly one alert. */
    WBToneScale* read(const std::string& name, const std::string& contents)
    {
        alerts.clear();
        WBToneScale* scale = WBToneScale::readScalaFile(write(name, contents));
        // A read that returns a scale raises no alert; a refusal raises exactly one.
        EXPECT_EQ(alerts.size(), scale ? 0u : 1u) << name;
        return scale;
    }
    // Empty when no alert was raised, so it is safe to stream into failure messages.
    std::string refusal() { return alerts.empty() ? std::string() : alerts.back().text; }

    std::string folder;
    std::vector<Alert> alerts;
    QFApplication* application = nullptr;
};

std::string scalaFile(const std::string& description, const std::string& count, const std::vector<std::string>& values)
{
    // A two-line comment header, the description, the count, a comment line, then one value per
    // line; each line after the description takes one leading space, as in "! test.scl\n!\nfifth\n
    // 2\n!\n 3/2\n 2/1\n".
    std::string text = "! test.scl\n!\n" + description + "\n " + count + "\n!\n";
    for (const std::string& value : values)
        text += " " + value + "\n";
    return text;
}

// Scale and key must use the same steps with the same cents, each compared within 0.001 cent.
void expectSteps(WBToneScale* scale, const std::vector<int32_t>& used, const std::vector<float>& cents)
{
    EXPECT_EQ(usedScaleSteps(scale), used);
    EXPECT_EQ(usedKeySteps(scale), used);
    for (size_t i = 0; i < used.size() && i < cents.size(); i++) {
        EXPECT_NEAR(scale->getScaleNoteCentAtIndex(used[i]), cents[i], 0.001) << "step " << used[i];
        EXPECT_NEAR(scale->getKeyNoteCentAtIndex(used[i]), cents[i], 0.001) << "step " << used[i];
    }
}

} // namespace

TEST_F(WBToneScaleFilesTest, TwelveValuesGiveTheirCentsWithTheMajorPattern)
{
    std::vector<std::string> values;
    // Eleven values from 100.0 to 1100.0; the closing 2/1 is the octave itself, not a step.
    for (int32_t i = 1; i <= 11; i++)
        values.push_back(std::to_string(i * 100) + ".0");
    values.push_back("2/1");
    WBToneScale* scale = read("12tet.scl", scalaFile("12-tone equal temperament", "12", values));
    ASSERT_NE(scale, nullptr);
    // The name comes from the file name without its extension.
    EXPECT_EQ(textOf(scale->getName()), "12tet");
    // Although all twelve steps have values, only the major pattern is marked used.
    EXPECT_EQ(usedScaleSteps(scale), (std::vector<int32_t> { 0, 2, 4, 5, 7, 9, 11 }));
    for (int32_t i = 0; i < 12; i++)
        EXPECT_FLOAT_EQ(scale->getScaleNoteCentAtIndex(i), 100.0f * static_cast<float>(i)) << i;
    EXPECT_TRUE(scale->hasEqualTuning(WBToneScale::getDefaultToneScale()));
}

TEST_F(WBToneScaleFilesTest, FewerValuesUseTheStepsNearestTheirPitches)
{
    struct Case {
        const char* what;
        std::vector<std::string> values;
        std::vector<int32_t> used;
        std::vector<float> cents;
    };
    // 3/2 is 701.955 cents and lands on step 7. In the crowded cases the values near 0 take steps
    // 1, 2 and 3 in order, and those near the octave take 9, 10 and 11. The bare "2" ends the list
    // as the octave, 5/4 gives 386.314 cents on step 4, and 1.5e2 gives 150 on step 2.
    const Case cases[] {
        { "pentatonic", { "200.0", "400.0", "700.0", "900.0", "1200.0" }, { 0, 2, 4, 7, 9 }, { 0, 200, 400, 700, 900 } },
        { "a fifth as a ratio", { "3/2", "2/1" }, { 0, 7 }, { 0, 701.955f } },
        { "crowded near one semitone", { "10.0", "20.0", "30.0", "1200.0" }, { 0, 1, 2, 3 }, { 0, 10, 20, 30 } },
        { "crowded below the octave", { "1150.0", "1160.0", "1170.0", "1200.0" }, { 0, 9, 10, 11 }, { 0, 1150, 1160, 1170 } },
        { "unsorted, whole numbers and comments", { "2 ! the octave", "5/4 major third", "1.5e2 cents" }, { 0, 2, 4 }, { 0, 150, 386.314f } },
        { "just the octave", { "2" }, { 0 }, { 0 } },
    };
    for (const Case& c : cases) {
        WBToneScale* scale = read("values.scl", scalaFile(c.what, std::to_string(c.values.size()), c.values));
        ASSERT_NE(scale, nullptr) << c.what << ": " << refusal();
        expectSteps(scale, c.used, c.cents);
    }
}

TEST_F(WBToneScaleFilesTest, StepsNoValueTakesKeepEqualTemperamentAndStayUnused)
{
    // Only steps 0 and 7 are used here; step 5 keeps its equal-tempered 500 cents.
    WBToneScale* scale = read("fifth.scl", scalaFile("fifth", "2", { "3/2", "2/1" }));
    ASSERT_NE(scale, nullptr);
    EXPECT_FLOAT_EQ(scale->getScaleNoteCentAtIndex(5), 500.0f);
    EXPECT_FALSE(scale->isScaleStepUsed(5));
    // 6600 cents falls between used steps 60 (6000 cents) and 67 (6701.955 cents), and 67 is the
    // nearer one.
    EXPECT_EQ(scale->getNearestUsedStepForCents(6600.0f), 67);
}

TEST_F(WBToneScaleFilesTest, FilesOutsideTheRulesAreRefusedWithTheirMessage)
{
    struct Case {
        const char* name;
        std::string contents;
        const char* message;
    };
    // Thirteen values below and including the octave, one more than the twelve steps a scale can
    // hold.
    const std::vector<std::string> thirteen { "100.0", "200.0", "300.0", "400.0", "500.0", "600.0", "700.0",
                                              "800.0", "900.0", "1000.0", "1100.0", "1150.0", "2/1" };
    // Files with no readable count and the missing file expect a doubled space in "Cannot Read
    // File", while the others expect one, so each message is compared exactly. short declares 3
    // but lists 2 values, long declares 1 but lists 2, and zero counts only 2 once its zero is
    // skipped. tritave ends on 3/1, and near ends on 1200.01 cents instead of 1200.
    const Case cases[] {
        { "only.scl", "! nothing but a description\nA scale\n", "Cannot Read  File only.scl!" },
        { "comments.scl", "! a\n! b\n", "Cannot Read  File comments.scl!" },
        { "short.scl", scalaFile("declares three", "3", { "3/2", "2/1" }), "Cannot Read File short.scl!" },
        { "long.scl", scalaFile("declares one", "1", { "3/2", "2/1" }), "Cannot Read File long.scl!" },
        { "zero.scl", scalaFile("a zero is skipped", "3", { "0", "3/2", "2/1" }), "Cannot Read File zero.scl!" },
        { "thirteen.scl", scalaFile("thirteen", "13", thirteen), "Scala File thirteen.scl has more than 12 Steps per Octave!" },
        { "tritave.scl", scalaFile("Bohlen-Pierce like", "2", { "5/3", "3/1" }), "Scala File tritave.scl is not 2/1 Octave-Periodic!" },
        { "near.scl", scalaFile("almost an octave", "2", { "3/2", "1200.01" }), "Scala File near.scl is not 2/1 Octave-Periodic!" },
        { "negative.scl", scalaFile("negative ratio", "2", { "-3/2", "2/1" }), "Cannot Read File negative.scl!" },
        { "negcents.scl", scalaFile("negative cents", "2", { "-100.0", "2/1" }), "Cannot Read File negcents.scl!" },
        { "nan.scl", scalaFile("not a number", "2", { "nan", "2/1" }), "Cannot Read File nan.scl!" },
        { "huge.scl", scalaFile("beyond a double", "2", { "1e999", "2/1" }), "Cannot Read File huge.scl!" },
        { "count.scl", scalaFile("count is no number", "many", { "2/1" }), "Cannot Read File count.scl!" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.name, c.contents), nullptr) << c.name;
        EXPECT_EQ(refusal(), c.message) << c.name;
        ASSERT_FALSE(alerts.empty());
        // Every refusal carries the same title.
        EXPECT_EQ(alerts.back().title, "Read Scala Format Scale");
    }
    alerts.clear();
    // The file was never written, so readScalaFile is called directly rather than through read,
    // which writes the file first.
    EXPECT_EQ(WBToneScale::readScalaFile(pathOf("missing.scl")), nullptr);
    EXPECT_EQ(refusal(), "Cannot Read  File missing.scl!");
}

TEST_F(WBToneScaleFilesTest, EmptyDescriptionsAndWindowsLineEndsAreRead)
{
    // An empty description line is accepted, and the count and values need no leading space.
    WBToneScale* empty = read("empty.scl", "! empty description\n\n2\n3/2\n2/1\n");
    ASSERT_NE(empty, nullptr) << refusal();
    expectSteps(empty, { 0, 7 }, { 0, 701.955f });

    // Carriage returns before each line feed must not spoil the count or the values.
    WBToneScale* windows = read("windows.scl", "!\r\nfifths\r\n 2\r\n!\r\n 3/2\r\n 2/1\r\n");
    ASSERT_NE(windows, nullptr) << refusal();
    expectSteps(windows, { 0, 7 }, { 0, 701.955f });
}

TEST_F(WBToneScaleFilesTest, TheFileTypesNameTheirExtensionsAndCode)
{
    QFFileType* toneScale = WBToneScale::getToneScaleFileType();
    // The file type is handed out as the same object on every call.
    ASSERT_EQ(toneScale, WBToneScale::getToneScaleFileType());
    EXPECT_EQ(textOf(toneScale->getTitle()), "Tone Scale File Format");
    EXPECT_EQ(textOf(toneScale->getDefaultExtension()), "tts");
    ASSERT_EQ(toneScale->getHFSTypes()->getCount(), 1);
    EXPECT_EQ(textOf(static_cast<QFString*>(toneScale->getHFSTypes()->getObjectAtIndex(0))), "TTSC");

    QFList* readable = WBToneScale::getReadableToneScaleFileTypes();
    // The archive format comes first and Scala second, under a different name.
    ASSERT_EQ(readable->getCount(), 2);
    EXPECT_EQ(readable->getObjectAtIndex(0), toneScale);
    auto* scala = static_cast<QFFileType*>(readable->getObjectAtIndex(1));
    EXPECT_EQ(textOf(scala->getTitle()), "Scala Scale File Format");
    EXPECT_EQ(textOf(scala->getDefaultExtension()), "scl");
    EXPECT_FALSE(scala->getName()->isEqual(toneScale->getName()));
}

TEST_F(WBToneScaleFilesTest, AnEditedScaleRoundTripsThroughAToneScaleFile)
{
    // 3/2, 9/8 and 27/16 lie near 702, 204 and 906 cents, so the used steps are 0, 2, 7 and 9.
    WBToneScale* scale = read("fifths.scl", scalaFile("fifths", "4", { "3/2", "9/8", "27/16", "2/1" }));
    ASSERT_NE(scale, nullptr);
    scale->setKeyBaseNote(7);
    scale->_setTuningOffset(-3.0f);
    scale->_setScaleName(QFSTR("Edited fifths"));
    QFFilePath* path = pathOf("fifths.tts");
    // The scale is written as the root object of an archive file with the .tts extension.
    ASSERT_TRUE(QFAutorelease(QFNew<QFArchiver>())->writeRootObjectToFile(scale, path));

    auto* decoded = dynamic_cast<WBToneScale*>(QFAutorelease(QFNew<QFUnarchiver>())->readRootObjectFromFile(path));
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(decoded->hasEqualTuning(scale));
    EXPECT_TRUE(decoded->hasSameScaleSteps(scale));
    EXPECT_TRUE(decoded->hasSameKeySteps(scale));
    EXPECT_EQ(decoded->getKeyBaseNote(), 7);
    EXPECT_EQ(textOf(decoded->getName()), "Edited fifths");
    // Pitch 69 must match after the round trip, with the key base and the -3 cent offset both in
    // effect.
    EXPECT_NEAR(decoded->getStepPitch(69), scale->getStepPitch(69), 0.0001);
}

// A plug-in reads scales before its editor makes the application: the refusal is logged.
TEST_F(WBToneScaleFilesTest, WithoutAnApplicationARefusalIsLoggedInsteadOfShown)
{
    // The fixture made this application because none existed before, so releasing it leaves the
    // process without one.
    ASSERT_EQ(QFApplication::getApplication(), application) << "the fixture's is the process's application";
    QFRelease(application);
    ASSERT_EQ(QFApplication::getApplication(), nullptr);

    alerts.clear();
    WBToneScale* scale = nullptr;
    // capturedLog gathers whatever is logged while the refused read runs; with no application the
    // message goes there instead of to the alert hook.
    const std::string log = capturedLog([&] { scale = WBToneScale::readScalaFile(write("short.scl", scalaFile("declares three", "3", { "3/2", "2/1" }))); });
    EXPECT_EQ(scale, nullptr);
    EXPECT_TRUE(alerts.empty());
    EXPECT_NE(log.find("Cannot Read File short.scl!"), std::string::npos) << log;
}

} // namespace FENNIC_TEST_UNIT
