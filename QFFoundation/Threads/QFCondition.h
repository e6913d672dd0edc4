#pragma once

#include "QFFoundation/Objects/QFObject.h"

class QFPlatformAutoResetEvent;

/** An auto-reset event: one signal lets one wait through; a signal with no waiter stays set. */
class QFCondition : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    /** Waits without time limit; true once signalled. */
    bool wait();
    bool signal();

private:
    QFPlatformAutoResetEvent* _private = nullptr;
};
