#pragma once

#include "QFAudio/MIDI/QFMidiFileReaderDelegate.h"
#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFData;
class QFFileType;
class QFFilePath;

/**
 * Reads a Standard MIDI File ("MThd" header, then "MTrk" tracks) held in memory and reports
 * the header and every event and meta event, in file order, to its delegate; it keeps no
 * events itself. While the delegate is called it may ask for the track index, the tick time
 * (the sum of the delta times read so far in the track) and the division.
 *
 * A file is untrusted: every byte is checked to be there before it is read, every length is
 * compared with the bytes that remain before anything is copied or skipped, and buffers grow
 * only to lengths the file has proved. Each track ends at its end-of-track event; the length
 * its chunk announces is not used. Any format error ends the read and raises
 * "QFMidiFileReaderException" (no reason); what was reported before stays reported. Errors
 * are: no "MThd" or "MTrk", a header length below 6 or past the end, a division of 0, more
 * than 32767 tracks, fewer bytes than a length announces, fewer than 3 bytes left for an
 * event, an event without status, the statuses F4, F5, F7 and FD, a meta event of the wrong
 * length, a tempo of 0, a variable-length number of more than 4 bytes and a tick time beyond
 * 32 bits.
 *
 * Ownership: retains its data; the delegate is not retained (the reader is its own delegate,
 * which ignores everything, when none is given). Thread: one thread at a time.
 *
 *     QFMidiFileReader* reader = QFAutorelease(QFNew<QFMidiFileReader>());
 *     reader->setFile(path, tempoImport);
 *     QFGuard([&] { reader->read(); }, [&](QFException* e) { ... "QFMidiFileReaderException" ... });
 */
class QFMidiFileReader : public QFObject, public QFMidiFileReaderDelegate {
public:
    QFMidiFileReader();
    ~QFMidiFileReader() override;

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** Retains the data; a null delegate makes the reader its own. Clears the header fields
     *  and the read position. */
    void setData(QFData* data, QFMidiFileReaderDelegate* delegate);
    /** setData with the file's contents (none when it cannot be read, so read then fails). */
    void setFile(QFFilePath* filePath, QFMidiFileReaderDelegate* delegate);
    /** Parses the whole data, its bytes locked meanwhile. */
    void read();

    int16_t getTrackIndex() const { return _trackIndex; }
    int32_t getCurrentTime() const { return _tickTime; }
    int16_t getDivision() const { return _division; }
    int16_t getFormat() const { return _format; }
    int16_t getTrackCount() const { return _trackCount; }

private:
    bool _readAll(const uint8_t* bytes, int32_t length);
    bool _readHeader();
    bool _readTrack();
    bool _readEvent();
    bool _readSystemExclusive(bool withRunningStatus);
    bool _readMetaEvent();
    bool _readByte(uint8_t& byte);
    bool _readBytes(const uint8_t*& bytes, int32_t count);
    bool _readUInt16(uint16_t& value);
    bool _readUInt32(uint32_t& value);
    bool _readVariableLength(uint32_t& value);
    /** Reads a one-byte length and checks it against the expected one and the bytes left. */
    bool _readFixedLength(uint8_t expected);
    /** A variable-length length no longer than what remains. */
    bool _readAvailableLength(int32_t& length);
    /** Room for `size` bytes in the text buffer. */
    bool _reserveTextBuffer(int32_t size);
    void _clearState();

    QFMidiFileReaderDelegate* _delegate = this; // not retained
    QFData* _data = nullptr;
    int16_t _division = 0;
    int16_t _format = 0;
    int16_t _trackCount = 0;
    int16_t _trackIndex = 0;
    uint8_t _runningStatus = 0;
    bool _endOfTrack = false;
    uint8_t* _textBuffer = nullptr;
    int32_t _textBufferSize = 0;
    const uint8_t* _readPosition = nullptr;
    int32_t _remaining = 0;
    int32_t _tickTime = 0;
};

/** The MIDI file type ("global.midi", extensions "midi" and "mid", codes "MIDI" and "Midi"),
 *  made once; not retained. */
QFFileType* QFMidiFileTypeGet();
/** Registers the MIDI file type with the file-type registry. */
void QFMidiFileTypeRegister();
