/*
 * Gives every delegate operation an empty body, so a delegate overrides only the reports it needs.
 * A reader with no delegate of its own can send every report here, where it is ignored.
 */
#include "QFAudio/MIDI/QFMidiFileReaderDelegate.h"

void QFMidiFileReaderDelegate::midiFileReaderDidReadHeader(QFMidiFileReader*, int16_t, int16_t, int16_t)
{
}

void QFMidiFileReaderDelegate::midiFileReaderDidReadSystemExclusive(QFMidiFileReader*, int32_t, const uint8_t*)
{
}

void QFMidiFileReaderDelegate::midiFileReaderDidReadMetaEvent(QFMidiFileReader*, uint8_t, int32_t, const uint8_t*)
{
}

void QFMidiFileReaderDelegate::midiFileReaderDidReadChannelMessage(QFMidiFileReader*, uint8_t, uint8_t, uint8_t)
{
}

void QFMidiFileReaderDelegate::midiFileReaderDidReadSequenceNumber(QFMidiFileReader*, int32_t)
{
}

void QFMidiFileReaderDelegate::midiFileReaderDidReadTimeSignature(QFMidiFileReader*, uint8_t, uint8_t, uint8_t, uint8_t)
{
}

void QFMidiFileReaderDelegate::midiFileReaderDidReadKeySignature(QFMidiFileReader*, int8_t, uint8_t)
{
}

void QFMidiFileReaderDelegate::midiFileReaderDidReadSmpteOffset(QFMidiFileReader*, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t)
{
}

void QFMidiFileReaderDelegate::midiFileReaderDidReadEndOfTrack(QFMidiFileReader*)
{
}

void QFMidiFileReaderDelegate::midiFileReaderDidReadTempo(QFMidiFileReader*, int32_t)
{
}

// Ignored here. An override that keeps the text after it returns copies it, since the pointer is
// valid only for this call, and uses the length to know how much to copy.
void QFMidiFileReaderDelegate::midiFileReaderDidReadText(QFMidiFileReader*, uint8_t, int32_t, const char*)
{
}
