#pragma once

#include <cstdint>
#include <string>

class QFPlatformSurface;

/**
 * Checks a drawn surface against its golden picture, golden/<name>.png beside this helper's
 * source, with tests/support/compare_images.py: a pixel differs when a channel (premultiplied)
 * differs by more than `tolerance`; at most `maxDiffering` pixels may. A mismatch fails the
 * test and names the drawn picture and the difference picture, both in golden-output/ of the
 * build folder.
 *
 * Golden pictures change only on purpose: with FENNIC_UPDATE_GOLDENS=1 in the environment the
 * surface is written as the new golden picture instead (check it by eye before committing).
 *
 *     expectMatchesGolden(sheet.surface, "arcs-and-text", 2, 40);
 */
void expectMatchesGolden(const QFPlatformSurface& surface, const std::string& name, int32_t tolerance, int32_t maxDiffering);
