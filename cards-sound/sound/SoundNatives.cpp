// The sound functions for scripts.
#include "cards-sound/sound/SoundNatives.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/BaseErrors.h"
#include "cards-sound/sound/FrameSoundChannel.h"
#include "cards-sound/sound/SoundCodec.h"
#include "cards-sound/sound/SoundErrors.h"
#include "cards-sound/sound/SoundServer.h"
#include "cards-sound/sound/SoundVolumes.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/VariableLookup.h"
#include "objects/Cloning.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMConstants.h"
#include "views/core/PenInput.h"

namespace sound_natives {
namespace {

// The two ROM sounds whose playing the pen's sound preference decides.
constexpr long kPenSoundIndexes[] = {51, 110};
// The gain that applies when neither the script nor the configuration supplies an integer.
constexpr long kDefaultGain = 128;

Ref Preference(const char* name) {
  RefVar tag(Intern(name));
  return GetPreference(tag);
}

Ref Slot(const RefVar& frame, const char* name) {
  // Answering NIL for a non-frame lets callers look into `userConfiguration` or a global that was
  // not set without a check of their own.
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

Ref GlobalVariable(const char* name) {
  return Slot(RefVar(gVarFrame), name);
}

void SetGlobalVariable(const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  RefVar globals(gVarFrame);
  SetFrameSlot(globals, tag, value);
}

// A ROM object by name, or NIL without the ROM's objects.
Ref ROMObject(const char* name) {
  long index = ROMMagicPointerIndex(name);
  if (index < 0 || gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return NILREF;
  return MAKEMAGICPTR(0, index);
}

// The object a magic pointer of table 0 names (the pointer itself when the table lacks it).
Ref Resolved(Ref value) {
  if (!ISMAGICPTR(value) || MagicPointerTable(value) != 0) return value;
  long index = static_cast<long>(MagicPointerIndex(value));
  if (gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return value;
  return gMagicPointerTables[0][index];
}

void ThrowIf(long result) {
  // Turns a sound error code into a script exception, so the statements after a call run only when
  // the result was 0.
  if (result != 0) ThrowFramesError(result);
}

// A gain: an integer limited to 0..255, else fallback.
long GainOf(Ref value, long fallback) {
  if (!ISINT(value)) return fallback;
  // A gain of 300 becomes 255 and -5 becomes 0.
  return std::clamp(static_cast<long>(RINT(value)), 0L, 255L);
}

// Decibels as a script sees them; no volume set is full volume.
Ref DecibelsValue(long decibels) {
  if (decibels == kSoundVolumeNone || decibels == kSoundVolumeHostKept) return MakeReal(0.0);
  // The value is 16.16 fixed point: -393216 becomes -6.0. Going through int32_t restores the sign
  // when a wider long holds the number in its low 32 bits.
  return MakeReal(static_cast<double>(static_cast<int32_t>(decibels)) / 65536.0);
}

long FixedDecibels(const RefVar& decibels) {
  // The reverse of DecibelsValue: -6.0 becomes -393216.
  double value = CoerceToDouble(decibels) * 65536.0;
  // A NaN passes through std::clamp unchanged, and converting it to an integer is undefined, so it
  // is answered as 0 first. The clamp then keeps the cast within 32 bits.
  if (std::isnan(value)) return 0;
  return static_cast<long>(std::clamp(value, -2147483648.0, 2147483645.0));
}

// Stops what plays on the global channel, schedules the sound and starts it.
void PlayOnGlobal(const RefVar& sound, bool async) {
  TFrameSoundChannel* channel = GlobalSoundChannel();
  long position = -1;
  // The steps depend on their order, and a failure in one throws before the next. When Schedule
  // refuses the sound, what was playing has already been stopped.
  ThrowIf(channel->Stop(nullptr, &position));
  ThrowIf(channel->Schedule(sound));
  ThrowIf(channel->Start(async ? 1 : 0));
}

// Decides by the sound itself which preference applies: the two pen sounds follow
// `penSoundEffects`, all others follow `actionSoundEffects`. A NIL preference turns the sound off.
bool PlayEnabled(const RefVar& sound) {
  Ref value = sound.Get();
  bool pen = false;
  for (long index : kPenSoundIndexes) {
    Ref rom = MAKEMAGICPTR(0, index);
    // A script may pass the magic pointer or the object it stands for, so both forms are compared.
    // The table is indexed only after its presence and length are checked.
    if (value == rom || (gMagicPointerTables[0] != nullptr && index < gMagicPointerTableCounts[0] &&
                         Resolved(value) == gMagicPointerTables[0][index]))
      pen = true;
  }
  return NOTNIL(Preference(pen ? "penSoundEffects" : "actionSoundEffects"));
}

// The view system's hooks have no receiver argument, so these two wrappers supply an empty one.
// Views thereby get the same preference checks as scripts.
void ViewPlaySound(const RefVar& sound) {
  FPlaySound(gNoRef, sound);
}

void ViewClicker() {
  FClicker(gNoRef);
}

// The frame and its played position, as `FSoundStop` and `FSoundPause` answer them.
Ref Played(TFrameSoundChannel* channel, const SoundBlock& block, long position) {
  // A negative position means that nothing was played, and the answer is then NIL. The block is
  // turned into its frame and the result built before ReleaseEnded is called; keep that order.
  RefVar frame(position >= 0 ? channel->FrameOf(block) : NILREF);
  Ref played = ISNIL(frame.Get()) ? NILREF : PlayedFrame(frame, position);
  channel->ReleaseEnded();
  return played;
}

}  // namespace
}  // namespace sound_natives

// ----- Channels of their own -----

Ref FSoundOpen(const RefVar&, const RefVar& channelFrame) {
  using namespace sound_natives;
  // Checked before the channel is allocated, so that a bad argument leaves nothing behind.
  if (!IsFrame(channelFrame)) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, channelFrame);
  auto* channel = new (std::nothrow) TFrameSoundChannel;
  if (channel == nullptr) ThrowFramesError(kMemErrNoMemory);
  RefVar direction(Slot(channelFrame, "direction"));
  RefVar record(Intern("record"));
  // A `direction` other than the symbol `record`, or none at all, opens the channel for output.
  bool recording = EQRef(direction.Get(), record.Get());
  const char* deviceSlot = recording ? "inputDevice" : "outputDevice";
  RefVar configuration(GlobalVariable("userConfiguration"));
  Ref device = Slot(channelFrame, deviceSlot);
  // The device comes from the channel frame, else from the user configuration, else it is 0. With
  // no integer `outputDevice` in the frame and 2 in the configuration, device 2 is opened.
  if (!ISINT(device)) device = Slot(configuration, deviceSlot);
  long deviceNumber = ISINT(device) ? static_cast<long>(RINT(device)) : 0;
  // Until the channel is open nothing else refers to it, so it is deleted here before the error is
  // thrown.
  if (long result = channel->Open(recording ? 1 : 0, static_cast<int>(deviceNumber))) {
    delete channel;
    ThrowFramesError(result);
  }
  if (recording) {
    Ref gain = Slot(channelFrame, "inputGain");
    // The gain follows the same order as the device, ending at 128. The result of setting it is
    // not checked, so it does not keep the channel from opening.
    if (!ISINT(gain)) gain = Slot(configuration, "inputGain");
    channel->SetInputGain(GainOf(gain, kDefaultGain));
  }
  // Only a channel that opened reaches the live list and has its address stored in the frame's
  // `_channel` slot. FSoundClose undoes both.
  AddLiveFrameSoundChannel(channel);
  RefVar tag(Intern("_channel"));
  RefVar address(AddressToRef(channel));
  SetFrameSlot(channelFrame, tag, address);
  return NILREF;
}

Ref FSoundClose(const RefVar&, const RefVar& channelFrame) {
  TFrameSoundChannel* channel = LocalSoundChannel(channelFrame);
  // When Close fails, the exception leaves the channel in the live list and the frame still
  // pointing to it. Nothing is freed until Close has succeeded.
  sound_natives::ThrowIf(channel->Close());
  RemoveLiveFrameSoundChannel(channel);
  delete channel;
  RefVar tag(Intern("_channel"));
  RefVar nil(NILREF);
  // The frame outlives the channel, so its slot must not keep the address of the deleted object.
  SetFrameSlot(channelFrame, tag, nil);
  return NILREF;
}

Ref FSoundSchedule(const RefVar&, const RefVar& channelFrame, const RefVar& sound) {
  sound_natives::ThrowIf(LocalSoundChannel(channelFrame)->Schedule(sound));
  return NILREF;
}

Ref FSoundStart(const RefVar&, const RefVar& channelFrame, const RefVar& async) {
  TFrameSoundChannel* channel = LocalSoundChannel(channelFrame);
  // A recording only ends when it is stopped: waiting for its end would wait for ever.
  if (ISNIL(async.Get()) && (channel->Flags() & TUSoundChannel::kInput)) ThrowFramesError(kSoundErrGeneral);
  // NIL asks for a start that waits for the end of the sound; any other value returns at once.
  sound_natives::ThrowIf(channel->Start(NOTNIL(async.Get()) ? 1 : 0));
  return NILREF;
}

Ref FSoundStop(const RefVar&, const RefVar& channelFrame) {
  TFrameSoundChannel* channel = LocalSoundChannel(channelFrame);
  SoundBlock block = {};
  long position = -1;
  RefVar frame;
  long index = -1;
  // A running channel is paused first to learn which block it had reached and how far. One that is
  // already paused goes straight to Stop.
  if (!channel->IsPaused()) {
    sound_natives::ThrowIf(channel->Pause(&block, &position));
    if (position >= 0) {
      frame = channel->FrameOf(block);
      index = position;
    }
  }
  SoundBlock stopped = {};
  long stopPosition = -1;
  sound_natives::ThrowIf(channel->Stop(&stopped, &stopPosition));
  // A position from Stop replaces the one from Pause, while a frame already found is kept. If
  // Pause reported 4000 and Stop reports -1, the answer is built with 4000; if neither has a
  // position, it is NIL.
  if (stopPosition >= 0) {
    if (ISNIL(frame.Get())) frame = channel->FrameOf(stopped);
    index = stopPosition;
  }
  Ref played = NOTNIL(frame.Get()) && index >= 0 ? PlayedFrame(frame, index) : NILREF;
  // Comes after both frame lookups and after the answer is built, as in Played.
  channel->ReleaseEnded();
  return played;
}

Ref FSoundPause(const RefVar&, const RefVar& channelFrame) {
  TFrameSoundChannel* channel = LocalSoundChannel(channelFrame);
  SoundBlock block = {};
  long position = -1;
  sound_natives::ThrowIf(channel->Pause(&block, &position));
  return sound_natives::Played(channel, block, position);
}

Ref FSoundIsActive(const RefVar&, const RefVar& channelFrame) {
  return LocalSoundChannel(channelFrame)->IsActive() ? TRUEREF : NILREF;
}

Ref FSoundIsPaused(const RefVar&, const RefVar& channelFrame) {
  return LocalSoundChannel(channelFrame)->IsPaused() ? TRUEREF : NILREF;
}

Ref FSetChannelVolume(const RefVar&, const RefVar& channelFrame, const RefVar& volume) {
  TFrameSoundChannel* channel = LocalSoundChannel(channelFrame);
  // The type of the argument selects its unit: an integer is a volume step, a real is decibels,
  // and NIL leaves the channel without a volume of its own. Other types throw.
  long decibels = kSoundVolumeNone;
  if (ISINT(volume.Get()))
    decibels = VolumeToDecibels(static_cast<long>(RINT(volume.Get())));
  else if (IsReal(volume))
    decibels = sound_natives::FixedDecibels(volume);
  else if (NOTNIL(volume.Get()))
    _RINTError(volume.Get());
  channel->SetVolume(decibels);
  return NILREF;
}

Ref FGetChannelVolume(const RefVar&, const RefVar& channelFrame) {
  long decibels = LocalSoundChannel(channelFrame)->GetVolume();
  // NIL stands for no volume here too, matching what FSetChannelVolume accepts.
  if (decibels == kSoundVolumeNone) return NILREF;
  return MAKEINT(DecibelsToVolume(decibels));
}

Ref FSetChannelInputGain(const RefVar&, const RefVar& channelFrame, const RefVar& gain) {
  using namespace sound_natives;
  TFrameSoundChannel* channel = LocalSoundChannel(channelFrame);
  // An argument that is not an integer falls back to the `inputGain` preference, and then to 128.
  long value =
      ISINT(gain.Get()) ? GainOf(gain.Get(), kDefaultGain) : GainOf(Preference("inputGain"), kDefaultGain);
  ThrowIf(channel->SetInputGain(value));
  return NILREF;
}

Ref FGetChannelInputGain(const RefVar&, const RefVar& channelFrame) {
  return MAKEINT(LocalSoundChannel(channelFrame)->GetInputGain());
}

// ----- One-shot sounds on the global channel -----

Ref FSoundPlayEnabled(const RefVar&, const RefVar& sound) {
  return sound_natives::PlayEnabled(sound) ? TRUEREF : NILREF;
}

Ref FPlaySound(const RefVar&, const RefVar& sound) {
  // A NIL sound or a disabled preference is no error; the call just does nothing.
  if (ISNIL(sound.Get()) || !sound_natives::PlayEnabled(sound)) return NILREF;
  sound_natives::PlayOnGlobal(sound, true);
  return NILREF;
}

Ref FPlaySoundIrregardless(const RefVar&, const RefVar& sound) {
  // Leaves out the preference check of FPlaySound but still ignores NIL.
  if (ISNIL(sound.Get())) return NILREF;
  sound_natives::PlayOnGlobal(sound, true);
  return NILREF;
}

Ref FPlaySoundSync(const RefVar&, const RefVar& sound) {
  // Neither NIL nor the preferences are tested here, so the sound goes straight to the channel,
  // whose errors are thrown.
  sound_natives::PlayOnGlobal(sound, false);
  // Without a sound server the frame was checked and its callback sent, but nothing was heard: true
  // would report a sound played that was not.
  if (gSndPort == 0) ThrowFramesError(kSoundErrGeneral);
  return TRUEREF;
}

Ref FPlaySoundEffect(const RefVar&, const RefVar& sound, const RefVar& volume, const RefVar& kind) {
  using namespace sound_natives;
  RefVar frame(ConvertToSoundFrame(sound));
  if (NOTNIL(volume.Get()) && IsFrame(frame)) {
    // The volume is set in a copy, so the caller's frame, which other code may share, stays as it
    // was. With a NIL volume the frame is used unchanged.
    frame = Clone(frame);
    RefVar tag(Intern("volume"));
    SetFrameSlot(frame, tag, volume);
  }
  const char* preference = nullptr;
  if (EQRef(kind.Get(), RefVar(Intern("pen")).Get()))
    preference = "penSoundEffects";
  else if (EQRef(kind.Get(), RefVar(Intern("alarm")).Get()))
    preference = "alarmSoundEffects";
  else if (EQRef(kind.Get(), RefVar(Intern("action")).Get()))
    preference = "actionSoundEffects";
  // A `kind` that matches none of the three symbols has no preference to consult, and its sound is
  // played unconditionally.
  if (preference != nullptr && ISNIL(Preference(preference))) return NILREF;
  PlayOnGlobal(frame, true);
  return NILREF;
}

Ref FClicker(const RefVar&) {
  using namespace sound_natives;
  if (ISNIL(Preference("penSoundEffects"))) return NILREF;
  // A `_clicksong` global takes precedence over the ROM's song. A value that is not an array
  // counts as an empty song.
  RefVar song(GlobalVariable("_clicksong"));
  if (ISNIL(song.Get())) song = ROMObject("_clicksong");
  long length = IsArray(song) ? Length(song) : 0;
  Ref current = GlobalVariable("_curclick");
  // Each click moves one entry on and wraps at the end: in a song of four entries, 3 is followed
  // by 0. Without a stored position the song begins at entry 1, or at 0 if it has a single entry.
  long index = ISINT(current) ? static_cast<long>(RINT(current)) + 1 : 1;
  if (index >= length || index < 0) index = 0;
  RefVar sound;
  if (index < length) {
    RefVar entry(Slots(song.Get())[index]);
    // An integer entry selects one of the ROM's `clicks`; anything else is taken as the sound
    // itself. An integer outside that array leaves the sound NIL.
    if (ISINT(entry.Get())) {
      RefVar clicks(ROMObject("clicks"));
      long which = static_cast<long>(RINT(entry.Get()));
      if (IsArray(clicks) && which >= 0 && which < Length(clicks)) sound = Slots(clicks.Get())[which];
    } else {
      sound = entry;
    }
  }
  // The position is stored even if the entry gave no sound, so an unusable entry cannot hold up
  // the song.
  SetGlobalVariable("_curclick", RefVar(MAKEINT(index)));
  if (NOTNIL(sound.Get())) PlayOnGlobal(sound, true);
  return NILREF;
}

Ref FConvertToSoundFrame(const RefVar&, const RefVar& sound) {
  return ConvertToSoundFrame(sound);
}

Ref FSetInputGain(const RefVar&, const RefVar& gain) {
  // The caller gets the gain as limited, so asking for 300 answers 255.
  long value = sound_natives::GainOf(gain.Get(), sound_natives::kDefaultGain);
  GlobalSoundChannel()->SetInputGain(value);
  return MAKEINT(value);
}

Ref FSetOutputDevice(const RefVar&, const RefVar& device) {
  // Anything but an integer selects device 0.
  long value = ISINT(device.Get()) ? static_cast<long>(RINT(device.Get())) : 0;
  GlobalSoundChannel()->SetOutputDevice(value);
  return MAKEINT(value);
}

Ref FSoundCheck(const RefVar&) {
  return NILREF;
}

// ----- Volumes -----

Ref FVolumeToDecibels(const RefVar&, const RefVar& volume) {
  if (!ISINT(volume.Get())) _RINTError(volume.Get());
  long decibels = VolumeToDecibels(static_cast<long>(RINT(volume.Get())));
  // Silence is answered as the lowest number of decibels that signed 16.16 can express,
  // -2147483648 / 65536.
  if (decibels == kSoundVolumeSilent) return MakeReal(-32768.0);
  return MakeReal(static_cast<double>(decibels) / 65536.0);
}

Ref FDecibelsToVolume(const RefVar&, const RefVar& decibels) {
  return MAKEINT(DecibelsToVolume(sound_natives::FixedDecibels(decibels)));
}

Ref FGetVolume(const RefVar&) {
  return MAKEINT(DecibelsToVolume(GlobalSoundChannel()->GetVolume()));
}

Ref FSetVolume(const RefVar&, const RefVar& volume) {
  // NIL means step 0 here, whereas FSetChannelVolume takes NIL as no volume.
  long steps = 0;
  if (NOTNIL(volume.Get())) {
    if (!ISINT(volume.Get())) _RINTError(volume.Get());
    steps = static_cast<long>(RINT(volume.Get()));
  }
  GlobalSoundChannel()->SetVolume(VolumeToDecibels(steps));
  return NILREF;
}

Ref FGetSystemVolume(const RefVar&) {
  return sound_natives::DecibelsValue(GlobalSoundChannel()->GetVolume());
}

Ref FSetSystemVolume(const RefVar&, const RefVar& decibels) {
  // The answer is what the channel reports back, which can differ from the value asked for.
  long reported = GlobalSoundChannel()->SetVolume(sound_natives::FixedDecibels(decibels));
  return sound_natives::DecibelsValue(reported);
}

// ----- Registration -----

void RegisterSoundChannelNatives() {
  // The number in each row counts the script's arguments without the receiver: FSoundSchedule
  // takes three parameters and is listed with 2. It must be changed together with the function's
  // signature.
  static constexpr SNativeRegistration kNatives[] = {
      {"FSoundOpen", FSoundOpen, 1},
      {"FSoundClose", FSoundClose, 1},
      {"FSoundSchedule", FSoundSchedule, 2},
      {"FSoundStart", FSoundStart, 2},
      {"FSoundStop", FSoundStop, 1},
      {"FSoundPause", FSoundPause, 1},
      {"FSoundIsActive", FSoundIsActive, 1},
      {"FSoundIsPaused", FSoundIsPaused, 1},
      {"FSetChannelVolume", FSetChannelVolume, 2},
      {"FGetChannelVolume", FGetChannelVolume, 1},
      {"FSetChannelInputGain", FSetChannelInputGain, 2},
      {"FGetChannelInputGain", FGetChannelInputGain, 1},
  };
  RegisterNativeFunctions<kNatives>();
}

void RegisterSoundNatives() {
  RegisterSoundChannelNatives();
  static constexpr SNativeRegistration kNatives[] = {
      {"FSoundPlayEnabled", FSoundPlayEnabled, 1},
      {"FPlaySound__FRC6RefVarT1", static_cast<Ref (*)(const RefVar&, const RefVar&)>(FPlaySound), 1},
      {"FPlaySoundIrregardless", FPlaySoundIrregardless, 1},
      {"FPlaySoundSync", FPlaySoundSync, 1},
      {"FPlaySoundEffect", FPlaySoundEffect, 3},
      {"FClicker", static_cast<Ref (*)(const RefVar&)>(FClicker), 0},
      {"FConvertToSoundFrame", FConvertToSoundFrame, 1},
      {"FSetInputGain", FSetInputGain, 1},
      {"FSetOutputDevice", FSetOutputDevice, 1},
      {"FSoundCheck", FSoundCheck, 0},
      {"FVolumeToDecibels", FVolumeToDecibels, 1},
      {"FDecibelsToVolume", FDecibelsToVolume, 1},
      {"FGetVolume", FGetVolume, 0},
      {"FSetVolume", FSetVolume, 1},
      {"FGetSystemVolume", FGetSystemVolume, 0},
      {"FSetSystemVolume", FSetSystemVolume, 1},
  };
  RegisterNativeFunctions<kNatives>();
  InstallFrameSoundStop();
  // From here on views reach FPlaySound and FClicker through these hooks.
  gViewSoundServices.playSound = sound_natives::ViewPlaySound;
  gViewSoundServices.clicker = sound_natives::ViewClicker;
}
