#pragma once

#include "QFFoundation/Objects/QFObject.h"

class QFDictionary;
class QFGlobalID;

/**
 * Answers objects by global identifier, making each on its first request and caching it.
 * Subclasses say how an identifier becomes an object (createObjectForGlobalID) and which objects
 * they already know (lookUpObjectForGlobalID); the base makes and knows none.
 *
 * Ownership: the cache retains every object it answered until forgetObjectForGlobalID.
 * Thread: the thread that owns the provider; nothing here takes a lock.
 */
class QFObjectProvider : public QFObject {
public:
    /** The system establishes no process-wide provider: null. */
    static QFObjectProvider* getSharedObjectProvider();

    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    /** A new object for the identifier, autoreleased, or null; the two further arguments are
     *  for subclasses and passed as null by getObjectForGlobalID. The base makes none. */
    virtual QFObject* createObjectForGlobalID(QFGlobalID* globalID, QFObject* argument, QFObject* furtherArgument);
    /** An object already known for the identifier, or null; the base knows none. */
    virtual QFObject* lookUpObjectForGlobalID(QFGlobalID* globalID);
    /** The cached object, else a new one from createObjectForGlobalID, which is cached; null
     *  when none can be made. */
    virtual QFObject* getObjectForGlobalID(QFGlobalID* globalID);
    virtual void forgetObjectForGlobalID(QFGlobalID* globalID);
    /** Null: see getSharedObjectProvider. */
    virtual QFObjectProvider* getDefaultObjectProvider();

protected:
    QFDictionary* _objectCache = nullptr; // QFGlobalID -> object
};
