/*
 * Checks the standard MIDI file writer byte by byte: events are built as TRMidiEvent objects,
 * grouped into QFList tracks and written through a QFFile, either into memory or to a path.
 * Helpers rebuild the expected header and track chunks, so each test compares the written bytes
 * with a whole file or with the events of its single track. The cases cover each event's encoding,
 * variable-length deltas, tempo clamping, the order of events within one tick, writing after
 * earlier bytes, and failure on a full file or a bad path. A last test reads a written file back
 * with mido and midicsv, and skips when either tool is missing.
 */
#include "Common/Model/MidiFiles/TRMidiFile.h"

#include "Common/Model/MidiFiles/TRMidiEvent.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

using Bytes = std::vector<uint8_t>;

// Delta 0 and the end-of-track meta event with no data; the writer closes each track chunk with
// it.
const Bytes kEndOfTrack { 0x00, 0xFF, 0x2F, 0x00 };

// Length is how many bytes of the message the writer emits: 2 drops data2 of a program change, 0
// writes nothing at all, not even a delta, and lengths above 3 still write 3.
TRMidiEvent* message(int32_t time, uint8_t status, uint8_t data1, uint8_t data2, int32_t length)
{
    auto* event = QFAutorelease(QFNew<TRMidiEvent>());
    event->setMessage(time, status, data1, data2, length);
    return event;
}

// The tempo is given in quarters per minute; the writer turns it into microseconds per quarter,
// 500000 at 120.
TRMidiEvent* tempo(int32_t time, float quartersPerMinute)
{
    auto* event = QFAutorelease(QFNew<TRMidiEvent>());
    event->setTime(time);
    event->setKind(TRMidiEvent::kTempo);
    event->setValue(quartersPerMinute);
    return event;
}

// Status and the three data bytes are written in that order for a time signature, while a key
// signature writes only status and data1.
TRMidiEvent* meta(int32_t kind, int32_t time, uint8_t status, uint8_t data1, uint8_t data2, uint8_t data3)
{
    auto* event = QFAutorelease(QFNew<TRMidiEvent>());
    event->setTime(time);
    event->setKind(kind);
    event->setStatus(status);
    event->setData1(data1);
    event->setData2(data2);
    event->setData3(data3);
    return event;
}

// A kind the writer has no meta event for: written as its message.
TRMidiEvent* otherKind()
{
    TRMidiEvent* event = message(0, 0xB0, 7, 64, 3);
    event->setKind(5);
    return event;
}

// Events are added in the order given, and the writer keeps that order when it writes them.
template <class... Events>
QFList* track(Events*... events)
{
    QFList* list = QFAutorelease(QFNew<QFList>());
    (list->addObject(events), ...);
    return list;
}

// The whole file written into memory.
Bytes written(QFList* tracks)
{
    // The data starts empty and grows with the writes; the file is closed before its bytes are
    // read.
    QFData* data = QFData::createWithLength(0);
    QFScopedRelease<QFFile> file(QFNew<QFFile>());
    file->openDataForWriting(data);
    EXPECT_TRUE(TRMidiFile::writeTracksToFile(file.get(), tracks));
    file->close();
    data->lockBytes();
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    Bytes result(bytes, bytes + data->getLength());
    data->unlockBytes();
    return result;
}

Bytes header(uint8_t trackCount)
{
    // MThd with length 6, format 1, the track count in its low byte, and 0x0C00, that is 3072,
    // ticks per quarter, which mido reports below.
    return { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, trackCount, 0x0C, 0x00 };
}

// A track chunk around the events, which end with the end-of-track event.
Bytes chunk(const Bytes& events)
{
    Bytes bytes { 'M', 'T', 'r', 'k' };
    // The big-endian length counts the events and the end-of-track event: a tempo event of 7 bytes
    // gives 11.
    const auto length = static_cast<uint32_t>(events.size() + kEndOfTrack.size());
    for (int32_t shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(length >> shift));
    bytes.insert(bytes.end(), events.begin(), events.end());
    bytes.insert(bytes.end(), kEndOfTrack.begin(), kEndOfTrack.end());
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The single track's events, the end-of-track event left out.
Bytes eventsOfOnlyTrack(const Bytes& file)
{
    // A header of 14 bytes and a chunk header of 8 put the first event at byte 22; a file too
    // short for that gives no events.
    if (file.size() < 22 + kEndOfTrack.size())
        return {};
    return Bytes(file.begin() + 22, file.end() - static_cast<std::ptrdiff_t>(kEndOfTrack.size()));
}

// A file with room for so many bytes; then every write fails, as on a full disk. Patches
// of earlier bytes count too.
class FailingFile : public QFFile {
public:
    // A write that does not fit in the room left fails without writing anything, and only writes
    // that succeed use up room.
    bool writeBytes(const void* bytes, int32_t length) override
    {
        if (length > room)
            return false;
        room -= length;
        return QFFile::writeBytes(bytes, length);
    }
    int32_t room = 0;
};

class TRMidiFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The pid and the test name keep runs and tests in separate folders, which TearDown
        // removes again.
        folder = testing::TempDir() + "/trmidi_" + std::to_string(getpid()) + "_"
            + testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    QFFilePath* pathNamed(const std::string& name) { return QFFilePath::createWithPosixPath(QFString::createWithCString((folder + "/" + name).c_str())); }

    // What the command prints; empty when it fails.
    static std::string output(const std::string& command)
    {
        std::string text;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return text;
        char buffer[4096];
        size_t read = 0;
        while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, read);
        // A failing pipe and a nonzero exit both give an empty string, which the last test reads
        // as a missing tool.
        return pclose(pipe) == 0 ? text : std::string();
    }

    std::string folder;
};

} // namespace

TEST_F(TRMidiFileTest, ATempoOnlyTrackIsElevenBytesLong)
{
    // 120 quarters a minute is 500000 microseconds, 0x07A120; with the delta, FF 51 and length 03
    // that makes 7 bytes, plus 4 for the end.
    const Bytes file = written(QFList::createWithObjects(track(tempo(0, 120.0f))));
    EXPECT_EQ(file, concat({ header(1), chunk({ 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20 }) }));
    EXPECT_EQ(file[21], 11); // the track length
}

TEST_F(TRMidiFileTest, EveryKindOfEventHasItsEncoding)
{
    struct Case {
        const char* what;
        TRMidiEvent* event;
        Bytes bytes;
    };
    // System messages are escaped as F7 with a byte count: the three-byte system exclusive gets 03
    // before F0 7E F7, and the tune request gets 01 before F6.
    const Case cases[] {
        { "note-on", message(0, 0x91, 60, 100, 3), { 0x00, 0x91, 60, 100 } },
        { "program change", message(0, 0xC2, 5, 99, 2), { 0x00, 0xC2, 5 } },
        { "system exclusive", message(0, 0xF0, 0x7E, 0xF7, 3), { 0x00, 0xF7, 0x03, 0xF0, 0x7E, 0xF7 } },
        { "tune request", message(0, 0xF6, 0, 0, 1), { 0x00, 0xF7, 0x01, 0xF6 } },
        { "longer than a message", message(0, 0x90, 1, 2, 7), { 0x00, 0x90, 1, 2 } },
        { "time signature", meta(TRMidiEvent::kTimeSignature, 0, 6, 3, 24, 8), { 0x00, 0xFF, 0x58, 0x04, 6, 3, 24, 8 } },
        { "key signature", meta(TRMidiEvent::kKeySignature, 0, 0xFD, 1, 9, 9), { 0x00, 0xFF, 0x59, 0x02, 0xFD, 1 } },
        { "other kind", otherKind(), { 0x00, 0xB0, 7, 64 } },
        { "no bytes", message(0, 0x90, 60, 100, 0), {} },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eventsOfOnlyTrack(written(QFList::createWithObjects(track(c.event)))), c.bytes) << c.what;
    }
}

TEST_F(TRMidiFileTest, DeltasAreVariableLengthQuantities)
{
    struct Case {
        int32_t time;
        Bytes delta;
    };
    // Seven bits go into each byte, most significant first, with the top bit set on all but the
    // last: 3072 is 24 times 128, so 0x98 0x00, and the largest int32 needs five bytes.
    const Case cases[] {
        { 0, { 0x00 } },
        { 127, { 0x7F } },
        { 128, { 0x81, 0x00 } },
        { 3072, { 0x98, 0x00 } },
        { 0x3FFF, { 0xFF, 0x7F } },
        { 0x4000, { 0x81, 0x80, 0x00 } },
        { 0x1FFFFF, { 0xFF, 0xFF, 0x7F } },
        { 0x200000, { 0x81, 0x80, 0x80, 0x00 } },
        { 0xFFFFFFF, { 0xFF, 0xFF, 0xFF, 0x7F } },
        { 0x10000000, { 0x81, 0x80, 0x80, 0x80, 0x00 } },
        { std::numeric_limits<int32_t>::max(), { 0x87, 0xFF, 0xFF, 0xFF, 0x7F } },
    };
    for (const Case& c : cases) {
        Bytes expected = c.delta;
        // Each delta is followed by the note-off with key 60 and velocity 0.
        expected.insert(expected.end(), { 0x80, 60, 0 });
        EXPECT_EQ(eventsOfOnlyTrack(written(QFList::createWithObjects(track(message(c.time, 0x80, 60, 0, 3))))), expected) << c.time;
    }
    // Deltas count from the event before: a note-on a quarter after one at 0.
    const Bytes two = eventsOfOnlyTrack(written(QFList::createWithObjects(track(message(0, 0x90, 60, 100, 3), message(3072, 0x90, 62, 100, 3)))));
    EXPECT_EQ(two, (Bytes { 0x00, 0x90, 60, 100, 0x98, 0x00, 0x90, 62, 100 }));
}

TEST_F(TRMidiFileTest, TemposAreClampedIntoThreeBytes)
{
    struct Case {
        float quartersPerMinute;
        uint32_t microseconds;
    };
    const Case cases[] {
        { 120.0f, 500000 },
        { 7.0f, 8571429 },       // 8571428.57 rounds up
        { 3.6f, 16666667 },      // just fits
        { 3.0f, 0xFFFFFF },      // 20 seconds a quarter does not
        { 0.0f, 0xFFFFFF },
        { -60.0f, 0xFFFFFF },
        { std::nanf(""), 0xFFFFFF },
        { std::numeric_limits<float>::infinity(), 1 },
        { 1e9f, 1 },
    };
    // Microseconds per quarter are 60000000 divided by the tempo, rounded and kept within 1 to
    // 0xFFFFFF: 3.6 gives 16666667, under 16777215, while zero, negative and NaN tempos end at the
    // top and an infinite one ends at 1.
    for (const Case& c : cases) {
        const Bytes events = eventsOfOnlyTrack(written(QFList::createWithObjects(track(tempo(0, c.quartersPerMinute)))));
        // The three bytes are written high first.
        const Bytes expected { 0x00, 0xFF, 0x51, 0x03, static_cast<uint8_t>(c.microseconds >> 16), static_cast<uint8_t>(c.microseconds >> 8),
                               static_cast<uint8_t>(c.microseconds) };
        EXPECT_EQ(events, expected) << c.quartersPerMinute;
    }
}

TEST_F(TRMidiFileTest, TracksStartTheirDeltasAgainAndTheHeaderCountsThem)
{
    QFList* first = track(tempo(0, 120.0f), message(6144, 0x90, 60, 100, 3));
    QFList* second = track(message(100, 0x90, 64, 100, 3));
    // 6144 ticks is 48 times 128, so the note-on's delta is 0xB0 0x00; the second track's 100
    // becomes 0x64, counted from 0 again.
    EXPECT_EQ(written(QFList::createWithObjects(first, second)),
              concat({ header(2), chunk({ 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0xB0, 0x00, 0x90, 60, 100 }), chunk({ 0x64, 0x90, 64, 100 }) }));

    // No tracks: one empty chunk; an empty track: just its end.
    EXPECT_EQ(written(QFAutorelease(QFNew<QFList>())), concat({ header(1), Bytes { 'M', 'T', 'r', 'k', 0, 0, 0, 0 } }));
    EXPECT_EQ(written(QFList::createWithObjects(QFAutorelease(QFNew<QFList>()))), concat({ header(1), chunk({}) }));
}

TEST_F(TRMidiFileTest, AnEventBeforeThePreviousOneIsWrittenAtTheSameTick)
{
    QFList* events = track(message(1000, 0x90, 60, 100, 3), message(400, 0x80, 60, 0, 3), message(1200, 0x90, 62, 100, 3));
    // After 1000 (0x87 0x68) the earlier 400 gets delta 0 and the clock stays at 1000, so 1200
    // follows with 200, written 0x81 0x48.
    EXPECT_EQ(eventsOfOnlyTrack(written(QFList::createWithObjects(events))),
              (Bytes { 0x87, 0x68, 0x90, 60, 100, 0x00, 0x80, 60, 0, 0x81, 0x48, 0x90, 62, 100 }));
}

TEST_F(TRMidiFileTest, NoteOffsSortBeforeNoteOnsOfTheSameTick)
{
    QFList* events = track(message(3072, 0x90, 62, 100, 3), message(0, 0x90, 60, 100, 3), message(3072, 0x80, 60, 0, 3),
                           message(3072, 0xB0, 64, 0, 3));
    // compareByTime orders by tick and, within a tick, puts 0x80 before 0x90 and 0xB0 after both;
    // each entry below is tick times 1000 plus status.
    events->sortUsingFunction(&TRMidiEvent::compareByTime, nullptr);
    std::vector<int32_t> order;
    for (int32_t i = 0; i < events->getCount(); i++) {
        auto* event = static_cast<TRMidiEvent*>(events->getObjectAtIndex(i));
        order.push_back(event->getTime() * 1000 + event->getStatus());
    }
    EXPECT_EQ(order, (std::vector<int32_t> { 0x90, 3072000 + 0x80, 3072000 + 0x90, 3072000 + 0xB0 }));
    // Same tick and same status compare equal whatever the data bytes.
    EXPECT_EQ(TRMidiEvent::compareByTime(message(5, 0x90, 1, 1, 3), message(5, 0x90, 2, 2, 3), nullptr), 0);
}

TEST_F(TRMidiFileTest, AFileWrittenAfterOtherBytesCountsItsTracksInItsOwnHeader)
{
    QFData* data = QFData::createWithLength(0);
    QFScopedRelease<QFFile> file(QFNew<QFFile>());
    file->openDataForWriting(data);
    // Twelve bytes already in the file before the writer starts.
    const uint8_t prefix[] { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 1, 2, 3, 4 };
    ASSERT_TRUE(file->writeBytes(prefix, sizeof prefix));
    ASSERT_TRUE(TRMidiFile::writeTracksToFile(file.get(), QFList::createWithObjects(track(tempo(0, 60.0f)), track(tempo(0, 90.0f)))));
    const int32_t end = file->getPosition();
    file->close();
    EXPECT_EQ(end, data->getLength());
    // Each track here takes 19 bytes: 8 of chunk header, 7 of tempo and 4 of end.
    EXPECT_EQ(end, static_cast<int32_t>(sizeof prefix) + 14 + 2 * 19);
    data->lockBytes();
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    EXPECT_EQ(Bytes(bytes, bytes + sizeof prefix), Bytes(prefix, prefix + sizeof prefix));
    // The writer's header lies right after the prefix and counts two tracks, and the prefix bytes
    // are left as they were.
    EXPECT_EQ(Bytes(bytes + sizeof prefix, bytes + sizeof prefix + 14), header(2));
    data->unlockBytes();
}

TEST_F(TRMidiFileTest, FailedWritesAnswerFalseAndLeaveTheTargetAsItWas)
{
    // A file whose writes fail from any byte on: header, chunk, event, end or a patch.
    QFList* tracks = QFList::createWithObjects(track(tempo(0, 120.0f), message(10, 0xF0, 1, 0xF7, 3)), track(message(0, 0x90, 1, 1, 3)));
    // The full size comes from a normal write, and every smaller room must make the writer answer
    // false; the system exclusive puts an escaped event among the writes that can fail.
    const auto size = static_cast<int32_t>(written(tracks).size());
    for (int32_t room = 0; room < size; room++) {
        QFScopedRelease<FailingFile> file(QFNew<FailingFile>());
        file->openDataForWriting(QFData::createWithLength(0));
        file->room = room;
        EXPECT_FALSE(TRMidiFile::writeTracksToFile(file.get(), tracks)) << "room for " << room << " bytes";
    }

    // A folder that does not exist: nothing is created.
    EXPECT_FALSE(TRMidiFile::writeTracksToPath(QFList::createWithObjects(track(tempo(0, 120.0f))), pathNamed("missing/song.mid")));
    // The missing folder is not created on the way.
    EXPECT_FALSE(std::filesystem::exists(folder + "/missing"));

    // A target that is a folder stays one, and no temporary file is left beside it.
    std::filesystem::create_directory(folder + "/song.mid");
    EXPECT_FALSE(TRMidiFile::writeTracksToPath(QFList::createWithObjects(track(tempo(0, 120.0f))), pathNamed("song.mid")));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/song.mid"));
    // The folder itself is the only entry left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);

    // A file there is replaced whole.
    std::ofstream(folder + "/old.mid") << "an older, much longer file than the one that replaces it";
    ASSERT_TRUE(TRMidiFile::writeTracksToPath(QFList::createWithObjects(track(tempo(0, 120.0f))), pathNamed("old.mid")));
    std::ifstream in(folder + "/old.mid", std::ios::binary);
    const Bytes onDisk { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    // The file holds exactly the new bytes, so no tail of the longer old file remains.
    EXPECT_EQ(onDisk, written(QFList::createWithObjects(track(tempo(0, 120.0f)))));
}

TEST_F(TRMidiFileTest, MidoAndMidicsvReadOurFiles)
{
    QFList* conductor = track(tempo(0, 120.0f), meta(TRMidiEvent::kTimeSignature, 0, 3, 2, 24, 8), meta(TRMidiEvent::kKeySignature, 0, 0xFE, 0, 0, 0),
                              tempo(6144, 90.0f));
    QFList* notes = track(message(0, 0x90, 60, 100, 3), message(3072, 0x90, 62, 90, 3), message(3072, 0x80, 60, 0, 3), message(6144, 0x80, 62, 0, 3),
                          message(6144, 0xF0, 0x43, 0xF7, 3));
    // Once sorted, the note-off of 60 at 3072 comes before the note-on of 62 at the same tick.
    notes->sortUsingFunction(&TRMidiEvent::compareByTime, nullptr);
    const std::string path = folder + "/check.mid";
    ASSERT_TRUE(TRMidiFile::writeTracksToPath(QFList::createWithObjects(conductor, notes), pathNamed("check.mid")));

    const std::string script = "import sys, mido\n"
                               "f = mido.MidiFile(sys.argv[1])\n"
                               "print(f.type, f.ticks_per_beat, len(f.tracks))\n"
                               "for t in f.tracks:\n"
                               "    now = 0\n"
                               "    for m in t:\n"
                               "        now += m.time\n"
                               "        d = m.dict(); d.pop('time'); d.pop('type')\n"
                               "        d = {k: list(v) if isinstance(v, (list, tuple)) else v for k, v in d.items()}\n"
                               "        print(now, m.type, sorted(d.items()))\n";
    std::ofstream(folder + "/read.py") << script;
    // The script prints each message at its absolute tick; a missing python3 or mido leaves the
    // output empty and skips the test.
    const std::string mido = output("/usr/bin/python3 " + folder + "/read.py " + path + " 2>/dev/null");
    if (mido.empty())
        GTEST_SKIP() << "python3 with mido is not available";
    // mido reads 90 quarters a minute as 666667 microseconds, and the sysex as its one data byte
    // 67, without F0 and F7.
    EXPECT_EQ(mido, "1 3072 2\n"
                    "0 set_tempo [('tempo', 500000)]\n"
                    "0 time_signature [('clocks_per_click', 24), ('denominator', 4), ('notated_32nd_notes_per_beat', 8), ('numerator', 3)]\n"
                    "0 key_signature [('key', 'Bb')]\n"
                    "6144 set_tempo [('tempo', 666667)]\n"
                    "6144 end_of_track []\n"
                    "0 note_on [('channel', 0), ('note', 60), ('velocity', 100)]\n"
                    "3072 note_off [('channel', 0), ('note', 60), ('velocity', 0)]\n"
                    "3072 note_on [('channel', 0), ('note', 62), ('velocity', 90)]\n"
                    "6144 note_off [('channel', 0), ('note', 62), ('velocity', 0)]\n"
                    "6144 sysex [('data', [67])]\n"
                    "6144 end_of_track []\n");

    const std::string csv = output("midicsv " + path + " 2>/dev/null");
    if (csv.empty())
        GTEST_SKIP() << "midicsv is not available";
    for (const char* line : { "0, 0, Header, 1, 2, 3072", "1, 0, Tempo, 500000", "1, 0, Time_signature, 3, 2, 24, 8", "1, 0, Key_signature, -2, \"major\"",
                              "1, 6144, Tempo, 666667", "1, 6144, End_track", "2, 3072, Note_off_c, 0, 60, 0", "2, 3072, Note_on_c, 0, 62, 90",
                              "2, 6144, System_exclusive_packet, 3, 240, 67, 247", "2, 6144, End_track", "0, 0, End_of_file" })
        EXPECT_NE(csv.find(std::string(line) + "\n"), std::string::npos) << line << " in\n" << csv;
}

} // namespace FENNIC_TEST_UNIT
