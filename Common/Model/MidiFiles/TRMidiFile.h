#pragma once

#include "QFFoundation/Objects/QFObject.h"

class QFFile;
class QFFilePath;
class QFList;

/**
 * Writes Standard MIDI Files of format 1 with 3072 ticks per quarter note from lists of
 * TRMidiEvent, one list per track, each in the order to be written (callers sort with
 * TRMidiEvent::compareByTime). Every track ends with an end-of-track event at the time of its
 * last event. An event that goes back in time is written with a delta of 0 and the later
 * events keep their own times; a message of no bytes is left out; a tempo is written as
 * microseconds per quarter note within the 3 bytes the format has (a tempo that is not a
 * positive number as the slowest); numbers are big-endian whatever the file's byte swapping.
 *
 * Thread: any, one file at a time. Failures answer false; nothing is raised.
 *
 *     QFList* tracks = QFList::createWithObjects(tempoTrack, noteTrack);
 *     bool written = TRMidiFile::writeTracksToPath(tracks, path);
 */
class TRMidiFile : public QFObject {
public:
    /** Writes the whole file from the file's current position and leaves the file at its end.
     *  An empty list gives one empty track. False when a write fails (the file then holds a
     *  part) or for more tracks than the header can count. */
    static bool writeTracksToFile(QFFile* file, QFList* tracks);
    /** Writes a temporary file beside the target and renames it over the target, so the
     *  target is either the whole new file or left as it was. */
    static bool writeTracksToPath(QFList* tracks, QFFilePath* path);

    QFClassDescription* getClassDescription() override;
};
