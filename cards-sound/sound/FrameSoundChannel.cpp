// The frame sound channel: sound frames into sound blocks, and the global channel.
#include "cards-sound/sound/FrameSoundChannel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

#include "base/BaseErrors.h"
#include "cards-sound/sound/SampleConversion.h"
#include "cards-sound/sound/SoundErrors.h"
#include "cards-sound/sound/SoundServer.h"
#include "cards-sound/sound/SoundVolumes.h"
#include "interpreter/Locale.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "kernel/AppWorld.h"
#include "kernel/GenericCalls.h"
#include "objects/Cloning.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMConstants.h"
#include "objects/SortTables.h"
#include "objects/StringNatives.h"
#include "soups/large-objects/PackageHooks.h"

namespace frame_sound_channel {
namespace {

// As a 16.16 value the upper half 0x560A is 22026 and the lower half 0x6E85 adds 28293/65536,
// about 0.43. RateOf returns it unchanged when a frame gives no rate.
constexpr unsigned long kDefaultRate = 0x560A6E85;  // 22026.43 Hz
constexpr double kSpeechRate = 21600;
constexpr long kSpeechBufferSize = 5000;
constexpr long kSpeechBufferCount = 4;
constexpr const char* kSpeechCodecName = "TBrixtalkCodec";
// Counts characters without the closing zero, so the arrays that use it are one longer and start
// zero-filled or are terminated by hand.
constexpr long kMaxCodecNameLength = 63;

// The environment is read on the first call and the answer kept, so setting the variable later in
// the run has no effect.
bool TraceSound() {
  static const bool on = std::getenv("VELTOR_TRACE_SOUND") != nullptr;
  return on;
}

// A static inside the function is built on first use, so the set exists whenever a channel is
// first added. The addresses are only compared, never followed.
std::set<const void*>& LiveChannels() {
  static std::set<const void*> channels;
  return channels;
}

// Set once the channel is ready for use, and cleared by the destructor of that same channel, so it
// does not outlive the object.
TFrameSoundChannel* gGlobalChannel = nullptr;

// A slot of the sound frame, found along `_proto` and `_parent`.
Ref FrameValue(const RefVar& frame, const char* name) {
  // The found flag is dropped, so callers judge by the value alone and treat a nil slot as one
  // that was not given.
  RefVar tag(Intern(name));
  long found = 0;
  return GetVariable(frame, tag, &found, false);
}

Ref GlobalValue(const char* name) {
  RefVar tag(Intern(name));
  return GetFrameSlotRef(gVarFrame, tag.Get());
}

// The 16.16 rate of a `samplingRate` value; 0 when it names no rate of at least 1 Hz that a sound
// block can hold.
unsigned long RateOf(const RefVar& value) {
  if (ISNIL(value.Get())) return kDefaultRate;
  double hz = 0;
  if (ISINT(value.Get())) {
    hz = static_cast<double>(RINT(value.Get()));
  } else if (IsReal(value)) {
    hz = CDouble(value);
  } else if (IsBinary(value) && Length(value) == 4) {
    // The four bytes are read high byte first as a 16.16 number: 56 22 00 00 gives 0x56220000,
    // which is 22050 Hz. An upper half of zero means less than 1 Hz and is refused.
    auto* bytes = reinterpret_cast<const unsigned char*>(BinaryData(value.Get()));
    uint32_t fixed = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                     static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    return (fixed >> 16) == 0 ? 0 : fixed;
  } else {
    return 0;
  }
  // Written as a negated comparison so that a NaN, which fails every comparison, is refused too.
  // The upper limit keeps the whole hertz within the 16 bits above the fraction: 21600 becomes
  // 0x54600000.
  if (!(hz >= 1) || hz >= 65536) return 0;
  return static_cast<unsigned long>(hz * 65536.0);
}

// Only integers are taken. A real is not rounded but gives the fallback, just as nil does.
long IntegerOr(Ref value, long fallback) {
  return ISINT(value) ? static_cast<long>(RINT(value)) : fallback;
}

}  // namespace
}  // namespace frame_sound_channel

// ----- The registry of channels -----

bool IsLiveFrameSoundChannel(const void* channel) {
  // Looks up the address without touching what it points to, so it can be asked about a channel
  // that has already been deleted.
  return frame_sound_channel::LiveChannels().count(channel) != 0;
}

void AddLiveFrameSoundChannel(TFrameSoundChannel* channel) {
  frame_sound_channel::LiveChannels().insert(channel);
}

void RemoveLiveFrameSoundChannel(TFrameSoundChannel* channel) {
  frame_sound_channel::LiveChannels().erase(channel);
}

// ----- Converting sounds -----

Ref ConvertToSoundFrame(const RefVar& sound) {
  // Frames pass through untouched, and so do values that are neither frame nor binary; Convert
  // refuses those afterwards.
  if (!IsBinary(sound)) return sound.Get();
  RefVar frame(AllocateFrame());
  auto set = [&](const char* name, const RefVar& value) {
    RefVar tag(Intern(name));
    SetFrameSlot(frame, tag, value);
  };
  // The prototype is linked only if the magic pointer table exists and reaches this index. Without
  // it the new frame still has its own codec, samples and format slots.
  long protoIndex = ROMMagicPointerIndex("protosoundframe");
  if (protoIndex >= 0 && gMagicPointerTables[0] != nullptr && protoIndex < gMagicPointerTableCounts[0])
    set("_proto", RefVar(MAKEMAGICPTR(0, protoIndex)));
  set("sndFrameType", RefVar(Intern("codec")));
  if (IsString(sound)) {
    set("codecName", RefVar(MakeString(frame_sound_channel::kSpeechCodecName)));
    // Ink is stripped from a clone, so the caller's string keeps its contents.
    RefVar text(Clone(sound));
    FStripInk(gNoRef, text, gNoRef);
    set("samples", text);
  } else {
    // For a binary that is no string, the class symbol doubles as the codec name, which OpenCodec
    // later looks up.
    RefVar cls(ClassOf(sound));
    set("codecName", RefVar(MakeString(IsSymbol(cls) ? SymbolName(cls.Get()) : "")));
    set("samples", sound);
  }
  set("bufferSize", RefVar(MAKEINT(frame_sound_channel::kSpeechBufferSize)));
  set("bufferCount", RefVar(MAKEINT(frame_sound_channel::kSpeechBufferCount)));
  set("compressionType", RefVar(MAKEINT(kSoundEncodingLin16)));
  set("dataType", RefVar(MAKEINT(16)));
  set("samplingRate", RefVar(MakeReal(frame_sound_channel::kSpeechRate)));
  return frame.Get();
}

TFrameSoundChannel::TFrameSoundChannel() = default;

TFrameSoundChannel::~TFrameSoundChannel() {
  // Leaves the registry first, so LocalSoundChannel refuses this address from here on. Ended
  // records are released after closing, which also covers those retired while the channel closes.
  RemoveLiveFrameSoundChannel(this);
  Close();
  TUSoundChannel::Close();
  ReleaseEnded();
  if (frame_sound_channel::gGlobalChannel == this) frame_sound_channel::gGlobalChannel = nullptr;
}

long TFrameSoundChannel::Open(int input, int device) {
  if (long result = TUSoundChannel::Open(input, device)) return result;
  if (IsString(fDefaultCodecName) && fDefaultCodec == nullptr) {
    char name[frame_sound_channel::kMaxCodecNameLength + 1] = {};
    const UniChar* text = GetCString(fDefaultCodecName);
    // The default codec is only created here. InitCodec initialises it with the first sound that
    // uses it, which is why the ready flag starts false.
    for (long i = 0; i < frame_sound_channel::kMaxCodecNameLength && text[i] != 0; ++i)
      name[i] = static_cast<char>(text[i]);
    fDefaultCodec = TSoundCodec::New(name);
    fDefaultCodecReady = false;
  }
  return 0;
}

long TFrameSoundChannel::Close() {
  long result = TUSoundChannel::Close();
  // If the base channel fails to close, the default codec is kept, since sounds of the still open
  // channel may refer to it.
  if (result != 0) return result;
  SafeCodecDelete(fDefaultCodec);
  fDefaultCodec = nullptr;
  fDefaultCodecReady = false;
  return 0;
}

// refCon carries the address of the record that Convert made. A block without one has no frame,
// and the answer is nil.
Ref TFrameSoundChannel::FrameOf(const SoundBlock& block) const {
  auto* record = reinterpret_cast<SoundFrameRecord*>(block.refCon);
  return record != nullptr ? record->frame.Get() : NILREF;
}

void TFrameSoundChannel::ReleaseEnded() {
  for (SoundFrameRecord* record : fEnded)
    delete record;
  fEnded.clear();
}

// Fills in the buffer sizes and the codec of the block. Convert ignores the result, so a failure
// here just leaves the codec pointer null.
long TFrameSoundChannel::OpenCodec(const RefVar& frame, SoundBlock* block) {
  using frame_sound_channel::FrameValue;
  using frame_sound_channel::IntegerOr;
  block->bufferSize = IntegerOr(FrameValue(frame, "bufferSize"), 0);
  block->bufferCount = IntegerOr(FrameValue(frame, "bufferCount"), 0);
  RefVar name(FrameValue(frame, "codecName"));
  if (!IsString(name)) return kFramesErrNotAString;
  // A name that matches the default codec, ignoring case, borrows the channel's shared instance
  // instead of making one. The block does not own it, and DeleteCodec tells the two apart.
  if (IsString(fDefaultCodecName) && fDefaultCodec != nullptr &&
      CompareStringNoCase(GetCString(name), GetCString(fDefaultCodecName)) == 0) {
    block->codec = fDefaultCodec;
    return 0;
  }
  char text[frame_sound_channel::kMaxCodecNameLength + 1] = {};
  const UniChar* characters = GetCString(name);
  long length = Length(name) / static_cast<long>(sizeof(UniChar));
  // Length is in bytes, hence the division above. Copying stops at the string's end, a zero or 63
  // characters, and characters outside ASCII become question marks.
  for (long i = 0; i < frame_sound_channel::kMaxCodecNameLength && i < length && characters[i] != 0; ++i)
    text[i] = static_cast<char>(characters[i] < 0x80 ? characters[i] : '?');
  block->codec = TSoundCodec::New(text);
  return block->codec != nullptr ? 0 : kSoundErrNotSupported;
}

// Passes the block's format to the codec and takes back what the codec made of it, so the block
// ends up describing the decoded samples. A block without a codec keeps its format.
long TFrameSoundChannel::InitCodec(SoundBlock* block) {
  if (block->codec == nullptr) return 0;
  CodecBlock codecBlock;
  ConvertCodecBlock(block, &codecBlock);
  if (!IsDefaultCodec(block->codec)) {
    if (long result = SafeCodecInit(block->codec, &codecBlock)) return result;
  } else if (!fDefaultCodecReady) {
    // The shared codec is initialised once and its resulting format remembered. Later sounds copy
    // that size, encoding and rate, because a second initialisation could disturb a sound the
    // codec is already playing.
    if (long result = SafeCodecInit(block->codec, &codecBlock)) return result;
    fDefaultCodecBlock = codecBlock;
    fDefaultCodecReady = true;
  } else {
    codecBlock.bitsPerSample = fDefaultCodecBlock.bitsPerSample;
    codecBlock.encoding = fDefaultCodecBlock.encoding;
    codecBlock.rate = fDefaultCodecBlock.rate;
  }
  // A negative result in the codec block means its format is not copied back, and the sound block
  // keeps the one from its frame.
  if (codecBlock.result >= 0) ConvertCodecBlock(&codecBlock, block);
  return 0;
}

// The default codec survives, as the channel owns it; only the block's pointer is cleared. That
// also makes a second call harmless.
void TFrameSoundChannel::DeleteCodec(SoundBlock* block) {
  if (block->codec != nullptr && !IsDefaultCodec(block->codec)) SafeCodecDelete(block->codec);
  block->codec = nullptr;
}

// Undoes Convert for a block that will not be played: codec, lock and record. Clearing refCon
// makes a repeated call do nothing.
void TFrameSoundChannel::Unconvert(SoundBlock* block) {
  DeleteCodec(block);
  if (auto* record = reinterpret_cast<SoundFrameRecord*>(block->refCon)) {
    if (NOTNIL(record->samples.Get())) UnlockRef(record->samples.Get());
    delete record;
    block->refCon = 0;
  }
}

void TFrameSoundChannel::Convert(const RefVar& sound, SoundBlock* block) {
  using frame_sound_channel::FrameValue;
  *block = SoundBlock{};
  RefVar frame(ConvertToSoundFrame(sound));
  long error = 0;
  long bits = 0;
  long encoding = 0;
  unsigned long rate = 0;
  long count = 0;
  RefVar type;
  // A slot that cannot be read (a `_proto` that is no frame, a loop) throws part way: what was taken
  // so far (codec, locked samples) is given back before the exception goes on.
  TExceptionHandler handler;
  // Failures leave this function in two ways: the steps set an error code that skips those after
  // them, while slot lookups may throw. Both paths end in Unconvert.
  Exception* thrown = handler.Run([&] {
    if (!IsFrame(frame)) {
      error = kSoundErrNotSupported;
    } else {
      type = FrameValue(frame, "sndFrameType");
      bool codecFrame = EQRef(type.Get(), RefVar(Intern("codec")).Get());
      bool simple = EQRef(type.Get(), RefVar(Intern("simpleSound")).Get());
      if (codecFrame) OpenCodec(frame, block);  // a codec that cannot be made leaves the block without one
      if (!codecFrame && !simple) error = kSoundErrNotSupported;
      RefVar compression(FrameValue(frame, "compressionType"));
      if (error == 0) {
        // A missing compressionType means the standard 8-bit encoding, which in turn makes a
        // missing dataType mean 8 bits; with another encoding it means 16.
        encoding = frame_sound_channel::IntegerOr(compression.Get(), -1);
        if (ISNIL(compression.Get())) encoding = kSoundEncodingStd8;
        // A bad encoding is refused at once.
        if (!IsSoundEncoding(encoding)) ThrowFramesError(kSoundErrNotSupported);
        RefVar dataType(FrameValue(frame, "dataType"));
        long given = frame_sound_channel::IntegerOr(dataType.Get(), -1);
        if (ISNIL(dataType.Get()))
          bits = encoding != kSoundEncodingStd8 ? 16 : 8;
        else if (given == 1 || given == 8)
          bits = 8;
        else if (given == 2 || given == 16)
          bits = 16;
        else
          error = kSoundErrNotSupported;
      }
      if (error == 0) {
        RefVar rateValue(FrameValue(frame, "samplingRate"));
        rate = frame_sound_channel::RateOf(rateValue);
        if (rate == 0) error = kSoundErrNotSupported;
      }
      RefVar samples;
      if (error == 0) {
        samples = FrameValue(frame, "samples");
        if (!IsBinary(samples)) error = kSoundErrNoData;
      }
      if (error == 0) {
        // The samples the binary holds: coded bytes for a sound with a codec. A `length` beyond them is
        // cut to them, so that nothing reads past the binary.
        long bytes = Length(samples);
        // 1000 bytes hold 1000 units for a codec, but 500 samples when played directly at 16 bits.
        long held = block->codec != nullptr ? bytes : bytes / (bits / 8);
        count = codecFrame ? bytes : held;
        RefVar length(FrameValue(frame, "length"));
        if (ISINT(length.Get())) count = static_cast<long>(RINT(length.Get()));
        // Also covers a codec frame whose codec could not be made: its count starts as the byte
        // count, say 1000, and is cut here to the 500 samples held. A negative length becomes 0.
        count = std::clamp(count, 0L, held);
        auto* record = new (std::nothrow) SoundFrameRecord;
        if (record == nullptr) {
          error = kMemErrNoMemory;
        } else {
          record->frame = frame;
          // The binary is locked so that the raw pointer in the block stays valid while the sound
          // plays. The record remembers it, because Complete or Unconvert must unlock the same
          // object.
          block->data = LockedBinaryPtr(samples);
          record->samples = samples;
          block->refCon = reinterpret_cast<unsigned long>(record);
        }
      }
      if (error == 0) {
        block->count = count;
        block->bitsPerSample = bits;
        block->encoding = encoding;
        block->rate = rate;
        block->start = frame_sound_channel::IntegerOr(FrameValue(frame, "start"), 0);
        // Without a count slot the whole sound is played. A negative loops value is raised to 0.
        block->playCount = frame_sound_channel::IntegerOr(FrameValue(frame, "count"), count);
        block->loops = std::max(0L, frame_sound_channel::IntegerOr(FrameValue(frame, "loops"), 0));
        // An integer goes through the volume table function, while a real is taken as decibels and
        // scaled to 16.16: -6.0 becomes -393216. Clamping comes before the cast, so a huge value
        // cannot overflow it.
        RefVar volume(FrameValue(frame, "volume"));
        if (ISINT(volume.Get()))
          block->volume = VolumeToDecibels(static_cast<long>(RINT(volume.Get())));
        else if (IsReal(volume) && !std::isfinite(CDouble(volume)))
          error = kFramesErrNotANumber;  // no decibels to play at, and no integer to clamp to
        else if (IsReal(volume))
          block->volume =
              static_cast<long>(std::clamp(CDouble(volume) * 65536.0, -2147483648.0, 2147483645.0));
        else
          block->volume = kSoundVolumeNone;
        // The codec comes last because it is given the filled-in block and may replace its format.
        // The error is tested again since the volume may just have set it.
        if (error == 0) error = InitCodec(block);
      }
    }
  });
  // Cleaning up must come before PassOn, which sends the exception on to the caller and does not
  // return here.
  if (thrown != nullptr) {
    Unconvert(block);
    handler.PassOn();
  }
  if (error == 0) return;
  if (frame_sound_channel::TraceSound()) {
    std::fprintf(stderr,
                 "sound: cannot play a sound frame (%ld): sndFrameType %s, %ld bits, format %ld, rate %#lx, "
                 "%ld samples\n",
                 error, IsSymbol(type) ? SymbolName(type.Get()) : "-", bits, encoding, rate, count);
  }
  Unconvert(block);
  ThrowFramesError(error);
}

// Frees the records of sounds that ended earlier, so frames reached through them must not be used
// after this call. Convert throws on a bad sound, so nothing is scheduled then.
long TFrameSoundChannel::Schedule(const RefVar& soundFrame) {
  ReleaseEnded();
  SoundBlock block;
  Convert(soundFrame, &block);
  // Taken from the block rather than the argument, which may be a bare binary that Convert wrapped
  // in a new frame.
  RefVar frame(FrameOf(block));
  if (frame_sound_channel::TraceSound() && block.codec == nullptr) {
    RefVar type(frame_sound_channel::FrameValue(frame, "sndFrameType"));
    if (EQRef(type.Get(), RefVar(Intern("codec")).Get())) {
      RefVar name(frame_sound_channel::FrameValue(frame, "codecName"));
      char text[frame_sound_channel::kMaxCodecNameLength + 1] = "?";
      if (IsString(name)) {
        const UniChar* characters = GetCString(name);
        long length = Length(name) / static_cast<long>(sizeof(UniChar));
        long i = 0;
        for (; i < frame_sound_channel::kMaxCodecNameLength && i < length && characters[i] != 0; ++i)
          text[i] = static_cast<char>(characters[i] < 0x80 ? characters[i] : '?');
        text[i] = 0;
      }
      std::fprintf(stderr, "sound: no codec %s: the coded bytes are played as they are\n", text);
    }
  }
  long result = TUSoundChannel::Schedule(&block, &fCallback);
  // With no sound server port the sound is reported as ended at once with state 1, so its
  // resources are freed and the script's callback still runs.
  if (gSndPort == 0)
    fCallback.Complete(&block, 1, result);
  else if (result != 0)
    Unconvert(&block);  // never scheduled: nothing will end it
  return result;
}

// Ends a sound: unlocks the samples, deletes the codec, retires the record and only then calls the
// script. Blocks without a record are ignored.
void TFrameSoundCallback::Complete(SoundBlock* block, int state, long result) {
  auto* record = reinterpret_cast<SoundFrameRecord*>(block->refCon);
  if (record == nullptr) return;
  // Held separately from the record, because the callback may schedule another sound, and Schedule
  // deletes retired records.
  RefVar frame(record->frame);
  if (NOTNIL(record->samples.Get())) UnlockRef(record->samples.Get());
  // Cleared so that the record no longer names a binary whose lock has been given back.
  record->samples = NILREF;
  fChannel->DeleteCodec(block);
  // The record stays readable until the script function that ended the sound has reported it.
  fChannel->Retire(record);
  if (!IsFrame(frame)) return;
  RefVar callback(frame_sound_channel::FrameValue(frame, "callback"));
  if (ISNIL(callback.Get())) return;
  TExceptionHandler handler;
  if (Exception* exception = handler.Run([&] {
        RefVar message(Intern("callback"));
        RefVar stateValue(MAKEINT(state));
        RefVar resultValue(MAKEINT(result));
        VSSend(frame, message, stateValue, resultValue);
      })) {
    // An error raised by the callback script under the root exception is dropped here, so it does
    // not reach the code that reports the end of the sound. Others go on.
    if (!Subexception(exception->name, exRootException)) handler.PassOn();
  }
}

// ----- The global channel -----

TFrameSoundChannel* GlobalSoundChannel() {
  using namespace frame_sound_channel;
  if (gGlobalChannel != nullptr) return gGlobalChannel;
  auto* channel = new TFrameSoundChannel;
  channel->SetGlobal(true);
  // Without a server port the channel is left unopened but is still returned; its Schedule then
  // completes sounds immediately.
  if (gSndPort != 0) {
    long device = 0;
    RefVar configuration(GlobalValue("userConfiguration"));
    if (IsFrame(configuration)) device = IntegerOr(FrameValue(configuration, "outputDevice"), 0);
    // On failure the channel is deleted and the global pointer stays null, so the next call tries
    // again from the start.
    if (long result = channel->Open(0, static_cast<int>(device))) {
      delete channel;
      ThrowFramesError(result);
    }
  }
  gGlobalChannel = channel;
  return channel;
}

TFrameSoundChannel* LocalSoundChannel(const RefVar& channelFrame) {
  if (!IsFrame(channelFrame)) ThrowFramesError(kSoundErrChannelClosed);
  RefVar tag(Intern("_channel"));
  Ref value = GetFrameSlotRef(channelFrame.Get(), tag.Get());
  // Only a channel this layer made and has not closed is taken: the slot is the script's to change.
  if (!ISINT(value)) ThrowFramesError(kSoundErrChannelClosed);
  // The address is checked against the registry before the cast, so a stale or made-up integer
  // ends in the channel-closed error instead of being followed.
  void* address = RefToAddress(value);
  if (address == nullptr || !IsLiveFrameSoundChannel(address)) ThrowFramesError(kSoundErrChannelClosed);
  return static_cast<TFrameSoundChannel*>(address);
}

void StopAllFrameSounds() {
  if (gSndPort == 0) return;
  TUSoundRequest request;
  request.selector = kSoundStopAll;
  TAEventWorld* world = GetEventWorld();
  auto* appWorld = dynamic_cast<TAppWorld*>(world);
  // The application's mutex is not held during the send, so other tasks can take it meanwhile. It
  // is taken back only if it was given up, as both tests use the same pointer.
  if (appWorld != nullptr) appWorld->ReleaseMutex();
  TUPort port(gSndPort);
  port.SendGoo(kLocalOwnMessage, 0, &request, sizeof request, 0, 0);
  // Separates the local port object from the shared port id before it goes out of scope, since
  // later calls still use gSndPort.
  port.DetachId();
  if (appWorld != nullptr) appWorld->AcquireMutex();
}

// Until this has run, code that stops sounds through the global pointer does not reach
// StopAllFrameSounds.
void InstallFrameSoundStop() {
  gStopFrameSoundProc = StopAllFrameSounds;
}

// A negative index means there is nothing to describe and gives nil. Zero is a valid index and
// gives a frame.
Ref PlayedFrame(const RefVar& sound, long index) {
  if (index < 0) return NILREF;
  RefVar frame(AllocateFrame());
  RefVar soundTag(Intern("sound"));
  SetFrameSlot(frame, soundTag, sound);
  RefVar indexTag(Intern("index"));
  RefVar indexValue(MAKEINT(index));
  SetFrameSlot(frame, indexTag, indexValue);
  return frame.Get();
}
