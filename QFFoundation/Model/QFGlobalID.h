#pragma once

#include "QFFoundation/Objects/QFObject.h"

/**
 * Names one object independently of where it lives, so object providers can find, make and
 * cache it. The identifier's kind decides what makes two identifiers equal: subclasses override
 * isEqual and getHash together; this base compares identity.
 *
 * Ownership and thread: a plain immutable value object; any thread.
 */
class QFGlobalID : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
};
