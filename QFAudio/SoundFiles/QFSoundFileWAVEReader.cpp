/*
 * Reads WAVE sample data for the sound-file reader interface. `open` parses the header through
 * QFSoundFileWAVEHeader, moves its chunk dictionary and private-chunk list into the reader's own
 * retained dictionary, and sizes two scratch buffers for block formats; the format queries answer
 * from the stored header. `readSamples` sends PCM and float to the shared interleaved reader and
 * ADPCM to `_readBlocks`. `_readBlocks` seeks to the block holding the first frame and decodes one
 * block at a time into the caller's channel buffers.
 */
#include "QFAudio/SoundFiles/QFSoundFileWAVEReader.h"

#include "QFAudio/SoundFiles/QFSoundFileFormats.h"
#include "QFAudio/SoundFiles/QFSoundFileIO.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int32_t kReadBufferSize = 8192;

float adpcmToFloat(int16_t value)
{
    // The two divisors map both ends of the int16 range to exactly ±1: 32767 gives 1.0 and -32768
    // gives -1.0.
    return value > 0 ? value / 32767.0f : value / 32768.0f;
}

} // namespace

QFClassDescription* QFSoundFileWAVEReader::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFSoundFileWAVEReader", "QFSoundFileReader", &QFMakeBare<QFSoundFileWAVEReader> };
    static QFClassSlot slot;
    return slot.describe<QFSoundFileReader>(kRecord, this);
}

void QFSoundFileWAVEReader::initObject()
{
    allocateReadBuffer(kReadBufferSize);
    QFSoundFileReader::initObject();
    _chunkDictionary = QFNew<QFDictionary>();
}

void QFSoundFileWAVEReader::releaseObjects()
{
    // Closing here releases the file even when the owner never called close.
    close();
    QFRelease(_chunkDictionary);
    QFSoundFileReader::releaseObjects();
}

void QFSoundFileWAVEReader::open(QFFilePath* filePath)
{
    // A second open on a reader that already holds a file is refused by the assertion.
    QFAssertOr(!_file, return);
    _file = QFSoundFileOpenForReading(filePath, false);
    // When the header is refused nothing below runs, so the chunk dictionary stays empty and no
    // block buffers exist.
    if (!_file || !_header.read(_file, QFSoundFileLogName(filePath)))
        return;
    if (_header.chunks)
        _chunkDictionary->setObjectForKey(_header.chunks, QFSTR("chunks"));
    if (_header.privateChunks)
        _chunkDictionary->setObjectForKey(_header.privateChunks, QFSTR("privateChunks"));
    // The header keeps them only while its pool lives; the dictionary holds them now.
    _header.chunks = nullptr;
    _header.privateChunks = nullptr;
    // The block buffers are sized once per file: one raw block, and frames × channels decoded
    // values, so 500 frames of stereo give 1000 int16 values.
    if (_header.isBlockFormat()) {
        _block.assign(static_cast<size_t>(_header.getBlockSize()), 0);
        _blockFrames.assign(static_cast<size_t>(_header.getFramesPerBlock()) * static_cast<size_t>(_header.channels), 0);
    }
}

void QFSoundFileWAVEReader::close()
{
    if (_file)
        _file->close();
    QFRelease(_file);
}

int32_t QFSoundFileWAVEReader::getFileFormat()
{
    return QFSoundFileFormatWAVE;
}

int32_t QFSoundFileWAVEReader::getSampleFormat()
{
    return _header.getSampleFormat();
}

int32_t QFSoundFileWAVEReader::getChannelFormat()
{
    return QFSoundFileChannelFormatForCount(_header.channels);
}

double QFSoundFileWAVEReader::getSampleRate()
{
    return _header.sampleRate;
}

int32_t QFSoundFileWAVEReader::getSampleCount()
{
    return _header.sampleCount;
}

QFDictionary* QFSoundFileWAVEReader::getChunks()
{
    return _chunkDictionary;
}

void QFSoundFileWAVEReader::storeChunksInDictionary(QFDictionary* dictionary)
{
    QFSoundFileReader::storeChunksInDictionary(dictionary);
    // ADPCM files have a bytesPerSample of 0 and get no extra key; the checks also keep the
    // division below from dividing by zero.
    if (!dictionary || _header.bytesPerSample == 0 || _header.channels == 0)
        return;
    // The header's data offset counted as frames: a 44-byte offset with 2 channels of 2 bytes
    // gives 44 / 4 = 11, so a 1000-frame file stores 989.
    const int32_t headerFrames = _header.dataOffset / (_header.channels * _header.bytesPerSample);
    dictionary->setObjectForKey(QFNumber::createWithInt(_header.sampleCount - headerFrames), QFSTR("Tirandel1WaveSampleCount"));
}

void QFSoundFileWAVEReader::readSamples(float* const* channels, int32_t start, int32_t count)
{
    QFAssertOr(channels && start >= 0, return);
    if (_header.isBlockFormat())
        _readBlocks(channels, start, count);
    else
        readInterleavedSamples(channels, start, count, getSampleFormat(), getChannelFormat(), _header.dataOffset, _file);
}

void QFSoundFileWAVEReader::_readBlocks(float* const* channels, int32_t start, int32_t count)
{
    QFAssertOr(_file, return);
    const int32_t framesPerBlock = _header.getFramesPerBlock();
    const int32_t blockSize = _header.getBlockSize();
    const int32_t channelCount = _header.channels;
    // Example: with 500 frames per block, start 1200 begins in block 2 at frame 200 of that block,
    // at dataOffset + 2 × blockSize.
    const int64_t firstBlock = start / framesPerBlock;
    int32_t frameInBlock = start % framesPerBlock;
    const int64_t position = _header.dataOffset + firstBlock * blockSize;
    // The seek takes an int32 position, so a block lying beyond that range raises instead of
    // wrapping.
    if (position > std::numeric_limits<int32_t>::max()) {
        QFExceptionRaise(QFSTR("QFSoundFileCannotReadFileException"), "Block past the file.");
        return;
    }
    _file->setPosition(static_cast<int32_t>(position));
    // Only the first block may start mid-block; frameInBlock is reset to 0 after it, so later
    // blocks are copied from their first frame.
    for (int32_t done = 0; done < count;) {
        int32_t got = blockSize;
        // A short read, such as one running past the end of the file, raises rather than handing
        // back partial frames.
        if (!_file->readBytes(_block.data(), &got) || got != blockSize) {
            QFExceptionRaise(QFSTR("QFSoundFileCannotReadFileException"), "Cannot read an ADPCM block.");
            return;
        }
        if (_header.formatTag == QFSoundFileWAVEMicrosoftADPCM) {
            if (!QFDecodeMicrosoftADPCMBlock(_block, _header.microsoftADPCM, _blockFrames)) {
                QFExceptionRaise(QFSTR("QFSoundFileCannotReadFileException"), "Microsoft ADPCM block with a predictor past its table.");
                return;
            }
        } else if (QFDecodeIMAADPCMBlock(_block, channelCount, framesPerBlock, _blockFrames) == QFIMAADPCMBlockResult::decodedOutOfSync) {
            QFLog("IMA ADPCM synchronisation error.");
        }
        // Example: 500 frames per block, frameInBlock 200 and 1000 frames still wanted copy 300
        // frames from this block.
        const int32_t frames = std::min(framesPerBlock - frameInBlock, count - done);
        for (int32_t c = 0; c < channelCount; c++) {
            // A null channel pointer skips that channel, so a caller can ask for one channel of
            // several.
            if (!channels[c])
                continue;
            for (int32_t f = 0; f < frames; f++)
                channels[c][done + f] = adpcmToFloat(_blockFrames[static_cast<size_t>((frameInBlock + f) * channelCount + c)]);
        }
        done += frames;
        frameInBlock = 0;
    }
}
