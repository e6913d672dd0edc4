/*
 * Gives short texts and numbers about the machine by asking the platform layer and reshaping its
 * answers. The system and processor names are computed once per process and kept in function
 * statics; the computer name and memory size are asked again on every call. Empty answers become
 * null strings.
 */
#include "QFUserInterface/Application/QFSystemInformation.h"

#include "Platform/SystemInfo/QFPlatformSystemInfo.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Strings/QFTextEncoding.h"
#include "QFUserInterface/Application/QFProcessorIdentification.h"

#include <string>

namespace {

// The old system's buffers: 256 bytes for the system's text, 16 for the computer's name.
constexpr size_t kOperatingSystemNameBytes = 255;
constexpr size_t kComputerNameBytes = 15;
constexpr int16_t kResourcesUnknown = 99;

// Cut to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string cutUTF8(std::string text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        end--;
    text.resize(end);
    return text;
}

QFString* stringOrNull(const std::string& text)
{
    return text.empty() ? nullptr : QFString::createWithCStringAndEncoding(text.c_str(), QFStringEncodingUTF8);
}

} // namespace

QFString* QFGetOperatingSystemName()
{
    static const std::string name = cutUTF8(QFPlatformGetOperatingSystemName(), kOperatingSystemNameBytes);
    return stringOrNull(name);
}

QFString* QFGetComputerName()
{
    return stringOrNull(cutUTF8(QFPlatformGetComputerName(), kComputerNameBytes));
}

QFString* QFGetProcessorName()
{
    static const QFProcessorIdentification processor = QFIdentifyProcessor(&QFPlatformCpuid);
    return processor.hasBrand ? stringOrNull(processor.brand) : nullptr;
}

QFString* QFGetMemorySize()
{
    // Starts at zero so a defined value is always formatted. Shifting right by 20 turns bytes into
    // MB: 8589934592 bytes become 8192.
    uint64_t bytes = 0;
    QFPlatformGetTotalMemory(&bytes);
    return QFString::createWithFormat("%d MB", static_cast<int32_t>(bytes >> 20));
}

int16_t QFGetFreeSystemResources()
{
    return kResourcesUnknown;
}

void* QFGetKernelExportByOrdinal(int32_t)
{
    return nullptr;
}
