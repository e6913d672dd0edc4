#pragma once

#include <cstdint>

class QFFilePath;
class QFModelObject;
class TRMelody;

/** Answers for the application when a definition file is newer than it: true cancels the read. */
using TRNewerDefinitionFileHandler = bool (*)(QFFilePath* detectionFilePath, void* context);

/**
 * What the model asks of the engine application, one per process, so the answers are
 * process-wide.
 *
 * The play flags every track renderer reads at each block: play the unprocessed source (the
 * action "TRPlayOriginalAction" and one kind of export), play the detected pitch as a tone
 * ("TRPlayDetectedPitchAction"), and live speed control (the play speed follows the user's
 * input; cleared 0.2 s after the last input). The plug-in never sets them.
 *
 * The document side: the arrangement of the current document, whose undo manager records the
 * edits of source waves, the melody of the current melody view, and whether the current window
 * is a melody editor; the documents, views and windows set them (none until they do). The version melody-definition files carry, the folder
 * "%@ Audio" beside a document, and how a newer definition file is handled: a handler the
 * application installs decides (the instrument's shows that the soundbank needs a newer
 * instrument and goes on); without one the file is logged and read as far as it goes.
 *
 * Thread: the flags are set on the user-interface thread and read on the audio thread
 * (atomics); everything else belongs to the user-interface thread.
 */
class TRTirandelApplication {
public:
    static bool isPlayingOriginal();
    static void setPlayingOriginal(bool flag);
    static bool isPlayingDetectedPitch();
    static void setPlayingDetectedPitch(bool flag);
    static bool isSpeedControlActive();
    static void setSpeedControlActive(bool flag);

    /** 842412339, whose four big-endian bytes read "2613". */
    static int32_t getMelodyDefinitionFileVersion();
    /** True when the application refuses the newer file, which cancels its read. */
    static bool handleNewerDefinitionFile(QFFilePath* detectionFilePath);
    /** Null restores the default answer. */
    static void setNewerDefinitionFileHandler(TRNewerDefinitionFileHandler handler, void* context);
    /** The folder "<document name without extension> Audio" beside the document; null for null
     *  or a path without a folder. Autoreleased. */
    static QFFilePath* getAudioFolderForFile(QFFilePath* documentPath);
    /** The current document's arrangement, null without one. */
    static QFModelObject* getCurrentArrangement();
    /** Retained; null when no document is current. */
    static void setCurrentArrangement(QFModelObject* arrangement);
    /** One of the current arrangement's developer test parameters (index 0 to 19); 0 without
     *  an arrangement or for another index. */
    static float getTestParameter(int32_t index);
    /** The melody of the current melody view, null without one. */
    static TRMelody* getCurrentMelody();
    /** Retained; null when no melody view is current. */
    static void setCurrentMelody(TRMelody* melody);

    // The developer commands for transformation filters. The model is the wave segment of the
    // first note of the current arrangement's first track's melody, the target the wave segment
    // of the current melody's first note; without either a command does nothing. (The from-note
    // variant of the family builds nothing, so it has no entry here.)
    /** Builds the magnitude form for the target. */
    static void generateTransformationFilter();
    /** Builds the complex form (magnitudes and phases) for the target. */
    static void generateTransformationFilterUsingPhases();

    static bool isEditorWindowCurrent();
    static void setEditorWindowCurrent(bool current);
};
