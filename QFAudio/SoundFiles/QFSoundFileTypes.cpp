/*
 * Describes the sound file formats the system knows and answers questions about paths. Each
 * format's file type is built once from a row of title, identifier, extensions and type codes, and
 * lists name the writable formats and each format's sample formats and rates. isReadableSoundFile
 * filters by type or extension, then tries to create a reader, caching each answer by POSIX path
 * behind a mutex. The split-stereo helpers pair ".L"/"-L" with ".R"/"-R" names.
 * createVersionedPath builds numbered names that fit the 31-character limit.
 */
#include "QFAudio/SoundFiles/QFSoundFileTypes.h"

#include "QFAudio/Formats/QFAudioSampleFormat.h"
#include "QFAudio/SoundFiles/QFSoundFileFormats.h"
#include "QFAudio/SoundFiles/QFSoundFileReader.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Preferences/QFPreferences.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <initializer_list>
#include <mutex>

namespace {

// New names stay within what the system this came from allowed for a file name.
constexpr int32_t kMaximumNameLength = 31;
// The highest version number createVersionedPath tries before giving up with null.
constexpr int32_t kMaximumVersion = 9999;

struct FileTypeRow {
    const char* title;
    const char* name;
    std::initializer_list<const char*> extensions;
    std::initializer_list<const char*> typeCodes;
};

// Made once and kept for the process.
QFFileType* newFileType(const FileTypeRow& row)
{
    // The type is returned unreleased, and each caller keeps it in a function static, so it lives
    // for the process.
    QFFileType* type = QFNew<QFFileType>();
    type->setTitle(QFLocalizedString(row.title, "Sounds"));
    type->setName(QFString::createStaticWithConstCString(row.name));
    for (const char* extension : row.extensions)
        type->addExtension(QFString::createStaticWithConstCString(extension));
    for (const char* code : row.typeCodes)
        type->addHFSType(QFString::createStaticWithConstCString(code));
    return type;
}

QFList* createNumberList(std::initializer_list<int32_t> values)
{
    // Autoreleased: a caller that keeps the list, as getWritableFileFormats does, must retain it.
    QFList* list = QFAutorelease(QFNew<QFList>());
    for (int32_t value : values)
        list->addObject(QFNumber::createWithInt(value));
    return list;
}

bool hasSuffixIgnoringCase(QFString* text, QFString* suffix)
{
    const int32_t length = text->getLength(), suffixLength = suffix->getLength();
    // Compares only the last suffixLength characters, so "Take.WAV" ends with ".wav"; a text
    // shorter than the suffix never matches.
    return length >= suffixLength && text->getSubstringFromIndex(length - suffixLength)->isCaseInsensitiveEqualTo(suffix);
}

// The readable types' extension the name ends with after a ".", as the name spells it; null
// when it has none. Extensions match without regard to ASCII case, as everywhere in the tree.
QFString* readableExtensionOfName(QFString* name)
{
    // The first extension in the returned list whose ".ext" ends the name wins, and the rest are
    // not tried.
    QFList* extensions = QFFileType::getExtensionsForFileTypes(QFSoundFileTypes::getReadableFileTypes());
    for (int32_t i = 0; i < extensions->getCount(); i++) {
        auto* extension = static_cast<QFString*>(extensions->getObjectAtIndex(i));
        if (hasSuffixIgnoringCase(name, QFString::createWithFormat(".%@", extension)))
            return name->getSubstringFromIndex(name->getLength() - extension->getLength());
    }
    return nullptr;
}

// The answers of isReadableSoundFile by path, for the life of the process.
struct ReadableCache {
    std::mutex mutex;
    // Keys are POSIX paths and values are boolean numbers; every access to the dictionary holds
    // the mutex.
    QFDictionary* answers = QFNew<QFDictionary>();
};

ReadableCache& readableCache()
{
    // Allocated once and never deleted, so the cache is not destroyed at exit while another thread
    // may still use it.
    static ReadableCache* const cache = new ReadableCache;
    return *cache;
}

// Read once, on the first test: the setting holds for the rest of the process.
bool readsAllFileTypes()
{
    static const bool readsAll = [] {
        QFPreferences* preferences = QFPreferences::getDefaultPreferences();
        auto* value = preferences ? dynamic_cast<QFNumber*>(preferences->getObjectForKey(QFSTR("QFSoundFileReadsAllFileTypes"))) : nullptr;
        return value && value->getBoolValue();
    }();
    return readsAll;
}

bool isOfReadableType(QFFilePath* path)
{
    // A recognised file type passes at once; otherwise a readable extension on the last component
    // is enough.
    QFFileType* type = path->getFileType();
    QFList* readable = QFSoundFileTypes::getReadableFileTypes();
    for (int32_t i = 0; type && i < readable->getCount(); i++) {
        if (type->isEqual(readable->getObjectAtIndex(i)))
            return true;
    }
    QFString* name = path->getLastPathComponent();
    return name && readableExtensionOfName(name);
}

bool aReaderAccepts(QFFilePath* path)
{
    bool accepted = false;
    // Any raise while creating the reader counts as not readable; the pool drains the reader and
    // anything else autoreleased during the attempt.
    QFGuard(
        [&] {
            QFAutoreleasePoolScope pool;
            accepted = QFSoundFileReaderCreateForPath(path) != nullptr;
        },
        [&](QFException*) { accepted = false; });
    return accepted;
}

QFString* withoutLastCharacters(QFString* text, int32_t count)
{
    return text->getSubstringToIndex(text->getLength() - count);
}

// The first count characters, never ending inside a surrogate pair.
QFString* cutToLength(QFString* text, int32_t count)
{
    // Example: cutting "Ab" followed by a surrogate pair (length 4) to 3 finds a high surrogate at
    // index 2 and keeps only "Ab".
    if (count > 0 && count < text->getLength()) {
        const char16_t last = text->getCharacterAtIndex(count - 1);
        if (last >= 0xD800 && last <= 0xDBFF)
            count--;
    }
    return text->getSubstringToIndex(count);
}

} // namespace

QFFileType* QFSoundFileTypes::getFileTypeForFormat(QFSoundFileFormat fileFormat)
{
    switch (fileFormat) {
    case QFSoundFileFormatSND:
        return getSNDFileType();
    case QFSoundFileFormatWAVE:
        return getWAVEFileType();
    case QFSoundFileFormatAIFF:
        return getAIFFFileType();
    case QFSoundFileFormatSDII:
        return getSDIIFileType();
    default:
        return nullptr;
    }
}

QFString* QFSoundFileTypes::getFileFormatName(QFSoundFileFormat fileFormat)
{
    switch (fileFormat) {
    case QFSoundFileFormatSND:
        return QFSTR("SND (NeXT/Sun)");
    case QFSoundFileFormatWAVE:
        return QFSTR("WAVE");
    case QFSoundFileFormatAIFF:
        return QFSTR("AIFF");
    case QFSoundFileFormatSDII:
        return QFSTR("Sound Designer II");
    default:
        return QFSTR("Unknown file format");
    }
}

QFFileType* QFSoundFileTypes::getWAVEFileType()
{
    static QFFileType* const type = newFileType({ "WAVE (Microsoft WAVE Format)", "global.audio.wave", { "wave", "wav" }, { "WAVE", "wave", ".WAV" } });
    return type;
}

QFFileType* QFSoundFileTypes::getAIFFFileType()
{
    static QFFileType* const type = newFileType({ "AIFF (Audio Interchange File Format)", "global.audio.aiff", { "aiff", "aif" }, { "AIFF", "AIFC" } });
    return type;
}

QFFileType* QFSoundFileTypes::getSDIIFileType()
{
    static QFFileType* const type = newFileType({ "Sound Designer II", "global.audio.sd2", { "sd2" }, { "Sd2f" } });
    return type;
}

QFFileType* QFSoundFileTypes::getSNDFileType()
{
    static QFFileType* const type = newFileType({ "SND (NeXT/Sun)", "global.audio.sndau", { "snd", "au" }, { "NeXT", "ULAW" } });
    return type;
}

QFSoundFileFormat QFSoundFileTypes::getFileFormatForName(QFString* name)
{
    // The tests run in order on substrings, so a name holding "AIF" is AIFF before the later tests
    // are tried, and a name containing "WAV" is WAVE even if it also holds "2"; no match gives 0.
    if (!name)
        return 0;
    if (name->containsString(QFSTR("WAV")))
        return QFSoundFileFormatWAVE;
    if (name->containsString(QFSTR("AIF")))
        return QFSoundFileFormatAIFF;
    if (name->containsString(QFSTR("SND")) || name->containsString(QFSTR("AU")))
        return QFSoundFileFormatSND;
    if (name->containsString(QFSTR("II")) || name->containsString(QFSTR("2")))
        return QFSoundFileFormatSDII;
    return 0;
}

QFList* QFSoundFileTypes::getWritableFileFormats()
{
    // Retained once and kept for the process. Sound Designer II is left out, and its writer
    // refuses every request.
    static QFList* const formats = QFRetain(createNumberList({ QFSoundFileFormatSND, QFSoundFileFormatWAVE, QFSoundFileFormatAIFF }));
    return formats;
}

QFList* QFSoundFileTypes::getSampleFormatsForFileFormat(QFSoundFileFormat fileFormat)
{
    switch (fileFormat) {
    case QFSoundFileFormatSND:
        return createNumberList({ QFAudioSampleInt8, QFAudioSampleInt16, QFAudioSampleInt24, QFAudioSampleInt32 });
    case QFSoundFileFormatWAVE:
    case QFSoundFileFormatAIFF:
        return createNumberList({ QFAudioSampleInt8, QFAudioSampleInt16, QFAudioSampleInt24, QFAudioSampleInt32, QFAudioSampleFloat32 });
    default:
        // Any other format, Sound Designer II and 0 included, gets the three smaller integer
        // formats.
        return createNumberList({ QFAudioSampleInt8, QFAudioSampleInt16, QFAudioSampleInt24 });
    }
}

QFList* QFSoundFileTypes::getSampleRatesForFileFormat(QFSoundFileFormat fileFormat)
{
    switch (fileFormat) {
    case QFSoundFileFormatSND:
        return createNumberList({ 22050, 44100 });
    case QFSoundFileFormatWAVE:
    case QFSoundFileFormatAIFF:
    case QFSoundFileFormatSDII:
        return createNumberList({ 22050, 44100, 48000, 88200, 96000, 192000 });
    default:
        // For an unknown format, callers get null, not an empty list.
        return nullptr;
    }
}

QFList* QFSoundFileTypes::getReadableFileTypes()
{
    // Sound Designer II is left out, so a .sd2 file passes the type and extension test only when
    // the preference to read all types is set.
    static QFList* const types = QFRetain(QFList::createWithObjects(getWAVEFileType(), getAIFFFileType(), getSNDFileType()));
    return types;
}

bool QFSoundFileTypes::isReadableSoundFile(QFFilePath* path)
{
    // Read before the path test, so the preference is fixed at the first call even when that call
    // has no path.
    const bool readsAll = readsAllFileTypes();
    QFString* key = path ? path->getPosixPath() : nullptr;
    if (!key)
        return false;
    ReadableCache& cache = readableCache();
    {
        std::lock_guard<std::mutex> hold(cache.mutex);
        // A cached answer holds for the rest of the process; nothing here removes or updates it
        // when the file changes.
        if (auto* known = static_cast<QFNumber*>(cache.answers->getObjectForKey(key)))
            return known->getBoolValue();
    }
    bool readable = false;
    // A directory skips every test and is cached as false.
    if (!path->isDirectory()) {
        // A file that fails the type and extension test returns false without being cached, so it
        // is tested again on the next call.
        if (!readsAll && !isOfReadableType(path))
            return false;
        // The reader attempt runs without the lock, so two threads can test the same path at once;
        // the later store overwrites the earlier one.
        readable = aReaderAccepts(path);
    }
    std::lock_guard<std::mutex> hold(cache.mutex);
    cache.answers->setObjectForKey(QFNumber::createWithBool(readable), key);
    return readable;
}

QFFilePath* QFSoundFileTypes::getSplitStereoPartner(QFFilePath* path, int32_t* channelIndex, bool makeName)
{
    QFString* name = (path && path->getPosixPath()) ? path->getLastPathComponent() : nullptr;
    QFFilePath* directory = path ? path->getDirectory() : nullptr;
    if (!name || name->getLength() == 0 || !directory)
        return nullptr;

    QFString* extension = readableExtensionOfName(name);
    // Example: "Take.L.wav" gives extension "wav" and base "Take.L"; a name without a readable
    // extension is its own base.
    QFString* base = extension ? withoutLastCharacters(name, extension->getLength() + 1) : name;
    QFString* partnerBase = nullptr;
    if (base->hasSuffix(QFSTR(".L")) || base->hasSuffix(QFSTR("-L"))) {
        // Only the last character is swapped and the separator is kept, so "Take.L" becomes
        // "Take.R" and "Take-L" becomes "Take-R".
        partnerBase = QFString::createWithFormat("%@R", withoutLastCharacters(base, 1));
        if (channelIndex)
            *channelIndex = 0;
    } else if (base->hasSuffix(QFSTR(".R")) || base->hasSuffix(QFSTR("-R"))) {
        partnerBase = QFString::createWithFormat("%@L", withoutLastCharacters(base, 1));
        if (channelIndex)
            *channelIndex = 1;
    }

    QFString* answerBase = partnerBase;
    if (makeName) {
        // With makeName, an unpaired name takes its side from *channelIndex: 0 adds ".L", 1 adds
        // ".R", and any other value keeps the name as it is.
        QFAssertOr(channelIndex, return nullptr);
        // A name that has its ending already is the pair's file of its own side; a second
        // ending would make "Take.L.L.wav".
        answerBase = base;
        // Example: "Take.wav" with *channelIndex 1 gives "Take.R.wav"; "Take.L.wav" gives itself,
        // since its ending set *channelIndex to 0.
        if (!partnerBase && *channelIndex == 0)
            answerBase = QFString::createWithFormat("%@.L", base);
        else if (!partnerBase && *channelIndex == 1)
            answerBase = QFString::createWithFormat("%@.R", base);
    }
    if (!answerBase)
        return nullptr;
    QFString* answerName = extension ? QFString::createWithFormat("%@.%@", answerBase, extension) : answerBase;
    return directory->getPathToFileWithName(answerName);
}

QFFilePath* QFSoundFileTypes::getSplitStereoPartnerPath(QFFilePath* path)
{
    return getSplitStereoPartner(path, nullptr, false);
}

QFFilePath* QFSoundFileTypes::getSplitStereoMainPath(QFFilePath* path)
{
    int32_t channelIndex = -1;
    QFFilePath* partner = getSplitStereoPartner(path, &channelIndex, false);
    // Only a right-channel file is redirected, and only when its left partner exists as a file; a
    // left or unpaired path is returned as given.
    return (partner && channelIndex == 1 && partner->isFile()) ? partner : path;
}

QFFilePath* QFSoundFileTypes::createVersionedPath(QFFilePath* path, QFString* name, QFString* suffix, int32_t reservedLength, bool mustBeNew)
{
    QFAssertOr(path && path->getPosixPath(), return nullptr);
    QFAssertOr(reservedLength >= 0 && reservedLength <= kMaximumNameLength, return nullptr);
    QFFilePath* directory = path->getDirectory();
    if (!directory)
        return nullptr;
    QFString* component = path->getLastPathComponent();
    QFString* extension = readableExtensionOfName(component);

    // The extension always comes from path. name only replaces the base, and its own trailing
    // ".ext" is dropped when it matches that extension.
    QFString* base = name ? name : component;
    if (extension && hasSuffixIgnoringCase(base, QFString::createWithFormat(".%@", extension)))
        base = withoutLastCharacters(base, extension->getLength() + 1);
    QFString* channelEnding = QFString::getEmptyString();
    for (QFString* ending : { QFSTR(".L"), QFSTR(".R"), QFSTR("-L"), QFSTR("-R") }) {
        if (base->hasSuffix(ending)) {
            // Every ending is two characters long; it is set aside so the version goes before it,
            // as in "Take.1.L.wav".
            base = withoutLastCharacters(base, 2);
            channelEnding = ending;
            break;
        }
    }
    base = base->getStringByReplacingOccurrencesOfString(QFSTR("/"), QFSTR("_"))->getStringByReplacingOccurrencesOfString(QFSTR("\\"), QFSTR("_"));

    // Example with reservedLength 0 and extension "wav": room is 31, and version 0 of "Guitar
    // Take.L" needs 0 + 2 + 4 = 6 fixed characters, leaving 25 for the base.
    const int32_t room = kMaximumNameLength - reservedLength;
    const int32_t extensionLength = extension ? extension->getLength() + 1 : 0;
    for (int32_t version = 0; version <= kMaximumVersion; version++) {
        QFString* versionText = suffix ? (version == 0 ? suffix : QFString::createWithFormat("%@.%i", suffix, version))
                                       : (version == 0 ? QFString::getEmptyString() : QFString::createWithFormat(".%i", version));
        const int32_t fixed = versionText->getLength() + channelEnding->getLength() + extensionLength;
        // The fixed part only grows with the version, so once it no longer fits, no later version
        // can.
        if (fixed > room)
            return nullptr;
        QFString* cutBase = base->getLength() + fixed > room ? cutToLength(base, room - fixed) : base;
        QFString* candidateName = extension ? QFString::createWithFormat("%@%@%@.%@", cutBase, versionText, channelEnding, extension)
                                            : QFString::createWithFormat("%@%@%@", cutBase, versionText, channelEnding);
        QFFilePath* candidate = directory->getPathToFileWithName(candidateName);
        // Without mustBeNew, the first candidate, version 0, is returned at once; otherwise the
        // first name used by neither a file nor a directory wins.
        if (!mustBeNew || (candidate && !candidate->isFile() && !candidate->isDirectory()))
            return candidate;
    }
    return nullptr;
}
