#include "Platform/VST/QFVstInterface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <future>
#include <string>
#include <thread>

namespace FENNIC_TEST_UNIT {

namespace {

intptr_t answerVersion(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// The plug-in as a host sees it: loading it runs its load step, which must leave it usable, so
// its entry makes an instance; closing that instance and unloading leave nothing behind.
TEST(QFLibraryLoadTest, ThePlugInLoadsUsableAndUnloads)
{
    const char* buildDirectory = std::getenv("FENNIC_BUILD_DIR");
    if (!buildDirectory)
        GTEST_SKIP() << "FENNIC_BUILD_DIR names the build folder; ctest sets it";
    const std::string path = std::string(buildDirectory) + "/vst/Fennic.so";

    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "VSTPluginMain"));
    EXPECT_NE(entry, nullptr) << "VSTPluginMain is not exported";
    if (entry) {
        AEffect* effect = entry(&answerVersion);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->magic, kEffectMagic);
        EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
    }
    EXPECT_EQ(dlclose(library), 0) << dlerror();
}

// A host thread that used the plug-in may end after the host unloaded it: the framework's
// thread-end hook must still be there to run.
TEST(QFLibraryLoadTest, AHostThreadThatUsedThePlugInEndsSafelyAfterTheUnload)
{
    const char* buildDirectory = std::getenv("FENNIC_BUILD_DIR");
    if (!buildDirectory)
        GTEST_SKIP() << "FENNIC_BUILD_DIR names the build folder; ctest sets it";
    const std::string path = std::string(buildDirectory) + "/vst/Fennic.so";

    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);

    std::promise<void> used;
    std::promise<void> unloaded;
    std::thread host([&] {
        AEffect* effect = entry(&answerVersion);
        if (effect)
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        used.set_value();
        unloaded.get_future().wait();
    });
    used.get_future().wait();
    EXPECT_EQ(dlclose(library), 0) << dlerror();
    unloaded.set_value();
    host.join();
}

} // namespace

} // namespace FENNIC_TEST_UNIT
