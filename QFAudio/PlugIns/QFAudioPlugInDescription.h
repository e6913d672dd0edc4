#pragma once

#include "QFFoundation/Objects/QFObject.h"

#include <cstdint>

class QFAudioPlugInBinary;
class QFAudioProcessor;
class QFList;

enum QFAudioPlugInKind : int32_t {
    QFAudioPlugInVST = 0,
    QFAudioPlugInAudioUnit = 1,
    QFAudioPlugInDirectX = 2,
    QFAudioPlugInInternal = 3,
    QFAudioPlugInRTAS = 4,
};

enum QFAudioPlugInValidationState : int32_t {
    QFAudioPlugInInvalid = 0,      // the plug-in caused crashes in the past
    QFAudioPlugInNotInstalled = 1, // its file is gone
    QFAudioPlugInNotAvailable = 2, // no description could be read from its binary
    QFAudioPlugInValid = 3,
};

/**
 * One audio plug-in the system can offer: the binary it comes from, its title, its identifier
 * inside the binary, its kind and what its validation found. Descriptions make the processors
 * that host their plug-ins, and an archived plug-in processor is found again by its
 * description's identifier among the known plug-ins.
 *
 * Two descriptions are equal when they are of the same class and have equal identifiers; one
 * without identifier equals only itself. Ownership: retains its binary and texts.
 * Thread: the user-interface thread, like the known list.
 */
class QFAudioPlugInDescription : public QFObject {
public:
    /** The known plug-ins: the class-wide list, made empty on first use; the plug-in hosting
     *  fills it from its stored list and its scans. */
    static QFList* getKnownPlugIns();
    /** The known description with an identifier equal to the one given: the last such in
     *  list order that is valid or invalid (states 3 and 0), else the last other one; null
     *  when there is none. */
    static QFAudioPlugInDescription* findWithIdentifier(QFString* identifier);

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;
    bool isEqual(QFObject* other) override;
    uintptr_t getHash() override;

    /**
     * A new autoreleased processor hosting the plug-in, which gets this description
     * (setPlugInDescription); null for a description in state 1 or 2 and for kinds that cannot
     * be hosted. Internal plug-ins (kind 3) are instances of the registered processor class
     * that the binary names, initialised with this description as argument; VST plug-ins
     * (kind 0) need the plug-in host, which this build does not have, and give null.
     */
    QFAudioProcessor* createProcessor();

    QFAudioPlugInBinary* getBinary() const { return _binary; }
    void setBinary(QFAudioPlugInBinary* binary);
    QFString* getTitle() const { return _title; }
    void setTitle(QFString* title);
    QFString* getIdentifier() const { return _identifier; }
    void setIdentifier(QFString* identifier);
    int32_t getKind() const { return _kind; }
    void setKind(int32_t kind);
    int32_t getValidationState() const { return _validationState; }
    void setValidationState(int32_t state);

private:
    QFAudioPlugInBinary* _binary = nullptr;
    QFString* _title = nullptr;
    QFString* _identifier = nullptr;
    int32_t _kind = 0;
    int32_t _validationState = 0;
};
