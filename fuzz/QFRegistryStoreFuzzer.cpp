// The registry's store is a file in the user's folder that anything may have written: reading
// it must refuse every malformed shape, and what it accepts must write back byte for byte.
#include "QFFuzzSupport.h"

#include "Platform/Registry/QFPlatformRegistryStore.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return QFFuzzRun([&] {
        std::unique_ptr<QFRegistryNode> tree = QFRegistryParse(data, size);
        if (!tree)
            return;
        const std::string again = QFRegistrySerialize(*tree);
        if (again.size() != size || std::memcmp(again.data(), data, size) != 0)
            __builtin_trap();
    });
}
