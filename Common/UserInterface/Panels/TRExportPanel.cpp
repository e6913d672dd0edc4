/*
 * A relaxed atomic holds the process-wide export flag: the exporting thread writes it and
 * renderers read it.
 */
#include "Common/UserInterface/Panels/TRExportPanel.h"

#include <atomic>

namespace {

std::atomic<bool> exportRunning { false };

} // namespace

bool TRExportPanel::isExportRunning()
{
    return exportRunning.load(std::memory_order_relaxed);
}

void TRExportPanel::setExportRunning(bool flag)
{
    exportRunning.store(flag, std::memory_order_relaxed);
}
