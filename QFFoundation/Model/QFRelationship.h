#pragma once

#include "QFFoundation/Model/QFProperty.h"

#include <cstdint>

class QFClassDescription;
class QFList;
class QFStorage;

/** Minimum and maximum count at one end of a relationship; passed and archived as a range. */
struct QFCardinality {
    int32_t minimum;
    int32_t maximum;
};

/** The destination cardinality of a to-many relationship: 2 to the 28th power minus 1. */
inline constexpr int32_t QFToManyMaximum = 268435455;

/**
 * A declared member that refers to another object (to-one) or holds a list of objects
 * (to-many). Its key is the name to the destination; it knows the destination class by name,
 * the inverse relationship's key in the destination class, the cardinalities at both ends and
 * whether the source owns and retains its destinations. A new relationship owns and retains
 * its destinations, is navigable towards them and keeps no order.
 *
 * Ownership: retains its names. Thread: as QFProperty. Queries answer null or an empty list
 * when the owner description, the destination class name or the destination description is missing.
 *
 *     QFRelationship* notes = QFRelationship::createToManyWithKey(QFSTR("notes"), QFSTR("TRNote"));
 */
class QFRelationship : public QFProperty {
public:
    /** Autoreleased; destination cardinality {0, 1}. */
    static QFRelationship* createToOneWithKey(QFString* key, QFString* destinationClassname);
    /** Autoreleased; destination cardinality {0, QFToManyMaximum}. */
    static QFRelationship* createToManyWithKey(QFString* key, QFString* destinationClassname);
    /** A copy of the names, cardinalities, navigability and ownership flags; the ordered-list and
     *  transient flags are not copied. */
    static QFRelationship* createWithRelationship(QFRelationship* relationship);
    /** As the create forms, but the relationship belongs to the caller: for registrations, which
     *  may run where no autorelease pool is open. */
    static QFRelationship* newToOneWithKey(QFString* key, QFString* destinationClassname);
    static QFRelationship* newToManyWithKey(QFString* key, QFString* destinationClassname);

    QFClassDescription* getClassDescription() override;
    /** Methods callable by name; see the method table in the source. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    /** Navigable towards the destination. */
    void initObject() override;
    void releaseObjects() override;

    QFString* getNameToDestination();
    /** Sets the key and empties the owner description's relationship cache. */
    void setNameToDestination(QFString* name);
    QFString* getNameToSource();
    void setNameToSource(QFString* name);
    QFString* getSourceClassname();
    void setSourceClassname(QFString* classname);
    QFString* getDestinationClassname();
    void setDestinationClassname(QFString* classname);
    QFCardinality getSourceCardinality();
    void setSourceCardinality(QFCardinality cardinality);
    QFCardinality getDestinationCardinality();
    void setDestinationCardinality(QFCardinality cardinality);
    /** The destination maximum is above 1. */
    bool isToMany();
    bool isSourceNavigable();
    void setIsSourceNavigable(bool navigable);
    bool isDestinationNavigable();
    void setIsDestinationNavigable(bool navigable);
    bool sourceOwnsDestination();
    void setSourceOwnsDestination(bool owns);
    bool destinationOwnsSource();
    void setDestinationOwnsSource(bool owns);
    bool sourceRetainsDestination();
    void setSourceRetainsDestination(bool retains);
    bool isDestinationListOrdered();
    void setIsDestinationListOrdered(bool ordered);

    /** The destination class's description, found through the owner description. */
    QFClassDescription* getDestinationClassDescription();
    /** New autoreleased list of the keys of the destination's relationships (base classes
     *  first) that lead back to the owner's class. */
    QFList* getPossibleInverseRelationshipKeys();
    /** See QFClassDescription::getInverseRelationshipForKey. */
    QFRelationship* getInverseRelationship();
    QFString* getInverseRelationshipKey();

    // Edits of a class model editor: each records its inverse with the old value (a list as a
    // copy), which the editing context holding the descriptor turns into an undo step, then
    // stores the new value.
    void _editNameToSource(QFString* name);
    void _editSourceClassname(QFString* classname);
    void _editSourceCardinality(QFCardinality cardinality);
    void _editNameToDestination(QFString* name);
    void _editDestinationClassname(QFString* classname);
    void _editDestinationCardinality(QFCardinality cardinality);
    void _editSourceOwnsDestination(bool owns);
    void _editSourceRetainsDestination(bool retains);
    void _editIsDestinationListOrdered(bool ordered);

private:
    static QFRelationship* _newWithKey(QFString* key, QFString* destinationClassname, QFCardinality cardinality);

    QFString* _nameToSource = nullptr;
    QFString* _sourceClassname = nullptr;
    QFString* _destinationClassname = nullptr;
    QFCardinality _sourceCardinality { 0, 1 };
    QFCardinality _destinationCardinality { 0, 1 };
    bool _isSourceNavigable = false;
    bool _isDestinationNavigable = false; // true once initialised
    bool _sourceOwnsDestination = true;
    bool _destinationOwnsSource = false;
    bool _sourceRetainsDestination = true;
    bool _isDestinationListOrdered = false;
};
