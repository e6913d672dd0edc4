/*
 * Wraps one sound file, or a pair of mono files treated as one stereo file, for reading or for
 * writing. The static constructors run openForReading or openForWriting under a guard and return
 * null when the open raises. A read open copies the format from its reader and, for a mono file,
 * looks for a matching partner file that switches the object into split-stereo mode. Appending
 * clips each channel, posts will- and did-append notifications around the write and counts the
 * frames, which then stand for the sample count. The class also answers a few selectors by name,
 * sends a spot-region request as XML to a window found by class and title, and holds class-wide
 * cache margins and a shared reading lock.
 */
#include "QFAudio/SoundFiles/QFSoundFile.h"

#include "Platform/Windows/QFPlatformWindowMessages.h"
#include "QFAudio/Formats/QFAudioChannelFormat.h"
#include "QFAudio/Formats/QFAudioSampleFormat.h"
#include "QFAudio/SoundFiles/QFSoundFileCache.h"
#include "QFAudio/SoundFiles/QFSoundFileClient.h"
#include "QFAudio/SoundFiles/QFSoundFileReader.h"
#include "QFAudio/SoundFiles/QFSoundFileWriter.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFTextEncoding.h"
#include "QFFoundation/Threads/QFLock.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace {

// Class-wide settings: plain values written only through their setters.
std::atomic<double> gCacheLookBehind { 0.0 };
std::atomic<double> gCacheLookAhead { 0.0 };
std::atomic<bool> gFillsCacheSynchronously { false };

// Upper bound used by checkChannelCount; the lower bound there is 1.
constexpr int32_t kMaximumChannels = 255;
// sendSpotRequest cuts the region name to this many characters.
constexpr int32_t kSpotRegionNameLength = 30;
// Passed as the tag of the copy-data message that carries the spot request.
constexpr uint32_t kSpotRequestTag = 0x584D4C52;

// A channel count the sound file can hold: the direct reads hand readers a table of 255 channels.
void checkChannelCount(int32_t channelFormat)
{
    // For example, a format of 0 or 256 channels raises the exception, while 1 through 255 pass.
    const int32_t channels = QFAudioGetChannelCount(channelFormat);
    if (channels < 1 || channels > kMaximumChannels)
        QFExceptionRaise(QFSTR("QFSoundFileFormatNotSupportedException"), "Sound files of %d channels are not supported.", channels);
}

using Answer = QFObject* (*)(QFSoundFile* file);

// Pairs a selector name with the function that produces its object result for
// invokeSelectorWithArguments.
struct SelectorRow {
    const char* selector;
    Answer answer;
};

// The selectors the sound file answers by name; their results are objects.
constexpr SelectorRow kSelectors[] {
    { "getFormatDescription", [](QFSoundFile* f) -> QFObject* { return f->getFormatDescription(); } },
    { "getFilePath", [](QFSoundFile* f) -> QFObject* { return f->getFilePath(); } },
    { "getSampleRate", [](QFSoundFile* f) -> QFObject* { return QFNumber::createWithDouble(f->getSampleRate()); } },
    { "getDuration", [](QFSoundFile* f) -> QFObject* { return QFNumber::createWithDouble(f->getDuration()); } },
    { "getChannelCount", [](QFSoundFile* f) -> QFObject* { return QFNumber::createWithInt(f->getChannelCount()); } },
    { "getSampleCount", [](QFSoundFile* f) -> QFObject* { return QFNumber::createWithInt(f->getSampleCount()); } },
};

// The path with "\\" for every "/", as the receiving program reads paths.
QFString* createWindowsPath(QFString* posixPath)
{
    // The replacement works on UTF-8 bytes, which cannot touch a multi-byte character because '/'
    // never occurs inside one.
    QFData* bytes = posixPath->getDataWithEncoding(QFStringEncodingUTF8);
    std::string text(static_cast<const char*>(bytes->bytes()), static_cast<size_t>(bytes->getLength()));
    std::replace(text.begin(), text.end(), '/', '\\');
    return QFString::createWithBytesLengthAndEncoding(text.data(), static_cast<int32_t>(text.size()), QFStringEncodingUTF8);
}

} // namespace

QFSoundFile* QFSoundFile::createForReading(QFFilePath* path)
{
    // A null path gives null without making an object.
    if (!path)
        return nullptr;
    QFSoundFile* file = QFAutorelease(QFNew<QFSoundFile>());
    bool opened = true;
    // An exception raised by openForReading is caught by the handler, which turns it into a null
    // result instead of propagating.
    QFGuard([&] { file->openForReading(path); }, [&](QFException*) { opened = false; });
    return opened ? file : nullptr;
}

QFSoundFile* QFSoundFile::createForWriting(QFFilePath* path, int32_t fileFormat, int32_t channelFormat, double sampleRate,
    int32_t sampleFormat)
{
    // Same as the options form with split stereo off and no chunks.
    return createForWritingWithOptions(path, fileFormat, channelFormat, sampleRate, sampleFormat, false, nullptr);
}

QFSoundFile* QFSoundFile::createForWritingWithOptions(QFFilePath* path, int32_t fileFormat, int32_t channelFormat,
    double sampleRate, int32_t sampleFormat, bool splitStereo, QFDictionary* chunks)
{
    QFSoundFile* file = QFAutorelease(QFNew<QFSoundFile>());
    bool opened = true;
    // The settings bundle is built once and passed by reference to openForWriting.
    const QFSoundFileSettings settings { path, fileFormat, channelFormat, sampleRate, sampleFormat, splitStereo, chunks };
    QFGuard([&] { file->openForWriting(settings); }, [&](QFException*) { opened = false; });
    return opened ? file : nullptr;
}

QFClassDescription* QFSoundFile::getClassDescription()
{
    // The record names the base class and the maker; the slot builds the description from it.
    static constexpr QFClassRecord kRecord { "QFSoundFile", "QFObject", &QFMakeBare<QFSoundFile> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFSoundFile::initObject()
{
    QFObject::initObject();
    // The margins start at one second behind and four ahead, unless a caller chose others first.
    double unset = 0.0;
    // compare_exchange_strong writes 1.0 only while the value is still 0.0, so a margin chosen
    // earlier through setCacheLookBehind, say 2.0, is kept.
    gCacheLookBehind.compare_exchange_strong(unset, 1.0);
    unset = 0.0;
    gCacheLookAhead.compare_exchange_strong(unset, 4.0);
    _clients = QFNew<QFList>();
    _properties = QFNew<QFDictionary>();
}

void QFSoundFile::releaseObjects()
{
    QFRelease(_clients);
    QFRelease(_properties);
    // stopFilling comes before the cache is released, and it waits for a fill in progress.
    if (_cache)
        _cache->stopFilling();
    QFRelease(_cache);
    QFRelease(_path);
    QFRelease(_reader);
    QFRelease(_leftReader);
    QFRelease(_rightReader);
    QFRelease(_writer);
    QFRelease(_leftWriter);
    QFRelease(_rightWriter);
    QFRelease(_leftPath);
    QFRelease(_rightPath);
    QFObject::releaseObjects();
}

intptr_t QFSoundFile::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    for (const SelectorRow& row : kSelectors) {
        // A null selector never matches a row and falls through to the base class.
        if (selector && std::strcmp(row.selector, selector) == 0) {
            QFObject* result = row.answer(this);
            // The object result goes into argument 0 and is also returned as the integer result.
            QFWriteMethodArgument(QFArgumentType::object, 0, arguments, &result);
            return reinterpret_cast<intptr_t>(result);
        }
    }
    return QFObject::invokeSelectorWithArguments(selector, arguments);
}

void QFSoundFile::openForReading(QFFilePath* path)
{
    // A second read open while a reader is held is refused by the assertion.
    QFAssertOr(_reader == nullptr, return);
    QFSoundFileReader* reader = QFSoundFileReaderCreateForPath(path);
    // The channel check runs before the reader is assigned, so a reader with an unsupported
    // channel count raises and is never kept.
    checkChannelCount(reader->getChannelFormat());
    QFAssign(_reader, reader);
    _channelFormat = reader->getChannelFormat();
    _sampleRate = reader->getSampleRate();
    _sampleFormat = reader->getSampleFormat();
    _fileFormat = reader->getFileFormat();
    // The file's chunks end up in the properties dictionary.
    reader->storeChunksInDictionary(_properties);
    QFAssign(_path, path);
    // Only mono files look for a split-stereo partner.
    if (_channelFormat == QFAudioMono)
        _openSplitStereoPartner(path);
}

void QFSoundFile::openForWriting(const QFSoundFileSettings& settings)
{
    checkChannelCount(settings.channelFormat);
    // Split stereo applies only to 2-channel formats; a split request for any other format writes
    // a single file.
    const bool splitStereo = settings.splitStereo && QFAudioGetChannelCount(settings.channelFormat) == 2;
    _fileMode = splitStereo ? kFileModeSplitStereo : kFileModeSingle;
    // Given chunks replace the properties dictionary, which is then passed to every writer made.
    if (settings.chunks)
        QFAssign(_properties, settings.chunks);
    if (splitStereo) {
        _openSplitStereoWriters(settings);
    } else {
        QFAssign(_writer, QFSoundFileWriterCreate(settings.path, settings.fileFormat, settings.channelFormat, settings.sampleRate,
                              settings.sampleFormat, _properties));
    }
    _sampleFormat = settings.sampleFormat;
    _sampleRate = settings.sampleRate;
    _channelFormat = settings.channelFormat;
    QFAssign(_path, settings.path);
}

void QFSoundFile::_openSplitStereoPartner(QFFilePath* path)
{
    int32_t channel = -1;
    // Called with false; channel receives 0 when the given path is the left side, as the
    // assignments below read it.
    QFFilePath* partnerPath = getSplitStereoPartner(path, &channel, false);
    // With no partner, or a partner that is not an existing file, the file stays single and mono.
    if (!partnerPath || !partnerPath->isFile())
        return;
    // A partner that no reader accepts makes the open fail.
    QFSoundFileReader* partner = QFSoundFileReaderCreateForPath(partnerPath);
    // The partner must be mono and match rate, sample format and sample count; otherwise its
    // reader is not kept and the file stays mono.
    if (partner->getChannelFormat() != QFAudioMono || partner->getSampleRate() != _reader->getSampleRate()
        || partner->getSampleFormat() != _reader->getSampleFormat() || partner->getSampleCount() != _reader->getSampleCount())
        return;
    // _reader keeps the reader of the opened path, which becomes the left or the right reader.
    const bool pathIsLeft = channel == 0;
    QFAssign(_leftReader, pathIsLeft ? _reader : partner);
    QFAssign(_rightReader, pathIsLeft ? partner : _reader);
    QFAssign(_leftPath, pathIsLeft ? path : partnerPath);
    QFAssign(_rightPath, pathIsLeft ? partnerPath : path);
    _fileMode = kFileModeSplitStereo;
    // The channel format becomes stereo, so getChannelCount reports 2 from now on.
    _channelFormat = QFAudioStereo;
}

void QFSoundFile::_openSplitStereoWriters(const QFSoundFileSettings& settings)
{
    QFFilePath* pathL = nullptr;
    QFFilePath* pathR = nullptr;
    int32_t channel = -1;
    // When the given path already has a partner it is one side; otherwise both names come from
    // calls with true, first with channel 0 and then with channel 1.
    if (QFFilePath* partner = getSplitStereoPartner(settings.path, &channel, false)) {
        pathL = channel == 0 ? settings.path : partner;
        pathR = channel == 0 ? partner : settings.path;
    } else {
        channel = 0;
        pathL = getSplitStereoPartner(settings.path, &channel, true);
        channel = 1;
        pathR = getSplitStereoPartner(settings.path, &channel, true);
    }
    // If either name is missing, no writer is made.
    QFAssertOr(pathR, return);
    QFAssertOr(pathL, return);
    QFSoundFileWriter* left = QFSoundFileWriterCreate(pathL, settings.fileFormat, QFAudioMono, settings.sampleRate,
        settings.sampleFormat, _properties);
    QFSoundFileWriter* right = QFSoundFileWriterCreate(pathR, settings.fileFormat, QFAudioMono, settings.sampleRate,
        settings.sampleFormat, _properties);
    QFAssign(_leftWriter, left);
    QFAssign(_rightWriter, right);
    // _writer also points at the left writer, so the _writer check in appendSamples passes in
    // split mode.
    QFAssign(_writer, left);
    QFAssign(_leftPath, pathL);
    QFAssign(_rightPath, pathR);
}

void QFSoundFile::close()
{
    // In split mode _reader and _writer are the same objects as a left or right one, so only the
    // pair is closed and each object is closed once.
    const bool splitStereo = _fileMode == kFileModeSplitStereo;
    if (splitStereo) {
        for (QFSoundFileReader* reader : { _leftReader, _rightReader }) {
            if (reader)
                reader->close();
        }
        QFRelease(_leftReader);
        QFRelease(_rightReader);
    } else if (_reader) {
        _reader->close();
    }
    // _reader and _writer are released in both modes.
    QFRelease(_reader);
    if (splitStereo) {
        for (QFSoundFileWriter* writer : { _leftWriter, _rightWriter }) {
            if (writer)
                writer->close();
        }
        QFRelease(_leftWriter);
        QFRelease(_rightWriter);
    } else if (_writer) {
        _writer->close();
    }
    QFRelease(_writer);
}

int32_t QFSoundFile::getChannelCount()
{
    return QFAudioGetChannelCount(_channelFormat);
}

int32_t QFSoundFile::getCanonicalSampleFormat() const
{
    return QFAudioCanonicalSampleFormat(_sampleFormat);
}

int32_t QFSoundFile::getBytesPerSample() const
{
    return QFAudioGetBytesPerSample(_sampleFormat);
}

int32_t QFSoundFile::getSampleCount()
{
    // Once frames have been appended, their count is the sample count; otherwise the reader's
    // count, or 0 when there is no reader.
    if (_appendedFrames != 0)
        return _appendedFrames;
    return _reader ? _reader->getSampleCount() : 0;
}

double QFSoundFile::getDuration()
{
    // In seconds: 96000 samples at 48000 Hz give 2.0.
    return getSampleCount() / _sampleRate;
}

QFString* QFSoundFile::getFormatDescription()
{
    QFString* channelFormatName = QFAudioGetChannelFormatName(_channelFormat);
    return QFString::createWithFormat("%@, %@, %@", getFileFormatName(_fileFormat), QFAudioGetSampleFormatName(_sampleFormat),
        channelFormatName);
}

QFSoundFileWriter* QFSoundFile::getChannelWriter(int32_t channel) const
{
    // Channel 0 gives the left writer and any other value the right writer.
    if (_fileMode == kFileModeSplitStereo)
        return channel == 0 ? _leftWriter : _rightWriter;
    return _writer;
}

void QFSoundFile::appendSamples(float* const* buffers, int32_t frames)
{
    QFAssertOr(buffers, return);
    QFAssertOr(_writer, return);
    const int32_t channels = getChannelCount();
    const float fullScale = QFAudioGetFullScaleValue(_sampleFormat);
    // Each channel is clipped hard to the sample format's full-scale value before the
    // notifications and the write.
    for (int32_t c = 0; c < channels; ++c)
        QFAudioClipSamples(buffers[c], frames, QFAudioClipHard, fullScale);
    // The address travels pointer-sized, so it is never cut to 32 bits.
    QFDictionary* userInfo = QFDictionary::createWithObjectsAndKeys(
        QFNumber::createWithSInt64(static_cast<int64_t>(reinterpret_cast<intptr_t>(buffers))), QFSTR("valuesPointer"),
        QFNumber::createWithInt(frames), QFSTR("sampleCount"));
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    // Both notifications carry the same userInfo, and both are posted with QFPostNow.
    center->postNotificationWithStyle(QFSTR("QFSoundFileWillAppendSamplesNotification"), this, userInfo, QFPostNow);
    if (_fileMode == kFileModeSplitStereo) {
        // Each side receives its own channel buffer as a one-channel array.
        _leftWriter->writeSamples(&buffers[0], frames);
        _rightWriter->writeSamples(&buffers[1], frames);
    } else {
        _writer->writeSamples(buffers, frames);
    }
    _appendedFrames += frames;
    center->postNotificationWithStyle(QFSTR("QFSoundFileDidAppendSamplesNotification"), this, userInfo, QFPostNow);
}

int32_t QFSoundFile::sendSpotRequest(int32_t channel, int32_t trackOffset)
{
    // In split mode the request names the file of the given channel.
    QFFilePath* path = _fileMode == kFileModeSplitStereo ? (channel == 0 ? _leftPath : _rightPath) : _path;
    if (!path)
        return 0;
    QFString* posixPath = path->getPosixPath();
    // The name is the last component of the file path.
    QFString* name = posixPath ? QFFilePath::createWithPosixPath(posixPath)->getLastPathComponent() : nullptr;
    if (!name || name->getLength() == 0)
        return 0;
    // A 40-character name, for example, is cut to its first 30 characters.
    if (name->getLength() > kSpotRegionNameLength)
        name = name->getSubstringToIndex(kSpotRegionNameLength);
    QFString* windowsPath = createWindowsPath(posixPath);
    // trackNum is channel + 1 and trackOffset is cut to 16 bits, so channel 0 sends track 1 and an
    // offset of 70000 is sent as 4464; the region spans 0 to the sample count.
    QFString* text = QFString::createWithFormat("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                                "<request>\r\n"
                                                "    <action>spotRegion</action>\r\n"
                                                "    <file>%@</file>\r\n"
                                                "    <trackNum>%d</trackNum>\r\n"
                                                "    <frameFormat>%d</frameFormat>\r\n"
                                                "    <trackOffset>%d</trackOffset>\r\n"
                                                "    <sampleLoc>%d</sampleLoc>\r\n"
                                                "    <stream>%d</stream>\r\n"
                                                "    <region>\r\n"
                                                "        <start>%d</start>\r\n"
                                                "        <stop>%d</stop>\r\n"
                                                "        <name>%@</name>\r\n"
                                                "    </region>\r\n"
                                                "</request>",
        windowsPath, -99, 0, static_cast<int32_t>(static_cast<int16_t>(trackOffset)), 0,
        static_cast<int32_t>(static_cast<int16_t>(channel + 1)), 0, getSampleCount(), name);
    // The zero-terminated bytes let QFLog print them with %s.
    QFData* bytes = text->getZeroTerminatedDataWithEncoding(QFStringEncodingUTF8);
    QFLog("%s", static_cast<const char*>(bytes->bytes()));
    // When no such window exists, the request is only logged and 0 is returned.
    const QFPlatformWindow window = QFPlatformFindWindow("ptOpenWindowClass", "ptOpenWindow");
    if (!window)
        return 0;
    // The value returned by the copy-data send becomes the result.
    return static_cast<int32_t>(QFPlatformSendCopyData(window, kSpotRequestTag, bytes->bytes(), static_cast<uint32_t>(bytes->getLength())));
}

void QFSoundFile::setCacheLookBehind(double seconds)
{
    // The margins are class-wide: every sound file reads the same value.
    gCacheLookBehind.store(seconds);
}

double QFSoundFile::getCacheLookBehind()
{
    return gCacheLookBehind.load();
}

void QFSoundFile::setCacheLookAhead(double seconds)
{
    gCacheLookAhead.store(seconds);
}

double QFSoundFile::getCacheLookAhead()
{
    return gCacheLookAhead.load();
}

void QFSoundFile::setFillsCacheSynchronously(bool flag)
{
    gFillsCacheSynchronously.store(flag);
}

bool QFSoundFile::fillsCacheSynchronously()
{
    return gFillsCacheSynchronously.load();
}

QFLock* QFSoundFile::getReadingLock()
{
    // Made on the first call and shared by every sound file; it is never released.
    static QFLock* lock = QFNew<QFLock>();
    return lock;
}
