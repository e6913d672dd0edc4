#pragma once

#include "QFFoundation/Model/QFInstanceVariable.h"
#include "QFFoundation/Objects/QFObject.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class QFAttribute;
class QFClassModel;
class QFDictionary;
class QFKeyValueGetBinding;
class QFList;
class QFObjectHashTable;
class QFProperty;
class QFRelationship;
class QFStorage;
class QFString;

/** Makes a bare instance: allocated and constructed, not initialised. */
using QFObjectFactory = QFObject* (*)();

template <class T>
QFObject* QFMakeBare()
{
    return new T;
}

enum class QFMemberKind : uint8_t {
    attribute, // a plain value with a type letter
    toOne,     // a reference to one object
    toMany,    // a list of objects
};

/** One archived member in a class record; write rows with QF_ATTRIBUTE, QF_OBJECT_ATTRIBUTE,
 *  QF_TO_ONE, QF_BACK_REFERENCE and QF_TO_MANY. Texts are literals that live for the process. */
struct QFMemberRow {
    const char* name; // with its leading underscore
    int32_t offset;
    int32_t size;
    QFMemberKind kind;
    char typeLetter;         // attributes: 'b', 'c', 's', 'i', 'f', 'd', '@', 'C', 'P', 'S', 'R'
    const char* destination; // relationships: the class name of the destination or the elements;
                             // object attributes: the class of the value, when one is required
    bool isBackReference;    // a to-one reference to an owner or parent: neither owned nor retained
};

/** The member's size, checked against its type letter when the row is compiled, so a table
 *  cannot declare a member wider or narrower than the value the letter stands for. */
consteval int32_t QFMemberSizeForLetter(char letter, size_t size)
{
    size_t expected = 0;
    switch (letter) {
    case 'b':
    case 'c':
        expected = 1;
        break;
    case 's':
        expected = 2;
        break;
    case 'i':
    case 'f':
        expected = 4;
        break;
    case 'd':
    case 'C':
    case 'P':
    case 'S':
        expected = 8;
        break;
    case 'R':
        expected = 16;
        break;
    case '@':
        expected = sizeof(void*);
        break;
    default:
        throw "unknown member type letter";
    }
    if (size != expected)
        throw "member size does not match its type letter";
    return static_cast<int32_t>(size);
}

// offsetof on a class with virtual functions is conditionally supported; g++ supports it for
// every class without virtual bases, which no framework class has. The lambda keeps the
// silenced warning to this one expression and runs in the class's scope, so private members
// may be named.
#define QF_MEMBER_OFFSET(Class, member)                                                    \
    ([]() consteval {                                                                      \
        _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") \
        return static_cast<int32_t>(offsetof(Class, member));                              \
        _Pragma("GCC diagnostic pop")                                                      \
    }())

#define QF_ATTRIBUTE(Class, member, letter)                                                \
    QFMemberRow { #member, QF_MEMBER_OFFSET(Class, member), QFMemberSizeForLetter(letter, sizeof(Class::member)), \
        QFMemberKind::attribute, letter, nullptr, false }

/** An object attribute whose value is of the class (a name is a "QFString"), which readers of
 *  archives hold it to. */
#define QF_OBJECT_ATTRIBUTE(Class, member, classname)                                      \
    QFMemberRow { #member, QF_MEMBER_OFFSET(Class, member), QFMemberSizeForLetter('@', sizeof(Class::member)), \
        QFMemberKind::attribute, '@', classname, false }

#define QF_TO_ONE(Class, member, destination)                                              \
    QFMemberRow { #member, QF_MEMBER_OFFSET(Class, member), QFMemberSizeForLetter('@', sizeof(Class::member)), \
        QFMemberKind::toOne, 0, destination, false }

#define QF_BACK_REFERENCE(Class, member, destination)                                      \
    QFMemberRow { #member, QF_MEMBER_OFFSET(Class, member), QFMemberSizeForLetter('@', sizeof(Class::member)), \
        QFMemberKind::toOne, 0, destination, true }

#define QF_TO_MANY(Class, member, destination)                                             \
    QFMemberRow { #member, QF_MEMBER_OFFSET(Class, member), QFMemberSizeForLetter('@', sizeof(Class::member)), \
        QFMemberKind::toMany, 0, destination, false }

/** The constant registration record of one class. Names are literals that live for the process. */
struct QFClassRecord {
    const char* name;
    const char* baseName; // null: registered without a base class, so only a kind of itself
    QFObjectFactory factory;
    std::span<const QFMemberRow> members {};     // archived members, in declaration order
    std::span<const char* const> actionNames {}; // named actions the class performs
};

/**
 * One class's cached description. A class's getClassDescription reads:
 *
 *     static constexpr QFMemberRow kMembers[] {
 *         QF_ATTRIBUTE(TRNote, _pitch, 'i'),
 *         QF_BACK_REFERENCE(TRNote, _melody, "TRMelody"),
 *     };
 *     static constexpr QFClassRecord kRecord { "TRNote", "QFObject", &QFMakeBare<TRNote>, kMembers };
 *     static QFClassSlot slot;
 *     return slot.describe(kRecord);
 *
 * A class whose base is not QFObject names its C++ base too, so the base is registered first and
 * kind-of tests never meet an unregistered base: `return slot.describe<QFList>(kRecord, this);`
 *
 * Registration happens once, under the registry's lock; the members and action names of the
 * record are declared before any other thread sees the description. While it runs, a nested call
 * on the registering thread answers null (registering makes strings and locks, which may ask again).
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

/** Holds the registry's recursive lock for a scope. The registry and the caches that
 *  descriptions and shared attribute types fill on demand change only under it. */
class QFClassRegistryLock {
public:
    QFClassRegistryLock();
    ~QFClassRegistryLock();
    QFClassRegistryLock(const QFClassRegistryLock&) = delete;
    QFClassRegistryLock& operator=(const QFClassRegistryLock&) = delete;
};

/**
 * The registry entry of a class: its name, its base class's name, the factory that makes a bare
 * instance, its archived members (instance variables with their position and size), its
 * properties (attributes and relationships) and the names of the actions it performs. Objects
 * are created by class name through it, class membership is tested with it, and key paths are
 * followed through its relationships.
 *
 * Ownership: registered descriptions live for the process (a later registration of the same
 * name takes the registry entry, the earlier description stays alive for whoever holds it).
 * A description retains its lists and its properties and makes itself their owner; the owner
 * link of a property is not retained. The lists it answers are its own: read them, never change them.
 *
 * Thread: a description is filled by its class's first use and read from any thread afterwards;
 * its caches (base description, relationships by key, key paths, archived keys, unhandled
 * actions) fill on demand under the registry's lock.
 *
 * Raises "QFAssertionException" for missing required arguments and
 * "QFInternalInconsistencyException" for a key path through a key the class does not have.
 *
 *     QFClassDescription* d = QFClassDescription::getClassDescriptionWithName(QFSTR("TRMelody"));
 *     QFObject* melody = d ? d->createNewObject() : nullptr; // bare: init it next
 */
class QFClassDescription : public QFObject {
public:
    // The registry.
    static QFClassDescription* registerClassDescription(QFString* classname, QFObjectFactory newObjectFunction, QFString* superClassname);
    static QFClassDescription* registerClass(QFString* classname, QFObjectFactory newObjectFunction);
    /** Enters a description built elsewhere under its class name; the registry retains it. */
    static void registerExistingClassDescription(QFClassDescription* d);
    /** Null for an unregistered name, with the log line "Class with name %s not registered."; null
     *  without a log line while nothing is registered yet. */
    static QFClassDescription* getClassDescriptionWithName(QFString* classname);
    /** A new autoreleased list of the registered descriptions, in the order of their names' first registration. */
    static QFList* getAllClassDescriptions();
    /** A new autoreleased, unregistered description with the other's names, action names and class
     *  model, and copies of its attributes and relationships; it has no factory of its own. */
    static QFClassDescription* createWithClassDescription(QFClassDescription* description);

    QFClassDescription* getClassDescription() override;
    /** Methods callable by name; see the method table in the source. */
    intptr_t invokeSelectorWithArguments(const char* selector, QFStorage* arguments) override;
    bool respondsToSelector(const char* selector) override;
    /** The class name, or "ClassDescription" without one. */
    QFString* getObjectDescription() override;
    /** Makes the empty attribute, relationship and action-name lists and the caches. */
    void initObject() override;
    void releaseObjects() override;
    /** Makes the description the owner of its attributes and relationships again. */
    void awakeAfterUnarchiving(QFObject* unarchiverOrLoader) override;
    /** Positional coders (class version 2): the name, the attributes, relationships and action
     *  names, the base-class name and the attribute-class flag. */
    void initWithCoder(QFCoder* coder) override;
    void encodeWithCoder(QFCoder* coder) override;

    // The class.
    QFString* getClassname();
    QFString* getSuperClassname();
    void setClassname(QFString* classname);
    /** Also forgets the base description found for the old name and the relationships found there. */
    void setSuperClassname(QFString* superClassname);
    void setNewObjectFunction(QFObjectFactory newObjectFunction);
    /** The archive version the coders set and read. */
    void setVersion(int32_t version);
    int32_t getVersion();
    bool isAttributeClass();
    void setIsAttributeClass(bool isAttributeClass);
    /** The class model that owns the description; not retained. */
    void setClassModel(QFClassModel* classModel);
    QFClassModel* getClassModel();
    /** The registered description of the base class; null for a class registered without one,
     *  for an unregistered base name and for a chain of base names that leads back to the class. */
    QFClassDescription* getSuperClassDescription();
    /** True when a base class (not the class itself) has the name. */
    bool isSubclassOfClassWithName(QFString* classname);
    /** A bare instance from the factory, else from the registered description of the same name;
     *  with neither, the fatal error "Cannot create new object of class %s. No function available." and null. */
    QFObject* createNewObject();

    // Declared members.
    /** Appends a copy of the entry; the table retains the name. */
    void addInstanceVariable(const QFInstanceVariable& entry);
    bool hasInstanceVariables();
    /** The entry whose name without its first character is the key, byte for byte; the class
     *  first, then its base classes. Null when absent; valid until the next addInstanceVariable. */
    const QFInstanceVariable* getInstanceVariableForKey(QFString* key);
    void addAttribute(QFAttribute* attribute);
    /** Also empties the relationship caches: the new relationship hides a base class's of its key. */
    void addRelationship(QFRelationship* relationship);
    void addActionName(QFString* actionName);
    /** Replace the own lists' contents; the old entries lose their owner, the new ones get this one. */
    void setAttributes(QFList* attributes);
    void setRelationships(QFList* relationships);
    void setActionNames(QFList* actionNames);
    QFList* getAttributes();
    QFList* getRelationships();
    QFList* getActionNames();
    /** A new autoreleased copy of the own relationship list. */
    QFList* getOutlets();
    /** Outlets follow the relationships: raises "QFNotImplementedException". */
    void setOutlets(QFList* outlets);

    // Look-ups over the class and its base classes (base classes first in every list).
    QFList* getAllRelationships();
    QFList* getAllRelationshipNames();
    QFList* getAllActionNames();
    /** The base classes' properties, then the own attributes, then the own relationships. */
    QFList* getAllProperties();
    /** The keys of all properties that are not transient; built on the first call and kept. */
    QFList* getArchivedKeys();
    using QFObject::getArchivedKeys; // the object's own archived keys, as a class describes itself
    /** The class's own attribute of that key hides a base class's. */
    QFAttribute* getAttributeForKey(QFString* key);
    /** Cached per key until clearRelationshipCache. */
    QFRelationship* getRelationshipForKey(QFString* key);
    /** Also the relationship and key-path caches of every other description, which may hold
     *  this class's members; they empty on their next look-up. */
    void clearRelationshipCache();
    QFProperty* getPropertyForKey(QFString* key);
    QFList* getPotentialValuesForKey(QFString* key);
    QFClassDescription* getDestinationClassDescription(QFRelationship* relationship);
    /** Autoreleased: the own relationships whose destination is the description. */
    QFList* getRelationshipsToClassDescription(QFClassDescription* description);
    QFList* getAllRelationshipsToClassDescription(QFClassDescription* description);
    /** A relationship's destination, or the class of an object attribute whose type names one. */
    QFClassDescription* getDestinationClassDescriptionForKey(QFString* key);
    /** In the destination class: the relationship named by the name to source when that exists;
     *  else the one relationship of its own list that leads back here, unless both own their
     *  destinations or it is this very relationship; else null. */
    QFRelationship* getInverseRelationshipForKey(QFString* key);
    void addUnhandledActionName(QFString* actionName);
    bool isUnhandledActionName(QFString* actionName);
    /** The way key-value coding last read the key in this class; kept for the process. Null when none. */
    QFKeyValueGetBinding* getGetBindingForKey(QFString* key);
    /** Retains the binding. */
    void setGetBindingForKey(QFKeyValueGetBinding* binding, QFString* key);

    // Key paths: keys joined by ".".
    /** The properties along the path, cached per path until members change (clearRelationshipCache,
     *  which renames and additions call): an attribute ends the walk, a relationship
     *  continues it in its destination. A key that is neither raises "QFInternalInconsistencyException"
     *  (null when the raise returns). The list is the cache's own. */
    QFList* getPropertiesForKeyPath(QFString* path);
    bool isAttributeKeyPath(QFString* path);
    bool containsRelationshipInKeyPath(QFString* path);
    bool containsToManyRelationshipInKeyPath(QFString* path);
    QFProperty* getLastPropertyForKeyPath(QFString* path);
    /** The leading keys up to and including the first relationship whose to-many state is the
     *  flag; null when there is none. Autoreleased. */
    QFString* getKeyPathToRelationship(QFString* path, bool toMany);
    QFClassDescription* getDestinationClassDescriptionForKeyPath(QFString* path);
    /** The text after the prefix and one separator, when the path begins with the prefix and is
     *  longer; else null. Autoreleased. */
    static QFString* getKeyPathRemainder(QFString* path, QFString* prefix);
    /** The last key as words: its first letter in upper case and a blank before every upper-case
     *  letter that follows one that is not ("startTime" gives "Start Time", "URLString" stays).
     *  When a leading key is not a relationship, the rest of the path from that key unchanged. */
    QFString* getDisplayNameForKeyPath(QFString* path);

    // Edits of a class model editor: each records its inverse with the old value (a list as a
    // copy), which the editing context holding the descriptor turns into an undo step, then
    // stores the new value.
    void _editClassname(QFString* classname);
    void _editSuperClassname(QFString* superClassname);
    void _editVersion(int32_t version);
    void _editIsAttributeClass(bool isAttributeClass);
    void _editAttributes(QFList* attributes);
    void _editRelationships(QFList* relationships);
    void _editActionNames(QFList* actionNames);

private:
    friend class QFClassSlot;

    static void _enterInRegistry(QFClassDescription* description);
    void _declareMembers(const QFClassRecord& record);
    // Empties the relationship and key-path caches once members changed anywhere since they filled.
    void _dropStaleLookUps();
    /** The class, then its base classes upwards. */
    std::vector<QFClassDescription*> _getChain();
    void _setOwnerOfProperties(QFList* properties, QFClassDescription* owner);
    /** After decoding: the lists must hold members of their kind; they become lists of the
     *  description's own. */
    void _takeDecodedLists(QFObject* unarchiverOrLoader);
    void _replaceProperties(QFList* own, QFList* properties);
    QFList* _buildPropertiesForKeyPath(QFString* path);

    QFString* _classname = nullptr;
    QFString* _superClassname = nullptr;
    QFObjectFactory _factory = nullptr;
    int32_t _version = 0;
    QFList* _attributes = nullptr;
    QFList* _relationships = nullptr;
    QFList* _actionNames = nullptr;
    QFStorage* _instanceVariables = nullptr; // QFInstanceVariable by value, made on the first declaration
    bool _isAttributeClass = false;
    QFClassModel* _classModel = nullptr;
    QFList* _archivedKeys = nullptr;
    std::atomic<QFClassDescription*> _superClassDescription { nullptr }; // retained
    bool _resolvingSuperClass = false;
    QFDictionary* _relationshipsByKey = nullptr;
    uint64_t _relationshipCacheGeneration = 0; // the member changes the look-up caches have seen
    QFDictionary* _keyPaths = nullptr;             // path → QFList of properties
    QFObjectHashTable* _unhandledActionNames = nullptr; // made on the first unhandled action
    QFDictionary* _getBindings = nullptr;                // key → QFKeyValueGetBinding, made on the first binding
};
