#pragma once

// The framework's one log and its process-wide switches. Logging is on until
// QFDisableLogging; the plug-in switches it off at start-up, so a log call costs one test.

/** Prints the C-formatted text and a line end to standard output. No "%@": format objects
 *  with QFString first and log the result with "%s". */
void QFLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

void QFDisableLogging();
void QFEnableLogging();
bool QFIsLoggingEnabled();

/** The log has no file here; answers null. */
const char* QFGetLogFilePath();
