#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// File, folder and colour panels: the stand-in for the original platform's common dialogs.
// They run in a child process, never inside the host's: zenity, else kdialog, found along PATH
// and started with an argument vector (no shell). The child's answer comes through a pipe that
// is read while the run loop turns, so our windows go on painting. Without either program a
// panel answers "cancelled" and one line is logged, once. Answers that are not absolute paths
// are refused, as are answers larger than a panel gives. A scripted back end answers instead
// when one is installed (QFPlatformDialogScript).
//
// User-interface thread only.

enum class QFPlatformPanelKind : uint8_t { open, save, folder, color };

/** One entry of the file-type choice: what is shown and the patterns ("*.fenp;*.fenk"). */
struct QFPlatformPanelFilter {
    std::string title;
    std::string patterns;
};

struct QFPlatformPanelRequest {
    QFPlatformPanelKind kind = QFPlatformPanelKind::open;
    std::string title; // empty for the program's own
    std::string startPath; // the folder to start in (with a trailing "/"), or the proposed file
    std::vector<QFPlatformPanelFilter> filters;
    bool multiple = false; // several files may be chosen (open panels)
    uint32_t owner = 0; // the host's top-level window the panel stays above, 0 for none
    uint32_t color = 0; // the colour to start from (colour panels), 0xRRGGBB
};

struct QFPlatformPanelResult {
    bool cancelled = true;
    std::vector<std::string> paths; // absolute
    uint32_t color = 0; // 0xRRGGBB
};

/** The most bytes taken from a panel's answer. */
inline constexpr size_t kQFPlatformPanelAnswerMaximum = 1024 * 1024;

QFPlatformPanelResult QFPlatformRunPanel(const QFPlatformPanelRequest& request);

/** The argument vectors (without the program) each program gets for a request. */
std::vector<std::string> QFPlatformZenityArguments(const QFPlatformPanelRequest& request);
std::vector<std::string> QFPlatformKDialogArguments(const QFPlatformPanelRequest& request);
/** A program's answer: what it printed and its exit status (0 chosen, else cancelled). */
QFPlatformPanelResult QFPlatformPanelAnswer(QFPlatformPanelKind kind, const std::string& output, int32_t status);
/** The path of an executable program of that name in a folder of PATH; empty when none. */
std::string QFPlatformFindProgram(const std::string& name);

/** Where the panels' one log line goes; the default writes it to standard error. Null
 *  restores the default. A test may also let the line be written again. */
void QFPlatformSetPanelLog(std::function<void(const std::string&)> log);
void QFPlatformResetPanelLogOnce();
