/*
 * Holds the table of file formats that maps each format code to factories for its reader and
 * writer. The table is used in order, and a program may install a table of its own. The installed
 * table is kept as two atomics, a pointer and a count, and a null pointer means the built-in table
 * is used.
 */
#include "QFAudio/SoundFiles/QFSoundFileFormats.h"

#include "QFAudio/SoundFiles/QFSoundFileAIFFReader.h"
#include "QFAudio/SoundFiles/QFSoundFileAIFFWriter.h"
#include "QFAudio/SoundFiles/QFSoundFileSDIIReader.h"
#include "QFAudio/SoundFiles/QFSoundFileSNDReader.h"
#include "QFAudio/SoundFiles/QFSoundFileSNDWriter.h"
#include "QFAudio/SoundFiles/QFSoundFileWAVEReader.h"
#include "QFAudio/SoundFiles/QFSoundFileWAVEWriter.h"

#include <atomic>

namespace {

// In the order readers are tried.
constexpr QFSoundFileFormatClasses kFormats[] {
    { QFSoundFileFormatAIFF, &QFMakeBare<QFSoundFileAIFFReader>, &QFMakeBare<QFSoundFileAIFFWriter> },
    { QFSoundFileFormatWAVE, &QFMakeBare<QFSoundFileWAVEReader>, &QFMakeBare<QFSoundFileWAVEWriter> },
    { QFSoundFileFormatSND, &QFMakeBare<QFSoundFileSNDReader>, &QFMakeBare<QFSoundFileSNDWriter> },
    { QFSoundFileFormatSDII, &QFMakeBare<QFSoundFileSDIIReader>, &QFMakeBare<QFSoundFileSDIIWriter> },
};
// AIFF comes first, so a file that more than one reader accepts opens as AIFF.
constexpr std::span<const QFSoundFileFormatClasses> kBuiltInFormats { kFormats };

std::atomic<const QFSoundFileFormatClasses*> gInstalled { nullptr };
std::atomic<size_t> gInstalledCount { 0 };

} // namespace

std::span<const QFSoundFileFormatClasses> QFSoundFileGetFormatClasses()
{
    // The acquire load pairs with the release store of the pointer, so a non-null pointer is read
    // together with the count stored before it.
    const QFSoundFileFormatClasses* installed = gInstalled.load(std::memory_order_acquire);
    if (!installed)
        return kBuiltInFormats;
    return { installed, gInstalledCount.load(std::memory_order_acquire) };
}

void QFSoundFileSetFormatClasses(std::span<const QFSoundFileFormatClasses> classes)
{
    // The pointer is cleared before the count changes, so a concurrent reader falls back to the
    // built-in table instead of pairing an old pointer with a new count.
    gInstalled.store(nullptr, std::memory_order_release);
    if (classes.empty())
        return;
    // The count is stored before the pointer is published, so any reader that sees the new pointer
    // also sees its count.
    gInstalledCount.store(classes.size(), std::memory_order_release);
    gInstalled.store(classes.data(), std::memory_order_release);
}
