#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFString;
class QFTextView;

/**
 * Offers completions while a text view is edited: it sees every key of the view first and may
 * show a list of candidates, which the view hides when the user clicks or the focus moves. The
 * base offers nothing: it takes no key and has no list to hide; completers derive from it.
 *
 * User-interface thread only.
 *
 *     textView->setAutoCompleter(completer); // retained
 */
class QFTextAutoCompleter : public QFObject {
public:
    QFClassDescription* getClassDescription() override;

    /** True when the completer took the key; the view then does nothing more with it. */
    virtual bool handleKey(QFTextView* textView, QFString* characters, int32_t modifierFlags);
    /** Closes an open list of candidates. */
    virtual void hideList();
};
