// The set-up of the user-interface layer, before the application object is made.

#include "QFUserInterface/Application/QFApplication.h"

#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Containers/QFList.h"
#include "QFFoundation/Containers/QFStorage.h"
#include "QFFoundation/Files/QFFilePath.h"
#include "QFFoundation/Formatters/QFDecibelFormatter.h"
#include "QFFoundation/Formatters/QFFormatter.h"
#include "QFFoundation/Formatters/QFGeometryFormatter.h"
#include "QFFoundation/Formatters/QFNumberFormatter.h"
#include "QFFoundation/Formatters/QFPerCentFormatter.h"
#include "QFFoundation/Model/QFAttribute.h"
#include "QFFoundation/Model/QFAttributeType.h"
#include "QFFoundation/Model/QFClassModel.h"
#include "QFFoundation/Model/QFProperty.h"
#include "QFFoundation/Model/QFRelationship.h"
#include "QFFoundation/Notifications/QFNotification.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Objects/QFClock.h"
#include "QFFoundation/Objects/QFRandom.h"
#include "QFFoundation/Platform/QFCrashHandler.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Threads/QFTask.h"
#include "QFFoundation/Threads/QFThread.h"
#include "QFFoundation/Values/QFData.h"
#include "QFFoundation/Values/QFNumber.h"
#include "QFFoundation/Values/QFValue.h"
#include "QFUserInterface/Application/QFApplicationRunLoop.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Responders/QFResponder.h"
#include "QFUserInterface/Services/QFMenu.h"
#include "QFUserInterface/Services/QFMenuItem.h"
#include "QFUserInterface/Services/QFWindowController.h"
#include "QFUserInterface/Windows/QFWindow.h"

#include <cstdint>

namespace {

// One instance made by its constructor alone, asked for its class description (which registers
// the class) and let go again: the loaders and unarchivers then make the class by name.
template <class T>
void registerByInstance()
{
    T* instance = new T;
    // The class description call is the step that registers the class; the instance exists only to
    // make this virtual call on the right type.
    instance->getClassDescription();
    // Released at once, so the table keeps no instances.
    instance->release();
}

// The framework's classes in the order they are registered; the others of the user-interface
// core join this table as they are built.
constexpr void (*kRegistrations[])() = {
    &registerByInstance<QFAutoreleasePool>,
    &registerByInstance<QFClassDescription>,
    &registerByInstance<QFClassModel>,
    &registerByInstance<QFNotification>,
    &registerByInstance<QFString>,
    &registerByInstance<QFList>,
    &registerByInstance<QFData>,
    &registerByInstance<QFDictionary>,
    &registerByInstance<QFNumber>,
    &registerByInstance<QFValue>,
    &registerByInstance<QFFilePath>,
    &registerByInstance<QFStorage>,
    &registerByInstance<QFEvent>,
    &registerByInstance<QFRelationship>,
    &registerByInstance<QFAttribute>,
    &registerByInstance<QFAttributeType>,
    &registerByInstance<QFWindow>,
    &registerByInstance<QFDecibelFormatter>,
    &registerByInstance<QFProperty>,
    &registerByInstance<QFResponder>,
    &registerByInstance<QFObject>,
    &registerByInstance<QFMenu>,
    &registerByInstance<QFMenuItem>,
    &registerByInstance<QFWindowController>,
    &registerByInstance<QFFormatter>,
    &registerByInstance<QFNumberFormatter>,
    &registerByInstance<QFGeometryFormatter>,
    &registerByInstance<QFPerCentFormatter>,
};

} // namespace

// Runs its steps in a fixed order: random seed, autorelease pool, main-thread mark, run loop,
// crash handler, and finally every class in kRegistrations in table order. The answer is the
// default notification center.
QFNotificationCenter* QFUserInterfaceSetUp()
{
    // The clock value is cut to 32 bits to seed the random sequence from the current time.
    QFSeedRandom(static_cast<uint32_t>(QFGetTime()));
    // The pool is handed to the current task, which releases it at termination. It is in place
    // before the registrations below make and release their instances.
    QFTask::getCurrentTask()->releaseObjectAtTermination(QFNew<QFAutoreleasePool>());
    // The thread that calls set-up becomes the main thread.
    QFThread::getCurrentThread()->setMainThread(true);
    QFApplicationSetUpRunLoop();
    QFCrashHandlerSetUp();
    // Each table entry makes, describes and releases one instance, in the table's order.
    for (void (*registerClass)() : kRegistrations)
        registerClass();
    // The caller gets the default notification center; nothing here posts to it.
    return QFNotificationCenter::getDefaultCenter();
}
