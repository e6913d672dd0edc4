/*
 * Keeps the name of each exception the run loop reports, in order.
 */
#include "QFUserInterfaceTestSupport.h"

#include "QFFoundation/Objects/QFException.h"

void QFTestApplication::handleRunloopException(QFException* exception)
{
    runloopExceptions.push_back(exception->getName()->getCString());
}
