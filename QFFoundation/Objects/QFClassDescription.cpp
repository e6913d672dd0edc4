#include "QFFoundation/Objects/QFClassDescription.h"

#include "Platform/Threads/QFPlatformLock.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <string>
#include <unordered_map>

namespace {

// The registry lives for the process. Its lock is recursive because registering a class makes
// strings and locks whose own classes may register on the way.
struct Registry {
    QFPlatformRecursiveMutex lock;
    std::unordered_map<std::string, QFClassDescription*> byName;
};

Registry& registry()
{
    static Registry* instance = new Registry;
    return *instance;
}

class RegistryLock {
public:
    RegistryLock() { registry().lock.lock(); }
    ~RegistryLock() { registry().lock.unlock(); }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
};

} // namespace

QFClassDescription* QFClassSlot::describe(const QFClassRecord& record)
{
    if (QFClassDescription* description = _description.load(std::memory_order_acquire))
        return description;
    RegistryLock guard;
    if (QFClassDescription* description = _description.load(std::memory_order_relaxed))
        return description;
    if (_registering)
        return nullptr;
    _registering = true;
    if (record.baseName)
        QFObject::getRootClassDescription();
    QFString* name = QFString::createStaticWithConstCString(record.name);
    QFClassDescription* description = record.baseName
        ? QFClassDescription::registerClassDescription(name, record.factory, QFString::createStaticWithConstCString(record.baseName))
        : QFClassDescription::registerClass(name, record.factory);
    _description.store(description, std::memory_order_release);
    _registering = false;
    return description;
}

QFClassDescription* QFClassDescription::registerClassDescription(QFString* classname, QFObjectFactory factory, QFString* superClassname)
{
    QFAssertOr(classname, return nullptr);
    QFAssertOr(factory, return nullptr);
    RegistryLock guard;
    auto* description = QFNew<QFClassDescription>();
    description->setClassname(classname);
    description->setSuperClassname(superClassname);
    description->setNewObjectFunction(factory);
    // A later registration under the same name takes its place; the earlier stays alive for
    // whoever cached it.
    registry().byName[classname->getCString()] = description;
    return description;
}

QFClassDescription* QFClassDescription::registerClass(QFString* classname, QFObjectFactory factory)
{
    return registerClassDescription(classname, factory, nullptr);
}

QFClassDescription* QFClassDescription::getClassDescriptionWithName(QFString* classname)
{
    RegistryLock guard;
    if (classname) {
        auto found = registry().byName.find(classname->getCString());
        if (found != registry().byName.end())
            return found->second;
    }
    QFLog("Class with name %s not registered.", classname ? classname->getCString() : "");
    return nullptr;
}

QFClassDescription* QFClassDescription::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFClassDescription", "QFObject", &QFMakeBare<QFClassDescription> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFString* QFClassDescription::getObjectDescription()
{
    return QFString::createWithFormat("QFClassDescription %@", _classname);
}

void QFClassDescription::releaseObjects()
{
    QFRelease(_classname);
    QFRelease(_superClassname);
    QFObject::releaseObjects();
}

QFString* QFClassDescription::getClassname()
{
    return _classname;
}

QFString* QFClassDescription::getSuperClassname()
{
    return _superClassname;
}

void QFClassDescription::setClassname(QFString* classname)
{
    QFAssign(_classname, classname);
}

void QFClassDescription::setSuperClassname(QFString* superClassname)
{
    QFAssign(_superClassname, superClassname);
}

void QFClassDescription::setNewObjectFunction(QFObjectFactory factory)
{
    QFAssertOr(factory != 0, return);
    _factory = factory;
}

void QFClassDescription::setVersion(int32_t version)
{
    _version = version;
}

int32_t QFClassDescription::getVersion()
{
    return _version;
}

QFClassDescription* QFClassDescription::getSuperClassDescription()
{
    if (QFClassDescription* cached = _superClassDescription.load(std::memory_order_acquire))
        return cached;
    if (!_superClassname)
        return nullptr;
    QFClassDescription* found = getClassDescriptionWithName(_superClassname);
    _superClassDescription.store(found, std::memory_order_release);
    return found;
}

bool QFClassDescription::isSubclassOfClassWithName(QFString* classname)
{
    for (QFClassDescription* d = getSuperClassDescription(); d; d = d->getSuperClassDescription()) {
        if (d->getClassname() && d->getClassname()->isEqual(classname))
            return true;
    }
    return false;
}

QFObject* QFClassDescription::createNewObject()
{
    if (_factory)
        return _factory();
    QFClassDescription* registered = _classname ? getClassDescriptionWithName(_classname) : nullptr;
    if (registered && registered != this)
        return registered->createNewObject();
    QFFatalError("Cannot create new object of class %s. No function available.", _classname ? _classname->getCString() : "");
    return nullptr;
}
