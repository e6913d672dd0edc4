#pragma once

#include <atomic>
#include <cstdint>

class QFClassDescription;
class QFGlobalID;
class QFList;
class QFNotification;
class QFString;

/** Values of an object's state marker; anything else is not an object. */
enum QFObjectState : uint32_t {
    QFObjectStateConstructed = 0xFFFFFF00,
    QFObjectStateCounted = 0xFFFFFF01,
    QFObjectStateSpare = 0xFFFFFF02,
    QFObjectStateReleased = 0xFFFFFFF0,
};

/**
 * The root of every framework, engine and instrument class: a retain count, a state marker
 * that tells a live object from a released one, and the operations the rest of the system
 * relies on (descriptions, equality, hashing, ordering, class membership).
 *
 * Objects live on the heap only. They are made in two steps, `new` then `init` (see QFNew),
 * shared by `retain`, and destroyed by the last `release`, which first calls `releaseObjects`
 * so a class can release what it holds. Never `delete` an object and never put one on the stack:
 * the destructor logs a warning when it is reached other than through `release`.
 *
 * Retain counts are atomic, so objects may be retained and released from several threads.
 *
 *     QFList* list = QFNew<QFList>();   // belongs to the caller
 *     list->release();
 */
class QFObject {
public:
    QFObject();
    virtual ~QFObject();
    QFObject(const QFObject&) = delete;
    QFObject& operator=(const QFObject&) = delete;

    /** Registered on the first call; every class overrides it with its own registration. */
    virtual QFClassDescription* getClassDescription();
    /** "Name (0X...)" with the class name and the address. */
    virtual QFString* getObjectDescription();
    /** The text used in logs and error messages. */
    virtual QFString* getDescription();
    virtual QFString* getShortDescription();
    /** "(Name*)0X..." */
    virtual QFString* getReferenceDescription();
    virtual void addToDirectlyOwnedObjects(QFObject* object);

    virtual void initObjectWithArgument(void* argument);
    /** The second construction step; every override calls the base first. */
    virtual void initObject();
    virtual void initWithArgument(void* argument);
    virtual void init();
    virtual void initAlternativeWithArgument(void* argument);
    virtual void initAlternative();

    virtual QFObject* retainWithArgument(void* argument);
    virtual QFObject* retain();
    virtual void releaseWithArgument(void* argument);
    virtual void release();
    virtual QFObject* autoreleaseWithArgument(void* argument);
    /** Hands the object to the current thread's innermost pool; without one the object is never released. */
    virtual QFObject* autorelease();
    /** Releases what the object holds; runs once, at the last release. */
    virtual void releaseObjects();

    /** A new, initialised object of the same class (no state copied) that belongs to the caller. */
    virtual QFObject* copy();
    virtual QFObject* copyWithArgument(void* argument);
    virtual QFClassDescription* getClassDescriptionForCoding();
    virtual void didDecodeWithUnarchiver(QFObject* unarchiver);
    virtual void awakeAfterUnarchiving(QFObject* unarchiverOrLoader);

    virtual bool isMutable();
    /** Identity unless a class says otherwise. */
    virtual bool isEqual(QFObject* other);
    virtual void handleNotification(QFNotification* notification);
    /** The address unless a class says otherwise; pointer-sized so addresses never collide by truncation. */
    virtual uintptr_t getHash();
    /** 0 for the object itself or an equal one; raises "QFNotImplementedException" otherwise. */
    virtual int32_t compare(QFObject* other);
    virtual bool isLessThan(QFObject* other);
    virtual bool isLessThanOrEqualTo(QFObject* other);
    virtual bool isGreaterThanOrEqualTo(QFObject* other);
    virtual bool isGreaterThan(QFObject* other);
    virtual bool isNotEqual(QFObject* other);
    /** Containers only: raises "QFInternalInconsistencyException" here. */
    virtual bool contains(QFObject* other);
    /** Strings only: raises "QFInternalInconsistencyException" here. */
    virtual bool isLike(QFObject* other);
    virtual bool isCaseInsensitiveLike(QFObject* other);
    virtual bool isCaseInsensitiveEqualTo(QFObject* other);
    virtual QFGlobalID* getGlobalID();

    /** The name of the colour in which a display group shows the key's value; null for the ordinary colour. */
    virtual QFString* getTextColorNameForKey(QFString* key, bool flag);
    /** Where an editing context may note itself when it registers the object; null offers no place. */
    virtual QFObject** getEditingContextReference();
    virtual bool isLocked();
    virtual void setAttributeFaultingList(QFList* list);

    /** The root class's description, registered before any class that names a base. */
    static QFClassDescription* getRootClassDescription();
    /** `init`, then the object itself: the creation idiom `(new T)->initAndReturn()`. */
    QFObject* initAndReturn();
    bool isMemberOfClassWithName(QFString* classname);
    bool isKindOfClassWithName(QFString* classname);
    bool isKindOfClassOfObject(QFObject* other);
    bool isMemberOfClassOfObject(QFObject* other);
    int32_t getRetainCount() const;
    uint32_t getStateMarker() const;

protected:
    // Read by QFObjectIsValid from memory that may not be a live object any more.
    volatile uint32_t _stateMarker;

private:
    std::atomic<int32_t> _retainCount;
};

/** True for null and live objects; logs and answers false for released objects and stray memory. */
bool QFObjectIsValid(const QFObject* object);

/** Allocates, constructs and initialises; the object belongs to the caller. */
template <class T, class... Args>
T* QFNew(Args&&... args)
{
    T* object = new T(static_cast<Args&&>(args)...);
    object->init();
    return object;
}

template <class T>
T* QFRetain(T* object)
{
    if (object)
        object->retain();
    return object;
}

template <class T>
T* QFAutorelease(T* object)
{
    if (object)
        object->autorelease();
    return object;
}

template <class T>
void QFRelease(T*& object)
{
    if (object) {
        T* old = object;
        object = nullptr;
        old->release();
    }
}

/** The setter rule: an identical value changes nothing; otherwise retain the new, release the old. */
template <class T, class U>
void QFAssign(T*& slot, U* value)
{
    if (slot == value)
        return;
    T* old = slot;
    slot = QFRetain(static_cast<T*>(value));
    if (old)
        old->release();
}

/** Gives back one reference when the scope ends, also when a raise unwinds it: for objects made
 *  and dropped within one function without the cost of an autorelease. */
template <class T>
class QFScopedRelease {
public:
    explicit QFScopedRelease(T* object) : _object(object) { }
    ~QFScopedRelease()
    {
        if (_object)
            _object->release();
    }
    QFScopedRelease(const QFScopedRelease&) = delete;
    QFScopedRelease& operator=(const QFScopedRelease&) = delete;

    T* get() const { return _object; }
    T* operator->() const { return _object; }

private:
    T* _object;
};
