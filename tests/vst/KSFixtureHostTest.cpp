// The plug-in as a host plays it: the fixture maker registers its soundbank in the instrument's
// registry under a scratch configuration folder, the test host loads the built plug-in with that
// folder, sets the maker's program as its chunk, sends a note on 50 ms in and renders three
// seconds in blocks of 256 frames into a WAVE file of all sixteen outputs, which is read back here.
// The host fails a run in which the plug-in's audio blocks allocate, free or wait on a lock.
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vst/KSFixtureAnalysis.h"

namespace FENNIC_TEST_UNIT {
namespace {

constexpr int32_t kHostNoteFrame = 2205; // 50 ms of silence first, so the onset finder sees the first pluck
constexpr int32_t kHostOutputs = 16;

/** The built tools and plug-in, or a reason why a test cannot run. */
struct KSHostTools {
    std::string maker = KSFixtureTool("fennic-make-fixture");
    std::string host = KSFixtureTool("fennic-vst-host");
    std::string plugIn = host.empty() ? std::string() : host.substr(0, host.rfind("/tools/")) + "/vst/Fennic.so";

    std::string missing() const
    {
        if (maker.empty() || host.empty())
            return "fennic-make-fixture and fennic-vst-host are not built in FENNIC_BUILD_DIR/tools";
        return std::filesystem::exists(plugIn) ? std::string() : "the plug-in is not built at " + plugIn;
    }
};

/** The channels of a float WAVE file the test host wrote; empty when it is not one. */
std::vector<std::vector<float>> readHostWave(const std::string& path)
{
    const std::vector<uint8_t> bytes = KSFixtureBytes(path);
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 36, "data", 4) != 0
        || u16(20) != 3 || u16(34) != 32)
        return {};
    const uint32_t channelCount = u16(22);
    const size_t frames = std::min<size_t>(u32(40), bytes.size() - 44) / 4 / std::max<uint32_t>(channelCount, 1);
    std::vector<std::vector<float>> channels(channelCount, std::vector<float>(frames));
    for (size_t frame = 0; frame < frames; frame++) {
        for (uint32_t c = 0; c < channelCount; c++)
            std::memcpy(&channels[c][frame], bytes.data() + 44 + (frame * channelCount + c) * 4, 4);
    }
    return channels;
}

class KSFixtureHostTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string reason = tools.missing(); !reason.empty())
            GTEST_SKIP() << reason;
    }

    /** The fixture maker's program for the case, under the identifier, its soundbank registered
     *  in the scratch configuration folder or left beside it unregistered; its path. */
    std::string makeProgram(const KSFixtureCase& c, const std::string& identifier = "org.fennic.fixture", bool registered = true)
    {
        const std::string program = folder / (identifier + c.arguments() + ".fenp");
        const std::string bank = folder / (registered ? "Fixture.fennic" : "Unregistered.fennic");
        std::string command = tools.maker + " " + bank + " '" + program + "'" + c.arguments() + " --identifier " + identifier;
        if (registered)
            command += " --register " + configurationHome();
        int status = 0;
        KSFixtureRun(command, &status);
        EXPECT_EQ(status, 0);
        return program;
    }

    /** Sets the chunks in order, plays the note and answers the outputs; `chunk` gets what getChunk gave. */
    std::vector<std::vector<float>> render(const std::vector<std::string>& chunks, std::vector<uint8_t>* chunk)
    {
        const std::string wave = folder / "rendered.wav";
        const std::string copy = folder / "got.fenp";
        std::string command = tools.host + " " + tools.plugIn + " --config-home " + configurationHome() + " --render " + wave
            + " --get-chunk " + copy + " --note-frame " + std::to_string(kHostNoteFrame) + " --seconds 3 --block 256 --rate 44100 --channels all";
        for (const std::string& path : chunks)
            command += " --chunk '" + path + "'";
        int status = 0;
        const std::string printed = KSFixtureRun(command + " 2>/dev/null", &status);
        EXPECT_EQ(status, 0) << command;
        EXPECT_EQ(printed, wave + "\n") << "the host prints the file's path";
        *chunk = KSFixtureBytes(copy);
        return readHostWave(wave);
    }

    /** The outputs a host may expect of a note: every channel written for all three seconds, frames
     *  0 to 99 silent, nothing but on the first pair. */
    static void expectOnlyTheFirstPairAfterTheNote(const std::vector<std::vector<float>>& channels)
    {
        ASSERT_EQ(channels.size(), static_cast<size_t>(kHostOutputs));
        for (size_t c = 0; c < channels.size(); c++) {
            SCOPED_TRACE("channel " + std::to_string(c));
            ASSERT_EQ(channels[c].size(), static_cast<size_t>(3 * kFixtureRate));
            for (size_t i = 0; i < channels[c].size(); i++) {
                const bool silent = c >= 2 || i < static_cast<size_t>(kHostNoteFrame);
                ASSERT_TRUE(silent ? channels[c][i] == 0.0f : std::isfinite(channels[c][i]) && std::fabs(channels[c][i]) <= 1.0f)
                    << "frame " << i << ": " << channels[c][i];
            }
        }
    }

    /** The plug-in's configuration folder, in the scratch folder: never the user's preferences. */
    std::string configurationHome() const { return folder / "config"; }

    /** The registry in the plug-in's preferences becomes what `change` makes of the stored one. */
    void rewriteRegistry(const std::function<QFObject*(QFList* stored)>& change)
    {
        QFEnvironmentOverride configuration("XDG_CONFIG_HOME", configurationHome());
        QFAutoreleasePoolScope pool;
        QFString* path = QFSTR("HKEY_CURRENT_USER\\SOFTWARE\\Harvenlo\\fennicinstrument\\prefs");
        QFDictionary* preferences = QFDictionary::createWithRegistryPath(path);
        ASSERT_NE(preferences, nullptr);
        auto* stored = dynamic_cast<QFList*>(preferences->getObjectForKey(QFSTR("registeredSoundbanks")));
        ASSERT_NE(stored, nullptr) << "the maker registered the soundbank";
        preferences->setObjectForKey(change(stored), QFSTR("registeredSoundbanks"));
        ASSERT_TRUE(preferences->writeToRegistryPath(path));
    }

    static bool sounds(const std::vector<float>& channel)
    {
        return std::any_of(channel.begin(), channel.end(), [](float s) { return s != 0.0f; });
    }

    KSHostTools tools;
    QFScratchFolder folder;
};

} // namespace

// A host saving the song gets back the chunk it set, whether the plug-in plays it or keeps it
// for a soundbank missing here (its soundbank file exists but was never registered); a damaged
// chunk after it is refused and leaves it, and a note after the damaged one still plays.
TEST_F(KSFixtureHostTest, TheChunkComesBackAsSetAndADamagedOneChangesNothing)
{
    const KSFixtureCase c { 5, 0, 1.0 };
    const std::string program = makeProgram(c);
    const std::string missing = makeProgram(c, "org.fennic.fixture.missing", false);
    std::vector<uint8_t> flipped = KSFixtureBytes(program);
    ASSERT_FALSE(flipped.empty());
    flipped[0] ^= 0x10;
    const std::string damaged = folder / "damaged.fenp";
    std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<const char*>(flipped.data()), static_cast<std::streamsize>(flipped.size()));

    struct Row {
        const char* what;
        std::vector<std::string> chunks;
        std::string expected;
        bool playsAsTheFirst;
    } rows[] = {
        { "the fixture's program", { program }, program, true },
        { "a damaged chunk after it", { program, damaged }, program, true },
        { "a program naming a missing soundbank", { missing }, missing, false },
    };
    std::vector<float> first;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<uint8_t> chunk;
        const std::vector<std::vector<float>> channels = render(row.chunks, &chunk);
        EXPECT_EQ(chunk, KSFixtureBytes(row.expected)) << "getChunk gives the chunk byte for byte";
        expectOnlyTheFirstPairAfterTheNote(channels);
        if (channels.empty())
            continue;
        EXPECT_EQ(sounds(channels[0]), row.playsAsTheFirst) << "a registered soundbank plays, an unregistered one is silent";
        if (!row.playsAsTheFirst)
            continue;
        if (first.empty())
            first = channels[0];
        else
            EXPECT_EQ(channels[0], first) << "the note plays as before";
    }
}

// Preferences are the user's file and may hold anything: entries that name no soundbank are
// passed over and the registered one still plays; a registry of another kind registers nothing,
// and the host goes on.
TEST_F(KSFixtureHostTest, HostileRegistryEntriesArePassedOverWithoutHarm)
{
    const KSFixtureCase c { 5, 0, 1.0 };
    const std::string program = makeProgram(c);
    struct Row {
        const char* what;
        std::function<QFObject*(QFList*)> change;
        bool plays;
    } rows[] = {
        { "entries of every wrong kind before the registered one",
            [&](QFList* stored) {
                return QFList::createWithObjects(QFSTR("Fixture.fennic"),
                    QFDictionary::createWithObjectsAndKeys(QFNumber::createWithInt(42), QFSTR("path")),
                    QFDictionary::createWithObjectsAndKeys(QFSTR("Fixture.fennic"), QFSTR("path")),
                    QFDictionary::createWithObjectsAndKeys(QFString::createWithCString((folder / "Gone.fennic").c_str()), QFSTR("path")),
                    QFDictionary::createWithObjectsAndKeys(QFSTR("org.fennic.fixture"), QFSTR("identifier")), stored->getLastObject());
            },
            true },
        { "a registry that is no list", [](QFList*) { return QFSTR("/"); }, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        makeProgram(c);
        rewriteRegistry(row.change);
        std::vector<uint8_t> chunk;
        const std::vector<std::vector<float>> channels = render({ program }, &chunk);
        ASSERT_FALSE(channels.empty());
        expectOnlyTheFirstPairAfterTheNote(channels);
        EXPECT_EQ(sounds(channels[0]), row.plays);
        EXPECT_EQ(chunk, KSFixtureBytes(program)) << "the chunk comes back as set either way";
    }
}

// What a listener hears: the note moved by the mapping's pitch factor alone and its plucks spaced
// by the tempo ratio alone, through both routines.
TEST_F(KSFixtureHostTest, ANoteSoundsAtThePitchAndTempoOfItsMapping)
{
    const std::vector<KSFixtureCase> cases = KSFixtureCases();
    std::vector<KSFixtureFindings> findings;
    for (const KSFixtureCase& c : cases) {
        SCOPED_TRACE(c.name());
        std::vector<uint8_t> chunk;
        const std::vector<std::vector<float>> channels = render({ makeProgram(c) }, &chunk);
        ASSERT_FALSE(channels.empty());
        ASSERT_TRUE(sounds(channels[0])) << "the registered soundbank plays";
        findings.push_back(KSFixtureMeasure(folder, channels[0], kHostNoteFrame, c));
    }
    KSFixtureExpectPitchAndTempo(cases, findings);
}

} // namespace FENNIC_TEST_UNIT
