/*
 * Sets up the plug-in application. launch runs the base launch, widens the current autorelease
 * pool, creates the preferences, builds the engine's shared tables and posts two launching
 * notifications. Only after all that does it register classes, which chains to the base
 * registrations and then adds the audio processor and mixer classes.
 */
#include "Vask/KSPluginApplication.h"

#include "Common/Model/Playback/TRSupportingTables.h"
#include "QFAudio/Mixer/QFAudioMixer.h"
#include "QFAudio/Mixer/QFAudioMixerAux.h"
#include "QFAudio/Mixer/QFAudioMixerInsert.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFAudio/Processors/QFAudioProcessor.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Notifications/QFNotificationCenter.h"
#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFClassDescription.h"
#include "QFFoundation/Strings/QFString.h"
#include "QFFoundation/Values/QFNumber.h"

namespace {

constexpr int32_t kLaunchPoolCapacity = 65536;

template <class T>
void registerPlugInClass()
{
    // One instance is made only to reach the member getClassDescription, and it is released at
    // once.
    T* instance = new T;
    instance->getClassDescription();
    instance->release();
}

} // namespace

QFClassDescription* KSPluginApplication::getClassDescription()
{
    static constexpr QFClassRecord kRecord { "KSPluginApplication", "KSApplication", &QFMakeBare<KSPluginApplication> };
    static QFClassSlot slot;
    // The description is made with KSApplication as the superclass.
    return slot.describe<KSApplication>(kRecord, this);
}

void KSPluginApplication::registerClasses()
{
    KSApplication::registerClasses();
    // These are added after the instrument's own registrations.
    registerPlugInClass<QFAudioProcessor>();
    registerPlugInClass<QFAudioMixer>();
    registerPlugInClass<QFAudioMixerTrack>();
    registerPlugInClass<QFAudioMixerAux>();
    registerPlugInClass<QFAudioMixerInsert>();
    registerPlugInClass<QFAudioMixerEqualizer>();
}

void KSPluginApplication::launch()
{
    KSApplication::launch();
    // Without a current pool, no capacity is set.
    if (QFAutoreleasePool* pool = QFAutoreleasePool::getCurrentPool())
        pool->setCapacity(kLaunchPoolCapacity);
    launchCreatePreferences();
    // Built here, off the audio thread, before the first note needs them.
    TRSupportingTables::getSharedTables();
    QFNotificationCenter* center = QFNotificationCenter::getDefaultCenter();
    // The first notification carries a message and a progress of 0.9, and the second an empty user
    // info; both are posted with QFPostNow.
    center->postNotificationWithStyle(QFSTR("QFApplicationLaunchingNotification"), this,
        QFDictionary::createWithObjectsAndKeys(QFSTR("Setting up application"), QFSTR("message"), QFNumber::createWithFloat(0.9f),
            QFSTR("progress")),
        QFPostNow);
    center->postNotificationWithStyle(QFSTR("QFApplicationLaunchingNotification"), this, QFAutorelease(QFNew<QFDictionary>()), QFPostNow);
    // Classes are registered last, after both notifications have been posted.
    registerClasses();
}
