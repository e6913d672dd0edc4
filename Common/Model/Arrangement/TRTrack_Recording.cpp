// Putting what a track's mixer track recorded into the track's melody, each file at the time
// it was recorded.
#include "Common/Model/Arrangement/TRTrack.h"

#include "Common/Model/Arrangement/TRArrangement.h"
#include "Common/Model/Melody/TRMelody.h"
#include "Common/Model/Time/TRBarTimeDefinition.h"
#include "Common/Model/Time/TRTimeTrack.h"
#include "QFAudio/Mixer/QFAudioMixer.h"
#include "QFAudio/Mixer/QFAudioMixerTrack.h"
#include "QFAudio/SoundFiles/QFSoundFile.h"
#include "QFAudio/Time/QFAudioTimeManager.h"
#include "QFAudio/Time/QFAudioTimeStamp.h"
#include "QFFoundation/Containers/QFDictionary.h"
#include "QFFoundation/Locales/QFLocale.h"
#include "QFFoundation/Objects/QFLog.h"
#include "QFFoundation/Platform/QFProgressPanel.h"
#include "QFFoundation/Strings/QFString.h"

#include <algorithm>
#include <optional>

namespace {

// A bridge client's transport hands over files rather than recording them.
constexpr int32_t kBridgeClientSyncMode = 2;

/** Where a recording starts in the song: its stamp's song time, else its beat on the time
 *  track, else the current position advanced by the play tempo over the system time since. */
std::optional<double> recordingStart(QFAudioTimeStamp* stamp, QFAudioTimeStamp* position, QFAudioTimeStamp* playStart, TRTimeTrack* timeTrack,
                                     double playTempo)
{
    if (stamp->hasSongTime())
        return stamp->getSongTime();
    // The beat is turned into song time by the bar definition in force at that beat.
    if (stamp->hasBeat() && timeTrack)
        return timeTrack->getBarDefinitionAtQuarters(stamp->getBeat())->getTimeForQuarters(stamp->getBeat());
    if (stamp->hasSystemTime() && position && position->hasSystemTime() && position->hasSongTime()) {
        // This only logs; the estimate below still goes ahead.
        if (!playStart || !playStart->hasSystemTime())
            QFLog("Recoding system time is not available. Inserting the sound file will ignore latencies.");
        // Example: position song time 10.0 at system time 100.0, stamp at system time 102.0, tempo
        // 1.5 gives 10.0 + 1.5 × 2.0 = 13.0.
        return position->getSongTime() + playTempo * (stamp->getSystemTime() - position->getSystemTime());
    }
    return std::nullopt;
}

} // namespace

void TRTrack::insertRecordedFiles(int32_t scoreGrid, bool takeTempoMapFromSource)
{
    QFAudioTimeManager* manager = QFAudioTimeManager::getDefaultManager();
    QFAudioTimeStamp* position = manager ? manager->getPositionTimeStamp() : nullptr;
    QFAudioTimeStamp* playStart = manager ? manager->getPlayStartTimeStamp() : nullptr;
    // This may create the mixer track, which then has no recorded files.
    QFAudioMixerTrack* mixerTrack = getMixerTrack();
    auto* mixer = dynamic_cast<QFAudioMixer*>(mixerTrack->getMixer());
    // Without an arrangement the tempo is 1.0 and there is no time track, so beat stamps cannot be
    // placed.
    const double playTempo = _arrangement ? _arrangement->getPlayTempo() : 1.0;
    TRTimeTrack* timeTrack = _arrangement ? _arrangement->getTimeTrack() : nullptr;
    // Files are drained one at a time; a file without a stamp is dropped without a log, while one
    // whose stamp gives no start is logged.
    while (QFObject* recorded = mixerTrack->takeNextRecordedFile()) {
        auto* file = dynamic_cast<QFSoundFile*>(recorded);
        QFDictionary* properties = file ? file->getProperties() : nullptr;
        auto* stamp = properties ? dynamic_cast<QFAudioTimeStamp*>(properties->getObjectForKey(QFSTR("recordingTime"))) : nullptr;
        if (!stamp)
            continue;
        double length = file->getDuration();
        double offset = 0.0;
        const std::optional<double> start = recordingStart(stamp, position, playStart, timeTrack, playTempo);
        if (!start) {
            QFLog("Cannot insert audio file. No recording time stamp available.");
            continue;
        }
        double t = *start;
        if (mixer && mixer->hasPunchRange()) {
            QFAudioTimeStamp* punchOut = mixer->getPunchOutTimeStamp();
            QFAudioTimeStamp* punchIn = mixer->getPunchInTimeStamp();
            // Example: start 4, length 6, punch in 5, punch out 8: the length becomes 4, then
            // offset 1, start 5 and length 3, so the insert plays from 1 s into the file.
            if (punchOut && punchOut->getSongTime() < t + length)
                length = punchOut->getSongTime() - t;
            if (punchIn && punchIn->getSongTime() > t) {
                offset = punchIn->getSongTime() - t;
                t = punchIn->getSongTime();
                length -= offset;
            }
        }
        QFProgressPanel* panel = QFProgressPanel::getDefaultPanel();
        if (panel) {
            panel->setProgress(0.0f);
            panel->setCancellable(false);
            panel->setTitle(QFLocalizedString("Detecting", "Arrangement"));
            // Only the message differs between a bridge client's transferred file and a local
            // recording.
            const bool transferred = manager && manager->getSyncMode() == kBridgeClientSyncMode;
            panel->setMessage(QFLocalizedString(transferred ? "Detecting Transferred File" : "Detecting Recorded File", "Arrangement"));
            panel->open();
        }
        // A punch-out before the start would make the length negative, so it is floored at 0.
        _melody->insertNotesOfSoundFile(file->getFilePath(), true, false, false, scoreGrid, takeTempoMapFromSource, t, std::max(length, 0.0),
                                        offset);
        if (panel)
            panel->close();
    }
}
