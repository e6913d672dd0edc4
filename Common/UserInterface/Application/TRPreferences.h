#pragma once

#include "QFFoundation/Objects/QFObject.h"

class TRDetectSoundfileParameters;

/**
 * The engine's preferences as the model reads them. So far the one value the model asks for:
 * the detection parameter set the user selected, which new source waves start from. It is kept
 * in memory for the process; storing the user's named sets and the selection among them belongs
 * to the preference panel, which fills this answer.
 *
 * Ownership: one shared object, made on first use and never freed; it retains the selected set.
 * Thread: the user-interface thread.
 *
 *     TRPreferences::getSharedPreferences()->setSelectedDetectParameterSet(params);
 *     TRDetectSoundfileParameters* selected = TRPreferences::getSharedPreferences()->getSelectedDetectParameterSet();
 */
class TRPreferences : public QFObject {
public:
    static TRPreferences* getSharedPreferences();

    QFClassDescription* getClassDescription() override;
    void releaseObjects() override;

    /** Null while none is selected. */
    TRDetectSoundfileParameters* getSelectedDetectParameterSet() const { return _selectedDetectParameterSet; }
    /** Retained; null selects none. */
    void setSelectedDetectParameterSet(TRDetectSoundfileParameters* parameters);

private:
    TRDetectSoundfileParameters* _selectedDetectParameterSet = nullptr;
};
