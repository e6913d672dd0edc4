#pragma once

#include <cstdint>

class QFData;
class QFFile;

// The file-format codes the chunks know; the sound-file layer numbers its formats the same way.
inline constexpr int32_t kQFSoundFileChunkWAVE = 2;
inline constexpr int32_t kQFSoundFileChunkAIFF = 3;

/** A new autoreleased memory file over the chunk content, in the byte order given. No data
 *  raises "QFSoundFileCannotReadFileException"; data of another length than `length` (or shorter
 *  than it when `atLeast`) raises "QFSoundFileFormatNotSupportedException". Null when a raise
 *  returns. */
QFFile* QFSoundFileChunkOpenContent(QFData* data, int32_t length, bool atLeast, bool bigEndian);

/** Reads a value the content was checked to hold. */
int8_t QFSoundFileChunkReadByte(QFFile* file);
int16_t QFSoundFileChunkReadShort(QFFile* file);
int32_t QFSoundFileChunkReadInt(QFFile* file);
