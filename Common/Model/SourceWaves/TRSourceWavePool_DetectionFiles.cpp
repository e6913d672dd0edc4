// Melody-definition (.trd) files: the chunk file beside each detected sound file (or beside it
// inside a file archive) that holds the archived source wave and, for quick access, its flags,
// its notes as a Standard MIDI File and optionally the pitch periods. Files older than the
// chunk form hold the archived wave alone; they are read, never written.
#include "Common/Model/SourceWaves/TRSourceWavePool.h"

#include "Common/Model/Detection/TRRawNoteSeparation.h"
#include "Common/Model/Filters/TRTransformationFilter.h"
#include "Common/Model/MidiFiles/TRMidiFile.h"
#include "Common/Model/Notes/TRMelodyNote.h"
#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Parameters/TRPlayAlgorithmParams.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRBezierTimeHandle.h"
#include "Common/Model/Time/TRTimeMarker.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/Time/WBBezierSegment.h"
#include "Common/UserInterface/Application/TRPreferences.h"
#include "Common/UserInterface/Application/TRTirandelApplication.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Archiving/QFArchiver.h"
#include "QFFoundation/Archiving/QFTypedStream.h"
#include "QFFoundation/Archiving/QFUnarchiver.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFile.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFileArchiveFilePath.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Platform/QFProgressPanel.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"

#include <bit>
#include <cstring>

namespace {

/** The classes a definition file's wave is made of; anything else ends the read. */
QFList* allowedClassNames()
{
    // The list is built once, on the first call, and the static keeps it for the life of the
    // process; the unarchiver made below is given it so that any class not named here ends the
    // read.
    static QFList* const names = [] {
        QFList* list = QFNew<QFList>();
        for (const char* name : { "TRSourceWave", "QFData", "QFList", "QFDictionary", "QFString", "QFNumber", "QFFilePath", "QFStorage",
                                  "TRMelodyNote", "TRBezierTimeHandle", "WBBezierSegment", "WBToneScale", "TRTimeTrack",
                                  "TRBarTimeDefinition", "TRTimeMarker", "TRDetectSoundfileParameters", "TRPlayAlgorithmParams",
                                  "TRRawNoteSeparation", "TRTransformationFilter" })
            list->addObject(QFString::createWithCString(name));
        return list;
    }();
    return names;
}

// Each class gets a throwaway instance whose class description is asked for; the scoped releases
// are temporaries of one comma fold, so every instance lives until the whole expression ends and
// is then released.
template <class... Classes>
void registerClasses()
{
    (QFScopedRelease<Classes>(QFNew<Classes>())->getClassDescription(), ...);
}

/** Classes register on their first use, and a definition may be the first thing a process
 *  reads (a soundbank's phrase): the model classes it may name are registered before. */
void registerDefinitionClasses()
{
    // The lambda runs once per process, so the registration cost is paid only by the first
    // definition read.
    static const bool registered = [] {
        registerClasses<TRSourceWave, TRMelodyNote, TRBezierTimeHandle, WBBezierSegment, WBToneScale, TRTimeTrack, TRBarTimeDefinition,
                        TRTimeMarker, TRDetectSoundfileParameters, TRPlayAlgorithmParams, TRRawNoteSeparation, TRTransformationFilter>();
        return true;
    }();
    (void)registered;
}

// Registration comes before the unarchiver is made so that the class names in the file already
// resolve; the unarchiver is autoreleased and meant for one read.
QFUnarchiver* createDefinitionUnarchiver()
{
    registerDefinitionClasses();
    QFUnarchiver* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    unarchiver->setAllowedClassNames(allowedClassNames());
    return unarchiver;
}

/** The reading path of a definition file for the length of a read, restored at every exit. */
class ReadingPathScope {
public:
    // The previous reading path is retained before it is replaced, and the destructor puts it back
    // and then releases it, so a read inside another read restores the outer path.
    explicit ReadingPathScope(QFFilePath* path) : _saved(QFRetain(TRSourceWave::getCurrentReadingPath()))
    {
        TRSourceWave::setCurrentReadingPath(path);
    }
    // The destructor runs on every return of the enclosing function, including the early ones in
    // readDetectionFile.
    ~ReadingPathScope()
    {
        TRSourceWave::setCurrentReadingPath(_saved);
        QFRelease(_saved);
    }
    // A copy would restore and release the same saved path twice.
    ReadingPathScope(const ReadingPathScope&) = delete;
    ReadingPathScope& operator=(const ReadingPathScope&) = delete;

private:
    QFFilePath* _saved;
};

/** The old form: the whole file one object stream. */
QFObject* readPlainArchive(QFFilePath* detectionFilePath)
{
    // With fast access the whole file is loaded and decoded from memory; otherwise it is decoded
    // from a typed stream over the open file. Null when the file cannot be opened or read.
    QFUnarchiver* unarchiver = createDefinitionUnarchiver();
    if (TRPreferences::isFastArchiveAccessEnabled()) {
        QFData* contents = QFData::createWithContentsOfFile(detectionFilePath);
        return contents ? unarchiver->getRootObjectForData(contents) : nullptr;
    }
    QFFile* file = detectionFilePath->createFileForReading();
    if (!file)
        return nullptr;
    QFScopedRelease<QFTypedStream> stream(QFNew<QFTypedStream>());
    // The file is closed whether or not the stream could be set up.
    QFObject* root = stream->initForReadingWithFile(file) ? unarchiver->decodeRootObjectFromStream(stream.get()) : nullptr;
    file->close();
    return root;
}

/** The bytes of a Standard MIDI File of the wave's notes, and the time of its position 0; null when there is nothing to write. */
QFData* createMidiFileOfWave(TRSourceWave* wave, double* originTime)
{
    // getMidiEventLists answering false means the wave has no notes to write, and no file is
    // produced.
    TRSourceWaveMidiTracks tracks;
    if (!wave->getMidiEventLists(&tracks))
        return nullptr;
    QFData* bytes = QFAutorelease(QFNew<QFData>());
    QFFile* file = QFAutorelease(QFNew<QFFile>());
    file->openDataForWriting(bytes);
    // The four lists become the file's tracks in this order: tempo, score, anchor, source. The
    // bytes collect in memory through the file opened on the data.
    const bool written = TRMidiFile::writeTracksToFile(file, QFList::createWithObjects(tracks.tempo, tracks.score, tracks.anchor, tracks.source));
    // A failed close also fails the result, and originTime is left unchanged on any failure.
    if (!file->close() || !written)
        return nullptr;
    if (originTime)
        *originTime = tracks.originTime;
    return bytes;
}

} // namespace

// Appends ".trd" to the whole path, so "/Music/song.aif" gives "/Music/song.aif.trd". For a path
// inside a registered archive, the result is a path of that same archive, not a plain path.
QFFilePath* TRSourceWavePool::getDetectionFilePath(QFFilePath* soundFilePath)
{
    QFString* posixPath = soundFilePath ? soundFilePath->getPosixPath() : nullptr;
    if (!posixPath || !soundFilePath->getDirectory())
        return nullptr;
    QFString* detectionPath = QFString::createWithFormat("%@.trd", posixPath);
    if (QFFileArchive* archive = _getRegisteredArchiveForPath(soundFilePath))
        return archive->getFilePathForPosixPath(detectionPath);
    return QFFilePath::createWithPosixPath(detectionPath);
}

bool TRSourceWavePool::isPlainFilePath(QFFilePath* path)
{
    // Null is not plain; archive paths are told apart by their class name.
    return path && !path->isKindOfClassWithName(QFSTR("QFFileArchiveFilePath"));
}

bool TRSourceWavePool::isDetectionFileWritable(TRSourceWave* wave)
{
    // Writing needs an open sound file and its path, and a definition path outside any archive.
    if (!wave || !wave->getSoundFile() || !wave->getSoundFilePath())
        return false;
    QFFilePath* detectionFile = getDetectionFilePath(wave->getSoundFilePath());
    return detectionFile && isPlainFilePath(detectionFile);
}

bool TRSourceWavePool::writeDetectionFile(TRSourceWave* wave)
{
    if (!isDetectionFileWritable(wave))
        return false;
    QFFilePath* detectionFile = getDetectionFilePath(wave->getSoundFilePath());
    // The full-scale check runs before archiving so that the stored wave holds its result.
    if (wave->needsFullScaleCheck())
        wave->checkFullScale();
    // The count is raised before the wave is archived, so the file holds the new count; it is put
    // back below when writing fails.
    const int32_t saveCount = wave->getSaveCount();
    wave->setSaveCount(saveCount + 1);

    QFDictionary* chunks = QFAutorelease(QFNew<QFDictionary>());
    chunks->setObjectForKey(QFNumber::createWithInt(TRTirandelApplication::getMelodyDefinitionFileVersion()), QFSTR("VRSN"));
    // One byte per flag, in the order detected then needs-checking: a detected wave that still
    // needs checking gives {1, 1}. readDetectionInfo reads them back without decoding the wave.
    const uint8_t info[2] { static_cast<uint8_t>(wave->isDetected() ? 1 : 0),
                            static_cast<uint8_t>(wave->getDetectSoundfileParameters()->needsChecking() ? 1 : 0) };
    chunks->setObjectForKey(QFData::createWithBytes(info, sizeof info), QFSTR("INFO"));
    // Period chunks are written only when the preference asks for them; missing marks or curves
    // are stored as empty data so the chunk is still present.
    if (TRPreferences::writesPeriodsToDetectionFiles()) {
        QFData* marks = wave->getPeriodMarks();
        chunks->setObjectForKey(marks ? marks : QFAutorelease(QFNew<QFData>()), QFSTR("PERI"));
        QFData* periods = wave->getPeriodCurve();
        chunks->setObjectForKey(periods ? QFData::createWithData(periods) : QFAutorelease(QFNew<QFData>()), QFSTR("PCCV"));
        if (QFData* frequency = wave->getFirstNoteFrequency())
            chunks->setObjectForKey(frequency, QFSTR("NPCH"));
    }
    double originTime = 0.0;
    // MIDI and its origin time are written only for a detected wave that has notes.
    if (QFData* midi = wave->isDetected() ? createMidiFileOfWave(wave, &originTime) : nullptr) {
        chunks->setObjectForKey(midi, QFSTR("MIDI"));
        // The double's bits are stored most significant byte first: 1.0, bits 0x3FF0000000000000,
        // gives the bytes 3F F0 00 00 00 00 00 00.
        const auto bits = std::bit_cast<uint64_t>(originTime);
        uint8_t bigEndian[8];
        for (int32_t i = 0; i < 8; i++)
            bigEndian[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        chunks->setObjectForKey(QFData::createWithBytes(bigEndian, sizeof bigEndian), QFSTR("MITO"));
    }
    chunks->setObjectForKey(wave, QFSTR("DATA"));

    bool written = false;
    // An exception while archiving is logged and counts as a failed write instead of leaving this
    // function.
    QFGuard(
        [&] {
            QFArchiver* archiver = QFAutorelease(QFNew<QFArchiver>());
            archiver->setSecure(true);
            written = archiver->writeObjectsToFile(chunks, detectionFile);
        },
        [&](QFException* exception) {
            exception->log();
            written = false;
        });
    if (!written) {
        // On failure the save count goes back to its old value and the wave still needs saving.
        wave->setSaveCount(saveCount);
        return false;
    }
    wave->setNeedsSaving(false);
    return true;
}

TRSourceWave* TRSourceWavePool::readDetectionFile(QFFilePath* detectionFilePath, QFFilePath* soundFilePath)
{
    QFAssertOr(detectionFilePath, return nullptr);
    QFProgressPanel* panel = QFProgressPanel::getDefaultPanel();
    // The message is shown only when a progress panel is already open; none is opened here.
    if (panel->isOpen())
        panel->setMessage(QFString::createWithFormat("Reading %@", detectionFilePath->getLastPathComponent()));
    ReadingPathScope readingPath(soundFilePath);
    // Waves the read opens are appended after this count, which lets the loop below find and close
    // them.
    const int32_t openBefore = _openWaves->getCount();

    QFObject* root = nullptr;
    bool newer = false;
    QFUnarchiver* probe = QFAutorelease(QFNew<QFUnarchiver>());
    // Chunk files carry a version and the wave under "DATA"; any other file is read as the old
    // single-stream form.
    if (probe->isArchiveFile(detectionFilePath)) {
        const int32_t ownVersion = TRTirandelApplication::getMelodyDefinitionFileVersion();
        QFAssertOr(ownVersion, return nullptr);
        QFNumber* version =
            probe->fileHasChunkForKey(QFSTR("VRSN"), detectionFilePath) ? probe->readNumberForKeyFromFile(QFSTR("VRSN"), detectionFilePath) : nullptr;
        // A file without a version chunk counts as not newer.
        newer = version && version->getIntValue() > ownVersion;
        if (newer && TRTirandelApplication::handleNewerDefinitionFile(detectionFilePath))
            QFExceptionRaise(QFSTR("TRUserCancelException"), "The melody definition file %@ is newer than this application.",
                             detectionFilePath->getLastPathComponent());
        if (newer) {
            // A newer file the application accepted may hold what this build cannot decode:
            // failures there give null instead of an exception. Files not newer are read
            // unguarded.
            QFGuard([&] { root = createDefinitionUnarchiver()->readObjectForKeyFromFile(QFSTR("DATA"), detectionFilePath); },
                    [&](QFException*) { root = nullptr; });
        } else {
            root = createDefinitionUnarchiver()->readObjectForKeyFromFile(QFSTR("DATA"), detectionFilePath);
        }
    } else {
        root = readPlainArchive(detectionFilePath);
    }

    auto* wave = dynamic_cast<TRSourceWave*>(root);
    // Only the wave read stays open: a read that failed, or waves nested where the archive held
    // something else, leave nothing in the pool.
    QFScopedRelease<TRSourceWave> hold(QFRetain(wave));
    // Walking from the end means a close that takes a wave out of the list does not move the
    // entries still to be visited. The decoded wave is closed too when it has no sound file.
    for (int32_t i = _openWaves->getCount() - 1; i >= openBefore; i--) {
        auto* added = static_cast<TRSourceWave*>(_openWaves->getObjectAtIndex(i));
        if (added != wave || !wave->getSoundFile())
            closeSourceWave(added);
    }
    // A wave missing from the open list was either never entered by the read or was just closed.
    if (!wave || !_openWaves->containsObjectIdenticalTo(wave))
        return nullptr;
    if (!newer)
        wave->setFileArchiveIdentifier(getFileArchiveIdentifierForPath(detectionFilePath));
    return wave;
}

int32_t TRSourceWavePool::readDetectionInfo(QFFilePath* soundFilePath, bool* detected, bool* needsChecking)
{
    QFAssertOr(detected && needsChecking, return 1);
    *detected = false;
    *needsChecking = true;
    if (!soundFilePath || !soundFilePath->isFile())
        return 1;
    QFFilePath* detectionFile = getDetectionFilePath(soundFilePath);
    // A sound file without a definition file is known and undetected: 0 with the defaults.
    if (!detectionFile || !detectionFile->isFile())
        return 0;
    QFUnarchiver* unarchiver = QFAutorelease(QFNew<QFUnarchiver>());
    if (unarchiver->isArchiveFile(detectionFile) && unarchiver->fileHasChunkForKey(QFSTR("INFO"), detectionFile)) {
        QFData* info = unarchiver->readDataForKeyFromFile(QFSTR("INFO"), detectionFile);
        // An INFO chunk shorter than two bytes is ignored and the wave is opened instead.
        if (info && info->getLength() >= 2) {
            info->lockBytes();
            const auto* bytes = static_cast<const uint8_t*>(info->bytes());
            *detected = bytes[0] != 0;
            *needsChecking = bytes[1] != 0;
            info->unlockBytes();
            return 0;
        }
    }
    // Old-form files, and chunk files without a usable INFO, cost a full open of the wave.
    TRSourceWave* wave = openSourceWave(nullptr, nullptr, soundFilePath);
    if (!wave)
        return 1;
    *detected = wave->isDetected();
    *needsChecking = wave->getDetectSoundfileParameters()->needsChecking();
    closeSourceWaveIfUnused(wave);
    return 0;
}

QFData* TRSourceWavePool::createMidiFileData(QFFilePath* soundFilePath, double* originTime)
{
    TRSourceWave* wave = soundFilePath ? openSourceWave(nullptr, nullptr, soundFilePath) : nullptr;
    if (!wave)
        return nullptr;
    // The retain keeps the wave valid until return, whatever closing does to the pool's
    // references.
    QFScopedRelease<TRSourceWave> hold(QFRetain(wave));
    QFData* midi = wave->isDetected() ? createMidiFileOfWave(wave, originTime) : nullptr;
    closeSourceWaveIfUnused(wave);
    return midi;
}

bool TRSourceWavePool::rewriteDetectionFile(QFFilePath* soundFilePath)
{
    TRSourceWave* wave = soundFilePath ? openSourceWave(nullptr, nullptr, soundFilePath) : nullptr;
    if (!wave)
        return false;
    QFScopedRelease<TRSourceWave> hold(QFRetain(wave));
    // A wave inside an archive opens and is closed again, but nothing is written and the answer is
    // false.
    const bool written = isDetectionFileWritable(wave) && writeDetectionFile(wave);
    closeSourceWaveIfUnused(wave);
    return written;
}

void TRSourceWavePool::detectIfUndetected(QFFilePath* soundFilePath, TRDetectSoundfileParameters* parameters)
{
    bool detected = false;
    bool needsChecking = true;
    // Returns when the sound file is missing (1), when its wave could not be opened, or when it is
    // already detected.
    if (readDetectionInfo(soundFilePath, &detected, &needsChecking) != 0 || detected)
        return;
    if (TRSourceWave* wave = openSourceWave(parameters, nullptr, soundFilePath))
        closeSourceWaveIfUnused(wave);
}

QFFilePath* TRSourceWavePool::findSoundFileForDetectionFile(QFFilePath* detectionFilePath)
{
    QFAssertOr(detectionFilePath, return nullptr);
    QFAssertOr(detectionFilePath->getPosixPath(), return nullptr);
    QFAssertOr(detectionFilePath->getPosixPath()->getLastPathComponent(), return nullptr);
    // Only the last extension goes: "song.aif.trd" gives "song.aif", which must equal an entry's
    // whole name.
    QFString* name = detectionFilePath->getLastPathComponent()->getStringByDeletingPathExtension();
    QFFilePath* folder = detectionFilePath->getDirectory();
    QFList* entries = folder ? folder->getDirectoryContent() : nullptr;
    QFList* readable = QFSoundFile::getReadableFileTypes();
    // The first entry in directory order whose name matches and whose type is a readable sound
    // type is answered.
    for (int32_t i = 0; entries && i < entries->getCount(); i++) {
        auto* entry = static_cast<QFFilePath*>(entries->getObjectAtIndex(i));
        QFAssertOr(entry->getPosixPath(), return nullptr);
        QFAssertOr(entry->getPosixPath()->getLastPathComponent(), return nullptr);
        if (entry->getLastPathComponent()->isEqual(name) && readable->containsObject(entry->getFileType()))
            return entry;
    }
    return nullptr;
}
