#include "QFFoundation/Files/QFFilePath.h"

#include "Platform/Files/QFPlatformFileAttributes.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Platform/QFPlatformHelpers.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

#include <cerrno>
#include <string>

// A file's attributes in the form the framework's callers know from the platform it came from:
//
//   "QFWindowsFileHidden"     QFNumber (bool): the file's name begins with "."
//   "QFWindowsFileOwnerKey"   QFString: the owner's account name (its id in digits without one)
//   "QFWindowsFileGroupKey"   QFString: the group's account name
//   "QFWindowsFileRightsKey"  QFDictionary: account name to QFNumber of rights bits
//
// The rights are the three classes of the mode: the owner's account, the group's account and
// "Everyone" for all others. Bits: 8 read, 4 write, 2 execute (for a folder: enter), and 1
// (full control) where all three are given. Setting the rights of an account writes its class:
// 1 gives read, write and execute, the other bits what they name, 0 takes every right away.
// An account that is neither the file's owner nor its group has no class of its own, so its
// rights cannot be set. When the owner's and the group's accounts have one name, the name
// stands for the owner.
//
// Whether a file is hidden is part of its name here: setting the flag succeeds only where the
// name already says so, since changing it would move the file.

namespace {

constexpr uint32_t kRead = 04, kWrite = 02, kExecute = 01;
constexpr int32_t kFullControl = 1, kExecuteRight = 2, kWriteRight = 4, kReadRight = 8;

QFString* hiddenKey() { return QFSTR("QFWindowsFileHidden"); }
QFString* ownerKey() { return QFSTR("QFWindowsFileOwnerKey"); }
QFString* groupKey() { return QFSTR("QFWindowsFileGroupKey"); }
QFString* rightsKey() { return QFSTR("QFWindowsFileRightsKey"); }
QFString* everyone() { return QFSTR("Everyone"); }

int32_t rightsForClass(uint32_t permissions)
{
    int32_t rights = 0;
    if (permissions & kRead)
        rights |= kReadRight;
    if (permissions & kWrite)
        rights |= kWriteRight;
    if (permissions & kExecute)
        rights |= kExecuteRight;
    if ((permissions & 07) == 07)
        rights |= kFullControl;
    return rights;
}

uint32_t classForRights(int32_t rights)
{
    if (rights & kFullControl)
        return kRead | kWrite | kExecute;
    return ((rights & kReadRight) ? kRead : 0) | ((rights & kWriteRight) ? kWrite : 0)
        | ((rights & kExecuteRight) ? kExecute : 0);
}

QFString* systemText(const std::string& text)
{
    return QFString::createWithBytesLengthAndEncoding(text.data(), static_cast<int32_t>(text.size()), QFStringEncodingUTF8);
}

QFString* userName(uint32_t user)
{
    std::string name;
    return systemText(QFPlatformGetUserName(user, &name) ? name : std::to_string(user));
}

QFString* groupName(uint32_t group)
{
    std::string name;
    return systemText(QFPlatformGetGroupName(group, &name) ? name : std::to_string(group));
}

bool isHiddenName(QFString* posixPath)
{
    QFString* name = posixPath->getLastPathComponent();
    return name->getLength() > 0 && name->getCharacterAtIndex(0) == u'.' && !name->isEqual(QFSTR("."))
        && !name->isEqual(QFSTR(".."));
}

template <class T>
T* objectOfClass(QFObject* object, const char* classname)
{
    return object && object->isKindOfClassWithName(QFString::createWithCString(classname)) ? static_cast<T*>(object)
                                                                                          : nullptr;
}

// The account named by a string value; false when the value is not a string or names none.
bool findAccount(QFObject* value, bool (*find)(const char*, uint32_t*), uint32_t* id)
{
    std::string name;
    auto* text = objectOfClass<QFString>(value, "QFString");
    return text && QFGetSystemName(text, &name) && find(name.c_str(), id);
}

// Writes the rights of one account into the mode: its class is found by its name.
bool applyRights(QFString* account, QFObject* value, uint32_t owner, uint32_t group, uint32_t* mode)
{
    auto* number = objectOfClass<QFNumber>(value, "QFNumber");
    if (!account || !number)
        return false;
    int shift;
    if (account->isEqual(everyone()))
        shift = 0;
    else if (account->isEqual(userName(owner)))
        shift = 6;
    else if (account->isEqual(groupName(group)))
        shift = 3;
    else
        return false;
    *mode = (*mode & ~(07u << shift)) | classForRights(number->getIntValue()) << shift;
    return true;
}

} // namespace

QFDictionary* QFFilePath::getFileAttributes()
{
    QFString* posixPath = getPosixPath();
    if (!posixPath)
        return nullptr;
    QFDictionary* attributes = QFAutorelease(QFNew<QFDictionary>());
    std::string name;
    QFPlatformFileOwnership ownership;
    if (!QFGetSystemName(posixPath, &name) || !QFPlatformGetFileOwnership(name.c_str(), &ownership)) {
        QFLog("GetFileSecurity(OWNER_SECURITY_INFORMATION) failed for %s", name.c_str());
        return attributes;
    }
    attributes->setObjectForKey(QFNumber::createWithBool(isHiddenName(posixPath)), hiddenKey());
    QFString* owner = userName(ownership.owner);
    QFString* group = groupName(ownership.group);
    attributes->setObjectForKey(owner, ownerKey());
    attributes->setObjectForKey(group, groupKey());
    QFDictionary* rights = QFAutorelease(QFNew<QFDictionary>());
    rights->setObjectForKey(QFNumber::createWithInt(rightsForClass(ownership.mode >> 6)), owner);
    if (!rights->containsKey(group))
        rights->setObjectForKey(QFNumber::createWithInt(rightsForClass(ownership.mode >> 3)), group);
    if (!rights->containsKey(everyone()))
        rights->setObjectForKey(QFNumber::createWithInt(rightsForClass(ownership.mode)), everyone());
    attributes->setObjectForKey(rights, rightsKey());
    return attributes;
}

bool QFFilePath::setFileAttributes(QFDictionary* attributes)
{
    QFAssertOr(attributes, return false);
    QFString* posixPath = getPosixPath();
    std::string name;
    QFPlatformFileOwnership ownership;
    if (!posixPath || !QFGetSystemName(posixPath, &name) || !QFPlatformGetFileOwnership(name.c_str(), &ownership)) {
        QFLog("GetFileSecurity(OWNER_SECURITY_INFORMATION) failed for %s", name.c_str());
        return false;
    }

    // Everything is checked before anything changes, so a refused attribute changes nothing.
    if (QFObject* hidden = attributes->getObjectForKey(hiddenKey())) {
        auto* flag = objectOfClass<QFNumber>(hidden, "QFNumber");
        if (!flag || flag->getBoolValue() != isHiddenName(posixPath)) {
            QFLog("QFFilePath::setFileAttributes(): whether '%s' is hidden is said by its name", name.c_str());
            return false;
        }
    }
    uint32_t owner = ownership.owner, group = ownership.group;
    if (QFObject* value = attributes->getObjectForKey(groupKey()); value && !findAccount(value, &QFPlatformFindGroup, &group))
        return false;
    if (QFObject* value = attributes->getObjectForKey(ownerKey()); value && !findAccount(value, &QFPlatformFindUser, &owner))
        return false;
    uint32_t mode = ownership.mode;
    if (QFObject* value = attributes->getObjectForKey(rightsKey())) {
        auto* rights = objectOfClass<QFDictionary>(value, "QFDictionary");
        if (!rights)
            return false;
        QFList* accounts = rights->getKeys();
        for (int32_t i = 0; i < accounts->getCount(); i++) {
            auto* account = objectOfClass<QFString>(accounts->getObjectAtIndex(i), "QFString");
            if (!applyRights(account, rights->getObjectForKey(accounts->getObjectAtIndex(i)), owner, group, &mode)) {
                QFLog("QFFilePath::setFileAttributes(): no rights of '%s' can be set on '%s'",
                      account ? account->getCString() : "?", name.c_str());
                return false;
            }
        }
    }

    bool ownerChanges = owner != ownership.owner || group != ownership.group;
    if (ownerChanges) {
        if (!QFPlatformSetFileOwnership(name.c_str(), owner != ownership.owner ? owner : QFPlatformKeepOwner,
                                        group != ownership.group ? group : QFPlatformKeepOwner)) {
            QFLog("SetFileSecurity failed (Lasterror %d)", errno);
            return false;
        }
        // The system drops the set-id bits when a file changes hands; they stay dropped.
        mode &= ~QFPlatformSetIdBits;
        QFPlatformFileOwnership changed;
        if (QFPlatformGetFileOwnership(name.c_str(), &changed))
            ownership.mode = changed.mode;
    }
    if (mode != ownership.mode && !QFPlatformSetFileMode(name.c_str(), mode)) {
        int error = errno;
        if (ownerChanges)
            QFPlatformSetFileOwnership(name.c_str(), ownership.owner, ownership.group);
        QFLog("SetFileSecurity failed (Lasterror %d)", error);
        return false;
    }
    return true;
}
