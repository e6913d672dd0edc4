#include "QFFoundation/Objects/QFRetainCycleDetector.h"

#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFException.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Strings/QFString.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// One object met on the walk and the references to it not yet found inside the walked graph.
struct Entry {
    QFObject* object;
    int32_t count;
};

constexpr int32_t kInitialTableRoom = 128;

// Objects waiting for examination, retained once each; made on the first nomination.
QFList* gCandidates = nullptr;
// The candidate being examined: releases during its check may nominate it again.
QFObject* gCurrentCandidate = nullptr;
// A drain inside a release that the check makes must not start a second check.
bool gChecking = false;

// Calls visit for every relationship of the object's class and its base classes whose source
// retains its destination.
template <class Visit>
void forEachRetainingRelationship(QFObject* object, Visit&& visit)
{
    for (QFClassDescription* d = object->getClassDescription(); d; d = d->getSuperClassDescription()) {
        QFList* relationships = d->getRelationships();
        for (int32_t i = 0; i < relationships->getCount(); i++) {
            auto* relationship = static_cast<QFRelationship*>(relationships->getObjectAtIndex(i));
            if (relationship->sourceRetainsDestination())
                visit(relationship);
        }
    }
}

QFObject* readRelationship(QFObject* object, QFString* key)
{
    if (!object->supportsDirectAccessForKey(key))
        return object->getValueForKey(key);
    // A declared relationship without a stored member holds nothing that can be counted; a
    // missing reference only keeps the candidate alive.
    QFObject* value = nullptr;
    QFGuard([&] { value = object->_getValueForKeyDirectly(key); },
            [&](QFException* e) {
                if (!e->hasName("QFKeyValueCodingException"))
                    e->raise();
            });
    return value;
}

void appendElements(QFList* list, std::vector<QFObject*>& related)
{
    for (int32_t i = 0; i < list->getCount(); i++) {
        if (QFObject* element = list->getObjectAtIndex(i))
            related.push_back(element);
    }
}

// Appends the values of the object's retaining relationships, lists as themselves.
void collectRetainedValues(QFObject* object, std::vector<QFObject*>& related)
{
    forEachRetainingRelationship(object, [&](QFRelationship* relationship) {
        if (QFObject* value = readRelationship(object, relationship->getKey()))
            related.push_back(value);
    });
}

// What the walk passes on from one object: a list holds its elements, any object the values
// of its retaining relationships. A to-many value is an object of the graph of its own, so its
// elements count as held from inside only once every reference to the list is found inside:
// a list that someone outside also holds keeps its elements, and whatever they hold, alive.
void collectReferencedObjects(QFObject* object, std::vector<QFObject*>& related)
{
    if (auto* list = dynamic_cast<QFList*>(object))
        appendElements(list, related);
    collectRetainedValues(object, related);
}

// Marks a check in progress and clears the current candidate when the check ends, also when
// a raise unwinds it.
class CheckScope {
public:
    CheckScope() { gChecking = true; }
    ~CheckScope()
    {
        gCurrentCandidate = nullptr;
        gChecking = false;
    }
    CheckScope(const CheckScope&) = delete;
    CheckScope& operator=(const CheckScope&) = delete;
};

} // namespace

void QFRetainCycleDetector::addCandidate(QFObject* object)
{
    QFAssertOr(object, return);
    if (object == gCurrentCandidate)
        return;
    if (!gCandidates)
        gCandidates = QFNew<QFList>();
    if (!gCandidates->containsObjectIdenticalTo(object))
        gCandidates->addObject(object);
}

void QFRetainCycleDetector::checkCandidates()
{
    if (!gCandidates || gChecking)
        return;
    CheckScope scope;
    while (gCandidates->getCount() > 0) {
        QFObject* candidate = gCandidates->getLastObject();
        gCurrentCandidate = candidate;
        if (candidate->getRetainCount() < 2) {
            gCandidates->removeLastObject(); // the last reference: frees it
            gCurrentCandidate = nullptr;
            continue;
        }
        gCandidates->removeLastObject(); // others hold it, so it stays alive
        QFScopedRelease<QFRetainCycleDetector> detector(QFNew<QFRetainCycleDetector>());
        if (detector->_isHeldOnlyByOwnGraph(candidate))
            breakRetainCycle(candidate);
        gCurrentCandidate = nullptr;
    }
}

QFList* QFRetainCycleDetector::getRetainedRelatedObjects(QFObject* object)
{
    QFAssertOr(object, return nullptr);
    std::vector<QFObject*> values;
    collectRetainedValues(object, values);
    std::vector<QFObject*> related;
    for (QFObject* value : values) {
        if (auto* list = dynamic_cast<QFList*>(value))
            appendElements(list, related);
        else
            related.push_back(value);
    }
    if (related.empty())
        return nullptr;
    QFList* list = QFList::createWithObjects();
    list->disableRetaining();
    list->ensureCapacity(static_cast<int32_t>(related.size()));
    for (QFObject* element : related)
        list->addObject(element);
    return list;
}

void QFRetainCycleDetector::breakRetainCycle(QFObject* object)
{
    QFAssertOr(object, return);
    // Clearing the first relationship may free the cycle and with it the object's last owner.
    QFScopedRelease<QFObject> hold(object->retain());
    forEachRetainingRelationship(object, [&](QFRelationship* relationship) {
        if (relationship->getDestinationCardinality().maximum != 1)
            return;
        QFString* key = relationship->getKey();
        QFGuard([&] { object->_setValueForKeyDirectly(nullptr, key, false); },
                [&](QFException*) {
                    QFClassDescription* description = object->getClassDescription();
                    QFString* classname = description ? description->getClassname() : nullptr;
                    QFLog("QFRetainCycleDetector::breakRetainCycle() cannot beak connection %s:%s",
                          classname ? classname->getCString() : "QFObject", key ? key->getCString() : "");
                });
    });
}

QFClassDescription* QFRetainCycleDetector::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "QFRetainCycleDetector", "QFObject", &QFMakeBare<QFRetainCycleDetector> };
    static QFClassSlot slot;
    return slot.describe(kRecord);
}

void QFRetainCycleDetector::initObject()
{
    QFObject::initObject();
    _references = QFNew<QFStorage>();
    _references->setRefersToElements(false);
    _references->setElementSize(static_cast<int32_t>(sizeof(Entry)));
    _references->ensureCapacity(kInitialTableRoom);
}

void QFRetainCycleDetector::releaseObjects()
{
    QFRelease(_references);
    QFObject::releaseObjects();
}

bool QFRetainCycleDetector::_isHeldOnlyByOwnGraph(QFObject* candidate)
{
    // Each entry starts at the object's retain count and loses one for every retained reference
    // found on the walk. An object is explored once its count reaches 0, that is once every
    // reference to it comes from inside the graph; counts only fall, so each object is explored
    // at most once and the walk ends. A work list stands in for recursion, so long chains of
    // objects cannot exhaust the stack.
    // The candidate list's own reference to a waiting candidate is no outside owner: counted,
    // it would hide every cycle that passes through a second candidate.
    _references->removeAllElements();
    std::unordered_set<QFObject*> waiting;
    for (int32_t i = 0; i < gCandidates->getCount(); i++)
        waiting.insert(gCandidates->getObjectAtIndex(i));
    std::unordered_map<QFObject*, int32_t> indexOf;
    auto entryFor = [&](QFObject* object) {
        auto [found, added] = indexOf.try_emplace(object, _references->getCount());
        if (added) {
            Entry entry { object, object->getRetainCount() - static_cast<int32_t>(waiting.count(object)) };
            _references->addElement(&entry);
        }
        return found->second;
    };
    entryFor(candidate);
    std::vector<QFObject*> toExplore { candidate };
    std::vector<QFObject*> related;
    while (!toExplore.empty()) {
        QFObject* object = toExplore.back();
        toExplore.pop_back();
        related.clear();
        collectReferencedObjects(object, related);
        for (QFObject* destination : related) {
            int32_t index = entryFor(destination);
            auto* entry = static_cast<Entry*>(_references->getElementAtIndex(index));
            if (--entry->count == 0 && index != 0)
                toExplore.push_back(destination);
        }
    }
    bool heldOnlyByOwnGraph = static_cast<Entry*>(_references->getElementAtIndex(0))->count < 1;
    _references->removeAllElements();
    return heldOnlyByOwnGraph;
}
