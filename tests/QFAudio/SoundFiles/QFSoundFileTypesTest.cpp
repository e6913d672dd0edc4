/*
 * Checks the static sound-file catalogue in QFSoundFileTypes: the four file types with their
 * names, extensions and codes, the mapping from format names to format numbers, the sample formats
 * and rates offered for writing, the L/R naming of split stereo pairs, versioned file names kept
 * within a length limit, and the readable-file test with its kept answers. Pure lookups run as
 * plain tests. Anything that looks at the disk uses QFSoundFileTypesOnDisk, whose scratch folder
 * gives each test its own files. Files are made by sox or by writeTestSoundFile, and the last
 * fixture turns on a preference that lets any file a reader accepts count as readable.
 */
#include "QFAudio/SoundFiles/QFSoundFileTypes.h"

#include "QFAudio/SoundFiles/QFSoundFile.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Platform/QFFileTestSupport.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFSoundFileTestSupport.h"
#include "QFTestSoundFormat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace FENNIC_TEST_UNIT {

namespace {

QFFilePath* pathOf(const std::string& path)
{
    return QFFilePath::createWithPosixPath(QFString::createWithCString(path.c_str()));
}

QFString* text(const char* string)
{
    return QFString::createWithCString(string);
}

// The elements joined by ",": strings as they are, numbers as integers.
std::string joined(QFList* list)
{
    std::string result;
    // A null list gives an empty text, and every element that is not a QFNumber is taken to be a
    // QFString.
    for (int32_t i = 0; list && i < list->getCount(); i++) {
        QFObject* element = list->getObjectAtIndex(i);
        if (i > 0)
            result += ",";
        if (auto* number = dynamic_cast<QFNumber*>(element))
            result += std::to_string(number->getIntValue());
        else
            result += static_cast<QFString*>(element)->getCString();
    }
    return result;
}

std::string nameOf(QFFilePath* path)
{
    // Null paths print as "(none)", so a missing result can be compared like any other name.
    return path ? path->getLastPathComponent()->getCString() : "(none)";
}

void touch(const std::string& path)
{
    // One byte is enough, because the tests only need the name to be taken on disk.
    std::ofstream(path) << "x";
}

TEST(QFSoundFileTypes, TheFourFileTypesAreMadeOnceWithTheirNamesExtensionsAndCodes)
{
    struct Case {
        QFSoundFileFormat format;
        const char* name;
        const char* title;
        const char* extensions;
        const char* codes;
        const char* formatName;
    };
    const Case cases[] {
        { 1, "global.audio.sndau", "SND (NeXT/Sun)", "snd,au", "NeXT,ULAW", "SND (NeXT/Sun)" },
        { 2, "global.audio.wave", "WAVE (Microsoft WAVE Format)", "wave,wav", "WAVE,wave,.WAV", "WAVE" },
        { 3, "global.audio.aiff", "AIFF (Audio Interchange File Format)", "aiff,aif", "AIFF,AIFC", "AIFF" },
        { 4, "global.audio.sd2", "Sound Designer II", "sd2", "Sd2f", "Sound Designer II" },
    };
    for (const Case& c : cases) {
        QFFileType* type = QFSoundFileTypes::getFileTypeForFormat(c.format);
        ASSERT_NE(type, nullptr) << c.format;
        // Each format's type is made once and the same object is returned on every later call, so
        // pointer equality is the check.
        EXPECT_EQ(type, QFSoundFileTypes::getFileTypeForFormat(c.format)) << "one object for the process";
        EXPECT_STREQ(type->getName()->getCString(), c.name);
        EXPECT_STREQ(type->getTitle()->getCString(), c.title);
        EXPECT_EQ(joined(type->getExtensions()), c.extensions);
        EXPECT_EQ(joined(type->getHFSTypes()), c.codes);
        EXPECT_STREQ(QFSoundFileTypes::getFileFormatName(c.format)->getCString(), c.formatName);
    }
    EXPECT_EQ(QFSoundFileTypes::getWAVEFileType(), QFSoundFileTypes::getFileTypeForFormat(2));
    EXPECT_EQ(QFSoundFileTypes::getAIFFFileType(), QFSoundFileTypes::getFileTypeForFormat(3));
    EXPECT_EQ(QFSoundFileTypes::getSDIIFileType(), QFSoundFileTypes::getFileTypeForFormat(4));
    EXPECT_EQ(QFSoundFileTypes::getSNDFileType(), QFSoundFileTypes::getFileTypeForFormat(1));
    // Numbers outside 1 to 4, zero and negatives included, have no type but still get a name text
    // rather than null.
    for (QFSoundFileFormat other : { 0, 5, -1 }) {
        EXPECT_EQ(QFSoundFileTypes::getFileTypeForFormat(other), nullptr) << other;
        EXPECT_STREQ(QFSoundFileTypes::getFileFormatName(other)->getCString(), "Unknown file format");
    }
}

TEST(QFSoundFileTypes, FormatNamesAreFoundByTheirLettersInOrder)
{
    struct Case {
        const char* name;
        QFSoundFileFormat format;
    };
    // Matching is case-sensitive, so "wav" gives 0, while "WAV or AIF" finds the WAVE letters
    // before the AIFF ones.
    const Case cases[] {
        { "WAVE", 2 }, { "RIFF WAV", 2 }, { "AIFF", 3 }, { "AIFC", 3 }, { "SND (NeXT/Sun)", 1 }, { "AU", 1 },
        { "SD2", 4 }, { "Sound Designer II", 4 }, { "mp3", 0 }, { "wav", 0 }, { "", 0 },
        { "WAV or AIF", 2 }, // the earlier test wins
        { "AIFF 2", 3 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(QFSoundFileTypes::getFileFormatForName(text(c.name)), c.format) << c.name;
    // A null name is answered with 0, the same as an unknown name.
    EXPECT_EQ(QFSoundFileTypes::getFileFormatForName(nullptr), 0);
}

TEST(QFSoundFileTypes, WritingOffersFormatsSampleFormatsAndRatesPerFileFormat)
{
    EXPECT_EQ(joined(QFSoundFileTypes::getWritableFileFormats()), "1,2,3");
    // The writable list is one object kept for the process, as is the readable list checked below.
    EXPECT_EQ(QFSoundFileTypes::getWritableFileFormats(), QFSoundFileTypes::getWritableFileFormats());
    struct Case {
        QFSoundFileFormat format;
        const char* sampleFormats;
        const char* rates;
    };
    // Formats 0 and 7 are no file formats, yet they get the same three sample formats as Sound
    // Designer II; only their rate lists are empty, and for 0 the list is null.
    const Case cases[] {
        { 1, "67,64,65,66", "22050,44100" },
        { 2, "67,64,65,66,68", "22050,44100,48000,88200,96000,192000" },
        { 3, "67,64,65,66,68", "22050,44100,48000,88200,96000,192000" },
        { 4, "67,64,65", "22050,44100,48000,88200,96000,192000" },
        { 0, "67,64,65", "" },
        { 7, "67,64,65", "" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joined(QFSoundFileTypes::getSampleFormatsForFileFormat(c.format)), c.sampleFormats) << c.format;
        EXPECT_EQ(joined(QFSoundFileTypes::getSampleRatesForFileFormat(c.format)), c.rates) << c.format;
    }
    EXPECT_EQ(QFSoundFileTypes::getSampleRatesForFileFormat(0), nullptr);
    QFList* readable = QFSoundFileTypes::getReadableFileTypes();
    EXPECT_EQ(joined(QFFileType::getExtensionsForFileTypes(readable)), "wave,wav,aiff,aif,snd,au") << "WAVE, AIFF, NeXT/Sun; no Sound Designer II";
    EXPECT_EQ(readable, QFSoundFileTypes::getReadableFileTypes());
}

TEST(QFSoundFileTypes, SplitStereoPartnersSwapTheLetterBeforeTheExtension)
{
    struct Case {
        const char* path;
        const char* partner;
        int32_t channelIndex;
    };
    const Case cases[] {
        { "/takes/Take1.L.wav", "/takes/Take1.R.wav", 0 },
        { "/takes/Take1-R.aif", "/takes/Take1-L.aif", 1 },
        { "/takes/Take1.R.WAV", "/takes/Take1.L.WAV", 1 },
        { "/takes/Take1-L.au", "/takes/Take1-R.au", 0 },
        { "/takes/Take1.L", "/takes/Take1.R", 0 },
        { "/takes/Take1.wav", nullptr, -7 },
        { "/takes/Take1.l.wav", nullptr, -7 },
        { "/takes/Take1.L.mp3", nullptr, -7 }, // ".mp3" is no sound-file extension, so nothing ends in ".L"
        { "/takes/Take1.L.sd2", nullptr, -7 },
        { "/takes/.L.wav", "/takes/.R.wav", 0 },
        { "Take1.L.wav", nullptr, -7 }, // no folder
        { "/takes/", nullptr, -7 },
    };
    for (const Case& c : cases) {
        // -7 is a sentinel: every case without a partner expects it untouched, so with make false
        // the index is written only when a side letter is found.
        int32_t channelIndex = -7;
        // With make false the call only swaps an existing .L/.R or -L/-R that stands before a
        // sound-file extension or ends the name; it never adds one.
        QFFilePath* partner = QFSoundFileTypes::getSplitStereoPartner(pathOf(c.path), &channelIndex, false);
        if (c.partner) {
            ASSERT_NE(partner, nullptr) << c.path;
            EXPECT_STREQ(partner->getPosixPath()->getCString(), c.partner);
        } else {
            EXPECT_EQ(partner, nullptr) << c.path;
        }
        EXPECT_EQ(channelIndex, c.channelIndex) << c.path;
        // getSplitStereoPartnerPath must agree with getSplitStereoPartner on the last path
        // component, "(none)" included.
        EXPECT_EQ(nameOf(QFSoundFileTypes::getSplitStereoPartnerPath(pathOf(c.path))), nameOf(partner)) << c.path;
    }
    EXPECT_EQ(QFSoundFileTypes::getSplitStereoPartner(nullptr, nullptr, false), nullptr);
}

TEST(QFSoundFileTypes, MadeNamesAppendTheSideOfTheIndex)
{
    struct Case {
        const char* path;
        int32_t channelIndex;
        const char* made;
        int32_t indexAfter;
    };
    // With make true, index 0 adds .L, 1 adds .R and any other index leaves the name alone. A name
    // that already has a side keeps it, and the index is overwritten with that side.
    const Case cases[] {
        { "/b/Bass.wav", 1, "Bass.R.wav", 1 },
        { "/b/Bass.wav", 0, "Bass.L.wav", 0 },
        { "/b/Bass.wav", 2, "Bass.wav", 2 },
        { "/b/Bass", 0, "Bass.L", 0 },
        { "/b/Bass.L.wav", 1, "Bass.L.wav", 0 }, // the name's own side, never "Bass.L.L.wav"
        { "/b/Bass-R.aiff", 0, "Bass-R.aiff", 1 },
    };
    for (const Case& c : cases) {
        int32_t channelIndex = c.channelIndex;
        EXPECT_EQ(nameOf(QFSoundFileTypes::getSplitStereoPartner(pathOf(c.path), &channelIndex, true)), c.made) << c.path;
        EXPECT_EQ(channelIndex, c.indexAfter) << c.path;
    }
    // Making a name writes the side back through the index, so a null index raises an exception
    // whose reason mentions channelIndex.
    EXPECT_NE(raisedExceptionReason([] { QFSoundFileTypes::getSplitStereoPartner(pathOf("/b/Bass.wav"), nullptr, true); }).find("channelIndex"),
        std::string::npos);
}

class QFSoundFileTypesOnDisk : public testing::Test {
protected:
    // Builds a QFFilePath inside the scratch folder, so each test works on files no other test
    // sees.
    QFFilePath* path(const char* name) { return pathOf(folder / name); }
    std::string versioned(const char* name, QFString* newName, const char* suffix, int32_t reserved, bool mustBeNew)
    {
        // A null suffix is passed as null, not as an empty text, and the result goes through
        // nameOf, so a failed call reads "(none)".
        return nameOf(QFSoundFileTypes::createVersionedPath(path(name), newName, suffix ? text(suffix) : nullptr, reserved, mustBeNew));
    }

    QFScratchFolder folder;
};

TEST_F(QFSoundFileTypesOnDisk, TheMainPathOfAPairIsItsLeftFileWhenThatExists)
{
    // With no left file on disk, the right file is its own main path.
    EXPECT_EQ(nameOf(QFSoundFileTypes::getSplitStereoMainPath(path("x.R.wav"))), "x.R.wav");
    touch(folder / "x.L.wav");
    EXPECT_EQ(nameOf(QFSoundFileTypes::getSplitStereoMainPath(path("x.R.wav"))), "x.L.wav");
    EXPECT_EQ(nameOf(QFSoundFileTypes::getSplitStereoMainPath(path("x.L.wav"))), "x.L.wav");
    EXPECT_EQ(nameOf(QFSoundFileTypes::getSplitStereoMainPath(path("x.wav"))), "x.wav");
    mkdir((folder / "y.L.wav").c_str(), 0700);
    EXPECT_EQ(nameOf(QFSoundFileTypes::getSplitStereoMainPath(path("y.R.wav"))), "y.R.wav") << "a folder is no partner";
}

TEST_F(QFSoundFileTypesOnDisk, VersionedNamesCountUpBeforeTheChannelEnding)
{
    EXPECT_EQ(versioned("Vocals.L.wav", nullptr, nullptr, 0, true), "Vocals.L.wav");
    touch(folder / "Vocals.L.wav");
    // Once the plain name is taken, a counter goes in before the channel ending: Vocals.1.L.wav,
    // then Vocals.2.L.wav.
    EXPECT_EQ(versioned("Vocals.L.wav", nullptr, nullptr, 0, true), "Vocals.1.L.wav");
    EXPECT_EQ(versioned("Vocals.L.wav", nullptr, nullptr, 0, false), "Vocals.L.wav") << "the first name, taken or not";
    touch(folder / "Vocals.1.L.wav");
    EXPECT_EQ(versioned("Vocals.L.wav", nullptr, nullptr, 0, true), "Vocals.2.L.wav");

    // A suffix is added to the base name, also before the channel ending, and is counted the same
    // way when its name is taken.
    EXPECT_EQ(versioned("Vocals.L.wav", nullptr, "_v", 0, true), "Vocals_v.L.wav");
    mkdir((folder / "Vocals_v.L.wav").c_str(), 0700);
    EXPECT_EQ(versioned("Vocals.L.wav", nullptr, "_v", 0, true), "Vocals_v.1.L.wav") << "a folder takes a name too";
}

TEST_F(QFSoundFileTypesOnDisk, VersionedNamesKeepWithinTheLength)
{
    const std::string forty(40, 'a');
    // Names are cut to 31 characters: 40 letters plus ".L.wav" keep 25 letters, since 25 + 6 = 31.
    const std::string expected = std::string(31 - 6, 'a') + ".L.wav";
    EXPECT_EQ(versioned((forty + ".L.wav").c_str(), nullptr, nullptr, 0, false), expected);
    // Reserved characters come off the same limit, so 31 - 5 - 6 leaves 20 letters.
    EXPECT_EQ(versioned((forty + ".L.wav").c_str(), nullptr, nullptr, 5, false), std::string(31 - 5 - 6, 'a') + ".L.wav");
    touch(folder / expected);
    // The counter's ".1" takes two more characters, so 31 - 8 = 23 letters remain before
    // ".1.L.wav".
    EXPECT_EQ(versioned((forty + ".L.wav").c_str(), nullptr, nullptr, 0, true), std::string(31 - 8, 'a') + ".1.L.wav");

    struct Case {
        const char* path;
        const char* name;
        const char* made;
    };
    // A new name loses its own sound-file extension in favour of the path's, lowercase included,
    // and slashes and backslashes become underscores.
    const Case cases[] {
        { "x.wav", "Other.WAV", "Other.wav" }, // the name's extension goes, the path's comes back
        { "x.wav", "a/b\\c-R", "a_b_c-R.wav" },
        { "x.txt", "Notes.txt", "Notes.txt" }, // no sound-file extension: the name stays whole
        { "x.aiff", "Bass", "Bass.aiff" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(versioned(c.path, text(c.name), nullptr, 0, false), c.made) << c.name;

    // No room for the name at all: a suffix of 26 characters, ".L" and ".wav".
    EXPECT_EQ(versioned("Vocals.L.wav", nullptr, std::string(26, 's').c_str(), 0, false), "(none)");
    // A suffix of 25 still fits (25 + 6 = 31), and the base name is the part that is dropped to
    // make room.
    EXPECT_EQ(versioned("Vocals.L.wav", nullptr, std::string(25, 's').c_str(), 0, false), std::string(25, 's') + ".L.wav");
    // Reserving 32 characters, more than the 31 allowed, fails an assertion instead of answering
    // null.
    EXPECT_EQ(raisedExceptionName([&] { versioned("Vocals.wav", nullptr, nullptr, 32, false); }), "QFAssertionException");
}

TEST_F(QFSoundFileTypesOnDisk, AllVersionsTakenGivesNone)
{
    touch(folder / "t.wav");
    // Counters run up to 9999, so with the plain name and all 9999 numbered names taken, no name
    // is left.
    for (int32_t i = 1; i <= 9999; i++)
        touch(folder / ("t." + std::to_string(i) + ".wav"));
    EXPECT_EQ(versioned("t.wav", nullptr, nullptr, 0, true), "(none)");
}

TEST_F(QFSoundFileTypesOnDisk, FilesOfTheReadableTypesAreTriedAndTheAnswerKept)
{
    QFTestSoundFormats formats;
    writeTestSoundFile(folder / "a.wav", 1, 44100, testRamp(10, 1));
    writeTestSoundFile(folder / "B.WAV", 1, 44100, testRamp(10, 1));
    writeTestSoundFile(folder / "c.txt", 1, 44100, testRamp(10, 1));
    // d.aif is written with the extra arguments 68 and "QFTX", and the cases below expect no
    // reader to accept it.
    writeTestSoundFile(folder / "d.aif", 1, 44100, testRamp(10, 1), 68, "QFTX");
    mkdir((folder / "e.wav").c_str(), 0700);
    struct Case {
        const char* name;
        bool readable;
    };
    const Case cases[] {
        { "a.wav", true }, { "B.WAV", true }, { "c.txt", false }, { "d.aif", false }, { "e.wav", false }, { "missing.wav", false },
    };
    // Extensions match regardless of case (B.WAV), while a wrong extension, a directory or a
    // missing file is refused.
    for (const Case& c : cases)
        EXPECT_EQ(QFSoundFileTypes::isReadableSoundFile(path(c.name)), c.readable) << c.name;
    EXPECT_FALSE(QFSoundFileTypes::isReadableSoundFile(nullptr));

    // The answers are kept: a file that changes keeps its first answer.
    writeTestSoundFile(folder / "d.aif", 1, 44100, testRamp(10, 1));
    // The rewritten d.aif and the removed a.wav still get their first answers, so
    // isReadableSoundFile keeps each answer per path.
    unlink((folder / "a.wav").c_str());
    EXPECT_TRUE(QFSoundFileTypes::isReadableSoundFile(path("a.wav")));
    EXPECT_FALSE(QFSoundFileTypes::isReadableSoundFile(path("d.aif")));
}

TEST_F(QFSoundFileTypesOnDisk, ARealReaderDecidesForFilesThatSoxMade)
{
    // soxFixture answers an empty text when sox fails, so the test stops before copying nothing.
    const std::string made = soxFixture("-r 44100 -c 1 -b 16", "tone.wav");
    ASSERT_FALSE(made.empty()) << "sox is needed for this check";
    std::filesystem::copy_file(made, folder / "tone.wav");
    // The same bytes under a .txt name are refused, because the extension is checked as well as
    // the content.
    std::filesystem::copy_file(made, folder / "tone.snd.txt");
    // The file starts with RIFF but has no WAVE form, and its extension is readable, so the reader
    // itself must refuse it.
    std::ofstream(folder / "fake.wav") << "RIFF but no WAVE at all";
    struct Case {
        const char* name;
        bool readable;
    };
    const Case cases[] { { "tone.wav", true }, { "tone.snd.txt", false }, { "fake.wav", false } };
    for (const Case& c : cases)
        EXPECT_EQ(QFSoundFile::isReadableSoundFile(path(c.name)), c.readable) << c.name;
}

// The setting is read once per process.
class QFSoundFileTypesInOwnProcess : public QFSoundFileTypesOnDisk {};

TEST_F(QFSoundFileTypesInOwnProcess, ThePreferenceLetsEveryFileThatAReaderAcceptsIn)
{
    QFTestSoundFormats formats;
    // Preferences go to a plist in the scratch folder instead of the registry, so the setting
    // changes nothing outside the test.
    QFPreferences::setRegistryPath(nullptr);
    QFPreferences::setFilePath(pathOf(folder / "Preferences.plist"));
    QFPreferences::getDefaultPreferences()->setObjectForKey(QFNumber::createWithBool(true), QFSTR("QFSoundFileReadsAllFileTypes"));
    writeTestSoundFile(folder / "c.txt", 1, 44100, testRamp(10, 1));
    writeTestSoundFile(folder / "d.txt", 1, 44100, testRamp(10, 1), 68, "RIFF");
    // With the setting on, a .txt file is readable when a reader accepts its content, while d.txt,
    // written with 68 and "RIFF", is still refused.
    EXPECT_TRUE(QFSoundFileTypes::isReadableSoundFile(path("c.txt")));
    EXPECT_FALSE(QFSoundFileTypes::isReadableSoundFile(path("d.txt")));
}

} // namespace

} // namespace FENNIC_TEST_UNIT
