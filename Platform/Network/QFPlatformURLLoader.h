#pragma once

#include <cstddef>
#include <cstdint>

class QFPlatformCurlLibrary;

// Stand-in for the system's internet library: fetches the body of a URL (http, https, ftp
// or file) with libcurl, which is opened on the first load (QFPlatformCurlLibrary). Redirects
// are followed, except to file URLs; the system's proxy settings from the environment apply;
// nothing is cached. A transfer gives up when it cannot connect within 30 seconds or receives
// nothing for 60. Blocks the calling thread; safe on any thread but the audio thread.

/** Receives each piece of the body as it arrives; answering false stops the transfer. */
using QFPlatformURLPieceFunction = bool (*)(const void* bytes, size_t length, void* context);

enum class QFPlatformURLResult {
    loaded,        // the whole body arrived (an error page of the server counts as a body)
    sessionFailed, // no transfer could be set up
    requestFailed, // the URL could not be fetched, or the transfer broke off or was stopped
};

/** `error` receives libcurl's code (0 when loaded). An agent of null or "" sends no
 *  User-Agent header. Without libcurl the answer is sessionFailed with CURLE_FAILED_INIT, and
 *  QFPlatformCurlLibrary::getShared().getProblem() says why. */
QFPlatformURLResult QFPlatformLoadURL(const char* url, const char* agent, QFPlatformURLPieceFunction piece,
                                      void* context, int32_t* error);

/** The same through a given library rather than the process's. */
QFPlatformURLResult QFPlatformLoadURLWithLibrary(const QFPlatformCurlLibrary& curl, const char* url, const char* agent,
                                                 QFPlatformURLPieceFunction piece, void* context, int32_t* error);
