#pragma once

#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Values/QFGeometry.h"
#include "QFFoundation/Values/QFRange.h"

#include <cstdint>

class QFCharacterFormat;
class QFClassDescription;
class QFGraphicsContext;
class QFLayoutContainer;
class QFList;
class QFStorage;
class QFString;

/**
 * The abstract layout of a formatted string into containers: the string, whether it may be
 * edited, the containers that receive lines and the graphics context to draw into. The
 * geometry and editing operations the base cannot answer raise "QFNotImplementedException";
 * QFParagraphLayout answers them.
 *
 * The layout is valid while its laid-out length equals the string's length; every change
 * makes it invalid, and the ensure operations lay it out again.
 *
 * Ownership: retains its string and graphics context, owns its containers (one, unbounded,
 * made by initObject). An editable layout keeps its own mutable copy of the text and never
 * shares the caller's string. User-interface thread only.
 */
class QFTypographicLayout : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void initObject() override;
    void releaseObjects() override;

    /** A null string is the empty string. */
    virtual void setStringDirectly(QFString* string);
    /** Sets the string and invalidates all of it. */
    virtual void setString(QFString* string);
    virtual QFString* getString();
    virtual void replaceCharactersInRange(int32_t location, int32_t length, QFString* string);
    virtual QFRange getCharacterRange();
    virtual void setCharacterFormatForRange(QFCharacterFormat* format, int32_t location, int32_t length);
    /** The format at the index; the range it covers goes to `range` when given. */
    virtual QFCharacterFormat* getCharacterFormatAtIndex(int32_t index, QFRange* range);
    virtual void layoutCharacterRange(int32_t location, int32_t length);
    /** Invalidates the whole layout; the range is not narrowed down. */
    virtual void invalidateCharacterRange(int32_t location, int32_t length);
    /** Lays out the whole text when the layout is invalid. */
    virtual void ensureLayoutForCharacterRange(int32_t location, int32_t length);
    virtual void ensureLayoutForRect(float x, float y, float width, float height);
    virtual void ensureLayout();
    virtual QFRect getBoundingRect();
    virtual QFStorage* getLineRects(QFStorage* storage);
    virtual int32_t getLineCount();
    virtual int32_t getLineIndexForCharacter(int32_t index);
    virtual QFRect getCharacterRect(int32_t index);
    /** Retains the context; null draws into the current context. */
    virtual void setGraphicsContext(QFGraphicsContext* context);
    /** The own context, else the current one. */
    virtual QFGraphicsContext* getGraphicsContext();

    /** The only container, or null when there is not exactly one. */
    QFLayoutContainer* getContainer();
    QFList* getContainers() { return _containers; }
    bool isEditable() const { return _isEditable; }
    void setEditable(bool flag) { _isEditable = flag; }
    bool isValid();

protected:
    QFString* _string = nullptr;
    /** The string's length at the last completed pass; -1 while invalid. */
    int32_t _laidOutLength = -1;
    QFGraphicsContext* _graphicsContext = nullptr;
    QFList* _containers = nullptr;
    bool _isEditable = true;
};
