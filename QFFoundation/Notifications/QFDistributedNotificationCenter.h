#pragma once

#include "QFFoundation/Notifications/QFNotificationCenter.h"

#include <cstdint>

/** The window message that wakes the main thread's event loop for its idle pass. */
constexpr uint32_t kQFNotificationWakeUpMessage = 0x111;
/** Its first parameter: the command 1032 in the high 16 bits, which runs the idle pass at once. */
constexpr uintptr_t kQFNotificationWakeUpFirstParameter = uintptr_t { 1032 } << 16;

/** Posts the wake-up message to the main thread's loop; installed by that loop. */
using QFMainThreadWakeUpHook = void (*)(uint32_t message, uintptr_t firstParameter, intptr_t secondParameter);

/** Installs the process-wide wake-up (null removes it); safe on any thread. */
void QFSetMainThreadWakeUpHook(QFMainThreadWakeUpHook hook);
QFMainThreadWakeUpHook QFGetMainThreadWakeUpHook();

/**
 * The process-wide centre that carries notifications across threads: a post is queued in the
 * centre of every thread that has one (under the thread-map lock), and a post from any thread
 * but the main one wakes the main thread through the installed wake-up hook. Registrations go
 * to the calling thread's own centre, so observers are called on the thread that registered
 * them. Only posting when idle is supported. Never released; make it first on one thread.
 */
class QFDistributedNotificationCenter : public QFNotificationCenter {
public:
    QFClassDescription* getClassDescription() override;

    void postNotification(QFString* name, QFObject* sender, QFDictionary* userInfo, int32_t style, int32_t mask) override;
    void postNotificationWithStyle(QFString* name, QFObject* sender, QFDictionary* userInfo, int32_t style) override;
    void postNotificationWithUserInfo(QFString* name, QFObject* sender, QFDictionary* userInfo) override;
    void postNotificationWhenIdle(QFString* name, QFObject* sender) override;
    void addObserver(QFObject* observer, QFString* name, QFObject* sender) override;
    void removeObserver(QFObject* observer, QFString* name, QFObject* sender) override;
};
