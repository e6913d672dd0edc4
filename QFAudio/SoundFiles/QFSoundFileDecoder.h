#pragma once

class QFFilePath;

// The decode hook: an outside decoder program turns a sound file the readers cannot read into
// one they can. It runs as a child process under the progress panel, which follows the
// per-cent figure the decoder prints at the start of what it writes to its standard output.
//
// The decoder gets two arguments, each one word whatever blanks or quotes it holds: the
// source's POSIX path and the destination's. No shell stands between.
//
// Thread: the hook waits for the decoder; call it off the audio thread, one decode at a time.

/** The decoder program (retained), or none: then no decoding is offered. Any thread. */
void QFSoundFileSetDecoderPath(QFFilePath* path);
/** Autoreleased: it stays for the caller's pool whatever another thread sets meanwhile. */
QFFilePath* QFSoundFileGetDecoderPath();

/** A decoder path is set and a file exists there. */
bool QFSoundFileIsDecoderAvailable();

/**
 * Runs the decoder on the source with the panel "Decode" / "Decoding <source's last path
 * component>" open (progress 0, not cancellable), moving the progress to n / 100 whenever
 * the data received since the last look is longer than 4 bytes and its first 3 bytes read as
 * the decimal number n; polled every 0.1 seconds. True when the decoder ends with status 0.
 * False without a decoder path, without a source, or when the decoder cannot start.
 */
bool QFSoundFileDecode(QFFilePath* source, QFFilePath* destination);

/** The progress a decoder's output announces, or -1 when it announces none. */
float QFSoundFileDecodeProgressOfOutput(const char* bytes, int length);
