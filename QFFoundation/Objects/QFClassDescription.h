#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <atomic>

/** Makes a bare instance: allocated and constructed, not initialised. */
using QFObjectFactory = QFObject* (*)();

template <class T>
QFObject* QFMakeBare()
{
    return new T;
}

/** The constant registration record of one class. Names are literals that live for the process. */
struct QFClassRecord {
    const char* name;
    const char* baseName; // null: registered without a base class, so only a kind of itself
    QFObjectFactory factory;
};

/**
 * One class's cached description. A class's getClassDescription reads:
 *
 *     static constexpr QFClassRecord kRecord { "QFLock", "QFObject", &QFMakeBare<QFLock> };
 *     static QFClassSlot slot;
 *     return slot.describe(kRecord);
 *
 * A class whose base is not QFObject names its C++ base too, so the base is registered first and
 * kind-of tests never meet an unregistered base: `return slot.describe<QFList>(kRecord, this);`
 *
 * Registration happens once, under the registry's lock; while it runs, a nested call on the
 * registering thread answers null (registering makes strings and locks, which may ask again).
 */
class QFClassSlot {
public:
    QFClassDescription* describe(const QFClassRecord& record);

    template <class Base, class T>
    QFClassDescription* describe(const QFClassRecord& record, T* self)
    {
        if (QFClassDescription* description = _description.load(std::memory_order_acquire))
            return description;
        self->Base::getClassDescription();
        return describe(record);
    }

private:
    std::atomic<QFClassDescription*> _description { nullptr };
    bool _registering = false;
};

/**
 * The registry entry of a class: its name, its base class's name and the factory that makes a
 * bare instance. Objects are created by class name through it and class membership is tested
 * with it. Descriptions are registered once and live for the process.
 */
class QFClassDescription : public QFObject {
public:
    static QFClassDescription* registerClassDescription(QFString* classname, QFObjectFactory factory, QFString* superClassname);
    static QFClassDescription* registerClass(QFString* classname, QFObjectFactory factory);
    /** Null for an unregistered name, with the log line "Class with name %s not registered.". */
    static QFClassDescription* getClassDescriptionWithName(QFString* classname);

    QFClassDescription* getClassDescription() override;
    QFString* getObjectDescription() override;
    void releaseObjects() override;

    QFString* getClassname();
    QFString* getSuperClassname();
    void setClassname(QFString* classname);
    void setSuperClassname(QFString* superClassname);
    void setNewObjectFunction(QFObjectFactory factory);
    void setVersion(int32_t version);
    int32_t getVersion();
    /** The registered description of the base class; null for a class registered without one. */
    QFClassDescription* getSuperClassDescription();
    /** True when a base class (not the class itself) has the name. */
    bool isSubclassOfClassWithName(QFString* classname);
    /** A bare instance from the factory; a fatal error and null when there is none. */
    QFObject* createNewObject();

private:
    QFString* _classname = nullptr;
    QFString* _superClassname = nullptr;
    QFObjectFactory _factory = nullptr;
    int32_t _version = 0;
    std::atomic<QFClassDescription*> _superClassDescription { nullptr };
};
