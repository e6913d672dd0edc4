#pragma once

#include <cstdint>

// The fields of the message buffers that ports and bridges share with other processes: 32-bit
// little-endian words, whatever the machine's own order, so that both sides read them alike.
// A buffer begins with the length of its message (signed; 0 for none), then the message.

constexpr int32_t kQFMessageLengthFieldSize = 4;

inline uint32_t QFMessageBufferReadWord(const unsigned char* field)
{
    return static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8
        | static_cast<uint32_t>(field[2]) << 16 | static_cast<uint32_t>(field[3]) << 24;
}

inline void QFMessageBufferWriteWord(unsigned char* field, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        field[i] = static_cast<unsigned char>(value >> (8 * i));
}

/** The length at the start of the buffer, as written; the reader checks it against its room. */
inline int32_t QFMessageBufferReadLength(const unsigned char* buffer)
{
    return static_cast<int32_t>(QFMessageBufferReadWord(buffer));
}

inline void QFMessageBufferWriteLength(unsigned char* buffer, int32_t length)
{
    QFMessageBufferWriteWord(buffer, static_cast<uint32_t>(length));
}
