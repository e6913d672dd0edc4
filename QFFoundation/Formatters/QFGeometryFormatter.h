#pragma once

#include "QFFoundation/Formatters/QFFormatter.h"

class QFValue;

/**
 * The components of a point, size or rectangle as comma-separated integers ("100, 50"), each
 * component shown only when its flag is set (x, y, width, height, in that order). The last
 * value shown is remembered, so that reading a text back changes only the components shown:
 * editing "120, 60" where only width and height show changes a remembered rectangle's size and
 * keeps its origin.
 *
 * Ownership: retains the remembered value. Thread: the user-interface thread, as the control
 * that holds it. Anything that is no geometry is logged and shows as an empty text.
 */
class QFGeometryFormatter : public QFFormatter {
public:
    QFClassDescription* getClassDescription() override;
    /** All four flags off. */
    void initObject() override;
    void releaseObjects() override;

    /** A QFValue point, size or rectangle, or a text of two or four comma-separated numbers
     *  (two are a size when neither x nor y shows, else a point); an immutable text. */
    QFString* getStringForObject(QFObject* object) override;
    /** The remembered value with the shown components taken from the text's numbers in turn;
     *  null without a remembered value. */
    QFObject* getObjectForString(QFString* string) override;

    virtual void setShowsX(bool flag);
    virtual bool getShowsX();
    virtual void setShowsY(bool flag);
    virtual bool getShowsY();
    virtual void setShowsWidth(bool flag);
    virtual bool getShowsWidth();
    virtual void setShowsHeight(bool flag);
    virtual bool getShowsHeight();

private:
    bool _showsX = false;
    bool _showsY = false;
    bool _showsWidth = false;
    bool _showsHeight = false;
    QFValue* _value = nullptr;
};
