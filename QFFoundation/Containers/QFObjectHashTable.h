#pragma once

#include "QFFoundation/Containers/QFHashTable.h"

#include <concepts>
#include <cstdint>

/**
 * A hash set of objects: the archivers and the class registry remember in one which objects
 * they have met. In identity mode objects are hashed by address and compared by pointer; in
 * equality mode they are hashed with getHash and compared with isEqual (strings by content).
 *
 * Ownership: added objects are retained, and released when the table ends, unless retaining
 * was disabled first. An object added twice is stored, and retained, twice.
 * Thread: no lock; the owner serialises access. A null object, or a table at its limit, is a
 * fatal error of the hash table (see QFHashTableInsert) and is neither stored nor retained; a
 * second initialisation fails the assertion "!_record".
 *
 *     auto* seen = new QFObjectHashTable;
 *     seen->initWithCapacityAndIdentity(0, true); // belongs to the caller
 *     if (!seen->containsObject(object))
 *         seen->addObject(object);
 */
class QFObjectHashTable : public QFHashTable {
public:
    /** An autoreleased equality-mode table of capacity 8 with the arguments up to the first
     *  null one. The first is added as it is; later ones only when QFObjectIsValid accepts them. */
    template <class... Objects>
        requires(std::convertible_to<Objects, QFObject*> && ...)
    static QFObjectHashTable* createWithObjects(Objects... objects)
    {
        QFObject* const arguments[] = { static_cast<QFObject*>(objects)..., nullptr };
        return _createWithObjects(arguments);
    }

    /** getHash, 0 for null. */
    static uintptr_t objectHash(void* object);
    /** The stored object's isEqual with the searched one; a null stored value equals only null. */
    static bool objectEqual(void* stored, void* searched);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** The second construction step in place of init. */
    virtual void initWithCapacityAndIdentity(uint32_t capacity, bool identity);
    /** For good: later objects are not retained, and none are released when the table ends. */
    void disableRetaining();
    void addObject(QFObject* object);
    /** Identity mode: this very object is stored; equality mode: an equal one is. */
    bool containsObject(QFObject* object);

private:
    static QFObjectHashTable* _createWithObjects(QFObject* const* objects);

    bool _identity = false;
    bool _retainingDisabled = false;
};
