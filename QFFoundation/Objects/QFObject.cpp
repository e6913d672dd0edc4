/*
 * Implements the root object: reference counting, disposal on the last release, the walk of owned
 * objects through the class description's relationships, forwarding of undo and change notices to
 * installed editing-context hooks, selector dispatch through a method table, and class tests.
 * release drops the count, and the thread that takes it to zero runs _releaseLast. That method
 * bounds nesting with a per-thread depth and queue, then _dispose calls releaseObjects and
 * deletes. addOwnedObjectsToList recurses through getDirectlyOwnedObjects and shares one
 * thread-local walk per target list, so cycles end.
 */
#include "QFFoundation/Objects/QFObject.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Model/QFGlobalID.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Objects/QFMemory.h"
#include "QFFoundation/Objects/QFMethodInvocation.h"
#include "QFFoundation/Objects/QFMethodTable.h"
#include "QFFoundation/Strings/QFString.h"

#include <cstring>
#include <optional>
#include <unordered_set>

namespace {
// Per thread, so destruction on one thread never silences the warning on another. Kept beside
// the thread record rather than in it: the record itself is released this way when its thread ends.
thread_local int32_t tReleaseInProgress = 0;

// A last release runs releaseObjects, whose releases may be last releases in turn: releasing a
// long chain nests as deep as the chain is long. Up to this depth releases nest; deeper last
// releases wait in the thread's queue, which the outermost last release empties, so no chain
// of objects can exhaust the stack.
constexpr int32_t kNestedReleaseLimit = 64;
// Waiting objects fit in the thread's own slots, so the release path allocates nothing; only a
// structure that is wide as well as deep spills into a block, kept for the thread's life.
constexpr int32_t kReleaseQueueSlots = 256;

// Trivially destructible, so a thread's first last release registers no exit hook (which
// would allocate); the spill block has its own owner, touched only when a spill is made.
struct ReleaseQueue {
    int32_t depth; // last releases in progress on this thread
    int32_t count; // objects waiting: the slots first, then the spill block
    // Entries the spill block holds: 0 until the first spill, then 256, doubling each time it
    // fills.
    int32_t spillCapacity;
    QFObject** spill;
    // Used as a stack: the last object queued is the first disposed.
    QFObject* slots[kReleaseQueueSlots];
};
thread_local ReleaseQueue tReleaseQueue {};

struct ReleaseQueueSpillOwner {
    // Runs when the thread ends, once enqueueRelease has made the owner; it frees the block and
    // resets the fields.
    ~ReleaseQueueSpillOwner()
    {
        QFFreeMemory(tReleaseQueue.spill);
        tReleaseQueue.spill = nullptr;
        tReleaseQueue.spillCapacity = 0;
    }
};

// False when no room can be made: the caller then releases in place.
bool enqueueRelease(ReleaseQueue& queue, QFObject* object)
{
    if (queue.count < kReleaseQueueSlots) {
        queue.slots[queue.count++] = object;
        return true;
    }
    // Position in the spill block: with 300 objects waiting, the next one goes to spill[44].
    const int32_t spilled = queue.count - kReleaseQueueSlots;
    // Full when every spill entry is in use, which also covers the first spill (0 of 0). At 256
    // waiting the block grows to 256 entries; at 512 waiting it grows to 512.
    if (spilled == queue.spillCapacity) {
        // Constructed only on the first growth, so a thread that never spills never gets this exit
        // destructor.
        thread_local ReleaseQueueSpillOwner owner;
        (void)owner;
        const int32_t capacity = queue.spillCapacity ? 2 * queue.spillCapacity : kReleaseQueueSlots;
        auto* grown = static_cast<QFObject**>(QFReallocateMemory(queue.spill, sizeof(QFObject*) * static_cast<size_t>(capacity)));
        // Without room the object is not queued, and the caller disposes it in place, one level
        // deeper.
        if (!grown)
            return false;
        queue.spill = grown;
        queue.spillCapacity = capacity;
    }
    queue.spill[spilled] = object;
    queue.count++;
    return true;
}

QFObject* dequeueRelease(ReleaseQueue& queue)
{
    if (queue.count == 0)
        return nullptr;
    queue.count--;
    // Takes from the spill block until the count falls under 256, then from the slots.
    return queue.count < kReleaseQueueSlots ? queue.slots[queue.count] : queue.spill[queue.count - kReleaseQueueSlots];
}

// One level of last releases, left also when a raise unwinds it.
class ReleaseLevel {
public:
    // Tied to scope, so the depth drops back even when _dispose raises.
    explicit ReleaseLevel(ReleaseQueue& queue) : _queue(queue) { _queue.depth++; }
    ~ReleaseLevel() { _queue.depth--; }
    ReleaseLevel(const ReleaseLevel&) = delete;
    ReleaseLevel& operator=(const ReleaseLevel&) = delete;

private:
    ReleaseQueue& _queue;
};

} // namespace

// Starts with one count, the reference its creator holds; QFObjectIsValid checks the marker.
QFObject::QFObject()
    : _stateMarker(QFObjectStateConstructed)
    , _retainCount(1)
{
}

QFObject::~QFObject()
{
    // The counter is nonzero only while _dispose runs its delete, so a direct delete or a stack
    // object logs this.
    if (tReleaseInProgress == 0)
        QFLog("Warning: Deallocing object was not initiated by QFObject::release(). Maybe you have used s.th. like "
              "'QFObject myObject;' or 'delete myObject;'.");
}

QFClassDescription* QFObject::getRootClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFObject", nullptr, &QFMakeBare<QFObject> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

QFClassDescription* QFObject::getClassDescription()
{
    return getRootClassDescription();
}

// Null when there is no class description, empty text when the description has no name; callers
// treat the two differently.
static const char* classnameOf(QFObject* object)
{
    QFClassDescription* description = object->getClassDescription();
    if (!description)
        return nullptr;
    QFString* name = description->getClassname();
    return name ? name->getCString() : "";
}

static unsigned long long addressOf(const void* object)
{
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object));
}

// Without a description the text reads like "Object (0X1A2B)"; otherwise like "QFNull (0X1A2B)".
QFString* QFObject::getObjectDescription()
{
    const char* name = classnameOf(this);
    if (!name)
        return QFString::createWithFormat("Object (0X%llX)", addressOf(this));
    return QFString::createWithFormat("%s (0X%llX)", name, addressOf(this));
}

QFString* QFObject::getDescription()
{
    // The qualified call is not virtual, so an override of getObjectDescription does not change
    // this text.
    return QFObject::getObjectDescription();
}

QFString* QFObject::getShortDescription()
{
    return getReferenceDescription();
}

QFString* QFObject::getReferenceDescription()
{
    const char* name = classnameOf(this);
    // Falls back to "QFObject" without a description; an unnamed description gives "(*)0X1A2B".
    return QFString::createWithFormat("(%s*)0X%llX", name ? name : "QFObject", addressOf(this));
}

// Owned objects

QFList* QFObject::getOwnedObjects()
{
    return addOwnedObjectsToList(QFList::createWithObjects());
}

QFList* QFObject::getDirectlyOwnedObjects()
{
    QFClassDescription* description = getClassDescription();
    if (!description)
        return nullptr;
    QFList* owned = nullptr;
    // Keeps an object out when two relationships, or one list, name it twice.
    std::unordered_set<QFObject*> added; // a relationship may hold thousands of objects
    auto add = [&](QFObject* object) {
        if (!object || object->isLocked() || !added.insert(object).second)
            return;
        // Made at the first object, so an object that owns nothing answers null rather than an
        // empty list.
        if (!owned)
            owned = QFList::createWithObjects();
        owned->addObject(object);
    };
    QFList* relationships = description->getAllRelationships();
    for (int32_t i = 0; i < relationships->getCount(); i++) {
        auto* relationship = static_cast<QFRelationship*>(relationships->getObjectAtIndex(i));
        if (!isOwningRelationship(relationship))
            continue;
        QFObject* value = getValueForKey(relationship->getKey());
        if (!relationship->isToMany()) {
            add(value);
            continue;
        }
        // A to-many value counts only when it is an unlocked QFList; any other value is skipped.
        auto* list = dynamic_cast<QFList*>(value);
        if (!list || list->isLocked())
            continue;
        for (int32_t j = 0; j < list->getCount(); j++)
            add(list->getObjectAtIndex(j));
    }
    return owned;
}

namespace {

// The list that the outermost addOwnedObjectsToList of this thread fills, with the addresses it
// holds, so each membership test is a look-up rather than a scan of the whole graph so far.
struct OwnedObjectsWalk {
    QFList* list;
    std::unordered_set<QFObject*> entered;
    int32_t seen = 0; // elements of the list already in `entered`

    // Takes in what was appended since, by overrides too.
    bool holds(QFObject* object)
    {
        int32_t count = list->getCount();
        // A list that has shrunk since the last test is read again from the start.
        if (count < seen) {
            entered.clear();
            seen = 0;
        }
        // Only new elements are entered: with seen 3 and count 5, elements 3 and 4.
        for (; seen < count; seen++)
            entered.insert(list->getObjectAtIndex(seen));
        return entered.contains(object);
    }
};

// Set by addOwnedObjectsToList for the calls it makes, and put back when each call ends.
thread_local OwnedObjectsWalk* tOwnedObjectsWalk = nullptr;

} // namespace

QFList* QFObject::addOwnedObjectsToList(QFList* list)
{
    QFAssertOr(list, return nullptr);
    QFList* direct = getDirectlyOwnedObjects();
    if (!direct)
        return list;
    std::optional<OwnedObjectsWalk> outermost;
    OwnedObjectsWalk* walk = tOwnedObjectsWalk;
    // A nested call on the same list shares the walk; a first call, or a call on another list,
    // starts a walk that lives in this frame.
    if (!walk || walk->list != list)
        walk = &outermost.emplace(OwnedObjectsWalk { list, {}, 0 });
    // Puts back the previous walk even when a raise leaves the loop, so no later call sees this
    // frame's walk.
    struct Restore {
        OwnedObjectsWalk* previous;
        ~Restore() { tOwnedObjectsWalk = previous; }
    } restore { tOwnedObjectsWalk };
    tOwnedObjectsWalk = walk;
    for (int32_t i = 0; i < direct->getCount(); i++) {
        QFObject* object = direct->getObjectAtIndex(i);
        // Entered once, so objects that own each other end the walk.
        if (walk->holds(object))
            continue;
        // Added before recursing, so the nested walk finds the object already entered; objects the
        // caller put on the list before the walk are skipped too.
        list->addObject(object);
        // Virtual, so an override runs and shares this walk through the thread pointer.
        object->addOwnedObjectsToList(list);
    }
    return list;
}

void QFObject::addToDirectlyOwnedObjects(QFObject*)
{
}

void QFObject::removeFromDirectlyOwnedObjects(QFObject* object)
{
    QFClassDescription* description = getClassDescription();
    if (!description || !object)
        return;
    QFList* relationships = description->getAllRelationships();
    for (int32_t i = 0; i < relationships->getCount(); i++) {
        auto* relationship = static_cast<QFRelationship*>(relationships->getObjectAtIndex(i));
        if (!isOwningRelationship(relationship))
            continue;
        QFString* key = relationship->getKey();
        // A to-many relationship changes through removeObjectFromRelationshipWithKey, and only
        // when its list holds the object.
        if (relationship->isToMany()) {
            auto* list = dynamic_cast<QFList*>(getValueForKey(key));
            if (list && list->containsObject(object))
                removeObjectFromRelationshipWithKey(object, key);
        } else if (relationship->getDestinationCardinality().minimum == 0 && getValueForKey(key) == object) {
            setValueForKey(nullptr, key);
        }
    }
}

bool QFObject::isOwningRelationship(QFRelationship* relationship)
{
    return relationship && relationship->sourceOwnsDestination();
}

// In the root init chain each with-argument form ignores its argument, and every path ends in
// initObject.
void QFObject::initObjectWithArgument(void*)
{
    initObject();
}

void QFObject::initObject()
{
}

void QFObject::initWithArgument(void*)
{
    init();
}

void QFObject::init()
{
    initObject();
}

void QFObject::initAlternativeWithArgument(void*)
{
    initAlternative();
}

void QFObject::initAlternative()
{
    initObject();
}

QFObject* QFObject::initAndReturn()
{
    init();
    return this;
}

QFObject* QFObject::retainWithArgument(void*)
{
    return retain();
}

QFObject* QFObject::retain()
{
    // Relaxed is enough: the caller already holds a reference, so the count cannot reach zero
    // meanwhile.
    _retainCount.fetch_add(1, std::memory_order_relaxed);
    return this;
}

bool QFObject::retainUnlessReleasing()
{
    // Once a last release has taken the count to 0, false is answered and the object is not
    // revived.
    int32_t count = _retainCount.load(std::memory_order_relaxed);
    while (count > 0) {
        // On failure count is reloaded, so another thread's change or a spurious failure retries
        // with the fresh value.
        if (_retainCount.compare_exchange_weak(count, count + 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

void QFObject::releaseWithArgument(void*)
{
    release();
}

void QFObject::release()
{
    // Only the thread that takes the count from 1 to 0 goes on; acquire-release makes earlier
    // writes from other threads visible before disposal.
    if (_retainCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    _releaseLast();
}

void QFObject::_releaseLast()
{
    ReleaseQueue& queue = tReleaseQueue;
    // At 64 nested last releases the object waits instead; if it cannot be queued, it is disposed
    // here, one level deeper.
    if (queue.depth >= kNestedReleaseLimit && enqueueRelease(queue, this))
        return;
    ReleaseLevel level(queue);
    _dispose();
    // The outermost last release finishes what waits, each at the top again. A raise out of
    // one leaves the rest waiting for the thread's next outermost last release.
    if (queue.depth == 1) {
        while (QFObject* waiting = dequeueRelease(queue))
            waiting->_dispose();
    }
}

void QFObject::_dispose()
{
    // releaseObjects runs while the object is still whole; the marker and count are set before the
    // delete.
    releaseObjects();
    _stateMarker = QFObjectStateReleased;
    _retainCount.store(0, std::memory_order_relaxed);
    // A counter rather than a flag, so a destructor that releases other objects keeps the warning
    // off until the outermost delete ends.
    tReleaseInProgress++;
    delete this;
    tReleaseInProgress--;
}

QFObject* QFObject::autoreleaseWithArgument(void*)
{
    return autorelease();
}

QFObject* QFObject::autorelease()
{
    // Without a pool the call only logs, and the object keeps the reference it was meant to give
    // up.
    if (QFAutoreleasePool* pool = QFAutoreleasePool::getCurrentPool())
        pool->addObject(this);
    else
        QFLog("No autorelease pool in place. Cannot autorelease");
    return this;
}

void QFObject::releaseObjects()
{
}

QFObject* QFObject::copy()
{
    // Makes a new instance from the same class description and runs init; the root copies no
    // state.
    QFClassDescription* description = getClassDescription();
    if (!description)
        return nullptr;
    QFObject* object = description->createNewObject();
    if (object)
        object->init();
    return object;
}

QFObject* QFObject::copyWithArgument(void* argument)
{
    QFClassDescription* description = getClassDescription();
    if (!description)
        return nullptr;
    QFObject* object = description->createNewObject();
    if (object)
        object->initObjectWithArgument(argument);
    return object;
}

QFClassDescription* QFObject::getClassDescriptionForCoding()
{
    return getClassDescription();
}

void QFObject::didDecodeWithUnarchiver(QFObject*)
{
}

void QFObject::awakeAfterUnarchiving(QFObject*)
{
}

bool QFObject::isMutable()
{
    return true;
}

bool QFObject::isEqual(QFObject* other)
{
    return this == other;
}

void QFObject::handleNotification(QFNotification*)
{
}

uintptr_t QFObject::getHash()
{
    return reinterpret_cast<uintptr_t>(this);
}

int32_t QFObject::compare(QFObject* anObject)
{
    // A null other asserts and answers 1.
    QFAssertOr(anObject, return 1);
    if (anObject == this || isEqual(anObject))
        return 0;
    // The root knows only identity and equality; any other pair is reported as not implemented,
    // and 0 is answered if that returns.
    QFNotImplemented();
    return 0;
}

bool QFObject::isLessThan(QFObject* other)
{
    // These rely on compare answering exactly -1, 0 or 1; an override that answers -5 makes
    // isLessThan false.
    return compare(other) == -1;
}

bool QFObject::isLessThanOrEqualTo(QFObject* other)
{
    int32_t order = compare(other);
    return order == -1 || order == 0;
}

bool QFObject::isGreaterThanOrEqualTo(QFObject* other)
{
    int32_t order = compare(other);
    return order == 1 || order == 0;
}

bool QFObject::isGreaterThan(QFObject* other)
{
    return compare(other) == 1;
}

bool QFObject::isNotEqual(QFObject* other)
{
    // A null other answers false, unlike !isEqual(nullptr).
    return other && !isEqual(other);
}

bool QFObject::contains(QFObject*)
{
    QFExceptionRaise(QFSTR("QFInternalInconsistencyException"), "its only allowed for containers");
    return false;
}

static bool stringsOnly()
{
    // Shared by the three string tests; if the raise returns, false is answered.
    QFExceptionRaise(QFSTR("QFInternalInconsistencyException"), "its only allowed for strings");
    return false;
}

bool QFObject::isLike(QFObject*)
{
    return stringsOnly();
}

bool QFObject::isCaseInsensitiveLike(QFObject*)
{
    return stringsOnly();
}

bool QFObject::isCaseInsensitiveEqualTo(QFObject*)
{
    return stringsOnly();
}

QFGlobalID* QFObject::getGlobalID()
{
    return nullptr;
}

// Undo steps and change notices

namespace {
// Release on store and acquire on load make a hook table filled before QFSetEditingContextHooks
// visible to every reader.
std::atomic<const QFEditingContextHooks*> gEditingContextHooks { nullptr };

const QFEditingContextHooks* hooks()
{
    return gEditingContextHooks.load(std::memory_order_acquire);
}
}

void QFSetEditingContextHooks(const QFEditingContextHooks* hooks)
{
    gEditingContextHooks.store(hooks, std::memory_order_release);
}

void QFObject::registerUndoWithSelector(const char* selector, const char* signature, std::span<const QFInvocationArgument> arguments)
{
    // Without hooks, or without a recordUndo hook, no invocation is built; an invocation that
    // fails to build is skipped.
    const QFEditingContextHooks* installed = hooks();
    if (!installed || !installed->recordUndo)
        return;
    if (QFMethodInvocation* invocation = QFMethodInvocation::createWithTargetAndArguments(this, selector, signature, arguments))
        installed->recordUndo(this, invocation);
}

void QFObject::willChangeValueForKeyFromValue(QFString* key, QFObject* value)
{
    // Each notice goes to its own hook when one is installed and is dropped otherwise.
    if (const QFEditingContextHooks* installed = hooks(); installed && installed->willChangeValueForKeyFromValue)
        installed->willChangeValueForKeyFromValue(this, key, value);
}

void QFObject::willSetValueForKey(QFObject* value, QFString* key)
{
    if (const QFEditingContextHooks* installed = hooks(); installed && installed->willSetValueForKey)
        installed->willSetValueForKey(this, value, key);
}

void QFObject::willAddObjectToRelationshipWithKey(QFObject* object, QFString* key)
{
    if (const QFEditingContextHooks* installed = hooks(); installed && installed->willAddObjectToRelationshipWithKey)
        installed->willAddObjectToRelationshipWithKey(this, object, key);
}

void QFObject::willInsertObjectIntoRelationshipWithKeyAtIndex(QFObject* object, QFString* key, int32_t index)
{
    if (const QFEditingContextHooks* installed = hooks(); installed && installed->willInsertObjectIntoRelationshipWithKeyAtIndex)
        installed->willInsertObjectIntoRelationshipWithKeyAtIndex(this, object, key, index);
}

void QFObject::willRemoveObjectFromRelationshipWithKey(QFObject* object, QFString* key)
{
    if (const QFEditingContextHooks* installed = hooks(); installed && installed->willRemoveObjectFromRelationshipWithKey)
        installed->willRemoveObjectFromRelationshipWithKey(this, object, key);
}

void QFObject::willChange()
{
    if (const QFEditingContextHooks* installed = hooks(); installed && installed->willChange)
        installed->willChange(this);
}

// Reflection

namespace {

// The root announces four selectors and performs the rest without announcing them.
constexpr QFMethodRow<QFObject> kMethods[] {
    QF_METHOD(QFObject, isMemberOfClassWithName),
    QF_METHOD(QFObject, getObjectDescription),
    QF_METHOD(QFObject, initObject),
    QF_METHOD(QFObject, _setValueForKeyDirectly),
    QF_UNANNOUNCED_METHOD(QFObject, setValueForKey),
    QF_UNANNOUNCED_METHOD(QFObject, setValueForKeyPath),
    QF_UNANNOUNCED_METHOD(QFObject, addObjectToRelationshipWithKey),
    QF_UNANNOUNCED_METHOD(QFObject, removeObjectFromRelationshipWithKey),
    QF_UNANNOUNCED_METHOD(QFObject, _addObjectToRelationshipWithKeyDirectly),
    QF_UNANNOUNCED_METHOD(QFObject, _insertObjectIntoRelationshipWithKeyAtIndexDirectly),
    QF_UNANNOUNCED_METHOD(QFObject, _removeObjectFromRelationshipWithKeyDirectly),
    QF_UNANNOUNCED_METHOD(QFObject, getValueForKey),
    QF_UNANNOUNCED_METHOD(QFObject, getValueForKeyPath),
    QF_UNANNOUNCED_METHOD(QFObject, _getValueForKeyDirectly),
    QF_UNANNOUNCED_METHOD(QFObject, getDirectlyOwnedObjects),
    QF_UNANNOUNCED_METHOD(QFObject, getOwnedObjects),
    QF_UNANNOUNCED_METHOD(QFObject, addToDirectlyOwnedObjects),
    QF_UNANNOUNCED_METHOD(QFObject, removeFromDirectlyOwnedObjects),
    QF_UNANNOUNCED_METHOD(QFObject, getClassDescription),
    QF_UNANNOUNCED_METHOD(QFObject, getGlobalID),
};

} // namespace

intptr_t QFObject::invokeSelectorWithArguments(const char* selector, QFStorage* arguments)
{
    QFAssertOr(selector, return 0);
    QFAssertOr(arguments, return 0);
    if (const QFMethodRow<QFObject>* row = QFFindMethod<QFObject>(kMethods, selector))
        return row->invoke(this, arguments);
    // Here the dispatch chain ends: an unknown selector raises, naming the class, or an empty name
    // when there is none.
    const char* name = classnameOf(this);
    QFExceptionRaise(QFSTR("QFKeyValueCodingException"), "%s does not respond to selector %s", name ? name : "", selector);
    return 0;
}

bool QFObject::respondsToSelector(const char* selector)
{
    QFAssertOr(selector, return false);
    // Only announced rows count, so getValueForKey answers false here even though
    // invokeSelectorWithArguments performs it.
    return QFAnnouncesMethod<QFObject>(kMethods, selector);
}

QFString* QFObject::getTextColorNameForKey(QFString*, bool)
{
    return nullptr;
}

QFObject** QFObject::getEditingContextReference()
{
    return nullptr;
}

bool QFObject::isLocked()
{
    return false;
}

void QFObject::setAttributeFaultingList(QFList*)
{
}

bool QFObject::isMemberOfClassWithName(QFString* classname)
{
    QFAssertOr(classname, return false);
    QFClassDescription* own = getClassDescription();
    if (!own) {
        QFLog("QFObject::isMemberOfClassWithName(): %s is missing a class description.", getDescription()->getCString());
        return false;
    }
    // Compares description pointers, so the name must resolve to the very description this object
    // answers.
    return QFClassDescription::getClassDescriptionWithName(classname) == own;
}

bool QFObject::isKindOfClassWithName(QFString* classname)
{
    QFAssertOr(classname, return false);
    // Walks up the superclass chain comparing names, so an ancestor's name also matches.
    for (QFClassDescription* d = getClassDescription(); d; d = d->getSuperClassDescription()) {
        if (d->getClassname() && d->getClassname()->isEqual(classname))
            return true;
    }
    return false;
}

bool QFObject::isKindOfClassOfObject(QFObject* other)
{
    if (!other)
        return false;
    // If other has no description, nothing matches, since the loop only sees non-null
    // descriptions.
    QFClassDescription* wanted = other->getClassDescription();
    for (QFClassDescription* d = getClassDescription(); d; d = d->getSuperClassDescription()) {
        if (d == wanted)
            return true;
    }
    return false;
}

bool QFObject::isMemberOfClassOfObject(QFObject* other)
{
    // Two objects that both lack a class description count as the same class.
    return other && other->getClassDescription() == getClassDescription();
}

int32_t QFObject::getRetainCount() const
{
    return _retainCount.load(std::memory_order_relaxed);
}

uint32_t QFObject::getStateMarker() const
{
    return _stateMarker;
}

bool QFObjectIsValid(const QFObject* object)
{
    if (!object)
        return true;
    uint32_t marker = object->getStateMarker();
    // Markers from Constructed to Spare are live states; any other marker is logged as released or
    // as not an object.
    if (marker >= QFObjectStateConstructed && marker <= QFObjectStateSpare)
        return true;
    if (marker == QFObjectStateReleased)
        QFLog("On address %llx: Released object detected.", addressOf(object));
    else
        QFLog("On address %llx: Refering to some memory which is not representing an object.", addressOf(object));
    return false;
}
