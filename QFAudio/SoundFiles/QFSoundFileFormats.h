#pragma once

#include "QFFoundation/Objects/QFClassDescription.h"

#include <cstdint>
#include <span>

/** The file-format codes (QFSoundFileFormat) that reach files, settings and callers. */
constexpr int32_t QFSoundFileFormatSND = 1;
constexpr int32_t QFSoundFileFormatWAVE = 2;
constexpr int32_t QFSoundFileFormatAIFF = 3;
constexpr int32_t QFSoundFileFormatSDII = 4;

/** One file format's classes: factories of bare (uninitialised) objects, null where the format
 *  has no reader or writer. */
struct QFSoundFileFormatClasses {
    int32_t fileFormat;
    QFObjectFactory makeReader; // a QFSoundFileReader subclass
    QFObjectFactory makeWriter; // a QFSoundFileWriter subclass
};

/**
 * The formats the reader and writer factories know, in the order readers are tried: AIFF
 * first, then WAVE, NeXT/Sun and Sound Designer II, so a file that two readers would accept
 * opens as AIFF.
 */
std::span<const QFSoundFileFormatClasses> QFSoundFileGetFormatClasses();

/**
 * Replaces the table the factories use, for a program that brings formats of its own (tests);
 * an empty table restores the built-in one. The table is kept, not copied: pass one that lives
 * for the process. Set it before sound files are opened on other threads.
 */
void QFSoundFileSetFormatClasses(std::span<const QFSoundFileFormatClasses> classes);
