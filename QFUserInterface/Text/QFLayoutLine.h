#pragma once

#include "QFFoundation/Objects/QFObject.h"
#include "QFFoundation/Values/QFGeometry.h"
#include "QFFoundation/Values/QFRange.h"

#include <cstdint>

class QFClassDescription;
class QFLayoutContainer;
class QFParagraphLayout;
class QFStorage;

/** One run of a laid-out line: characters of one format without white space between them, or
 *  exactly one white-space character. Kept by value in its line's run storage. */
struct QFLayoutRun {
    /** Index into the paragraph's substring. */
    int32_t firstCharacter;
    /** At least 1. */
    int32_t characterCount;
    /** Offset of the run's left edge from the line's left edge. */
    float x;
    /** The characters' advances, plus what justification adds to a white-space run. */
    float width;
    uint8_t isWhiteSpace;
};

/**
 * One line laid out by a paragraph layout: its rectangle in container coordinates (width = pen
 * position after the last character, trailing white space included; height = tallest
 * character), its largest ascender and descender, its character range in the paragraph's
 * substring and its runs. The paragraph layout fills and reads the members directly.
 *
 * Archived: the rectangle, ascender, descender, character range, container and paragraph
 * layout; the runs are not.
 *
 * Ownership: owns its run storage; retains the container; the paragraph layout is a back
 * reference. User-interface thread only.
 */
class QFLayoutLine : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    QFRect _rect {};
    float _ascender = 0.0f;
    float _descender = 0.0f;
    QFRange _characterRange {};
    /** QFLayoutRun records by value, made by the line breaker; may hold spare elements. */
    QFStorage* _runs = nullptr;
    /** Runs in use. */
    int32_t _runCount = 0;
    QFLayoutContainer* _container = nullptr;
    QFParagraphLayout* _paragraphLayout = nullptr;

    /** The run at the index, which must be below the run count. */
    QFLayoutRun& getRun(int32_t index);
};
