// The sound functions for scripts: channels kept in channel frames, one-shot sounds on the global
// channel, pen clicks, volumes and the conversion of strings and binaries into sound frames. Errors
// are thrown as "evt.ex.fr" with the sound error code.
#pragma once

#include "objects/Objects.h"

Ref FSoundOpen(const RefVar& rcvr, const RefVar& channelFrame);
Ref FSoundClose(const RefVar& rcvr, const RefVar& channelFrame);
Ref FSoundSchedule(const RefVar& rcvr, const RefVar& channelFrame, const RefVar& sound);
Ref FSoundStart(const RefVar& rcvr, const RefVar& channelFrame, const RefVar& async);
Ref FSoundStop(const RefVar& rcvr, const RefVar& channelFrame);
Ref FSoundPause(const RefVar& rcvr, const RefVar& channelFrame);
Ref FSoundIsActive(const RefVar& rcvr, const RefVar& channelFrame);
Ref FSoundIsPaused(const RefVar& rcvr, const RefVar& channelFrame);
Ref FSetChannelVolume(const RefVar& rcvr, const RefVar& channelFrame, const RefVar& volume);
Ref FGetChannelVolume(const RefVar& rcvr, const RefVar& channelFrame);
Ref FSetChannelInputGain(const RefVar& rcvr, const RefVar& channelFrame, const RefVar& gain);
Ref FGetChannelInputGain(const RefVar& rcvr, const RefVar& channelFrame);

Ref FSoundPlayEnabled(const RefVar& rcvr, const RefVar& sound);
Ref FPlaySound(const RefVar& rcvr, const RefVar& sound);
Ref FPlaySoundIrregardless(const RefVar& rcvr, const RefVar& sound);
Ref FPlaySoundSync(const RefVar& rcvr, const RefVar& sound);
Ref FPlaySoundEffect(const RefVar& rcvr, const RefVar& sound, const RefVar& volume, const RefVar& kind);
Ref FClicker(const RefVar& rcvr);
Ref FConvertToSoundFrame(const RefVar& rcvr, const RefVar& sound);
Ref FSetInputGain(const RefVar& rcvr, const RefVar& gain);
Ref FSetOutputDevice(const RefVar& rcvr, const RefVar& device);
Ref FSoundCheck(const RefVar& rcvr);
Ref FVolumeToDecibels(const RefVar& rcvr, const RefVar& volume);
Ref FDecibelsToVolume(const RefVar& rcvr, const RefVar& decibels);
Ref FGetVolume(const RefVar& rcvr);
Ref FSetVolume(const RefVar& rcvr, const RefVar& volume);
Ref FGetSystemVolume(const RefVar& rcvr);
Ref FSetSystemVolume(const RefVar& rcvr, const RefVar& decibels);

// The channel functions (the first twelve above).
void RegisterSoundChannelNatives();
// Every sound function; also gives the view system its way to play sounds and clicks.
void RegisterSoundNatives();
