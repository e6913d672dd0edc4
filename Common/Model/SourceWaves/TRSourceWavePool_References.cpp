// How a wave segment names its source wave in a document, and how that name is resolved when
// the document is read again: inside a registered file archive (which may have moved, or be a
// soundbank's full version in place of its demo), or on disk, where the file may have moved
// with the document, lie in a known folder, have been found earlier, or have to be chosen or
// dropped by the user.
#include "Common/Model/SourceWaves/TRSourceWavePool.h"

#include "Common/Model/SourceWaves/TRSourceWave.h"
#include "Common/Model/SourceWaves/TRSourceWaveReference.h"
#include "Common/UserInterface/Application/TRTirandelApplication.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/SoundFiles/QFSoundFileDecoder.h"
#include "QFFoundation/Archiving/QFCoder.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFileArchiveFilePath.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFUserInterface/Application/QFApplication.h"

#include <vector>

namespace {

// Wave-segment versions and how they name the sound file.
constexpr int32_t kFirstVersionWithoutInlineWave = 5;
// Versions 5 and 6 store the path as 8-bit bytes, 7 to 9 as UTF-16 bytes, 10 on as a string
// object, and 11 on add the archive identifier. So version 8 reads UTF-16 bytes, and version 12
// reads a string and then an identifier.
constexpr int32_t kFirstVersionWithUnicodePath = 7;
constexpr int32_t kFirstVersionWithPathString = 10;
constexpr int32_t kFirstVersionWithArchiveIdentifier = 11;

// Shared by every pool in the process and set only through setDocumentRelocation.
// _relocateForDocument does nothing unless both are non-null.
QFString* gOldDocumentPath = nullptr;
QFString* gCurrentDocumentPath = nullptr;

QFString* localized(const char* key)
{
    // Every user-visible text in this file is looked up in the "SourceWave" table.
    return QFLocalizedString(key, "SourceWave");
}

/** A path stored as bytes: 8-bit characters, or UTF-16 units read little-endian. A terminator
 *  at the end is dropped; null for an odd count of UTF-16 bytes. */
QFString* createPathFromBytes(const uint8_t* bytes, int32_t length, bool unicode)
{
    // Trailing zero bytes are stripped before the string is made, so "a.wav" followed by two zero
    // bytes (length 7) becomes the 5-character "a.wav".
    if (!unicode) {
        while (length > 0 && bytes[length - 1] == 0)
            length--;
        return QFString::createWithBytesAndLength(bytes, length);
    }
    // A null result here makes decodeSourceWaveReference report the file as damaged.
    if (length % 2 != 0)
        return nullptr;
    std::vector<char16_t> units(static_cast<size_t>(length / 2));
    for (size_t i = 0; i < units.size(); i++)
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    // Trailing zero units are dropped, so a terminated path and an unterminated one give the same
    // string.
    while (!units.empty() && units.back() == 0)
        units.pop_back();
    return QFString::createWithCharactersAndLength(units.data(), static_cast<int32_t>(units.size()));
}

} // namespace

// Both paths are stored in the file-scope globals. They must be set before references are resolved
// for moved-document lookup to apply.
void TRSourceWavePool::setDocumentRelocation(QFString* oldDocumentPath, QFString* currentDocumentPath)
{
    QFAssignCopy(gOldDocumentPath, oldDocumentPath);
    QFAssignCopy(gCurrentDocumentPath, currentDocumentPath);
}

// Writes two objects in this order: the POSIX path, then the archive identifier.
// decodeSourceWaveReference reads them back in its version-10-and-later branch.
void TRSourceWavePool::encodeSourceWaveReference(TRSourceWave* wave, QFCoder* coder)
{
    QFAssertOr(coder, return);
    QFString* posixPath = wave ? wave->getPosixPathCache() : nullptr;
    // With no wave or no cached POSIX path, a failure is recorded and nothing is written for this
    // reference.
    if (!posixPath) {
        coder->recordFailure("Cannot create posix path. Maybe you should remove and '/' and ':' from your folder and filenames.");
        return;
    }
    coder->encodeObject(posixPath);
    coder->encodeObject(wave->getFileArchiveIdentifier());
}

// Only reads. The stored form is chosen by the wave-segment class version: before 5 a path object,
// a by-path flag and an inline wave; 5 to 9 raw path bytes; 10 and later a string, plus an
// identifier from 11.
TRSourceWaveReference* TRSourceWavePool::decodeSourceWaveReference(QFCoder* coder)
{
    QFAssertOr(coder, return nullptr);
    auto* reference = QFAutorelease(QFNew<TRSourceWaveReference>());
    // The version is the one recorded for TRWaveSegment, not for TRSourceWave, because the
    // reference is part of the segment's archive.
    const int32_t version = coder->getVersionForClassname(QFSTR("TRWaveSegment"));
    reference->setVersion(version);
    if (version < kFirstVersionWithoutInlineWave) {
        reference->setPath(coder->decodeObject());
        reference->setByPath(coder->decodeBool());
        if (!reference->isByPath())
            reference->setWave(QFDecodeObjectOfClass<TRSourceWave>(coder, "TRSourceWave"));
    } else if (version < kFirstVersionWithPathString) {
        int32_t length = 0;
        // The byte buffer is owned here and freed after conversion. A null buffer leaves the path
        // null.
        void* bytes = coder->decodeBytesWithReturnedLength(&length);
        if (bytes) {
            reference->setPath(createPathFromBytes(static_cast<const uint8_t*>(bytes), length, version >= kFirstVersionWithUnicodePath));
            QFFreeMemory(bytes);
        }
        // The damaged-path failure is recorded only when the coder has not already failed, so the
        // first error is kept.
        if (!coder->getError() && !reference->getPath()) {
            coder->recordFailure("%s", "Damaged file: Cannot read path of soundfile.");
            return nullptr;
        }
    } else {
        reference->setPath(QFDecodeObjectOfClass<QFString>(coder, "QFString"));
        if (version >= kFirstVersionWithArchiveIdentifier)
            reference->setFileArchiveIdentifier(QFDecodeObjectOfClass<QFString>(coder, "QFString"));
    }
    // Any coder error, including one from an earlier decode call, discards the whole reference.
    return coder->getError() ? nullptr : reference;
}

// *dropNotes starts false and becomes true only when the user drops the notes now or dropped them
// earlier. Every null return with *dropNotes still false comes after a failure has been recorded
// on the coder.
TRSourceWave* TRSourceWavePool::resolveSourceWaveReference(TRSourceWaveReference* reference, QFCoder* coder, bool* dropNotes)
{
    QFAssertOr(reference && coder && dropNotes, return nullptr);
    *dropNotes = false;
    // The oldest form has no archive identifier and may carry the wave itself, so it takes its own
    // path.
    if (reference->getVersion() < kFirstVersionWithoutInlineWave)
        return _resolveOldReference(reference, coder);
    QFString* posixPath = reference->getPathText();
    if (!posixPath || posixPath->getLength() == 0) {
        coder->recordFailure("%s", "Damaged file: Cannot read path of soundfile.");
        return nullptr;
    }
    // A stored identifier means the file is looked up only inside that archive, never on disk.
    if (QFString* identifier = reference->getFileArchiveIdentifier())
        return _decodeArchiveReference(coder, posixPath, identifier, dropNotes);
    return _decodePlainReference(coder, posixPath, dropNotes);
}

// An inline wave is swapped for a wave already open at the same path. The coder is told of the
// replacement, so other references to the decoded wave receive the open one too.
TRSourceWave* TRSourceWavePool::_resolveOldReference(TRSourceWaveReference* reference, QFCoder* coder)
{
    QFString* posixPath = reference->getPathText();
    if (!reference->isByPath()) {
        TRSourceWave* held = reference->getWave();
        // The pool's dictionary is keyed by file path, so the stored text is turned into a
        // QFFilePath first.
        TRSourceWave* open = posixPath ? static_cast<TRSourceWave*>(_wavesByPath->getObjectForKey(QFFilePath::createWithPosixPath(posixPath))) : nullptr;
        if (open && held) {
            coder->setReplacementObjectForDecodedObject(held, open);
            QFLog("Loaded source wave replaced by exsisting one.");
            return open;
        }
        if (!held)
            coder->recordFailure("%s", "Damaged file: Cannot read path of soundfile.");
        return held;
    }
    // A by-path reference is opened straight from disk, with no search. A failure is recorded
    // without the user-canceled mark.
    TRSourceWave* wave = posixPath && posixPath->getLength() > 0 ? openSourceWave(nullptr, nullptr, QFFilePath::createWithPosixPath(posixPath)) : nullptr;
    if (!wave)
        _failMissing(coder, QFString::createWithFormat("Missing soundfile %@", posixPath ? posixPath : QFSTR("")), false);
    return wave;
}

TRSourceWave* TRSourceWavePool::_decodeArchiveReference(QFCoder* coder, QFString* posixPath, QFString* identifier, bool* dropNotes)
{
    // When no archive is registered under the identifier, one registered for it as a demo
    // identifier is tried.
    QFFileArchive* archive = findFileArchive(identifier);
    if (!archive)
        archive = findFileArchiveForDemoIdentifier(identifier);
    QFString* text = nullptr;
    if (archive) {
        // Only absolute paths are looked up in the archive. A relative path counts as not provided
        // by the archive.
        QFFilePath* path = posixPath->hasPrefix(QFSTR("/")) ? archive->getFilePathForPosixPath(posixPath) : nullptr;
        if (path && path->isFile()) {
            QFFilePath* detectionFile = getDetectionFilePath(path);
            QFDictionary* waves = getSourceWaveDictionaryForPath(path);
            // A wave already open for this archive file is returned, so each file is read only
            // once per dictionary.
            if (auto* open = static_cast<TRSourceWave*>(waves->getObjectForKey(path)))
                return open;
            // A wave is cached only after its definition file has been read. A failed read records
            // a failure and asks the user nothing.
            TRSourceWave* wave = detectionFile ? readDetectionFile(detectionFile, path) : nullptr;
            if (wave) {
                waves->setObjectForKey(wave, path);
                return wave;
            }
            coder->recordFailure("The melody definition file (.trd) of %s in %s cannot be read.", posixPath->getCString(),
                                 identifier->getCString());
            return nullptr;
        }
        // The same text serves both as the dialog message and as the recorded failure.
        text = QFString::createWithFormatString(localized("File archive %@ does not provide %@."), identifier, posixPath);
    } else {
        text = QFString::createWithFormatString(localized("File archive %@ not registered."), identifier);
    }
    // An identifier the user dropped earlier drops the notes again without asking. One answer
    // therefore covers every segment that uses that archive.
    if (_droppedArchives->containsObject(identifier)) {
        *dropNotes = true;
        return nullptr;
    }
    // Answer 1 is the second button, "Drop notes". The identifier is remembered so that later
    // references skip the dialog.
    if (_ask("Open Arrangement", text, "Cancel", "Drop notes", nullptr) == 1) {
        _droppedArchives->addObject(identifier->getImmutableString());
        *dropNotes = true;
        return nullptr;
    }
    // Cancel records the failure and lists the text under MissingFiles, but does not mark the load
    // as canceled by the user.
    _failMissing(coder, text, false);
    return nullptr;
}

// Lookup order: the moved-document path, an earlier substitution, a search, and finally the user's
// choice. If the file is missing and not found, the notes may be dropped or the load fails.
TRSourceWave* TRSourceWavePool::_decodePlainReference(QFCoder* coder, QFString* posixPath, bool* dropNotes)
{
    QFString* missingPath = _relocateForDocument(posixPath);
    QFFilePath* path = QFFilePath::createWithPosixPath(missingPath);
    // Remembers whether the stored path had to be replaced. Only then is a substitution recorded
    // further down.
    const bool wasMissing = !path->isFile();
    bool chosen = false;
    if (wasMissing) {
        // Substitutions map a missing path to the path found for it earlier. The found file is
        // checked again, because it may have gone since.
        auto* substitute = static_cast<QFString*>(_pathSubstitutions->getObjectForKey(missingPath));
        QFFilePath* found = substitute ? QFFilePath::createWithPosixPath(substitute) : nullptr;
        if (!found || !found->isFile())
            found = _searchMissingFile(missingPath);
        if (found) {
            // Each file found in place of a missing one is listed under FoundSoundFiles in the
            // coder's user info.
            _addToUserInfoList(coder, "FoundSoundFiles", found);
            path = found;
        } else {
            // A sound file dropped earlier is dropped again without asking only when the pool is
            // interactive. Otherwise the dialog below appears again.
            if (_interactive && _droppedSoundFiles->containsObject(missingPath)) {
                *dropNotes = true;
                return nullptr;
            }
            // Answer 0 opens a file chooser, 1 cancels, and 2 drops the notes.
            const int32_t answer = _ask("Open Arrangement",
                                        QFString::createWithFormatString(localized("Cannot locate sound file %@."), missingPath->getLastPathComponent()),
                                        "Choose Sound File", "Cancel", "Drop notes");
            if (answer == 2) {
                _droppedSoundFiles->addObject(missingPath->getImmutableString());
                *dropNotes = true;
                return nullptr;
            }
            if (answer == 0) {
                // The chooser starts in the missing file's folder, and only the last chosen file
                // is used.
                QFFilePath* folder = QFFilePath::createWithPosixPath(missingPath)->getDirectory();
                QFList* choice = QFApplication::getApplication()->runOpenPanel(folder, QFSoundFile::getReadableFileTypes(), false, false);
                if (auto* last = static_cast<QFFilePath*>(choice->getLastObject())) {
                    // Learning the differing prefixes lets _searchMissingFile find later files
                    // from the same moved folder without asking again.
                    _setRelocationPrefixes(last->getPosixPath(), missingPath);
                    path = last;
                    chosen = true;
                }
            }
            // Reached on Cancel or when the chooser returns nothing. The load is marked as
            // canceled by the user.
            if (!chosen) {
                _failMissing(coder, QFString::createWithFormat("Missing soundfile %@", missingPath), true);
                return nullptr;
            }
        }
    }
    // A file the user chose skips the open-wave lookup and is always read afresh.
    if (!chosen) {
        if (TRSourceWave* open = getOpenSourceWave(path))
            return open;
    }
    // The substitution is stored once a definition-file path exists, even before that file is
    // read. The next reference with the same missing path then goes straight to the found file.
    if (QFFilePath* detectionFile = getDetectionFilePath(path)) {
        if (wasMissing && path->getPosixPath())
            _pathSubstitutions->setObjectForKey(path->getPosixPath()->getImmutableString(), missingPath->getImmutableString());
        if (TRSourceWave* wave = detectionFile->isFile() ? readDetectionFile(detectionFile, path) : nullptr)
            return wave;
    }
    // If no definition file could be read, the sound file is opened directly. That wave is listed
    // under MissingSourceWaves.
    TRSourceWave* wave = openSourceWave(nullptr, nullptr, path);
    if (!wave) {
        coder->recordFailure("%s", "Missing TRD.");
        return nullptr;
    }
    _addToUserInfoList(coder, "MissingSourceWaves", wave);
    return wave;
}

// Without user info on the coder, only the failure is recorded.
void TRSourceWavePool::_failMissing(QFCoder* coder, QFString* text, bool userCanceled)
{
    coder->recordFailure("%s", text->getCString());
    _addToUserInfoList(coder, "MissingFiles", text->getImmutableString());
    if (userCanceled && coder->getUserInfo())
        coder->getUserInfo()->setObjectForKey(QFNumber::createWithBool(true), QFSTR("TRUserCanceledKey"));
}

// The list under a key is created on first use. An entry that is not a list is replaced by a new
// list.
void TRSourceWavePool::_addToUserInfoList(QFCoder* coder, const char* key, QFObject* object)
{
    QFDictionary* userInfo = coder->getUserInfo();
    if (!userInfo)
        return;
    QFString* name = QFString::createWithCString(key);
    auto* list = dynamic_cast<QFList*>(userInfo->getObjectForKey(name));
    if (!list) {
        list = QFAutorelease(QFNew<QFList>());
        userInfo->setObjectForKey(list, name);
    }
    list->addObject(object);
}

// Example: the old document is "/A/Song/doc.trx" and the stored path is "/A/Song/wav/x.wav". Their
// common prefix has 8 characters, and what remains of the document path is exactly "doc.trx". So
// "wav/x.wav" is tried beside the current document, and the stored path is kept if that file does
// not exist.
QFString* TRSourceWavePool::_relocateForDocument(QFString* posixPath)
{
    if (!gOldDocumentPath || !gCurrentDocumentPath || posixPath->getLength() == 0)
        return posixPath;
    const int32_t common = gOldDocumentPath->getLengthOfCommonPrefix(posixPath);
    if (common == 0 || !gOldDocumentPath->getSubstringFromIndex(common)->isEqual(gOldDocumentPath->getLastPathComponent()))
        return posixPath;
    QFString* candidate = gCurrentDocumentPath->getStringByDeletingLastPathComponent()->getStringByAppendingPathComponent(
        posixPath->getSubstringFromIndex(common));
    return QFFilePath::createWithPosixPath(candidate)->isFile() ? candidate : posixPath;
}

// Search order: the file's name in the reading file's audio folder, a .wav decoded there from a
// same-named .mp3, the reading file's own folder, the learned relocation prefix, and then the
// missing path's folders under the last folder listed.
QFFilePath* TRSourceWavePool::_searchMissingFile(QFString* missingPath)
{
    QFString* name = missingPath->getLastPathComponent();
    auto fileIn = [&](QFFilePath* folder, QFString* entryName) -> QFFilePath* {
        QFFilePath* candidate = folder->getPathToFileWithName(entryName);
        return candidate && candidate->isFile() ? candidate : nullptr;
    };
    QFFilePath* listed = nullptr;
    if (QFFilePath* readingPath = TRSourceWave::getCurrentReadingPath()) {
        QFFilePath* audioFolder = TRTirandelApplication::getAudioFolderForFile(readingPath);
        if (audioFolder && audioFolder->isDirectory()) {
            listed = audioFolder;
            if (QFFilePath* found = fileIn(audioFolder, name))
                return found;
            // The .mp3 route is taken only for a .wav name (in any letter case) and when a decoder
            // is available. The decoded file is written at the missing path itself.
            QFFilePath* mp3 = missingPath->getPathExtension()->isCaseInsensitiveEqualTo(QFSTR("wav")) && QFSoundFileIsDecoderAvailable()
                ? audioFolder->findFileWithNameAndType(name->getStringByDeletingPathExtension(), QFSTR("mp3"))
                : nullptr;
            QFFilePath* decoded = QFFilePath::createWithPosixPath(missingPath);
            if (mp3 && QFSoundFileDecode(mp3, decoded) && decoded->isFile()) {
                QFLog("WAV decoded !");
                return decoded;
            }
        }
        if (QFFilePath* folder = readingPath->getDirectory()) {
            listed = folder;
            if (QFFilePath* found = fileIn(folder, name))
                return found;
        }
    }
    // The text after the old prefix is appended to the new prefix. With prefixes "/Old" and
    // "/New", a missing "/Old/Other/b.wav" is looked for under "/New".
    if (_oldRelocationPrefix && _newRelocationPrefix && missingPath->hasPrefix(_oldRelocationPrefix)) {
        QFFilePath* candidate = QFFilePath::createWithPosixPath(
            _newRelocationPrefix->getStringByAppendingPathComponent(missingPath->getSubstringFromIndex(_oldRelocationPrefix->getLength())));
        if (candidate->isFile())
            return candidate;
    }
    // Without a reading path no folder was listed, so the folder walk is skipped.
    if (!listed)
        return nullptr;
    // Folders of the missing path, innermost first, found again in the folder listed last.
    QFString* below = name;
    // For "/A/B/C/x.wav" in listed folder L, the walk tries L/C/x.wav, then L/B/C/x.wav, and so
    // on, stopping when no '/' remains or a folder name is empty.
    for (QFString* folder = missingPath->getStringByDeletingLastPathComponent(); folder->containsCharacter('/');
         folder = folder->getStringByDeletingLastPathComponent()) {
        QFString* folderName = folder->getLastPathComponent();
        if (folderName->getLength() == 0)
            break;
        QFFilePath* entry = listed->getPathToFileWithName(folderName);
        QFFilePath* candidate = entry && entry->isDirectory() ? entry->getPathToFileWithName(below) : nullptr;
        if (candidate && candidate->isFile())
            return candidate;
        below = folderName->getStringByAppendingPathComponent(below);
    }
    return nullptr;
}

// Strips the longest common ending from both paths. For chosen "/New/Sounds/a.wav" and missing
// "/Old/Sounds/a.wav", the shared "/Sounds/a.wav" is removed, leaving the old prefix "/Old" and
// the new prefix "/New".
void TRSourceWavePool::_setRelocationPrefixes(QFString* chosenPath, QFString* missingPath)
{
    if (!chosenPath || !missingPath)
        return;
    int32_t chosenIndex = chosenPath->getLength() - 1;
    int32_t missingIndex = missingPath->getLength() - 1;
    while (chosenIndex >= 0 && missingIndex >= 0
           && chosenPath->getCharacterAtIndex(chosenIndex) == missingPath->getCharacterAtIndex(missingIndex)) {
        chosenIndex--;
        missingIndex--;
    }
    // Nothing is learned when one path ends with the whole of the other, for example when the two
    // paths are identical.
    if (chosenIndex < 0 || missingIndex < 0)
        return;
    QFString* oldPrefix = missingPath->getSubstringToIndex(missingIndex + 1);
    QFString* newPrefix = chosenPath->getSubstringToIndex(chosenIndex + 1);
    QFAssignCopy(_oldRelocationPrefix, oldPrefix);
    QFAssignCopy(_newRelocationPrefix, newPrefix);
    QFLog("%s", oldPrefix->getCString());
    QFLog("%s", newPrefix->getCString());
}
