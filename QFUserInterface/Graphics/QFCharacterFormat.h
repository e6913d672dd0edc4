#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFClassDescription;

/**
 * The format of a run of text. So far the process-wide text rendering style that every new
 * drawing session starts with: 0 the default (grey antialiasing), 1 grey antialiasing, 2
 * unantialiased, fully hinted glyphs (the plug-in's, set at launch). 0 at start.
 *
 * User-interface thread only.
 *
 *     QFCharacterFormat::setDefaultRenderingStyle(2);
 */
class QFCharacterFormat : public QFObject {
public:
    QFClassDescription* getClassDescription() override;

    static int32_t getDefaultRenderingStyle();
    static void setDefaultRenderingStyle(int32_t style);
};
