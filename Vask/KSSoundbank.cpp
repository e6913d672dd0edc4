/*
 * Opens soundbank archives on demand and reads their naming from an Info.plist inside them.
 * createWithFilePath checks the extension, stores the path and calls getFileArchive, which clears
 * the identifier, title and colour, opens the archive, reads the Info.plist and fills any gap from
 * the path. A null identifier afterwards means the file could not be opened, and the user or the
 * log is told. Setting a new source path drops the open archive, so the next request reads the new
 * file. Text files inside the archive are read only when they exist and are at most
 * kMaximumTextFileSize bytes.
 */
#include "Vask/KSSoundbank.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Files/QFFileArchive.h"
#include "QFFoundation/Files/QFFileArchiveFilePath.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Files/QFFileType.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/PropertyLists/QFPropertyListParser.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFTask.h"
#include "QFFoundation/Values/QFData.h"
#include "QFUserInterface/Application/QFApplication.h"

namespace {

// Made by getAcceptedSoundbanks on first use and released by the termination handler it registers.
QFList* gAcceptedSoundbanks = nullptr;

void forgetAcceptedSoundbanks(void*)
{
    QFRelease(gAcceptedSoundbanks);
}

const char* lastComponentOf(QFFilePath* path)
{
    QFString* name = path ? path->getLastPathComponent() : nullptr;
    // An empty string for a missing path or name, so the log format always gets a C string.
    return name ? name->getCString() : "";
}

/** The value under the key when it is a non-empty string; others count as missing. */
QFString* stringForKey(QFDictionary* info, const char* key)
{
    QFObject* value = info->getObjectForKey(QFString::createWithCString(key));
    if (!value || !value->isKindOfClassWithName(QFSTR("QFString")))
        return nullptr;
    auto* string = static_cast<QFString*>(value);
    // Example: a title of "" counts as missing, so the file name becomes the title instead.
    return string->getLength() > 0 ? string : nullptr;
}

/** The file inside the archive when it exists and is no larger than a soundbank's texts may be. */
bool isReadableText(QFFilePath* path)
{
    // The limit is 1,048,576 bytes; a negative size is rejected too.
    return path && path->isFile() && path->getFileSize() >= 0 && path->getFileSize() <= KSSoundbank::kMaximumTextFileSize;
}

} // namespace

KSSoundbank::KSSoundbank() = default;

KSSoundbank::~KSSoundbank() = default;

QFClassDescription* KSSoundbank::getClassDescription()
{
    // Only the identifier, source path and root path are archived and coded; the title, colour and
    // archive come back from the file at the next opening.
    static constexpr QFMemberRow kMembers[] {
        QF_OBJECT_ATTRIBUTE(KSSoundbank, _identifier, "QFString"),
        QF_OBJECT_ATTRIBUTE(KSSoundbank, _sourceFilePosixPath, "QFString"),
        QF_TO_ONE(KSSoundbank, _rootFilePath, "QFFilePath"),
    };
    static constexpr QFClassRecord kRecord { "KSSoundbank", "QFObject", &QFMakeBare<KSSoundbank>, kMembers };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void KSSoundbank::initObject()
{
    QFObject::initObject();
    QFRelease(_identifier);
    QFRelease(_sourceFilePosixPath);
    QFRelease(_rootFilePath);
}

void KSSoundbank::releaseObjects()
{
    QFRelease(_color);
    QFRelease(_identifier);
    QFRelease(_sourceFilePosixPath);
    QFRelease(_rootFilePath);
    QFRelease(_fileArchive);
    QFRelease(_title);
    QFObject::releaseObjects();
}

QFFileType* KSSoundbank::getFileType()
{
    static QFFileType* const type = [] {
        QFFileType* fileType = QFNew<QFFileType>();
        fileType->setTitle(QFSTR("Fennic Soundbank"));
        fileType->setName(QFSTR("org.fennic.soundbank"));
        fileType->addExtension(QFSTR("fennic"));
        return fileType;
    }();
    return type;
}

QFList* KSSoundbank::getAcceptedSoundbanks()
{
    if (!gAcceptedSoundbanks) {
        gAcceptedSoundbanks = QFNew<QFList>();
        // Registered only when the list is made, so the handler is added once.
        QFTask::getCurrentTask()->addTerminationHandler(&forgetAcceptedSoundbanks, nullptr);
    }
    return gAcceptedSoundbanks;
}

KSSoundbank* KSSoundbank::createWithFilePath(QFFilePath* filePath)
{
    QFString* extension = filePath ? filePath->getFileExtension() : nullptr;
    // Extensions match without regard to case, as everywhere in the framework.
    if (!extension || !extension->isCaseInsensitiveEqualTo(getFileType()->getDefaultExtension()))
        return nullptr;
    // Example: "Drums.FENNIC" passes the check, while "Drums.zip" gives null with no alert.
    KSSoundbank* soundbank = QFAutorelease(QFNew<KSSoundbank>());
    soundbank->setSourceFilePosixPath(filePath->getPosixPath());
    // Called for its side effect: opening fills the identifier, and only a failed opening leaves
    // it null.
    soundbank->getFileArchive();
    if (soundbank->getIdentifier())
        return soundbank;
    QFString* text = QFString::createWithFormatString(QFLocalizedString("The soundbank '%@' is not loadable !", "Preferences"),
                                                      filePath->getPosixPath());
    // Without an application (a plug-in before its editor's) there is no one to tell but the log.
    if (QFApplication* application = QFApplication::getApplication())
        application->runAlertPanel(nullptr, text, QFLocalizedString("OK", "Preferences"), nullptr, nullptr);
    else
        QFLog("%s", text->getCString());
    return nullptr;
}

void KSSoundbank::setTitle(QFString* title)
{
    QFAssign(_title, title);
}

void KSSoundbank::setIdentifier(QFString* identifier)
{
    // A mutable string is copied so that later edits to the caller's string cannot change the
    // identifier; null clears it.
    QFAssign(_identifier, identifier && identifier->isMutable() ? QFString::createWithString(identifier) : identifier);
}

void KSSoundbank::setSourceFilePosixPath(QFString* posixPath)
{
    // Dropping the archive first means the next getFileArchive opens the new path and rereads its
    // Info.plist.
    QFRelease(_fileArchive);
    QFAssign(_sourceFilePosixPath, posixPath);
}

void KSSoundbank::setRootFilePath(QFFilePath* rootFilePath)
{
    QFAssign(_rootFilePath, rootFilePath);
}

QFFileArchive* KSSoundbank::getFileArchive()
{
    if (_fileArchive)
        return _fileArchive;
    // An empty or missing path gives no archive and leaves the values read earlier unchanged.
    QFFilePath* path = _sourceFilePosixPath && _sourceFilePosixPath->getLength() > 0
        ? QFFilePath::createWithPosixPath(_sourceFilePosixPath)
        : nullptr;
    if (!path || !path->isFile())
        return nullptr;
    // What the last opening read belongs to that file.
    QFRelease(_identifier);
    QFRelease(_title);
    QFRelease(_color);
    // On a failed open the values stay cleared, so getIdentifier is null and createWithFilePath
    // reports the bank as not loadable.
    if (!_openArchive(path))
        return nullptr;
    _readInfo(path);
    // Example: "/x/Drums.fennic" without an Info.plist gets the identifier "/x/Drums.fennic" and
    // the title "Drums".
    if (!_identifier)
        setIdentifier(path->getPosixPath());
    if (!_title)
        setTitle(path->getLastPathComponentWithoutExtension());
    return _fileArchive;
}

bool KSSoundbank::_openArchive(QFFilePath* path)
{
    _fileArchive = QFNew<QFFileArchive>();
    bool opened = false;
    // opened is set only when openWithFilePath returns; a raise releases the half-made archive and
    // leaves it null.
    QFGuard([&] {
            _fileArchive->openWithFilePath(path);
            opened = true;
        },
        [&](QFException*) { QFRelease(_fileArchive); });
    return opened;
}

void KSSoundbank::_readInfo(QFFilePath* path)
{
    QFFilePath* infoPath = _fileArchive->getFilePathForPosixPath(QFSTR("/Info.plist"));
    if (!infoPath || !infoPath->isFile()) {
        QFLog("Info.plist not found in %s", lastComponentOf(path));
        return;
    }
    QFObject* info = nullptr;
    // Read as bytes first: the file-level parsers reach only files on disk, not archive entries.
    QFData* data = isReadableText(infoPath) ? QFData::createWithContentsOfFile(infoPath) : nullptr;
    // The XML parser raises on some malformed lists; they are unreadable like any other.
    if (data) {
        QFGuard(
            [&] {
                // Text-form lists go to the general parser and all others to the XML dictionary
                // reader; a raise from either ends as null.
                info = QFPropertyListParser::isTextPropertyListData(data) ? QFPropertyListParser::parsePropertyListData(data)
                                                                           : QFDictionary::createWithXMLPropertyListData(data);
            },
            [&](QFException*) { info = nullptr; });
    }
    // A parsed list that is not a dictionary, such as an array, counts as unparseable.
    if (!info || !info->isKindOfClassWithName(QFSTR("QFDictionary"))) {
        QFLog("Info.plist cannot be parsed from %s", lastComponentOf(path));
        return;
    }
    auto* dictionary = static_cast<QFDictionary*>(info);
    setIdentifier(stringForKey(dictionary, "identifier"));
    setTitle(stringForKey(dictionary, "title"));
    // The colour is kept whatever its type, unlike the identifier and title.
    QFAssign(_color, dictionary->getObjectForKey(QFSTR("color")));
}

QFString* KSSoundbank::getAgreementText()
{
    QFFileArchive* archive = getFileArchive();
    QFFilePath* root = archive ? archive->getRootPath() : nullptr;
    // Asking for the text opens the archive if needed, and the file is looked up from the
    // archive's root.
    QFFilePath* agreement = root ? root->getPathToFileWithName(QFSTR("agreement.txt")) : nullptr;
    return isReadableText(agreement) ? QFString::createWithContentsOfFile(agreement) : nullptr;
}

QFString* KSSoundbank::getTextColorNameForKey(QFString* key, bool flag)
{
    // This may open the archive as a side effect; any other key, or a set flag, gives null.
    if (key && key->isEqual(QFSTR("sourceFilePosixPath")) && !flag && !getFileArchive())
        return QFSTR("invalidTextColor");
    return nullptr;
}
