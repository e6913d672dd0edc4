#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

/**
 * One place that holds plug-ins: a plug-in library found on disk, or an internal processor
 * class. Its identifier is the library's path, or for an internal binary the registered name of
 * the processor class. Ownership: retains its texts. Thread: the user-interface thread.
 */
class QFAudioPlugInBinary : public QFObject {
public:
    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** The plug-in kind of QFAudioPlugInDescription (0 VST, 1 Audio Unit, 3 internal). */
    int32_t getKind() const { return _kind; }
    void setKind(int32_t kind);
    QFString* getIdentifier() const { return _identifier; }
    void setIdentifier(QFString* identifier);
    QFString* getTitle() const { return _title; }
    void setTitle(QFString* title);
    /** The library's modification date as text; none for internal binaries. */
    QFString* getVersion() const { return _version; }
    void setVersion(QFString* version);

private:
    int32_t _kind = 0;
    QFString* _identifier = nullptr;
    QFString* _title = nullptr;
    QFString* _version = nullptr;
};
