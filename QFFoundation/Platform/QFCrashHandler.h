#pragma once

#include "Platform/Crash/QFPlatformCrashHandler.h"

// The crash handler: when the process crashes, a crash report ("qfminidump.dmp": the signal,
// the fault address, the call stack and the memory map) is written into the user's private
// temporary folder, so that a bug report can collect it, and what was done is logged between
// two banner lines. The crash then goes on to the handler that was in place before.
//
// The application sets it up when it starts. A plug-in must never take over its host's crash
// handling: it switches the handler off before its application starts (the plug-in library
// does so as it loads), and switching off also takes away a handler already installed.
//
// The report is written inside the signal handler: the folder is found and opened at set-up
// and the report is made inside the folder held open, never by its path, so a link or another
// folder put at the path later is not followed; the file is made exclusively, without following
// a link, with mode 0600 (an older report is replaced), and nothing allocates or takes a lock.
// The report never raises.

using QFCrashInformation = QFPlatformCrashInformation;

/** Keeps the handler from being installed, and takes it away when it is. */
void QFDisableCrashHandler();
/** Installs the handler once, unless it is switched off. */
void QFCrashHandlerSetUp();
/** What the crashing thread runs: the report, when the handler is set up. */
void QFUnhandledExceptionFilter(const QFCrashInformation* information);
/** Writes the report for the crash; null asks for none ("no real crash"). Switches logging on,
 *  so a process with logging off still tells what happened. Async-signal-safe. */
void QFWriteCrashReport(const QFCrashInformation* information);
