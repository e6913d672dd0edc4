#pragma once

#include "QFFoundation/Objects/QFObject.h"

/**
 * The analysis's shared parameter object. It holds no values of its own: the detection and
 * note code fetch it as their common context.
 *
 * Ownership: one object for the process, never freed; getDefaultParameters does not retain it.
 * Thread: any.
 */
class TRParameters : public QFObject {
public:
    /** Made on first use. */
    static TRParameters* getDefaultParameters();

    QFClassDescription* getClassDescription() override;
};
