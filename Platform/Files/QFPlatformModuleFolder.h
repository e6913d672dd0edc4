#pragma once

#include <string>

// The folder of the shared object or program that holds this code: the stand-in for the
// original platform's module handle, beside which the plug-in's resources and fonts lie.
//
//     std::string resources = QFPlatformGetModuleFolder() + "/Resources";

/** An absolute path without a trailing "/"; the program's folder when the module has no name. */
std::string QFPlatformGetModuleFolder();
