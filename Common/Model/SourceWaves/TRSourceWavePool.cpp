/*
 * Keeps one shared registry of open source waves so each sound file path maps to at most one
 * TRSourceWave. Plain paths share _wavesByPath, while archive paths get a dictionary per archive,
 * created on demand. openSourceWave returns an already-open wave first, then tries a detection
 * file, then runs detection, possibly after asking the user; addSourceWave registers the result
 * and closeSourceWave undoes every registration. _clipboardWaves keeps waves of copied segments
 * open until they are neither on the clipboard nor used by segments. Archives are registered under
 * identifiers, which the pasteboard methods carry alongside POSIX paths so pasted paths resolve
 * back into the archive.
 */
#include "Common/Model/SourceWaves/TRSourceWavePool.h"

#include "Common/Model/Parameters/TRDetectSoundfileParameters.h"
#include "Common/Model/Scales/WBToneScale.h"
#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "Common/Model/WaveSegments/TRWaveSegment.h"
#include "Common/UserInterface/Application/TRPreferences.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFileArchiveFilePath.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Application/QFApplication.h"
#include "QFUserInterface/Application/QFPasteboard.h"

namespace {

// The identifier a demo soundbank carries: its full version's with this ending.
#define TR_DEMO_SUFFIX ".demo"
// Must equal the length of TR_DEMO_SUFFIX: ".demo" has five characters, so "Piano.demo" (10) is
// cut at index 5 to "Piano".
constexpr int32_t kDemoSuffixLength = 5;

} // namespace

TRSourceWavePool* TRSourceWavePool::getDefaultPool()
{
    // Created on first call and never released; every caller shares this one pool.
    static TRSourceWavePool* const pool = QFNew<TRSourceWavePool>();
    return pool;
}

QFString* TRSourceWavePool::getDidChangeNotificationName()
{
    // Posted when idle by addSourceWave and closeSourceWave, so several changes in one pass may
    // reach observers together.
    return QFSTR("TRSourceWavePoolDidChangeNotification");
}

QFClassDescription* TRSourceWavePool::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "TRSourceWavePool", "QFObject", &QFMakeBare<TRSourceWavePool> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void TRSourceWavePool::initObject()
{
    QFObject::initObject();
    _openWaves = QFNew<QFList>();
    _clipboardWaves = QFNew<QFList>();
    _wavesByPath = QFNew<QFDictionary>();
    _wavesByPath->setIndexed(true);
    _archivesByIdentifier = QFNew<QFDictionary>();
    _wavesByArchive = QFNew<QFDictionary>();
    _droppedSoundFiles = QFNew<QFList>();
    _droppedArchives = QFNew<QFList>();
    _pathSubstitutions = QFNew<QFDictionary>();
}

void TRSourceWavePool::releaseObjects()
{
    QFRelease(_openWaves);
    QFRelease(_clipboardWaves);
    QFRelease(_wavesByPath);
    QFRelease(_archivesByIdentifier);
    QFRelease(_wavesByArchive);
    QFRelease(_droppedSoundFiles);
    QFRelease(_droppedArchives);
    QFRelease(_pathSubstitutions);
    QFRelease(_oldRelocationPrefix);
    QFRelease(_newRelocationPrefix);
    QFObject::releaseObjects();
}

// Open waves

QFFileArchive* TRSourceWavePool::_getRegisteredArchiveForPath(QFFilePath* path)
{
    if (!path || !path->isKindOfClassWithName(QFSTR("QFFileArchiveFilePath")))
        return nullptr;
    QFFileArchive* archive = static_cast<QFFileArchiveFilePath*>(path)->getFileArchive();
    // Only archives that some identifier in _archivesByIdentifier maps to count as registered.
    return archive && _archivesByIdentifier->getKeysForObject(archive)->getCount() > 0 ? archive : nullptr;
}

QFDictionary* TRSourceWavePool::getSourceWaveDictionaryForPath(QFFilePath* path)
{
    // Every non-archive path shares _wavesByPath.
    if (!path || !path->isKindOfClassWithName(QFSTR("QFFileArchiveFilePath")))
        return _wavesByPath;
    QFFileArchive* archive = static_cast<QFFileArchiveFilePath*>(path)->getFileArchive();
    // Keyed by archive identity, so looking up a path in an unseen archive leaves an empty
    // dictionary stored for it.
    auto* waves = static_cast<QFDictionary*>(_wavesByArchive->getObjectForIdenticalKey(archive));
    if (!waves) {
        waves = QFAutorelease(QFNew<QFDictionary>());
        _wavesByArchive->setObjectForIdenticalKey(waves, archive);
    }
    return waves;
}

TRSourceWave* TRSourceWavePool::getOpenSourceWave(QFFilePath* path)
{
    return path ? static_cast<TRSourceWave*>(getSourceWaveDictionaryForPath(path)->getObjectForKey(path)) : nullptr;
}

int32_t TRSourceWavePool::_ask(const char* title, QFString* text, const char* first, const char* second, const char* third)
{
    // Returns -1 when nobody can answer, else the index of the button pressed; callers treat 0 as
    // the first button, so -1 picks the cautious second choice.
    if (!_interactive)
        return -1;
    // Without an application (a plug-in before its editor's) there is no one to ask.
    QFApplication* application = QFApplication::getApplication();
    if (!application) {
        QFLog("%s", text ? text->getCString() : "");
        return -1;
    }
    // Null keys stay null, which is how callers leave out a third button.
    auto local = [](const char* key) { return key ? QFLocalizedString(key, "SourceWave") : nullptr; };
    return application->runAlertPanel(local(title), text, local(first), local(second), local(third));
}

TRSourceWave* TRSourceWavePool::openSourceWave(TRDetectSoundfileParameters* parameters, QFString* fileArchiveIdentifier, QFFilePath* path)
{
    QFAssertOr(path, return nullptr);
    // An open wave wins over any detection file or new parameters.
    if (TRSourceWave* open = getOpenSourceWave(path))
        return open;
    QFFilePath* detectionFile = getDetectionFilePath(path);
    if (detectionFile && detectionFile->isFile()) {
        if (TRSourceWave* wave = readDetectionFile(detectionFile, path))
            return wave;
        // An invalid detection file is not redetected silently: without interaction the open
        // fails, and any answer but "Redetect" abandons it.
        if (!_interactive)
            return nullptr;
        QFString* text = QFString::createWithFormatString(
            QFLocalizedString("The Detection File (.trd) for Sound File %@ is not valid.", "SourceWave"), path->getLastPathComponent());
        if (_ask("Open Sound File", text, "Redetect Sound File", "Don't Open", nullptr) != 0)
            return nullptr;
    }
    // Only a titled set other than the automatic one counts as custom.
    if (parameters && parameters->getTitle() && !parameters->getTitle()->isEqual(TRDetectSoundfileParameters::getAutomaticTitle())
        && TRPreferences::asksIfCustomDetectionParametersAreActive()) {
        // Cleared before asking, so the question comes at most once until the preference is set
        // again.
        TRPreferences::setAsksIfCustomDetectionParametersAreActive(false);
        QFString* text = QFString::createWithFormatString(
            QFLocalizedString("Detection Parameters \"%s\" are active. Do you still want to use these Custom Parameters or reset to "
                              "Automatic Detection?",
                              "SourceWave"),
            parameters->getTitle()->getCString());
        // Non-interactively _ask gives -1, so the custom set is replaced by the automatic preset
        // without a prompt.
        if (_ask("Detection", text, "Use Custom Parameters", "Reset to Automatic Detection", nullptr) != 0) {
            // The automatic preset keeps the custom set's tempo map and tone scale, and the
            // preferences lose their selected set.
            auto* automatic = QFAutorelease(QFNew<TRDetectSoundfileParameters>());
            automatic->setAutomaticPreset();
            automatic->setTempoMap(parameters->getTempoMap());
            automatic->setToneScale(parameters->getToneScale());
            parameters = automatic;
            TRPreferences::getSharedPreferences()->setSelectedDetectParameterSet(nullptr);
        }
    }
    // The holder drops the reference QFNew gave when the function returns.
    QFScopedRelease<TRSourceWave> wave(QFNew<TRSourceWave>());
    return wave->detect(path, fileArchiveIdentifier, parameters);
}

void TRSourceWavePool::addSourceWave(TRSourceWave* wave, QFFilePath* path, QFFilePath* alias)
{
    QFAssertOr(wave && path, return);
    // Registering one wave under a second path does not list it twice, but each call posts the
    // notification.
    _openWaves->addObjectIfAbsent(wave);
    QFNotificationCenter::getDefaultCenter()->postNotificationWhenIdle(getDidChangeNotificationName(), this);
    getSourceWaveDictionaryForPath(path)->setObjectForKey(wave, path);
    if (alias)
        getSourceWaveDictionaryForPath(alias)->setObjectForKey(wave, alias);
}

void TRSourceWavePool::closeSourceWave(TRSourceWave* wave)
{
    // Waves not listed as open are ignored, so closing twice is harmless.
    if (!wave || !_openWaves->containsObjectIdenticalTo(wave))
        return;
    // Keeps the wave alive until return while it is taken out of every container that may hold it.
    QFScopedRelease<TRSourceWave> hold(QFRetain(wave));
    if (QFSoundFile* soundFile = wave->getSoundFile())
        soundFile->close();
    // Aliases under older paths may lie in the plain dictionary or in an archive's.
    _wavesByPath->removeObject(wave);
    QFList* archiveDictionaries = _wavesByArchive->getObjects();
    for (int32_t i = 0; i < archiveDictionaries->getCount(); i++)
        static_cast<QFDictionary*>(archiveDictionaries->getObjectAtIndex(i))->removeObject(wave);
    if (_clipboardWaves->containsObjectIdenticalTo(wave))
        _clipboardWaves->removeObjectIdenticalTo(wave);
    // Removed from the open list last, after its sound file is closed and every path entry is
    // gone.
    _openWaves->removeObjectIdenticalTo(wave);
    QFNotificationCenter::getDefaultCenter()->postNotificationWhenIdle(getDidChangeNotificationName(), this);
}

bool TRSourceWavePool::holdsSourceWaveForClipboard(TRSourceWave* wave)
{
    return wave && _clipboardWaves->containsObjectIdenticalTo(wave);
}

void TRSourceWavePool::closeSourceWaveIfUnused(TRSourceWave* wave)
{
    // Unused means no wave segments refer to it and the clipboard does not hold it.
    if (wave && wave->getWaveSegments()->getCount() == 0 && !holdsSourceWaveForClipboard(wave))
        closeSourceWave(wave);
}

// Replaces the clipboard set with the distinct source waves of waveSegments; a null list empties
// it. Example: clipboard {A, B}, new segments use B and C, so the clipboard becomes {B, C} and A
// is closed if no segment uses it.
void TRSourceWavePool::holdSourceWavesOfSegments(QFList* waveSegments)
{
    QFScopedRelease<QFList> held(QFNew<QFList>());
    for (int32_t i = 0; waveSegments && i < waveSegments->getCount(); i++) {
        auto* segment = dynamic_cast<TRWaveSegment*>(waveSegments->getObjectAtIndex(i));
        if (segment && segment->getSourceWave() && !held->containsObjectIdenticalTo(segment->getSourceWave()))
            held->addObject(segment->getSourceWave());
    }
    QFScopedRelease<QFList> before(QFNew<QFList>());
    // Copied first because setObjectsFromList overwrites the list being compared against.
    before->addObjectsFromList(_clipboardWaves);
    _clipboardWaves->setObjectsFromList(held.get());
    for (int32_t i = 0; i < before->getCount(); i++) {
        auto* wave = static_cast<TRSourceWave*>(before->getObjectAtIndex(i));
        // Waves still used by segments stay open although they leave the clipboard.
        if (!held->containsObjectIdenticalTo(wave) && wave->getWaveSegments()->getCount() == 0)
            closeSourceWave(wave);
    }
}

void TRSourceWavePool::_closeWavesAddedSince(int32_t count)
{
    // Each close removes the last open wave, so the loop ends: with count 3 and five waves open,
    // the two last in the list are closed.
    while (_openWaves->getCount() > count)
        closeSourceWave(static_cast<TRSourceWave*>(_openWaves->getLastObject()));
}

// File archives

void TRSourceWavePool::registerFileArchive(QFFileArchive* archive, QFString* identifier)
{
    QFAssertOr(archive && identifier, return);
    // Keyed by an immutable copy, so later changes to the caller's string cannot move the entry.
    _archivesByIdentifier->setObjectForKey(archive, identifier->getImmutableString());
    // Re-registering keeps the existing per-archive dictionary and the waves in it.
    if (!_wavesByArchive->getObjectForIdenticalKey(archive))
        _wavesByArchive->setObjectForIdenticalKey(QFAutorelease(QFNew<QFDictionary>()), archive);
}

QFString* TRSourceWavePool::getFileArchiveIdentifier(QFFileArchive* archive)
{
    QFList* identifiers = archive ? _archivesByIdentifier->getKeysForObject(archive) : nullptr;
    // An archive registered under two identifiers yields nullptr, as does an unregistered one.
    return identifiers && identifiers->getCount() == 1 ? static_cast<QFString*>(identifiers->getFirstObject()) : nullptr;
}

QFString* TRSourceWavePool::getFileArchiveIdentifierForPath(QFFilePath* path)
{
    if (!path || !path->isKindOfClassWithName(QFSTR("QFFileArchiveFilePath")))
        return nullptr;
    return getFileArchiveIdentifier(static_cast<QFFileArchiveFilePath*>(path)->getFileArchive());
}

QFFileArchive* TRSourceWavePool::findFileArchive(QFString* identifier)
{
    if (!identifier)
        return nullptr;
    if (auto* archive = static_cast<QFFileArchive*>(_archivesByIdentifier->getObjectForKey(identifier)))
        return archive;
    // Falls back to matching the last path component, so "/old/Piano.bank" finds an archive
    // registered as "/new/Piano.bank"; the first match in the dictionary's order wins.
    QFString* name = identifier->getLastPathComponent();
    QFList* archives = _archivesByIdentifier->getObjects();
    for (int32_t i = 0; i < archives->getCount(); i++) {
        auto* archive = static_cast<QFFileArchive*>(archives->getObjectAtIndex(i));
        QFString* registered = getFileArchiveIdentifier(archive);
        if (registered && registered->getLastPathComponent()->isEqual(name)) {
            QFLog("Relocated archive: Using %s instead of %s", registered->getCString(), identifier->getCString());
            return archive;
        }
    }
    return nullptr;
}

QFFileArchive* TRSourceWavePool::findFileArchiveForDemoIdentifier(QFString* identifier)
{
    // Applies only when the identifier is not registered itself and ends in the demo suffix.
    if (!identifier || _archivesByIdentifier->getObjectForKey(identifier) || !identifier->hasSuffix(QFSTR(TR_DEMO_SUFFIX)))
        return nullptr;
    QFString* full = identifier->getSubstringToIndex(identifier->getLength() - kDemoSuffixLength);
    QFList* archives = _archivesByIdentifier->getObjects();
    for (int32_t i = 0; i < archives->getCount(); i++) {
        auto* archive = static_cast<QFFileArchive*>(archives->getObjectAtIndex(i));
        QFString* registered = getFileArchiveIdentifier(archive);
        // The stripped identifier must match the whole registered identifier, not just its last
        // component.
        if (registered && registered->isEqual(full))
            return archive;
    }
    return nullptr;
}

// Pasteboard

void TRSourceWavePool::writeSoundFilePathToPasteboard(QFFilePath* path, QFPasteboard* pasteboard)
{
    QFAssertOr(path && pasteboard, return);
    // Writes the split-stereo main path rather than the path passed in.
    QFFilePath* mainPath = QFSoundFile::getSplitStereoMainPath(path);
    QFString* posixPath = mainPath ? mainPath->getPosixPath() : nullptr;
    if (!posixPath)
        return;
    pasteboard->writeObjectForType(posixPath, QFSTR("QFPosixPathPboardType"));
    // The identifier is written only when the path lies in an archive with exactly one registered
    // identifier.
    if (QFString* identifier = getFileArchiveIdentifierForPath(mainPath))
        pasteboard->writeObjectForType(identifier, QFSTR("TRFileArchiveIdentifierPBoardType"));
}

QFFilePath* TRSourceWavePool::readSoundFilePathFromPasteboard(QFPasteboard* pasteboard)
{
    QFAssertOr(pasteboard, return nullptr);
    auto* posixPath = dynamic_cast<QFString*>(pasteboard->readObjectForType(QFSTR("QFPosixPathPboardType")));
    if (!posixPath)
        return nullptr;
    auto* identifier = dynamic_cast<QFString*>(pasteboard->readObjectForType(QFSTR("TRFileArchiveIdentifierPBoardType")));
    // Without an identifier, or when no archive is found even by last component, the path is taken
    // as a plain POSIX path.
    QFFileArchive* archive = identifier ? findFileArchive(identifier) : nullptr;
    QFFilePath* path = archive ? archive->getFilePathForPosixPath(posixPath) : QFFilePath::createWithPosixPath(posixPath);
    // Reading normalizes again, matching what writing stores.
    return QFSoundFile::getSplitStereoMainPath(path);
}
