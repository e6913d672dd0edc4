#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFString;

/**
 * The process's progress panel: a title, a message line, a progress bar from 0 to 1 and,
 * when cancellable, a cancel button, shown while long work runs.
 *
 * This is the panel without a window: it keeps what a window would show, so that work below
 * the user interface can report through it and tests can read it. The application services
 * give it its window; callers stay as they are.
 *
 * Ownership: getDefaultPanel answers the one panel (not retained), kept for the process.
 * Thread: one thread at a time uses it. close raises "QFAssertionException" when it is not open.
 *
 *     QFProgressPanel* panel = QFProgressPanel::getDefaultPanel();
 *     panel->setTitle(QFSTR("Decode"));
 *     panel->open();
 *     panel->setProgress(0.45f);
 *     panel->close();
 */
class QFProgressPanel : public QFObject {
public:
    static constexpr float kRedrawStep = 0.005f;

    /** Made on first use. */
    static QFProgressPanel* getDefaultPanel();

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    void setTitle(QFString* title);
    void setMessage(QFString* message);
    /** The bar is drawn again only when the value moved by more than 0.005 since it was last drawn. */
    void setProgress(float progress);
    void setCancellable(bool cancellable);
    /** Shows the panel, its progress back at 0. */
    void open();
    void close();

    QFString* getTitle() const { return _title; }
    QFString* getMessage() const { return _message; }
    float getProgress() const { return _progress; }
    /** What the bar shows: the value it was last drawn with. */
    float getShownProgress() const { return _shownProgress; }
    int32_t getRedrawCount() const { return _redrawCount; }
    bool isCancellable() const { return _cancellable; }
    bool isOpen() const { return _open; }

private:
    QFString* _title = nullptr;
    QFString* _message = nullptr;
    float _progress = 0.0f;
    float _shownProgress = 0.0f;
    int32_t _redrawCount = 0;
    bool _cancellable = false;
    bool _open = false;
};
