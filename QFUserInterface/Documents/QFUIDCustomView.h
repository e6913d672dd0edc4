#pragma once

#include "QFUserInterface/Views/QFView.h"

/**
 * Placeholders a UI document names for objects of custom classes: the loader makes the custom
 * class when it is registered and one of these when it is not, so a document still loads.
 *
 * A custom view draws a grey box with its title: observers of
 * "QFUIDWillShowTitleForObjectNotification" may put a "title" into the notification's user
 * information, else it reads "Custom View".
 */
class QFUIDCustomObject : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
};

class QFUIDCustomView : public QFView {
public:
    QFClassDescription* getClassDescription() override;
    void drawRect(QFRect rect) override;
    /** What drawRect shows: the title an observer gives, else "Custom View". */
    QFString* createTitle();
};
