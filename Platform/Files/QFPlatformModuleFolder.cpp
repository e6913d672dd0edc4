#include "Platform/Files/QFPlatformModuleFolder.h"

#include <dlfcn.h>
#include <filesystem>

namespace {

void locateThisCode() {}

} // namespace

std::string QFPlatformGetModuleFolder()
{
    Dl_info info {};
    std::filesystem::path module;
    if (dladdr(reinterpret_cast<void*>(&locateThisCode), &info) && info.dli_fname && info.dli_fname[0])
        module = info.dli_fname;
    std::error_code failure;
    // A program's own entry may be named as it was started; its path is certain from the system.
    if (module.empty() || !module.has_parent_path())
        module = std::filesystem::read_symlink("/proc/self/exe", failure);
    std::filesystem::path resolved = std::filesystem::weakly_canonical(module, failure);
    if (failure)
        resolved = module;
    return resolved.parent_path().string();
}
