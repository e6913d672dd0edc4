#pragma once

/**
 * The export panel as the renderers see it: whether an export is running, in which case they
 * render with the cubic kernel. One export runs at a time in a process, so the flag is
 * process-wide; the export sets it before it renders and clears it after.
 *
 * Thread: set on the thread that runs the export, read on the audio thread (atomic).
 */
class TRExportPanel {
public:
    static bool isExportRunning();
    static void setExportRunning(bool flag);
};
