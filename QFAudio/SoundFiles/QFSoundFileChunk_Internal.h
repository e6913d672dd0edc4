#pragma once

#include "QFAudio/SoundFiles/QFSoundFileFormats.h"

#include <cstdint>

class QFData;
class QFFile;

// The file formats whose chunks have objects.
inline constexpr int32_t kQFSoundFileChunkWAVE = QFSoundFileFormatWAVE;
inline constexpr int32_t kQFSoundFileChunkAIFF = QFSoundFileFormatAIFF;

/** A new autoreleased memory file over the chunk content, in the byte order given. No data
 *  raises "QFSoundFileCannotReadFileException"; data of another length than `length` (or shorter
 *  than it when `atLeast`) raises "QFSoundFileFormatNotSupportedException". Null when a raise
 *  returns. */
QFFile* QFSoundFileChunkOpenContent(QFData* data, int32_t length, bool atLeast, bool bigEndian);

/** Reads a value the content was checked to hold. */
int8_t QFSoundFileChunkReadByte(QFFile* file);
int16_t QFSoundFileChunkReadShort(QFFile* file);
int32_t QFSoundFileChunkReadInt(QFFile* file);
