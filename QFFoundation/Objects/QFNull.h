#pragma once

#include "QFFoundation/Objects/QFObject.h"

/**
 * The one object that stands for a missing value where a container needs an object. Made on
 * the first call and never released; any thread may use it.
 *
 *     dictionary->setObjectForKey(QFNull::getNull(), QFSTR("tempo")); // "no tempo"
 */
class QFNull : public QFObject {
public:
    static QFNull* getNull();

    QFClassDescription* getClassDescription() override;
    /** "null" */
    QFString* getObjectDescription() override;
};
