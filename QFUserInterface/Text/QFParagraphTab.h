#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFClassDescription;

/**
 * A tab stop of a paragraph format: a location in pixels and a tab type. Paragraph formats keep
 * and archive their tabs, but no layout step reads them. A tab archives nothing of its own, so
 * a decoded tab is at location 0 with type 0.
 *
 * User-interface thread only.
 *
 *     QFParagraphTab* tab = QFAutorelease(QFNew<QFParagraphTab>());
 *     tab->setLocation(40);
 */
class QFParagraphTab : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;

    virtual void setLocation(float location);
    virtual float getLocation();
    virtual void setTabType(int32_t type);
    virtual int32_t getTabType();

private:
    float _location = 0.0f;
    int32_t _tabType = 0;
};
