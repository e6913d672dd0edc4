/*
 * Checks QFMidiFileReader, which reads a standard MIDI file from a QFData and reports each header,
 * event and meta event to a QFMidiFileReaderDelegate. It raises QFMidiFileReaderException when the
 * bytes break the format. QFMidiFileLog writes each call as a midicsv line, numbered with the
 * reader's track index and current tick, which it reads during the call. This lets readings be
 * compared line by line with hand-written expectations and with midicsv's own output. smf builds
 * files from track byte lists, and readBytes returns the lines plus the exception name. Further
 * tests run mido, midicsv and csvmidi as separate processes to check the reader against
 * independent tools, and the last test covers the MIDI file type.
 */
#include "QFAudio/MIDI/QFMidiFileReader.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Values/QFData.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace FENNIC_TEST_UNIT {

namespace {

using Bytes = std::vector<uint8_t>;

/** Writes every call down in the text form of the midicsv tool ("track, tick, Kind, values"),
 *  so a reading can be compared line by line with what that tool makes of the same file. */
class QFMidiFileLog : public QFMidiFileReaderDelegate {
public:
    // The header is written directly as track 0, tick 0, the way midicsv shows it, rather than
    // through add.
    void midiFileReaderDidReadHeader(QFMidiFileReader*, int16_t format, int16_t trackCount, int16_t division) override
    {
        lines.push_back("0, 0, Header, " + std::to_string(format) + ", " + std::to_string(trackCount) + ", " + std::to_string(division));
    }
    void midiFileReaderDidReadSystemExclusive(QFMidiFileReader* reader, int32_t length, const uint8_t* bytes) override
    {
        add(reader, "System_exclusive, " + std::to_string(length) + list(bytes, length));
    }
    // Meta types with no callback of their own are expected here. Type 0x21 with one byte is a
    // port, 0x7f is sequencer data, and any other type is shown by its number, such as 96 in the
    // hand-built cases.
    void midiFileReaderDidReadMetaEvent(QFMidiFileReader* reader, uint8_t type, int32_t length, const uint8_t* bytes) override
    {
        if (type == 0x21 && length == 1)
            add(reader, "MIDI_port, " + std::to_string(bytes[0]));
        else if (type == 0x7F)
            add(reader, "Sequencer_specific, " + std::to_string(length) + list(bytes, length));
        else
            add(reader, "Unknown_meta_event, " + std::to_string(type) + ", " + std::to_string(length) + list(bytes, length));
    }
    // Pitch bend joins data1 as the low 7 bits and data2 as the high 7, so 00 40 gives 8192.
    // Program change and channel pressure show data2 only when it is non-zero, so a second byte
    // taken by mistake makes the line differ from midicsv's. Statuses from f0 up are written as
    // System with the status and both data bytes.
    void midiFileReaderDidReadChannelMessage(QFMidiFileReader* reader, uint8_t status, uint8_t data1, uint8_t data2) override
    {
        const std::string channel = std::to_string(status & 0x0F) + ", ";
        const std::string d1 = std::to_string(data1);
        const std::string d2 = std::to_string(data2);
        switch (status & 0xF0) {
        case 0x80:
            return add(reader, "Note_off_c, " + channel + d1 + ", " + d2);
        case 0x90:
            return add(reader, "Note_on_c, " + channel + d1 + ", " + d2);
        case 0xA0:
            return add(reader, "Poly_aftertouch_c, " + channel + d1 + ", " + d2);
        case 0xB0:
            return add(reader, "Control_c, " + channel + d1 + ", " + d2);
        case 0xC0:
            return add(reader, "Program_c, " + channel + d1 + (data2 ? " second byte " + d2 : ""));
        case 0xD0:
            return add(reader, "Channel_aftertouch_c, " + channel + d1 + (data2 ? " second byte " + d2 : ""));
        case 0xE0:
            return add(reader, "Pitch_bend_c, " + channel + std::to_string(data1 | data2 << 7));
        default:
            return add(reader, "System, " + std::to_string(status) + ", " + d1 + ", " + d2);
        }
    }
    void midiFileReaderDidReadSequenceNumber(QFMidiFileReader* reader, int32_t number) override
    {
        add(reader, "Sequence_number, " + std::to_string(number));
    }
    void midiFileReaderDidReadTimeSignature(QFMidiFileReader* reader, uint8_t numerator, uint8_t denominator, uint8_t click, uint8_t notes) override
    {
        // The tool shows the stored exponent; the reader answers the note value.
        int32_t exponent = 0;
        // The loop finds the exponent whose power of two equals the denominator, so 8 gives 3. A
        // denominator that is not a power of two below 256 ends the loop at 8. That is the case
        // where exponent 9 overflows to a byte of 0.
        while (exponent < 8 && (1 << exponent) != denominator)
            exponent++;
        add(reader, "Time_signature, " + std::to_string(numerator) + ", " + std::to_string(exponent) + ", " + std::to_string(click) + ", " + std::to_string(notes));
    }
    void midiFileReaderDidReadKeySignature(QFMidiFileReader* reader, int8_t sharpsOrFlats, uint8_t minor) override
    {
        add(reader, "Key_signature, " + std::to_string(sharpsOrFlats) + (minor ? ", \"minor\"" : ", \"major\""));
    }
    void midiFileReaderDidReadSmpteOffset(QFMidiFileReader* reader, uint8_t h, uint8_t m, uint8_t s, uint8_t f, uint8_t ff) override
    {
        add(reader, "SMPTE_offset, " + std::to_string(h) + ", " + std::to_string(m) + ", " + std::to_string(s) + ", " + std::to_string(f) + ", " + std::to_string(ff));
    }
    void midiFileReaderDidReadEndOfTrack(QFMidiFileReader* reader) override { add(reader, "End_track"); }
    void midiFileReaderDidReadTempo(QFMidiFileReader* reader, int32_t tempo) override { add(reader, "Tempo, " + std::to_string(tempo)); }
    void midiFileReaderDidReadText(QFMidiFileReader* reader, uint8_t type, int32_t length, const char* text) override
    {
        // Text meta types 1 to 9 index kinds from 0. The reader is expected to end each text with
        // a NUL right after its length.
        static const char* const kinds[] { "Text_t", "Copyright_t", "Title_t", "Instrument_name_t", "Lyric_t", "Marker_t", "Cue_point_t", "Program_name_t", "Device_name_t" };
        EXPECT_EQ(text[length], '\0');
        add(reader, std::string(kinds[type - 1]) + ", \"" + std::string(text, static_cast<size_t>(length)) + "\"");
    }

    std::vector<std::string> lines;

private:
    void add(QFMidiFileReader* reader, const std::string& text)
    {
        // The reader counts tracks from 0, while midicsv numbers them from 1 because the header
        // takes 0.
        lines.push_back(std::to_string(reader->getTrackIndex() + 1) + ", " + std::to_string(reader->getCurrentTime()) + ", " + text);
    }
    static std::string list(const uint8_t* bytes, int32_t length)
    {
        // Each byte is written as ", n", so an empty payload adds nothing to the line.
        std::string text;
        for (int32_t i = 0; i < length; i++)
            text += ", " + std::to_string(bytes[i]);
        return text;
    }
};

/** A whole file: the header chunk, then one track chunk per byte list, with true lengths. */
Bytes smf(uint16_t format, uint16_t division, std::initializer_list<Bytes> tracks)
{
    // The header has length 6, followed by the big-endian format, track count and division. Each
    // track chunk gets its true length in four big-endian bytes. The track count comes from the
    // list itself, so it always matches the chunks.
    Bytes file { 'M', 'T', 'h', 'd', 0, 0, 0, 6 };
    for (uint16_t value : { format, static_cast<uint16_t>(tracks.size()), division }) {
        file.push_back(static_cast<uint8_t>(value >> 8));
        file.push_back(static_cast<uint8_t>(value));
    }
    for (const Bytes& track : tracks) {
        const uint32_t length = static_cast<uint32_t>(track.size());
        file.insert(file.end(), { 'M', 'T', 'r', 'k', uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length) });
        file.insert(file.end(), track.begin(), track.end());
    }
    return file;
}

// Delta time 0, followed by the end-of-track meta event with length 0.
const Bytes kEndOfTrack { 0x00, 0xFF, 0x2F, 0x00 };

// first is taken by value, so each + makes a new vector and leaves both operands unchanged.
Bytes operator+(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct Reading {
    std::vector<std::string> lines;
    std::string exception; // the name raised, empty when the read succeeded
};

/** Reads the bytes into the delegate; answers the name raised, empty when the read succeeded. */
std::string readInto(const Bytes& bytes, QFMidiFileReaderDelegate* delegate)
{
    // Calls made to the delegate before a raise stay in the delegate, which is how partial
    // readings are checked.
    QFMidiFileReader* reader = QFAutorelease(QFNew<QFMidiFileReader>());
    reader->setData(QFData::createWithBytes(bytes.data(), static_cast<int32_t>(bytes.size())), delegate);
    return raisedExceptionName([&] { reader->read(); });
}

Reading readBytes(const Bytes& bytes)
{
    QFMidiFileLog log;
    Reading reading;
    reading.exception = readInto(bytes, &log);
    reading.lines = log.lines;
    return reading;
}

// Files made and read by independent tools.

std::string scratchPath(const std::string& name)
{
    // The process id in the name keeps test processes that run at once from sharing files.
    return testing::TempDir() + "/qf_midi_" + std::to_string(getpid()) + "_" + name;
}

std::vector<std::string> commandLines(const std::string& command)
{
    std::vector<std::string> lines;
    // A command that cannot start gives no lines. A nonzero exit status discards any lines it
    // printed, so callers detect a missing tool by an empty or short result.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, pipe)) {
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            lines.push_back(text);
        }
        if (pclose(pipe) != 0)
            lines.clear();
    }
    return lines;
}

/** What midicsv reads from the file, without its track-start and file-end lines. */
std::vector<std::string> midicsvLines(const std::string& path)
{
    // midicsv emits Start_track and End_of_file lines that no delegate callback matches, so they
    // are dropped before comparing.
    std::vector<std::string> lines;
    for (const std::string& line : commandLines("midicsv " + path + " 2>/dev/null")) {
        if (line.find("Start_track") == std::string::npos && line.find("End_of_file") == std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

Bytes fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// Worked examples: 07 a1 20 is 500000 microseconds. Delta 10 puts the second note on at 16, delta
// 5 puts the note off at 21, and 41 01 reuses running status 80. Delta 83 60 is 3 × 128 + 96 =
// 480, and ff ff ff 7f is 2^28 − 1. Meta ff 00 with no bytes is sequence number 0, and fe is key
// -2. In the length-disagreement case, events are read to the end-of-track event whatever length
// the chunk states. Under running status f0, the second system exclusive comes back with that
// status byte first, as 240, 1, 2.
TEST(QFMidiFileReader, HandBuiltFilesAreReadEventByEvent)
{
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::string> lines;
    };
    const Case cases[] {
        { "a tempo and the end of the track",
            smf(0, 96, { Bytes { 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20 } + kEndOfTrack }),
            { "0, 0, Header, 0, 1, 96", "1, 0, Tempo, 500000", "1, 0, End_track" } },
        { "six eighths",
            smf(0, 96, { Bytes { 0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x24, 0x08 } + kEndOfTrack }),
            { "0, 0, Header, 0, 1, 96", "1, 0, Time_signature, 6, 3, 36, 8", "1, 0, End_track" } },
        { "running status after a note on",
            smf(0, 96, { Bytes { 0x00, 0x90, 0x3C, 0x64, 0x10, 0x3C, 0x00, 0x05, 0x80, 0x40, 0x00, 0x00, 0x41, 0x01 } + kEndOfTrack }),
            { "0, 0, Header, 0, 1, 96", "1, 0, Note_on_c, 0, 60, 100", "1, 16, Note_on_c, 0, 60, 0", "1, 21, Note_off_c, 0, 64, 0",
                "1, 21, Note_off_c, 0, 65, 1", "1, 21, End_track" } },
        { "one-byte messages and running status of a program change",
            smf(0, 96, { Bytes { 0x00, 0xC5, 0x07, 0x01, 0x08, 0x00, 0xD1, 0x40 } + kEndOfTrack }),
            { "0, 0, Header, 0, 1, 96", "1, 0, Program_c, 5, 7", "1, 1, Program_c, 5, 8", "1, 1, Channel_aftertouch_c, 1, 64", "1, 1, End_track" } },
        { "a header of eight bytes skips the two it does not know",
            Bytes { 'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 0, 0, 1, 0, 96, 0xAA, 0xBB, 'M', 'T', 'r', 'k', 0, 0, 0, 4 } + kEndOfTrack,
            { "0, 0, Header, 0, 1, 96", "1, 0, End_track" } },
        { "a track length that disagrees is not used",
            Bytes { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 0 } + kEndOfTrack
                + Bytes { 'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0x83, 0x60, 0x90, 0x30, 0x40 } + kEndOfTrack,
            { "0, 0, Header, 1, 2, 96", "1, 0, End_track", "2, 480, Note_on_c, 0, 48, 64", "2, 480, End_track" } },
        { "meta events of every kind",
            smf(0, 96, { Bytes { 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x02, 0x12, 0x34, 0x00, 0xFF, 0x59, 0x02, 0xFE, 0x01,
                             0x00, 0xFF, 0x54, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0xFF, 0x05, 0x02, 'l', 'a',
                             0x00, 0xFF, 0x01, 0x00, 0x00, 0xFF, 0x7F, 0x02, 0x00, 0x21, 0x00, 0xFF, 0x60, 0x00 }
                        + kEndOfTrack }),
            { "0, 0, Header, 0, 1, 96", "1, 0, Sequence_number, 0", "1, 0, Sequence_number, 4660", "1, 0, Key_signature, -2, \"minor\"",
                "1, 0, SMPTE_offset, 1, 2, 3, 4, 5", "1, 0, Lyric_t, \"la\"", "1, 0, Text_t, \"\"", "1, 0, Sequencer_specific, 2, 0, 33",
                "1, 0, Unknown_meta_event, 96, 0", "1, 0, End_track" } },
        { "system exclusive, also under running status",
            smf(0, 96, { Bytes { 0x00, 0xF0, 0x03, 0x7E, 0x09, 0xF7, 0x00, 0x02, 0x01, 0x02 } + kEndOfTrack }),
            { "0, 0, Header, 0, 1, 96", "1, 0, System_exclusive, 3, 126, 9, 247", "1, 0, System_exclusive, 3, 240, 1, 2", "1, 0, End_track" } },
        { "system messages in a track",
            smf(0, 96, { Bytes { 0x00, 0xF2, 0x10, 0x20, 0x00, 0xF8, 0x00, 0xFC, 0x00, 0xF1, 0x35, 0x00, 0xF3, 0x07, 0x00, 0xF6 } + kEndOfTrack }),
            { "0, 0, Header, 0, 1, 96", "1, 0, System, 242, 16, 32", "1, 0, System, 248, 0, 0", "1, 0, System, 252, 0, 0", "1, 0, System, 241, 53, 0",
                "1, 0, System, 243, 7, 0", "1, 0, System, 246, 0, 0", "1, 0, End_track" } },
        { "quarter frames and a song select take their data byte, so the delta times after them stay in place",
            smf(0, 96, { Bytes { 0x00, 0xF1, 0x00, 0x0A, 0xF1, 0x12, 0x05, 0xF3, 0x02, 0x03, 0x90, 0x3C, 0x40 } + kEndOfTrack }),
            { "0, 0, Header, 0, 1, 96", "1, 0, System, 241, 0, 0", "1, 10, System, 241, 18, 0", "1, 15, System, 243, 2, 0", "1, 18, Note_on_c, 0, 60, 64",
                "1, 18, End_track" } },
        { "a denominator exponent of 8 or more is 0 as a byte",
            smf(0, 96, { Bytes { 0x00, 0xFF, 0x58, 0x04, 0x04, 0x09, 0x18, 0x08 } + kEndOfTrack }),
            { "0, 0, Header, 0, 1, 96", "1, 0, Time_signature, 4, 8, 24, 8", "1, 0, End_track" } },
        { "a four-byte delta time",
            smf(0, 96, { Bytes { 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x30, 0x40 } + kEndOfTrack }),
            { "0, 0, Header, 0, 1, 96", "1, 268435455, Note_on_c, 0, 48, 64", "1, 268435455, End_track" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading reading = readBytes(c.file);
        EXPECT_EQ(reading.exception, "");
        EXPECT_EQ(reading.lines, c.lines);
    }
}

// Each case must raise QFMidiFileReaderException after exactly linesBefore callbacks, so the raise
// comes neither before nor after the faulty part. For example, a track without its end reports the
// header and the note on, which is 2. The nine-delta case reports the header and 8 clocks.
TEST(QFMidiFileReader, MalformedFilesRaiseAfterReportingWhatCameBefore)
{
    // Format 0, one track, division 96. The track's stated length is 0, which the hand-built cases
    // show the reader does not rely on.
    const Bytes header { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96 };
    const Bytes track { 'M', 'T', 'r', 'k', 0, 0, 0, 0 };
    struct Case {
        const char* name;
        Bytes file;
        size_t linesBefore; // calls reported before the error
    };
    const Case cases[] {
        { "no data", Bytes {}, 0 },
        { "no MThd", Bytes { 'M', 'T', 'h', 'x', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96 }, 0 },
        { "a header length below 6", Bytes { 'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 0, 0, 1, 0, 96 }, 0 },
        { "a header length past the end", Bytes { 'M', 'T', 'h', 'd', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 96 }, 0 },
        { "a cut header", Bytes { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0 }, 0 },
        { "a division of 0", Bytes { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0 } + track + kEndOfTrack, 0 },
        { "an SMPTE division of 0 ticks per frame", Bytes { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0xE7, 0 } + track + kEndOfTrack, 0 },
        { "more tracks than a track index counts", Bytes { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0x80, 0x00, 0, 96 }, 0 },
        { "fewer tracks than announced", Bytes { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96 } + track + kEndOfTrack, 2 },
        { "no MTrk", header + Bytes { 'M', 'T', 'r', 'x', 0, 0, 0, 4 } + kEndOfTrack, 1 },
        { "a track without its end", header + track + Bytes { 0x00, 0x90, 0x30, 0x40 }, 2 },
        { "two bytes left after a delta time", header + track + Bytes { 0x00, 0x90, 0x30, 0x40, 0x00, 0x30, 0x00 }, 2 },
        { "a data byte without running status", header + track + Bytes { 0x00, 0x30, 0x40, 0x00 } + kEndOfTrack, 1 },
        { "the status F7", header + track + Bytes { 0x00, 0xF7, 0x01, 0x00 } + kEndOfTrack, 1 },
        { "the status F4", header + track + Bytes { 0x00, 0xF4, 0x00, 0x00 } + kEndOfTrack, 1 },
        { "the status FD", header + track + Bytes { 0x00, 0xFD, 0x00, 0x00 } + kEndOfTrack, 1 },
        { "a tempo of 2 bytes", header + track + Bytes { 0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1, 0x00 } + kEndOfTrack, 1 },
        { "a tempo of 0", header + track + Bytes { 0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00 } + kEndOfTrack, 1 },
        { "a time signature of 3 bytes", header + track + Bytes { 0x00, 0xFF, 0x58, 0x03, 0x04, 0x02, 0x18 } + kEndOfTrack, 1 },
        { "a key signature of 3 bytes", header + track + Bytes { 0x00, 0xFF, 0x59, 0x03, 0x00, 0x00, 0x00 } + kEndOfTrack, 1 },
        { "an SMPTE offset of 4 bytes", header + track + Bytes { 0x00, 0xFF, 0x54, 0x04, 0x00, 0x00, 0x00, 0x00 } + kEndOfTrack, 1 },
        { "a sequence number of 1 byte", header + track + Bytes { 0x00, 0xFF, 0x00, 0x01, 0x05 } + kEndOfTrack, 1 },
        { "a text longer than the file", header + track + Bytes { 0x00, 0xFF, 0x01, 0x7F, 'a', 'b' } + kEndOfTrack, 1 },
        { "a text length of 2^28 - 1", header + track + Bytes { 0x00, 0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0x7F, 'a' } + kEndOfTrack, 1 },
        { "a system exclusive longer than the file", header + track + Bytes { 0x00, 0xF0, 0x81, 0x00, 0xF7 } + kEndOfTrack, 1 },
        { "a meta event longer than the file", header + track + Bytes { 0x00, 0xFF, 0x7F, 0x10, 0x00 } + kEndOfTrack, 1 },
        { "a five-byte delta time", header + track + Bytes { 0x81, 0x80, 0x80, 0x80, 0x00, 0x90, 0x30, 0x40 } + kEndOfTrack, 1 },
        // Eight delta times of 2^28 - 1 reach 2^31 - 8; the ninth would pass 31 bits.
        { "a tick time past 31 bits", header + track + [] {
             // Nine pairs, each a maximal four-byte delta time followed by a clock byte.
             Bytes clocks;
             for (int32_t i = 0; i < 9; i++)
                 clocks = clocks + Bytes { 0xFF, 0xFF, 0xFF, 0x7F, 0xF8 };
             return clocks;
         }() + kEndOfTrack,
            1 + 8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading reading = readBytes(c.file);
        EXPECT_EQ(reading.exception, "QFMidiFileReaderException");
        EXPECT_EQ(reading.lines.size(), c.linesBefore);
    }
}

// The whole reading has 10 lines. They are the header; track 1's title, tempo, time signature and
// end; and track 2's two note ons, system exclusive, pitch bend and end. Every cut, from 0 bytes
// up to one byte short of the file, must raise and report only a leading run of those lines, never
// a wrong or extra one.
TEST(QFMidiFileReader, EveryCutOfAValidFileRaisesAndReportsAPrefixOfTheWholeReading)
{
    const Bytes file = smf(1, 480,
        { Bytes { 0x00, 0xFF, 0x03, 0x04, 'l', 'e', 'a', 'd', 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x24, 0x08 }
                + kEndOfTrack,
            Bytes { 0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x3C, 0x00, 0x00, 0xF0, 0x02, 0x01, 0xF7, 0x81, 0x00, 0xE0, 0x00, 0x40 } + kEndOfTrack });
    const Reading whole = readBytes(file);
    ASSERT_EQ(whole.exception, "");
    ASSERT_EQ(whole.lines.size(), 10u);
    for (size_t length = 0; length < file.size(); length++) {
        const Reading cut = readBytes(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
        ASSERT_EQ(cut.exception, "QFMidiFileReaderException") << "cut at " << length;
        ASSERT_LE(cut.lines.size(), whole.lines.size());
        // The ASSERT_LE above makes cut.lines no longer than whole.lines, so std::equal stays in
        // range.
        ASSERT_TRUE(std::equal(cut.lines.begin(), cut.lines.end(), whole.lines.begin())) << "cut at " << length;
    }
}

// The reader's track index, tick, division, format and track count are read both during callbacks
// and after reading. Track 0's deltas 5 and 7 give ticks 5 and 12. The tick restarts at 0 for
// track 1, which gives 2.
TEST(QFMidiFileReader, TheDelegateSeesTheReaderStateAndTheReaderIsItsOwnDefault)
{
    struct Watcher : QFMidiFileReaderDelegate {
        void midiFileReaderDidReadHeader(QFMidiFileReader* reader, int16_t, int16_t, int16_t) override { division = reader->getDivision(); }
        void midiFileReaderDidReadChannelMessage(QFMidiFileReader* reader, uint8_t, uint8_t, uint8_t) override
        {
            seen.push_back(std::to_string(reader->getTrackIndex()) + "@" + std::to_string(reader->getCurrentTime()));
        }
        int16_t division = 0;
        std::vector<std::string> seen;
    } watcher;
    const Bytes file = smf(1, 0xE728, // 25 frames a second, 40 ticks a frame
        { Bytes { 0x05, 0x90, 0x30, 0x40, 0x07, 0x31, 0x40 } + kEndOfTrack, Bytes { 0x02, 0x90, 0x30, 0x40 } + kEndOfTrack });
    QFMidiFileReader* reader = QFAutorelease(QFNew<QFMidiFileReader>());
    reader->setData(QFData::createWithBytes(file.data(), static_cast<int32_t>(file.size())), &watcher);
    reader->read();
    EXPECT_EQ(watcher.division, static_cast<int16_t>(0xE728));
    EXPECT_EQ(watcher.seen, (std::vector<std::string> { "0@5", "0@12", "1@2" }));
    EXPECT_EQ(reader->getFormat(), 1);
    EXPECT_EQ(reader->getTrackCount(), 2);

    // Without a delegate every call goes to the reader itself, which ignores it.
    reader->setData(QFData::createWithBytes(file.data(), static_cast<int32_t>(file.size())), nullptr);
    EXPECT_EQ(reader->getDivision(), 0) << "new data clears the header fields";
    EXPECT_EQ(raisedExceptionName([&] { reader->read(); }), "");
    EXPECT_EQ(reader->getDivision(), static_cast<int16_t>(0xE728));

    reader->setFile(nullptr, &watcher);
    EXPECT_EQ(raisedExceptionName([&] { reader->read(); }), "QFMidiFileReaderException") << "a file that cannot be read";
}

// A delegate's own exception leaves read under its own name. The data's lock count must be back to
// 0 afterwards, so read releases its lock on the bytes even when a callback raises.
TEST(QFMidiFileReader, ARaisingDelegateLeavesTheDataUnlocked)
{
    struct Raiser : QFMidiFileReaderDelegate {
        void midiFileReaderDidReadTempo(QFMidiFileReader*, int32_t) override { QFExceptionRaiseWithName(QFSTR("QFTestException")); }
    } raiser;
    const Bytes file = smf(0, 96, { Bytes { 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20 } + kEndOfTrack });
    QFData* data = QFData::createWithBytes(file.data(), static_cast<int32_t>(file.size()));
    QFMidiFileReader* reader = QFAutorelease(QFNew<QFMidiFileReader>());
    reader->setData(data, &raiser);
    EXPECT_EQ(raisedExceptionName([&] { reader->read(); }), "QFTestException");
    EXPECT_EQ(data->getMemoryHandle()->lockCount, 0);
}

TEST(QFMidiFileReader, FilesWrittenByMidoReadAsMidicsvReadsThem)
{
    // Two tracks with tempo changes, 6/8, running status (mido writes it), note ons of velocity
    // 0, controllers, pitch bends, a system exclusive, texts and key signatures.
    const std::string path = scratchPath("mido.mid");
    // mido writes the file, midicsv reads it, and the reader's lines must equal midicsv's. Tempos
    // 1 and 16777215 are the smallest and largest a three-byte tempo holds, and the delta time
    // 200000 needs three bytes.
    const std::string script = scratchPath("mido.py");
    writeText(script,
        "import sys, mido\n"
        "f = mido.MidiFile(type=1, ticks_per_beat=384)\n"
        "a = mido.MidiTrack(); b = mido.MidiTrack(); f.tracks += [a, b]\n"
        "a.append(mido.MetaMessage('track_name', name='Tempo'))\n"
        "a.append(mido.MetaMessage('time_signature', numerator=6, denominator=8, clocks_per_click=36))\n"
        "a.append(mido.MetaMessage('key_signature', key='F#m'))\n"
        "a.append(mido.MetaMessage('set_tempo', tempo=500000))\n"
        "a.append(mido.MetaMessage('set_tempo', tempo=428571, time=1152))\n"
        "a.append(mido.MetaMessage('set_tempo', tempo=1, time=2304))\n"
        "a.append(mido.MetaMessage('set_tempo', tempo=16777215, time=1))\n"
        "b.append(mido.Message('program_change', channel=3, program=40))\n"
        "for i in range(24):\n"
        "    b.append(mido.Message('note_on', channel=3, note=48 + i, velocity=20 + i, time=96 if i else 0))\n"
        "    b.append(mido.Message('note_on', channel=3, note=48 + i, velocity=0, time=90))\n"
        "b.append(mido.Message('control_change', channel=3, control=64, value=127))\n"
        "b.append(mido.Message('pitchwheel', channel=3, pitch=-8192, time=7))\n"
        "b.append(mido.Message('pitchwheel', channel=3, pitch=8191, time=200000))\n"
        "b.append(mido.Message('sysex', data=[0x7E, 0x7F, 0x09, 0x01], time=3))\n"
        "b.append(mido.MetaMessage('lyrics', text='la la'))\n"
        "b.append(mido.Message('note_off', channel=3, note=60, velocity=64, time=1))\n"
        "f.save(sys.argv[1])\n");
    // echo runs only when the script succeeds, so the single line "made" confirms the file was
    // written.
    ASSERT_EQ(commandLines("/usr/bin/python3 " + script + " " + path + " && echo made"), (std::vector<std::string> { "made" }))
        << "python3-mido is needed for this check";
    const std::vector<std::string> expected = midicsvLines(path);
    // More than 60 lines shows that midicsv ran, since track b alone has 48 note ons.
    ASSERT_GT(expected.size(), 60u) << "midicsv is needed for this check";
    const Reading reading = readBytes(fileBytes(path));
    EXPECT_EQ(reading.exception, "");
    EXPECT_EQ(reading.lines, expected);
    std::remove(path.c_str());
    std::remove(script.c_str());
}

TEST(QFMidiFileReader, ATempoMapFromTheReadingPlacesNotesWhereMidoDoes)
{
    // A delegate as the tempo-map import builds it: tempo changes and note ons in ticks, turned
    // into seconds with the division. mido computes the seconds of the same file on its own.
    struct TempoMap : QFMidiFileReaderDelegate {
        void midiFileReaderDidReadTempo(QFMidiFileReader* reader, int32_t tempo) override { changes.push_back({ reader->getCurrentTime(), tempo }); }
        void midiFileReaderDidReadChannelMessage(QFMidiFileReader* reader, uint8_t status, uint8_t key, uint8_t velocity) override
        {
            // A note on with velocity 0 ends a note, so only those with velocity above 0 are
            // counted, matching the script's filter.
            if ((status & 0xF0) == 0x90 && velocity > 0)
                notes.push_back({ reader->getCurrentTime(), key });
        }
        // This expects changes in tick order and a division counting ticks per quarter. Each
        // segment between changes adds ticks × (tempo µs ÷ 10^6) ÷ division, starting from 500000
        // before any change. At division 240, for example, 480 ticks at 500000 are 480 × 0.5 ÷ 240
        // = 1.0 s. A change at the note's own tick would add a segment of length zero, so breaking
        // there gives the same time.
        double seconds(int32_t tick, int32_t division) const
        {
            double time = 0.0;
            int32_t from = 0;
            int32_t tempo = 500000;
            for (const auto& [at, next] : changes) {
                if (at >= tick)
                    break;
                time += (at - from) * (tempo / 1e6) / division;
                from = at;
                tempo = next;
            }
            return time + (tick - from) * (tempo / 1e6) / division;
        }
        std::vector<std::pair<int32_t, int32_t>> changes;
        std::vector<std::pair<int32_t, int32_t>> notes;
    } map;
    const std::string path = scratchPath("tempo.mid");
    const std::string script = scratchPath("tempo.py");
    writeText(script,
        "import sys, mido\n"
        "f = mido.MidiFile(type=1, ticks_per_beat=240)\n"
        "a = mido.MidiTrack(); b = mido.MidiTrack(); f.tracks += [a, b]\n"
        "for i, tempo in enumerate([500000, 250000, 1000000, 333333, 700001]):\n"
        "    a.append(mido.MetaMessage('set_tempo', tempo=tempo, time=0 if i == 0 else 500 + 37 * i))\n"
        "for i in range(40):\n"
        "    b.append(mido.Message('note_on', note=40 + i, velocity=64, time=0 if i == 0 else 61))\n"
        "    b.append(mido.Message('note_on', note=40 + i, velocity=0, time=7))\n"
        "f.save(sys.argv[1])\n"
        "now = 0.0\n"
        "for message in mido.MidiFile(sys.argv[1]):\n"
        "    now += message.time\n"
        "    if message.type == 'note_on' and message.velocity > 0:\n"
        "        print('%d %.9f' % (message.note, now))\n");
    // The script prints each note's key and the seconds mido sums up to it, across both tracks.
    const std::vector<std::string> midoTimes = commandLines("/usr/bin/python3 " + script + " " + path);
    ASSERT_EQ(midoTimes.size(), 40u) << "python3-mido is needed for this check";
    const Bytes file = fileBytes(path);
    QFMidiFileReader* reader = QFAutorelease(QFNew<QFMidiFileReader>());
    reader->setData(QFData::createWithBytes(file.data(), static_cast<int32_t>(file.size())), &map);
    reader->read();
    ASSERT_EQ(map.changes.size(), 5u);
    ASSERT_EQ(map.notes.size(), 40u);
    // All notes lie in one track at rising ticks, so the reading's order matches mido's time
    // order.
    for (size_t i = 0; i < map.notes.size(); i++) {
        const std::string& line = midoTimes[i];
        // Each line is the key, a blank, then the seconds; from_chars parses the two fields.
        const size_t blank = line.find(' ');
        ASSERT_NE(blank, std::string::npos) << line;
        int32_t key = 0;
        double seconds = 0.0;
        std::from_chars(line.data(), line.data() + blank, key);
        std::from_chars(line.data() + blank + 1, line.data() + line.size(), seconds);
        EXPECT_EQ(map.notes[i].second, key);
        // mido's times are printed to 9 decimals; 1e-6 allows for differences in how the seconds
        // are summed.
        EXPECT_NEAR(map.seconds(map.notes[i].first, reader->getDivision()), seconds, 1e-6) << "note " << key;
    }
    std::remove(path.c_str());
    std::remove(script.c_str());
}

// A time code quarter frame and a song select carry one data byte each: read without it, the
// byte became the next delta time and every later event of the track moved. mido writes a file
// full of them and reads it back message by message; the reading gives the same messages at
// the same ticks.
TEST(QFMidiFileReader, QuarterFramesAndSongSelectsReadAsMidoReadsThem)
{
    // Writes each non-meta message as track, tick and then the bytes the message carries, the same
    // shape as the script's print of m.bytes().
    struct Messages : QFMidiFileReaderDelegate {
        void midiFileReaderDidReadChannelMessage(QFMidiFileReader* reader, uint8_t status, uint8_t data1, uint8_t data2) override
        {
            // The message as it travels: its length follows from its status.
            std::string line = prefix(reader) + std::to_string(status);
            // (status & 0xe0) == 0xc0 matches c0 to df, which are program change and channel
            // pressure. Data1 follows for channel messages, these one-byte kinds and song position
            // f2. Data2 follows only for two-byte channel messages and f2.
            const bool oneDataByte = (status & 0xE0) == 0xC0 || status == 0xF1 || status == 0xF3;
            if (status < 0xF0 || oneDataByte || status == 0xF2)
                line += " " + std::to_string(data1);
            if ((status < 0xF0 && !oneDataByte) || status == 0xF2)
                line += " " + std::to_string(data2);
            lines.push_back(line);
        }
        void midiFileReaderDidReadEndOfTrack(QFMidiFileReader* reader) override { lines.push_back(prefix(reader) + "end"); }
        static std::string prefix(QFMidiFileReader* reader)
        {
            return std::to_string(reader->getTrackIndex() + 1) + " " + std::to_string(reader->getCurrentTime()) + " ";
        }
        std::vector<std::string> lines;
    } messages;
    const std::string path = scratchPath("timecode.mid");
    const std::string script = scratchPath("timecode.py");
    writeText(script,
        "import sys, mido\n"
        "f = mido.MidiFile(type=1, ticks_per_beat=480)\n"
        "a = mido.MidiTrack(); b = mido.MidiTrack(); f.tracks += [a, b]\n"
        "a.append(mido.MetaMessage('set_tempo', tempo=500000))\n"
        "for i in range(16):\n"
        "    a.append(mido.Message('quarter_frame', frame_type=i % 8, frame_value=(5 * i) % 16, time=0 if i == 0 else 12))\n"
        "a.append(mido.Message('song_select', song=42, time=30))\n"
        "a.append(mido.Message('songpos', pos=1000, time=1))\n"
        "for i in range(8):\n"
        "    a.append(mido.Message('note_on', channel=2, note=60 + i, velocity=90, time=120))\n"
        "    a.append(mido.Message('note_on', channel=2, note=60 + i, velocity=0, time=60))\n"
        "b.append(mido.Message('song_select', song=127))\n"
        "b.append(mido.Message('quarter_frame', frame_type=7, frame_value=1, time=5))\n"
        "b.append(mido.Message('program_change', channel=9, program=12, time=7))\n"
        "b.append(mido.Message('note_on', note=64, velocity=100, time=3))\n"
        "b.append(mido.Message('control_change', channel=9, control=7, value=99, time=2))\n"
        "b.append(mido.Message('note_off', note=64, velocity=0, time=200))\n"
        "f.save(sys.argv[1])\n"
        "for i, track in enumerate(mido.MidiFile(sys.argv[1]).tracks):\n"
        "    tick = 0\n"
        "    for m in track:\n"
        "        tick += m.time\n"
        "        if m.type == 'end_of_track':\n"
        "            print(i + 1, tick, 'end')\n"
        "        elif not m.is_meta:\n"
        "            print(i + 1, tick, *m.bytes())\n");
    const std::vector<std::string> expected = commandLines("/usr/bin/python3 " + script + " " + path);
    // 42 lines in all. Track 1 gives 35: 16 quarter frames, a song select, a song position, 16
    // note ons and its end. Track 2 gives 7: six messages and its end.
    ASSERT_EQ(expected.size(), 42u) << "python3-mido is needed for this check";
    EXPECT_EQ(readInto(fileBytes(path), &messages), "");
    EXPECT_EQ(messages.lines, expected);
    std::remove(path.c_str());
    std::remove(script.c_str());
}

TEST(QFMidiFileReader, FilesWrittenByCsvmidiReadAsTheirText)
{
    // csvmidi turns this text into a file, and the reader must give the text back unchanged.
    const std::vector<std::string> text {
        "0, 0, Header, 1, 2, 480",
        "1, 0, Title_t, \"Tempo track\"",
        "1, 0, SMPTE_offset, 96, 0, 3, 0, 0",
        "1, 0, Time_signature, 6, 3, 36, 8",
        "1, 0, Key_signature, 3, \"minor\"",
        "1, 0, Tempo, 600000",
        "1, 1440, Tempo, 400000",
        "1, 2880, Sequencer_specific, 3, 0, 33, 1",
        "1, 2880, MIDI_port, 1",
        "1, 2880, End_track",
        "2, 0, Sequence_number, 7",
        "2, 0, Copyright_t, \"none\"",
        "2, 0, Program_c, 2, 19",
        "2, 0, Note_on_c, 2, 60, 90",
        "2, 240, Note_on_c, 2, 64, 90",
        "2, 480, Note_on_c, 2, 60, 0",
        "2, 480, Control_c, 2, 64, 127",
        "2, 500, Pitch_bend_c, 2, 9000",
        "2, 600, Channel_aftertouch_c, 2, 44",
        "2, 700, Poly_aftertouch_c, 2, 64, 12",
        "2, 960, Note_off_c, 2, 64, 20",
        "2, 960, System_exclusive, 3, 126, 0, 247",
        "2, 961, Marker_t, \"end\"",
        "2, 961, End_track",
    };
    std::string csv;
    for (const std::string& line : text) {
        // A line starting with the given text marks a track's first line, and Start_track goes
        // before it; End_of_file closes the text. QFMidiFileLog writes neither line, so they are
        // added only to the text handed to csvmidi.
        if (line.rfind("1, 0, Title_t", 0) == 0)
            csv += "1, 0, Start_track\n";
        if (line.rfind("2, 0, Sequence_number", 0) == 0)
            csv += "2, 0, Start_track\n";
        csv += line + "\n";
    }
    csv += "0, 0, End_of_file\n";
    const std::string source = scratchPath("source.csv");
    const std::string path = scratchPath("csvmidi.mid");
    writeText(source, csv);
    ASSERT_EQ(commandLines("csvmidi " + source + " " + path + " && echo made"), (std::vector<std::string> { "made" }))
        << "csvmidi (Debian's midicsv) is needed for this check";
    const Reading reading = readBytes(fileBytes(path));
    EXPECT_EQ(reading.exception, "");
    EXPECT_EQ(reading.lines, text);
    std::remove(source.c_str());
    std::remove(path.c_str());
}

TEST(QFMidiFileReader, TheMidiFileTypeIsMadeOnceAndRegistered)
{
    // QFMidiFileTypeGet returns the same object on each call. After registering, a lookup by "MID"
    // in capitals and a lookup by a path ending in .midi both find it.
    QFFileType* type = QFMidiFileTypeGet();
    EXPECT_EQ(QFMidiFileTypeGet(), type);
    EXPECT_STREQ(type->getName()->getCString(), "global.midi");
    EXPECT_STREQ(type->getTitle()->getCString(), "MIDI File Format");
    ASSERT_EQ(type->getExtensions()->getCount(), 2);
    EXPECT_STREQ(static_cast<QFString*>(type->getExtensions()->getObjectAtIndex(0))->getCString(), "midi");
    EXPECT_STREQ(type->getDefaultExtension()->getCString(), "mid");
    ASSERT_EQ(type->getHFSTypes()->getCount(), 2);
    EXPECT_STREQ(static_cast<QFString*>(type->getHFSTypes()->getObjectAtIndex(0))->getCString(), "MIDI");
    EXPECT_STREQ(static_cast<QFString*>(type->getHFSTypes()->getObjectAtIndex(1))->getCString(), "Midi");
    QFMidiFileTypeRegister();
    EXPECT_EQ(QFFileType::getFileTypeForExtension(QFSTR("MID")), type);
    EXPECT_EQ(QFFileType::getRegisteredFileTypeForPath(QFFilePath::createWithPosixPath(QFSTR("/songs/Verse.midi"))), type);
}

} // namespace

} // namespace FENNIC_TEST_UNIT
