#pragma once

#include "QFAudio/SoundFiles/QFAudioFilePlayer.h"

/**
 * The mixer's file player for an arrangement: an arrangement's mixer is given one when it is
 * made or read, and it plays sound files into the main-out pair as its base does. Playing a
 * whole arrangement through it comes with the engine application's transport.
 *
 * Ownership and threads: those of QFAudioFilePlayer.
 *
 *     QFAudioMixer* mixer = ...;
 *     QFScopedRelease<TRArrangementPlayer> player(QFNew<TRArrangementPlayer>());
 *     mixer->setFilePlayer(player.get());
 */
class TRArrangementPlayer : public QFAudioFilePlayer {
public:
    QFClassDescription* getClassDescription() override;
};
