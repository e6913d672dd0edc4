#pragma once

#include "Platform/Window/QFPlatformNativeWindow.h"
#include "QFUserInterface/Views/QFRootView.h"

#include <cstdint>
#include <memory>
#include <string>

class QFDropTarget;
class QFTextView;

/**
 * The root view of the plug-in's editor, embedded directly in the window the host gives it: it
 * makes its own child window under the host's window id (no QFWindow around it) and is that
 * window's delegate, so the window's native events are its window procedure. Input becomes
 * framework events dispatched into the tree; an expose while the backing surface is not valid
 * paints it whole (a valid one is put back on the screen by the window itself); focus loss,
 * destruction and a close request give the focus back to the default first responder. While the
 * host delivers the keys itself (effEditKeyDown/Up), key events of the window are left
 * undispatched so that no key arrives twice; those, and the keys nobody in the tree takes, go on
 * to the host's top-level window as synthetic key events, so the host's short cuts still work.
 *
 * Key events that travel the responder chain up to this root view meet the short cuts of the
 * default handler with the first responder as their target; one that matches nothing leaves
 * keyEventReachedApplication set, so dispatchEvent answers false and the host may take the key.
 *
 * While one of its text views edits and the host does not deliver the keys, a hidden child of
 * its own (above the visible area) takes the keyboard focus, so the keys typed in the host's
 * window reach the text view; the editor's window losing the focus to it is then no loss.
 *
 * Ownership: owns its native window and the hidden focus window from embedInHostWindow to
 * detachNativeWindow (or its release). A host that destroyed its window first leaves ours dead; detaching still frees all.
 * User-interface thread only.
 *
 *     QFAtomicRootView* root = QFNew<QFAtomicRootView>();
 *     root->setCharactersAfterKeyDownEnabled(false);
 *     if (!root->embedInHostWindow(hostWindow, nullptr, 0, 0, 600, 420))
 *         QFRelease(root); // no such window, or no display
 *     ...
 *     root->detachNativeWindow();
 *     QFRelease(root);
 */
class QFAtomicRootView : public QFRootView, public QFPlatformNativeWindowDelegate {
public:
    QFAtomicRootView();
    ~QFAtomicRootView() override;

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /**
     * Makes a visible child window at (x, y, width, height) (truncated) under the host's window
     * on the current display, draws into it through an offscreen buffer and takes the frame
     * (0, 0, width, height). The second argument is not read. False, with nothing made, when
     * there is no display, the display is lost or the host's window does not exist; false too
     * while a window is embedded already.
     */
    bool embedInHostWindow(uint32_t hostWindow, void* ignored, float x, float y, float width, float height);
    /** Gives up the native window: forgets it as the main window and destroys it (unless the
     *  window system did already). Nothing without one. */
    void detachNativeWindow();

    /** Short cuts first, then the responder chain's end; see the class note. */
    void handleEvent(QFEvent* event) override;

    /** The window procedure over the native window's events. */
    bool handle(QFPlatformNativeWindow& window, const QFPlatformNativeEvent& event) override;

    /** Embeddings made in the process so far. */
    static int32_t getEmbeddingCount();
    /** "QFEmbedded0x" and the first embedded root view's address in 16 hexadecimal digits; kept
     *  for the life of the process; empty before the first embedding. */
    static const std::string& getEmbeddedClassName();

    /** The top-level window the host's window sits in; 0 when not embedded. */
    uint32_t getHostTopLevel() const { return _hostTopLevel; }

    /** The text view editing through the hidden focus window (retained), or null. */
    QFTextView* getEditingTextView() const { return _editingTextView; }
    bool isEditingThroughHiddenEdit() const { return _editingThroughHiddenEdit; }
    /** The hidden child that takes the focus while text is edited; null when not embedded or
     *  when it could not be made (keys then come through the editor's window only). */
    QFPlatformNativeWindow* getFocusEditWindow() const { return _focusEditWindow.get(); }

private:
    /** The hidden focus window's procedure. */
    class FocusEditDelegate : public QFPlatformNativeWindowDelegate {
    public:
        explicit FocusEditDelegate(QFAtomicRootView* root) : _root(root) {}
        bool handle(QFPlatformNativeWindow& window, const QFPlatformNativeEvent& event) override;

    private:
        QFAtomicRootView* _root;
    };

    static void _textEditingDidBegin(QFTextView* textView);
    static void _textEditingDidEnd(QFTextView* textView);
    void _forgetEditingTextView();

    /** Sends the key on to the host's top-level, marked as sent by a client. */
    void _passKeyToHost(const QFPlatformNativeEvent& event);

    // Drags over the window reach the views through it while the window is ours; it outlives
    // the window, which may still tell it a drag ended as it goes.
    std::unique_ptr<QFDropTarget> _dropTarget;
    std::unique_ptr<QFPlatformNativeWindow> _ownedWindow;
    uint32_t _hostTopLevel = 0;
    FocusEditDelegate _focusEditDelegate { this };
    std::unique_ptr<QFPlatformNativeWindow> _focusEditWindow;
    QFTextView* _editingTextView = nullptr;
    bool _editingThroughHiddenEdit = false;
};
