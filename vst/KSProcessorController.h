#pragma once

#include "vst/QFAudioProcessorController.h"

/**
 * The instrument's editor controller, made by the wrapper from the class name the instrument
 * gives ("KSProcessorController"). Until the instrument's own editor panel exists it shows the
 * view controller's plain view; with it registered the plug-in claims an editor, so hosts open
 * our window rather than their own parameter panel.
 *
 * User-interface thread only.
 *
 *     KSProcessorController::registerClasses(); // before the wrapper is made
 */
class KSProcessorController : public QFAudioProcessorController {
public:
    /** Registers the class by name, once per process. */
    static void registerClasses();

    QFClassDescription* getClassDescription() override;
};
