/*
 * Answers the process-wide object lookup with null on every call.
 */
#include "QFFoundation/Objects/QFProcessObject.h"

void* QFGetProcessObject()
{
    return nullptr;
}
