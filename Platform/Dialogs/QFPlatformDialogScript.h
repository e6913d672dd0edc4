#pragma once

#include <string>
#include <vector>

struct QFPlatformAlertLayout;
struct QFPlatformPanelRequest;
struct QFPlatformPanelResult;

// The scripted back end of the alerts and panels, for tests: it answers each request from a
// list of answers, one a line, in order, and records the request. It is installed by a test,
// or by the environment: QF_TEST_DIALOGS names a file of answers, read at the first request,
// and QF_TEST_DIALOGS_LOG a file each request is appended to.
//
// Answers (fields separated by tabs):
//     alert<TAB>1                         the second button
//     open<TAB>/a/one.fenp<TAB>/a/two.fenp files chosen (save and folder likewise)
//     color<TAB>#FF8000
//     cancel
// An answer of another kind than the request, or none left, cancels a panel; an alert then
// answers its default button, 0.
//
// Requests, as recorded:
//     alert<TAB>title<TAB>text<TAB>OK|Cancel
//     open<TAB>title<TAB>start path<TAB>*.fenp;*.fenk=*.fenp;*.fenk|*.fenp=*.fenp<TAB>multiple
//     (the last field "multiple" or "single"; save, folder and color likewise, a colour's start
//     as #RRGGBB in the place of the filters)
//
// User-interface thread only.

class QFPlatformDialogScript {
public:
    /** Answers the requests from now on from these lines, forgetting earlier requests. */
    static void install(std::vector<std::string> answers);
    /** Back to the real dialogs (or the environment's script). */
    static void remove();
    /** The requests recorded since the last call. */
    static std::vector<std::string> takeRequests();

    /** When a script is in force: records the request, sets the answer and answers true. */
    static bool answerAlert(const QFPlatformAlertLayout& layout, int* index);
    static bool answerPanel(const QFPlatformPanelRequest& request, QFPlatformPanelResult* result);
};
