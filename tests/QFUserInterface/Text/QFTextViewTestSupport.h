#pragma once

#include "../Graphics/QFGraphicsTestSupport.h"

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/QFTestSupport.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFUserInterface/Appearance/QFAppearance.h"
#include "QFUserInterface/Events/QFEvent.h"
#include "QFUserInterface/Graphics/QFFont.h"
#include "QFUserInterface/Text/QFTextView.h"
#include "QFUserInterface/Text/QFTextViewDelegate.h"
#include "QFUserInterface/Views/QFRootView.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

// A text view in a root view, in Arial 12 from the test font system, editable, selectable and
// growing downwards to fit its text;
// typed characters go straight into the text (no characters event follows a key).
class QFTextViewFixture : public testing::Test {
protected:
    void SetUp() override
    {
        graphicsTestFontSystem();
        pool = QFNew<QFAutoreleasePool>();
        appearance = QFNew<QFAppearance>();
        QFAppearance::setCurrentAppearance(appearance);
        root = QFNew<QFRootView>();
        root->setFrame(0, 0, 400, 300);
        root->setCharactersAfterKeyDownEnabled(false);
        view = QFAutorelease(QFNew<QFTextView>());
        view->setFrame(10, 10, 200, 60);
        view->setEditable(true);
        view->setSelectable(true);
        view->setFont(QFFont::getFontWithNameFlagsSize(QFSTR("Arial"), 0, 12));
        root->addSubview(view);
    }
    void TearDown() override
    {
        // The event dispatched last stays current (an Escape key would drop a later edit).
        QFEvent::setCurrentEvent(nullptr);
        root->breakConnections();
        QFRelease(root);
        QFRelease(pool);
        QFAppearance::setCurrentAppearance(nullptr);
        QFRelease(appearance);
        QFFont::releaseCaches();
    }
    /** Sets the text and the selection. */
    void given(const char* text, int32_t location, int32_t length)
    {
        view->setString(QFString::createWithCString(text));
        view->setSelectedRange(location, length);
    }
    std::string text() { return textOf(view->getString()); }
    std::pair<int32_t, int32_t> selection()
    {
        const QFRange r = view->getSelectedRange();
        return { r.location, r.length };
    }

    QFAutoreleasePool* pool = nullptr;
    QFAppearance* appearance = nullptr;
    QFRootView* root = nullptr;
    QFTextView* view = nullptr;
};

// A delegate that records what it is asked and answers as set.
class QFTextViewRecordingDelegate : public QFObject, public QFTextViewDelegate {
public:
    QFString* textWillChange(QFTextView*, int32_t location, int32_t length, QFString* string) override
    {
        asked += "will(" + std::to_string(location) + "," + std::to_string(length) + "," + textOf(string) + ")";
        if (refuses)
            return nullptr;
        return replacement ? replacement : string;
    }
    bool textShouldEndEditing(QFTextView*, QFObject** error) override
    {
        asked += "shouldEnd";
        if (error && !mayEnd)
            *error = endError;
        return mayEnd;
    }
    void textDidChange(QFTextView*) override { asked += "did"; }
    void textDidBeginEditing(QFTextView*) override { asked += "begin"; }

    std::string asked;
    bool refuses = false;
    QFString* replacement = nullptr;
    bool mayEnd = true;
    QFObject* endError = nullptr;
};
