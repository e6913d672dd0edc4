#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFString;
class TRSourceWave;

/**
 * What a wave segment's archive says about its source wave, as read: the sound file's path and
 * the file archive that holds it, or, in the oldest form, the wave itself. An archive's objects
 * hold their values only once every body is read, so the source-wave pool reads a reference
 * while the segment decodes and resolves it afterwards (TRSourceWavePool).
 *
 * Ownership: retains its path, identifier and wave. Thread: the decoding thread.
 */
class TRSourceWaveReference : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** The wave-segment class version that wrote the reference. */
    int32_t getVersion() const { return _version; }
    void setVersion(int32_t version) { _version = version; }
    /** A string, or in the oldest form maybe a file path; null when the archive held none. Retained. */
    QFObject* getPath() const { return _path; }
    void setPath(QFObject* path);
    /** The identifier of the file archive that holds the file; null for plain files. Retained. */
    QFString* getFileArchiveIdentifier() const { return _fileArchiveIdentifier; }
    void setFileArchiveIdentifier(QFString* identifier);
    /** The oldest form names the file (true) or holds the wave. */
    bool isByPath() const { return _byPath; }
    void setByPath(bool byPath) { _byPath = byPath; }
    /** The wave the oldest form holds. Retained. */
    TRSourceWave* getWave() const { return _wave; }
    void setWave(TRSourceWave* wave);
    /** The path's text once the archive is read: the string, or the file path's POSIX form. */
    QFString* getPathText();

private:
    int32_t _version = 0;
    QFObject* _path = nullptr;
    QFString* _fileArchiveIdentifier = nullptr;
    bool _byPath = true;
    TRSourceWave* _wave = nullptr;
};
