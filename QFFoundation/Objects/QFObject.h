#pragma once

#include "QFFoundation/Objects/QFInvocationArgument.h"

#include <atomic>
#include <cstdint>
#include <span>

class QFAttribute;
class QFClassDescription;
class QFCoder;
class QFDictionary;
class QFGlobalID;
class QFList;
class QFMethodInvocation;
class QFNotification;
class QFRelationship;
class QFStorage;
class QFString;
struct QFInstanceVariable;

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
 * Last releases nest only so deep (an object releasing what it holds, which releases what that
 * holds, ...); deeper ones wait in a per-thread queue that the outermost last release empties
 * before it returns, so releasing a chain of any length never exhausts the stack and releasing
 * allocates nothing unless a structure both wide and deep goes at once.
 *
 * Methods can be called by name (`invokeSelectorWithArguments`, answered from each class's method
 * table, see QFMethodTable.h) and properties read and written by key (`getValueForKey`,
 * `setValueForKey`): through the accessors a class offers by name, else straight to the
 * instance variables its class description declares. Key-value coding runs on the thread that
 * owns the objects. A missing accessor or key raises the quiet "QFKeyValueCodingException"
 * inside; the public key-value operations catch it (reads answer null, writes log), the
 * underscored direct operations pass it on.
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

    // Owned objects: those the class description's owning relationships hold.
    /** New autoreleased list of all objects owned directly or indirectly, each once. */
    virtual QFList* getOwnedObjects();
    /** Autoreleased; null when the owning relationships hold nothing. Locked objects and lists are skipped. */
    virtual QFList* getDirectlyOwnedObjects();
    /** Appends each directly owned object not yet in the list and recurses into it; answers the list. */
    virtual QFList* addOwnedObjectsToList(QFList* list);
    virtual void addToDirectlyOwnedObjects(QFObject* object);
    /** Removes the object from every owning to-many relationship and clears every optional
     *  owning to-one relationship that holds it. */
    virtual void removeFromDirectlyOwnedObjects(QFObject* object);
    virtual bool isOwningRelationship(QFRelationship* relationship);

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
    /** With a keyed unarchiver and automatic coding, decodes every declared member and then
     *  raises "QFCodingDoneSignal", which the coder catches: code after an override's call of
     *  this base does not run there. Otherwise nothing: a class decodes its values by hand,
     *  after its base class's. */
    virtual void initWithCoder(QFCoder* coder);
    /** The same for writing, with a keyed archiver. */
    virtual void encodeWithCoder(QFCoder* coder);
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

    // Undo steps and change notices. They reach the object's editing context through the hooks
    // the editing contexts install (QFSetEditingContextHooks); without them nothing happens.
    /** Records the call that undoes a change: the selector on this object with the signature
     *  letters and the old values. */
    virtual void registerUndoWithSelector(const char* selector, const char* signature, std::span<const QFInvocationArgument> arguments);
    template <class... Args>
    void registerUndoWithSelector(const char* selector, const char* signature, const Args&... arguments);
    virtual void willChangeValueForKeyFromValue(QFString* key, QFObject* value);
    virtual void willSetValueForKey(QFObject* value, QFString* key);
    virtual void willAddObjectToRelationshipWithKey(QFObject* object, QFString* key);
    virtual void willInsertObjectIntoRelationshipWithKeyAtIndex(QFObject* object, QFString* key, int32_t index);
    virtual void willRemoveObjectFromRelationshipWithKey(QFObject* object, QFString* key);
    virtual void willChange();

    // Reflection: calls by name, answered from the method tables of the class and its bases.
    /** Calls the method with the arguments of the storage (entry 0 the result, then the
     *  arguments; see QFMethodInvocation) and stores its result in entry 0 when that has a place.
     *  Answers an integer, bool, character or pointer result widened to intptr_t, else 0. A
     *  selector no class of the object knows raises "QFKeyValueCodingException"; arguments the
     *  method's parameters cannot take raise "QFInvalidArgumentException" before the call. */
    virtual intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments);
    /** True for the selectors the method tables announce; the root announces only
     *  "isMemberOfClassWithName", "getObjectDescription", "initObject" and "_setValueForKeyDirectly". */
    virtual bool respondsToSelector(const char* selector);

    // Key-value coding.
    /** Writes the bytes of a value of the C type (its letter, "i", "f", ...) into the key's
     *  instance variable; raises "QFKeyValueCodingException" when the type is not the attribute's. */
    virtual void setScalarForKey(const void* value, const char* type, QFString* key);
    virtual void* getStoredValuePointerForKey(QFString* key);
    /** Through the setter "set<Key>", else directly; a key nothing serves is logged. */
    virtual void setValueForKey(QFObject* value, QFString* key);
    /** Through the getters "get<Key>", "is<Key>", "<key>", else directly; null for a key nothing
     *  serves. The way a key was read is kept per class, so later reads skip the search. */
    virtual QFObject* getValueForKey(QFString* key);
    /** Keys joined by "."; nothing is set when the value before the last key is null. */
    virtual void setValueForKeyPath(QFObject* value, QFString* path);
    /** Keys joined by "."; a list along the way answers its elements' values (see getValuesForKeyFromList). */
    virtual QFObject* getValueForKeyPath(QFString* path);
    /** For "count" the list's count; else a new autoreleased list of the elements' values (list
     *  values contribute their elements, nulls and duplicates left out), null when empty. */
    virtual QFObject* getValuesForKeyFromList(QFString* key, QFList* list);
    /** Through "addTo<Key>", else directly with undo and inverse; a failure is logged. */
    virtual void addObjectToRelationshipWithKey(QFObject* object, QFString* key);
    virtual void insertObjectIntoRelationshipWithKeyAtIndex(QFObject* object, QFString* key, int32_t index);
    /** Through "removeFrom<Key>", else directly with undo and inverse, so the removed object
     *  keeps no back reference to this one; a failure is logged. */
    virtual void removeObjectFromRelationshipWithKey(QFObject* object, QFString* key);
    // Accessor names: the key's first letter in upper case (a to z only) behind a prefix; autoreleased.
    virtual QFString* getSetterNameForKey(QFString* key);
    virtual QFString* getGetterNameForKey(QFString* key);
    /** "get<Key>", "is<Key>" and the key itself, in this order. */
    virtual QFList* getGetterNamesForKey(QFString* key);
    virtual QFString* getAdderNameForKey(QFString* key);
    virtual QFString* getRemoverNameForKey(QFString* key);
    virtual QFString* getPrivateSetterNameForKey(QFString* key);
    virtual QFString* getPrivateGetterNameForKey(QFString* key);

    /** The name of the colour in which a display group shows the key's value; null for the ordinary colour. */
    virtual QFString* getTextColorNameForKey(QFString* key, bool flag);

    /** Autoreleased dictionary from key to value; keys without value are left out. */
    virtual QFDictionary* getValuesForKeys(QFList* keys);
    virtual void setValuesForKeysWithDictionary(QFDictionary* values);

    // Key-value coding policy; classes override them per key or as a whole.
    virtual bool supportsDirectAccessForKey(QFString* key);
    /** True when the class or a base class declares instance variables. */
    virtual bool supportsDirectAccess();
    virtual bool notifiesChangesForKey(QFString* key);
    virtual bool notifiesChanges();
    virtual bool registersUndoForKey(QFString* key);
    virtual bool registersUndo();
    virtual bool supportsAutomaticCoding();

    // Direct access to the declared instance variables; each raises "QFKeyValueCodingException"
    // for a key it cannot serve, and for a value the member or the other end of the relationship
    // cannot take, before anything is announced or changed. The flag asks for undo recording and
    // inverse maintenance.
    virtual void _setValueForKeyDirectly(QFObject* value, QFString* key, bool flag);
    virtual QFObject* _getValueForKeyDirectly(QFString* key);
    virtual QFObject* _getValueForKeyPathDirectly(QFString* path);
    /** The stored value as an object: a boxed attribute, or the relationship's object or list. */
    virtual QFObject* _getStoredValueAsObject(const QFInstanceVariable* entry, QFAttribute* attribute, QFRelationship* relationship);
    /** Appends to the stored list; a locked list stays unchanged. */
    virtual void _addObjectToRelationshipWithKeyDirectly(QFObject* object, QFString* key, bool flag);
    virtual void _insertObjectIntoRelationshipWithKeyAtIndexDirectly(QFObject* object, QFString* key, int32_t index, bool flag);
    virtual void _removeObjectFromRelationshipWithKeyDirectly(QFObject* object, QFString* key, bool flag);
    // Automatic coding of the declared members by keyed coders.
    /** Stores the coder's object for every archived key it holds, directly. */
    virtual void decodeValuesWithCoder(QFCoder* coder);
    /** Writes every archived key: attributes and owned relationships as objects, other
     *  relationships as references. */
    virtual void encodeValuesWithCoder(QFCoder* coder);
    /** The class description's archived keys; the coder is not consulted. */
    virtual QFList* getArchivedKeys(QFCoder* coder);
    virtual void _setScalarForKeyDirectly(const void* value, const char* type, QFString* key);
    virtual void* _getStoredValuePointerForKeyDirectly(QFString* key);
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
    /** Retains unless the last release has begun, for a thread that reaches an object through a
     *  pointer the object's releaseObjects takes away under a lock that thread holds. */
    bool retainUnlessReleasing();
    uint32_t getStateMarker() const;

protected:
    // Read by QFObjectIsValid from memory that may not be a live object any more.
    volatile uint32_t _stateMarker;

private:
    // The count reached 0: dispose of the object now, or queue it when releases nest deeply.
    [[gnu::noinline]] void _releaseLast();
    // releaseObjects, the released marker, then the destructor.
    void _dispose();

    std::atomic<int32_t> _retainCount;
};

/** True for null and live objects; logs and answers false for released objects and stray memory. */
bool QFObjectIsValid(const QFObject* object);

template <class... Args>
void QFObject::registerUndoWithSelector(const char* selector, const char* signature, const Args&... arguments)
{
    const QFInvocationArgument values[] = { QFInvocationArgument(arguments)..., QFInvocationArgument(nullptr) };
    registerUndoWithSelector(selector, signature, std::span<const QFInvocationArgument>(values, sizeof...(Args)));
}

/**
 * How objects reach their editing context: the editing contexts install these once, and the
 * root's undo registration and change notices forward to them. Each entry may be null; an
 * object outside every context is the hooks' to ignore. The invocation handed to recordUndo
 * is autoreleased: retain it to keep it.
 */
struct QFEditingContextHooks {
    void (*recordUndo)(QFObject* object, QFMethodInvocation* invocation);
    void (*willChangeValueForKeyFromValue)(QFObject* object, QFString* key, QFObject* value);
    void (*willSetValueForKey)(QFObject* object, QFObject* value, QFString* key);
    void (*willAddObjectToRelationshipWithKey)(QFObject* object, QFObject* added, QFString* key);
    void (*willInsertObjectIntoRelationshipWithKeyAtIndex)(QFObject* object, QFObject* inserted, QFString* key, int32_t index);
    void (*willRemoveObjectFromRelationshipWithKey)(QFObject* object, QFObject* removed, QFString* key);
    void (*willChange)(QFObject* object);
};

/** Installs the hooks (kept, not copied: pass a record that lives for the process); null removes them. */
void QFSetEditingContextHooks(const QFEditingContextHooks* hooks);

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
 *  and dropped within one function without the cost of an autorelease. A raise from that last
 *  release reaches the enclosing frame like any other. */
template <class T>
class QFScopedRelease {
public:
    explicit QFScopedRelease(T* object) : _object(object) { }
    ~QFScopedRelease() noexcept(false)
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
