#pragma once

#include <curl/curl.h>

#include <initializer_list>
#include <string>

/**
 * libcurl, opened when a URL is first loaded instead of with the module, so a process that
 * never loads one (a host with the plug-in in it, above all) never maps libcurl and the TLS,
 * Kerberos and LDAP libraries beneath it. Only the functions the URL loader calls are resolved.
 * The library is found by its versioned name; once loaded and set up it stays for the life of
 * the process, since libcurl's global state may not be torn down while another user (the host)
 * may share it.
 *
 * Thread: getShared is safe on any thread and opens the library once; the functions are
 * libcurl's own.
 *
 *     const QFPlatformCurlLibrary& curl = QFPlatformCurlLibrary::getShared();
 *     if (!curl.isLoaded())
 *         report(curl.getProblem()); // "URLs cannot be loaded: libcurl.so.4: cannot open ..."
 */
class QFPlatformCurlLibrary {
public:
    /** Tries the names in order; the first that opens and has every function is kept and set
     *  up (curl_global_init). */
    explicit QFPlatformCurlLibrary(std::initializer_list<const char*> names);
    QFPlatformCurlLibrary(const QFPlatformCurlLibrary&) = delete;
    QFPlatformCurlLibrary& operator=(const QFPlatformCurlLibrary&) = delete;

    /** The process's libcurl: "libcurl.so.4", else its GnuTLS build "libcurl-gnutls.so.4", which
     *  has the same interface; opened on the first call. */
    static const QFPlatformCurlLibrary& getShared();

    bool isLoaded() const { return _loaded; }
    /** Empty when loaded; else what failed for each name tried. */
    const std::string& getProblem() const { return _problem; }

    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;

private:
    /** Resolves every function from the handle; false, with the problem noted, when one is missing. */
    bool _bind(void* handle, const char* name);

    bool _loaded = false;
    std::string _problem;
};
