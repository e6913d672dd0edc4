#pragma once

#include "Vask/KSApplication.h"

/**
 * The instrument's application as a plug-in runs it: the launch inside a host, which prepares
 * the framework, the engine and the instrument's classes for the editor without any of the
 * stand-alone application's steps (windows, menus, audio hardware).
 *
 * Thread: the host's user-interface thread.
 */
class KSPluginApplication : public KSApplication {
public:
    QFClassDescription* getClassDescription() override;
    /** The instrument's registrations, then the audio processor and mixer classes. */
    void registerClasses() override;
    /**
     * In this order: the base's launch; the thread's autorelease pool gets room for 65536
     * objects; the preferences and the soundbank registry; the engine's shared tables;
     * "QFApplicationLaunchingNotification" posted at once with "message" = "Setting up
     * application" and "progress" = 0.9, and again with an empty user info; the classes
     * registered.
     */
    void launch() override;
};
