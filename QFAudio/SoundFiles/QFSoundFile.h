#pragma once

#include "QFAudio/SoundFiles/QFSoundFileTypes.h"
#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFDictionary;
class QFFileCacheRequester;
class QFFilePath;
class QFList;
class QFLock;
class QFSoundFileCache;
class QFSoundFileClient;
class QFSoundFileReader;
class QFSoundFileWriter;
class QFString;
struct QFAudioIndexFifo;

/** What QFSoundFile::openForWriting is given. */
struct QFSoundFileSettings {
    QFFilePath* path;
    int32_t fileFormat;    // QFSoundFileFormat
    int32_t channelFormat; // QFAudioChannelFormat
    double sampleRate;
    int32_t sampleFormat; // QFAudioSampleFormat
    bool splitStereo;     // two mono files ".L" and ".R"; only for two channels
    QFDictionary* chunks; // becomes the properties dictionary; may be null
};

/**
 * The one object through which the system reads and writes audio files. Opened once, for
 * reading (a reader from QFSoundFileReaderCreateForPath) or for writing (a writer from
 * QFSoundFileWriterCreate). It delivers one channel at a time as floats in -1..1: directly from
 * the file under the process-wide reading lock, or from its read-ahead cache for real-time
 * playback. A mono file named "x.L" or "x-L" (or R) before its extension whose partner exists
 * opens as one stereo file of the two (split stereo), and stereo can be written that way.
 * What the system knows about sound files as files (types, names, split-stereo partners) are
 * the class-level operations of QFSoundFileTypes.
 *
 * Files of 1 to 255 channels are opened; others are refused with
 * "QFSoundFileFormatNotSupportedException". A read past either end delivers silence there, and
 * a read that fails leaves silence, never samples of an earlier read.
 *
 * Ownership: retains its path, readers, writers and cache; owns its clients (createClient
 * answers one not retained for the caller). Releasing an open writer completes its file.
 *
 * Thread: direct reads may come from any thread (the reading lock serialises them); cached
 * reads (`getSamplesOfChannelForRange` with direct false, `fillSampleWindow` with a client) are
 * for the audio thread: no lock, no allocation, no file. The cache is filled by a timer of the
 * thread that made the first client, which must turn the framework's loop.
 *
 * Raises: the readers' and writers' exceptions from the open operations; the `create...` forms
 * answer null instead.
 *
 *     QFSoundFile* file = QFSoundFile::createForReading(path); // autoreleased, null on failure
 *     std::vector<float> left(1024);
 *     file->getSamples(left.data(), 0, 0, 1024);
 */
class QFSoundFile : public QFObject, public QFSoundFileTypes {
public:
    /** Split-stereo file modes. */
    static constexpr int32_t kFileModeSingle = 0;
    static constexpr int32_t kFileModeSplitStereo = 1;

    static QFSoundFile* createForReading(QFFilePath* path);
    static QFSoundFile* createForWriting(QFFilePath* path, int32_t fileFormat, int32_t channelFormat, double sampleRate,
        int32_t sampleFormat);
    static QFSoundFile* createForWritingWithOptions(QFFilePath* path, int32_t fileFormat, int32_t channelFormat, double sampleRate,
        int32_t sampleFormat, bool splitStereo, QFDictionary* chunks);

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;
    /** Answers "getFormatDescription", "getFilePath", "getSampleRate", "getDuration",
     *  "getChannelCount" and "getSampleCount" itself; respondsToSelector does not list them. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;

    void openForReading(QFFilePath* path);
    void openForWriting(const QFSoundFileSettings& settings);
    /** Drops the readers and writers (a writer completes its file); keeps path and properties. */
    void close();

    int32_t getChannelCount();
    double getSampleRate() const { return _sampleRate; }
    int32_t getFileMode() const { return _fileMode; }
    int32_t getFileFormat() const { return _fileFormat; }
    int32_t getChannelFormat() const { return _channelFormat; }
    int32_t getSampleFormat() const { return _sampleFormat; }
    int32_t getCanonicalSampleFormat() const;
    int32_t getBytesPerSample() const;
    /** Frames: those appended since opening for writing, else the reader's. */
    int32_t getSampleCount();
    double getDuration();
    /** "<file format>, <sample format>, <channel format>"; autoreleased. */
    QFString* getFormatDescription();
    QFFilePath* getFilePath() const { return _path; }
    QFFilePath* getLeftPath() const { return _leftPath; }
    QFFilePath* getRightPath() const { return _rightPath; }
    QFDictionary* getProperties() const { return _properties; }
    QFSoundFileReader* getReader() const { return _reader; }
    QFSoundFileWriter* getWriter() const { return _writer; }
    /** In split stereo the channel's own writer, else the writer. */
    QFSoundFileWriter* getChannelWriter(int32_t channel) const;
    QFSoundFileCache* getCache() const { return _cache; }
    QFList* getClients() const { return _clients; }

    /**
     * Fills `count` floats of one channel from frame `start` on (a channel past the last reads
     * the last). Frames before 0 or past the end are silence. Direct reads take the reading
     * lock and answer false when the reader fails; cached reads answer false, with a silent
     * buffer, when the cache does not hold every frame.
     */
    bool getSamplesOfChannelForRange(float* buffer, int32_t channel, int32_t start, int32_t count, bool direct);
    bool getSamples(float* buffer, int32_t channel, int32_t start, int32_t count);
    /** One buffer per channel (null skips one), read directly; used by the cache's fill. */
    bool readAllChannelsForRange(float* const* buffers, int32_t start, int32_t count);
    /**
     * Makes the window hold frames up to start + count of the channel, reading only what it does
     * not hold yet; with a client through the cache, which is then asked for the range with
     * its margins (seconds), else directly. A failed read empties the window.
     */
    bool fillSampleWindow(QFSoundFileClient* client, QFAudioIndexFifo* window, int32_t channel, int32_t start, int32_t count,
        double lookBehind, double lookAhead);
    bool readSamplesIntoWindow(QFAudioIndexFifo* window, int32_t channel, int32_t start, int32_t count);

    /** A new client of the cache (made with the first client, its fill timer started on the
     *  calling thread); owned by the sound file. */
    QFSoundFileClient* createClient();
    /** Drops the client's requests and the client; the last one takes the cache with it. */
    void removeClient(QFSoundFileClient* client);
    void requestRange(QFSoundFileClient* client, int32_t start, int32_t count);
    void requestRangeWithMargins(QFSoundFileClient* client, int32_t start, int32_t count, double lookBehind, double lookAhead);
    void requestClientLoopRange(QFSoundFileClient* client, double lookBehind, double lookAhead);
    void fillCacheNow();

    /**
     * Clips the buffers in place to the sample format's full scale, posts
     * "QFSoundFileWillAppendSamplesNotification", writes and posts
     * "QFSoundFileDidAppendSamplesNotification" (user info "valuesPointer" and "sampleCount").
     */
    void appendSamples(float* const* buffers, int32_t frames);

    /**
     * Asks the audio application that receives spot requests to place the channel's file as a
     * region on one of its tracks; answers its reply, 0 when no such application runs.
     */
    int32_t sendSpotRequest(int32_t channel, int32_t trackOffset);

    static void setCacheLookBehind(double seconds);
    static double getCacheLookBehind();
    static void setCacheLookAhead(double seconds);
    static double getCacheLookAhead();
    static void setFillsCacheSynchronously(bool flag);
    static bool fillsCacheSynchronously();
    /** The lock every direct read takes; made on first use, kept for the process. */
    static QFLock* getReadingLock();

private:
    // Opens the partner of a mono file when there is one that matches it.
    void _openSplitStereoPartner(QFFilePath* path);
    void _openSplitStereoWriters(const QFSoundFileSettings& settings);
    // Cuts a range to the file; false when nothing of it is left. Zeroes `buffer` first when
    // the range reaches outside.
    bool _clipRange(float* buffer, int32_t* start, int32_t* count, int32_t* bufferOffset);
    bool _readWindowPart(QFSoundFileClient* client, QFAudioIndexFifo* window, int32_t channel, int32_t start, int32_t count);
    void _requestBlocks(QFFileCacheRequester* requester, int32_t start, int32_t count);

    QFSoundFileCache* _cache = nullptr;
    int32_t _fileFormat = 0;
    int32_t _channelFormat = 0;
    double _sampleRate = 44100.0;
    int32_t _sampleFormat = 9999;
    int32_t _appendedFrames = 0;
    QFList* _clients = nullptr;
    QFDictionary* _properties = nullptr;
    int32_t _fileMode = kFileModeSingle;
    QFFilePath* _path = nullptr;
    QFSoundFileReader* _reader = nullptr;
    QFSoundFileWriter* _writer = nullptr;
    QFSoundFileReader* _leftReader = nullptr;
    QFSoundFileReader* _rightReader = nullptr;
    QFSoundFileWriter* _leftWriter = nullptr;
    QFSoundFileWriter* _rightWriter = nullptr;
    QFFilePath* _leftPath = nullptr;
    QFFilePath* _rightPath = nullptr;
};
