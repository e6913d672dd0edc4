#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <concepts>
#include <cstdint>

class QFClassDescription;
class QFEnumerator;
class QFList;
class QFString;

/**
 * Distinct objects (no two equal by isEqual, strings by content) with the set algebra, kept in
 * a list in the order they were added; the order carries no meaning. Membership tests scan the
 * list, so sets suit the small collections of the model and the editors. Two sets are equal
 * only when identical; compare contents with isEqualToSet. A null set argument stands for the
 * empty set.
 *
 * Ownership: the set retains its elements and releases what it removes. getAllObjects answers
 * the set's own list: read it, never change it. The changing walks (intersectSet, minusSet,
 * unionSet) walk a snapshot, so a set may be combined with itself.
 *
 * Thread: no lock; the owner serialises access.
 *
 * Misuse: adding null fails the assertion "object" ("QFAssertionException"); removing an object
 * that is not in the set is the list's fatal error "QFList::removeObject(): Object %s not in
 * list %s.", after which the set is unchanged.
 *
 *     QFSet* tags = QFNew<QFSet>();  // belongs to the caller
 *     tags->initWithObjects(QFSTR("lead"), QFSTR("pad"));
 *     if (tags->containsObject(QFString::createWithCString("pad")))
 *         tags->removeObject(QFSTR("pad"));
 *     tags->release();
 */
class QFSet : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    /** The root description and the element list's, joined by ", ". Autoreleased. */
    QFString* getObjectDescription() override;
    /** Makes the empty element list. */
    void initObject() override;
    void releaseObjects() override;

    // Construction steps in place of init (or after it): each starts from a new, empty element list.
    virtual void initWithList(QFList* list);
    /** Adds the object when QFObjectIsValid accepts it (null fails the assertion "object"). */
    virtual void initWithObject(QFObject* object);
    /** The arguments up to the first null one; a null first argument leaves the set empty. The
     *  first is added as it is, later ones only when QFObjectIsValid accepts them. */
    template <class... Objects>
        requires(std::convertible_to<Objects, QFObject*> && ...)
    void initWithObjects(Objects... objects)
    {
        QFObject* const arguments[] = { static_cast<QFObject*>(objects)..., nullptr };
        _initWithObjects(arguments);
    }
    virtual void initWithSet(QFSet* set);

    virtual int32_t getCount();
    /** The stored element equal to the object (the identical one first), or null. Not retained. */
    virtual QFObject* getMember(QFObject* object);
    /** An autoreleased enumerator over a snapshot of the elements. */
    virtual QFEnumerator* getObjectEnumerator();
    /** The set's own element list, not a copy. */
    virtual QFList* getAllObjects();
    /** Takes the other set's elements in place of its own; null empties the set. */
    virtual void setSet(QFSet* set);
    virtual bool containsObject(QFObject* object);
    virtual bool intersectsSet(QFSet* set);
    /** Same count and every element contained in the other. */
    virtual bool isEqualToSet(QFSet* set);
    virtual bool isSubsetOfSet(QFSet* set);
    /** Appends the object unless an equal element is present (the stored one then stays). */
    virtual void addObject(QFObject* object);
    /** Removes the element equal to the object. */
    virtual void removeObject(QFObject* object);
    /** addObject for each element that QFObjectIsValid accepts; null adds nothing. */
    virtual void addObjectsFromList(QFList* list);
    /** Keeps only the elements the other set contains. */
    virtual void intersectSet(QFSet* set);
    /** Removes the elements the other set contains. */
    virtual void minusSet(QFSet* set);
    /** Adds the other set's elements. */
    virtual void unionSet(QFSet* set);
    virtual void removeAllObjects();

private:
    void _initWithObjects(QFObject* const* objects);
    bool _hasElementList();
    /** Puts a new empty element list in place and answers the old one, still retained, so an
     *  argument taken from it stays alive while the new contents are added. */
    QFList* _replaceElementList();

    QFList* _elements = nullptr;
};
