#include "QFAudio/SoundFiles/QFSoundFileFormats.h"

#include <atomic>

namespace {

// The format classes register here as they are built, in the order readers are tried.
constexpr std::span<const QFSoundFileFormatClasses> kBuiltInFormats {};

std::atomic<const QFSoundFileFormatClasses*> gInstalled { nullptr };
std::atomic<size_t> gInstalledCount { 0 };

} // namespace

std::span<const QFSoundFileFormatClasses> QFSoundFileGetFormatClasses()
{
    const QFSoundFileFormatClasses* installed = gInstalled.load(std::memory_order_acquire);
    if (!installed)
        return kBuiltInFormats;
    return { installed, gInstalledCount.load(std::memory_order_acquire) };
}

void QFSoundFileSetFormatClasses(std::span<const QFSoundFileFormatClasses> classes)
{
    gInstalled.store(nullptr, std::memory_order_release);
    if (classes.empty())
        return;
    gInstalledCount.store(classes.size(), std::memory_order_release);
    gInstalled.store(classes.data(), std::memory_order_release);
}
