#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace {

// The plug-in as a host sees it: loading it runs its load step, which must leave it usable.
TEST(QFLibraryLoadTest, ThePlugInLoadsUsableAndUnloads)
{
    const char* buildDirectory = std::getenv("FENNIC_BUILD_DIR");
    if (!buildDirectory)
        GTEST_SKIP() << "FENNIC_BUILD_DIR names the build folder; ctest sets it";
    const std::string path = std::string(buildDirectory) + "/vst/Fennic.so";

    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto isUsable = reinterpret_cast<bool (*)()>(dlsym(library, "QFLibraryIsUsable"));
    EXPECT_NE(isUsable, nullptr) << "QFLibraryIsUsable is not exported";
    if (isUsable) {
        EXPECT_TRUE(isUsable());
    }
    EXPECT_EQ(dlclose(library), 0) << dlerror();
}

} // namespace
