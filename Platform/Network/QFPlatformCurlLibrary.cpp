/*
 * Loads libcurl at run time. The constructor tries each library name in turn, resolves the four
 * easy functions through _bind, and runs curl_global_init on the first library that has them all.
 * Each name's failure is appended to _problem, which is cleared on success. getShared builds one
 * process-wide instance on first use.
 */
#include "Platform/Network/QFPlatformCurlLibrary.h"

#include <dlfcn.h>

namespace {

template <class Function>
bool resolve(void* handle, const char* symbol, Function* function)
{
    // The address is stored even when null, so a missing symbol leaves a null pointer behind.
    void* address = dlsym(handle, symbol);
    *function = reinterpret_cast<Function>(address);
    return address != nullptr;
}

} // namespace

QFPlatformCurlLibrary::QFPlatformCurlLibrary(std::initializer_list<const char*> names)
{
    // Each failed name appends " reason;", so the message reads as a list after this prefix.
    _problem = "URLs cannot be loaded:";
    for (const char* name : names) {
        // Local: our calls go to this copy, and nothing of it leaks into the process's namespace.
        void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* reason = dlerror();
            _problem += std::string(" ") + (reason ? reason : name) + ";";
            continue;
        }
        // A library that lacks a function is closed and the next name is tried.
        if (!_bind(handle, name)) {
            dlclose(handle);
            continue;
        }
        CURLcode (*globalInit)(long) = nullptr;
        if (!resolve(handle, "curl_global_init", &globalInit) || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            _problem += std::string(" ") + name + " could not be set up;";
            continue; // libcurl may keep what it set up half-way, so the library stays open
        }
        _loaded = true;
        _problem.clear();
        return;
    }
    // Drops the ';' left by the last failed name.
    _problem.pop_back();
}

bool QFPlatformCurlLibrary::_bind(void* handle, const char* name)
{
    struct Row {
        const char* symbol;
        bool found;
    } rows[] = {
        { "curl_easy_init", resolve(handle, "curl_easy_init", &easyInit) },
        { "curl_easy_setopt", resolve(handle, "curl_easy_setopt", &easySetopt) },
        { "curl_easy_perform", resolve(handle, "curl_easy_perform", &easyPerform) },
        { "curl_easy_cleanup", resolve(handle, "curl_easy_cleanup", &easyCleanup) },
    };
    bool complete = true;
    for (const Row& row : rows) {
        if (!row.found) {
            _problem += std::string(" ") + name + " lacks " + row.symbol + ";";
            complete = false;
        }
    }
    // On a partial bind, all four pointers are cleared, so none points into a library that is
    // about to be closed.
    if (!complete) {
        easyInit = nullptr;
        easySetopt = nullptr;
        easyPerform = nullptr;
        easyCleanup = nullptr;
    }
    return complete;
}

const QFPlatformCurlLibrary& QFPlatformCurlLibrary::getShared()
{
    // Made on the first call, once, whichever thread comes first; never destroyed.
    static const QFPlatformCurlLibrary* const shared = new QFPlatformCurlLibrary({ "libcurl.so.4", "libcurl-gnutls.so.4" });
    return *shared;
}
