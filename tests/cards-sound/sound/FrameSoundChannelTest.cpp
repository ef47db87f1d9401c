// Sound frames into sound blocks: the slots and their defaults, the frames refused and with which
// error, counts held to the samples a frame has, the channel frame's `_channel` slot, and the ROM's
// sound objects.
#include "cards-sound/sound/FrameSoundChannel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cards-sound/sound/SampleConversion.h"
#include "cards-sound/sound/SoundErrors.h"
#include "cards-sound/sound/SoundNatives.h"
#include "cards-sound/sound/SoundServer.h"
#include "cards-sound/sound/SoundVolumes.h"
#include "interpreter/Functions.h"
#include "kernel/AppWorld.h"
#include "kernel/GenericCalls.h"
#include "objects/MagicPointers.h"
#include "objects/ROMMagicPointerIndices.h"
#include "tests/cards-sound/sound/PlayingSoundDriver.h"
#include "tests/cards-sound/sound/SoundPeers.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/support/KernelTestHost.h"
#include "tests/support/TaskBodies.h"

namespace frame_sound_channel_test {
namespace {

class FrameSoundChannelTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    RegisterSoundCodecs();
  }
};

using SlotList = std::vector<std::pair<const char*, Ref>>;

// The object comes back as a bare Ref, so callers put it in a RefVar before they allocate again;
// otherwise nothing would keep it alive through a collection.
Ref Samples(long bytes) {
  RefVar cls(Intern("samples"));
  return AllocateBinary(cls, bytes);
}

// A frame of the slots; a value made by `Samples` or another allocation is passed in through RefVars
// by the caller.
Ref Frame(const SlotList& slots) {
  RefVar frame(AllocateFrame());
  for (const auto& [name, value] : slots) {
    // Interning the name can allocate, so the value is held before that is done.
    RefVar held(value);
    RefVar tag(Intern(name));
    SetFrameSlot(frame, tag, held);
  }
  return frame.Get();
}

// The error that converting the frame throws, 0 when it converts; a converted block is ended again.
long Convert(const RefVar& frame, SoundBlock* block) {
  TFrameSoundChannel channel;
  TExceptionHandler handler;
  // Run answers the exception it caught, or null. A conversion that throws must already have given
  // back what it took, so there is nothing to end on that path.
  if (Exception* exception = handler.Run([&] { channel.Convert(frame, block); }))
    return FramesException(exception);
  TFrameSoundCallback callback(&channel);
  // Ending the block releases what the conversion locked or opened. Callers look at its count,
  // rate and other numbers afterwards, so ending it must leave those fields alone.
  callback.Complete(block, 1, 0);
  channel.ReleaseEnded();
  return 0;
}

Ref Symbol(const char* name) {
  return Intern(name);
}

TEST_F(FrameSoundChannelTest, SlotsAndTheirDefaults) {
  RefVar eight(Samples(8));
  RefVar ten(Samples(10));
  RefVar fixedRate(Samples(4));
  // Four bytes in big-endian order, read as a 16.16 rate: 0x2B11 is 11025 and the fraction is 0.
  unsigned char rateBytes[] = {0x2B, 0x11, 0x00, 0x00};
  std::memcpy(BinaryData(fixedRate.Get()), rateBytes, 4);
  RefVar realRate(MakeReal(8000.5));
  RefVar realVolume(MakeReal(-6.0));
  RefVar simple(Symbol("simpleSound"));
  struct Case {
    const char* label;
    RefVar frame;
    long count, bits, encoding;
    unsigned long rate;
    long start, playCount, loops, volume;
  };
  // The default rate as 16.16 fixed point: 0x560A is 22026 and 0x6E85 / 65536 is about 0.43, so
  // about 22026.43 Hz.
  const unsigned long kDefault = 0x560A6E85;
  const long kNone = kSoundVolumeNone;
  std::vector<Case> cases;
  // Each frame goes straight into a RefVar in the case list, which keeps it alive while the later
  // cases allocate theirs.
  auto add = [&](const char* label, const SlotList& slots, long count, long bits, long encoding,
                 unsigned long rate, long start, long playCount, long loops, long volume) {
    cases.push_back(
        {label, RefVar(Frame(slots)), count, bits, encoding, rate, start, playCount, loops, volume});
  };
  // Giving a compression type without a dataType makes the samples 16 bits wide, so the 8 bytes
  // count as 4 samples.
  add("mu-law without bits is 16-bit",
      {{"sndFrameType", simple.Get()}, {"samples", eight.Get()}, {"compressionType", MAKEINT(1)}}, 4, 16, 1,
      kDefault, 0, 4, 0, kNone);
  add("8-bit by default", {{"sndFrameType", simple.Get()}, {"samples", eight.Get()}}, 8, 8, 0, kDefault, 0, 8,
      0, kNone);
  // A dataType of 2 means 2 bytes a sample. The cases below write the same width as 16, in bits.
  add("dataType 2", {{"sndFrameType", simple.Get()}, {"samples", eight.Get()}, {"dataType", MAKEINT(2)}}, 4,
      16, 0, kDefault, 0, 4, 0, kNone);
  add("integer rate",
      {{"sndFrameType", simple.Get()}, {"samples", eight.Get()}, {"samplingRate", MAKEINT(11025)}}, 8, 8, 0,
      11025UL << 16, 0, 8, 0, kNone);
  add("16.16 rate",
      {{"sndFrameType", simple.Get()}, {"samples", eight.Get()}, {"samplingRate", fixedRate.Get()}}, 8, 8, 0,
      0x2B110000, 0, 8, 0, kNone);
  // A real rate keeps its fraction: 8000.5 * 65536 is 0x1F408000.
  add("real rate",
      {{"sndFrameType", simple.Get()}, {"samples", eight.Get()}, {"samplingRate", realRate.Get()}}, 8, 8, 0,
      static_cast<unsigned long>(8000.5 * 65536), 0, 8, 0, kNone);
  // The binary holds 10 bytes, 5 samples of 16 bits, so a length of 1000 is held to 5 and playback
  // cannot run past the object.
  add("length past the samples is cut to them",
      {{"sndFrameType", simple.Get()},
       {"samples", ten.Get()},
       {"dataType", MAKEINT(16)},
       {"length", MAKEINT(1000)}},
      5, 16, 0, kDefault, 0, 5, 0, kNone);
  // A length below zero counts as none. The frame still converts and gives a block with nothing to
  // play.
  add("negative length", {{"sndFrameType", simple.Get()}, {"samples", ten.Get()}, {"length", MAKEINT(-3)}}, 0,
      8, 0, kDefault, 0, 0, 0, kNone);
  // The length slot becomes the block's count, while the frame's count slot becomes playCount:
  // samples 1 and 2 of the 3, with 2 loops.
  add("start, count and loops",
      {{"sndFrameType", simple.Get()},
       {"samples", ten.Get()},
       {"length", MAKEINT(3)},
       {"start", MAKEINT(1)},
       {"count", MAKEINT(2)},
       {"loops", MAKEINT(2)}},
      3, 8, 0, kDefault, 1, 2, 2, kNone);
  // An integer volume is a step, not decibels. Step 2 gives -394566 / 65536, about -6.02 dB, which
  // is half the amplitude.
  add("volume step", {{"sndFrameType", simple.Get()}, {"samples", eight.Get()}, {"volume", MAKEINT(2)}}, 8, 8,
      0, kDefault, 0, 8, 0, -394566);
  // A real volume is taken as decibels and scaled to 16.16: -6.0 * 65536 is -393216.
  add("volume in decibels",
      {{"sndFrameType", simple.Get()}, {"samples", eight.Get()}, {"volume", realVolume.Get()}}, 8, 8, 0,
      kDefault, 0, 8, 0, -393216);
  for (Case& c : cases) {
    SoundBlock block = {};
    ASSERT_EQ(Convert(c.frame, &block), 0) << c.label;
    EXPECT_EQ(block.count, c.count) << c.label;
    EXPECT_EQ(block.bitsPerSample, c.bits) << c.label;
    EXPECT_EQ(block.encoding, c.encoding) << c.label;
    EXPECT_EQ(block.rate, c.rate) << c.label;
    EXPECT_EQ(block.start, c.start) << c.label;
    EXPECT_EQ(block.playCount, c.playCount) << c.label;
    EXPECT_EQ(block.loops, c.loops) << c.label;
    EXPECT_EQ(block.volume, c.volume) << c.label;
    EXPECT_EQ(block.codec, nullptr) << c.label;
  }
}

TEST_F(FrameSoundChannelTest, FramesThatCannotBePlayedAreRefused) {
  RefVar eight(Samples(8));
  RefVar simple(Symbol("simpleSound"));
  RefVar bogus(Symbol("bogus"));
  RefVar shortRate(Samples(2));
  struct Case {
    const char* label;
    RefVar frame;
    long error;
  };
  // Two errors are told apart: missing or unusable samples give kSoundErrNoData, and a type,
  // encoding, width or rate that cannot be played gives kSoundErrNotSupported. A rate of 70000
  // does not fit the 16 whole bits of a 16.16 number, and a binary rate needs 4 bytes.
  std::vector<Case> cases = {
      {"unknown type", RefVar(Frame({{"sndFrameType", bogus.Get()}, {"samples", eight.Get()}})),
       kSoundErrNotSupported},
      {"no type", RefVar(Frame({{"samples", eight.Get()}})), kSoundErrNotSupported},
      {"encoding 2",
       RefVar(Frame(
           {{"sndFrameType", simple.Get()}, {"samples", eight.Get()}, {"compressionType", MAKEINT(2)}})),
       kSoundErrNotSupported},
      {"3 bits",
       RefVar(Frame({{"sndFrameType", simple.Get()}, {"samples", eight.Get()}, {"dataType", MAKEINT(3)}})),
       kSoundErrNotSupported},
      {"rate 0",
       RefVar(
           Frame({{"sndFrameType", simple.Get()}, {"samples", eight.Get()}, {"samplingRate", MAKEINT(0)}})),
       kSoundErrNotSupported},
      {"rate too high",
       RefVar(Frame(
           {{"sndFrameType", simple.Get()}, {"samples", eight.Get()}, {"samplingRate", MAKEINT(70000)}})),
       kSoundErrNotSupported},
      {"rate of 2 bytes",
       RefVar(Frame(
           {{"sndFrameType", simple.Get()}, {"samples", eight.Get()}, {"samplingRate", shortRate.Get()}})),
       kSoundErrNotSupported},
      {"no samples", RefVar(Frame({{"sndFrameType", simple.Get()}})), kSoundErrNoData},
      {"samples not a binary", RefVar(Frame({{"sndFrameType", simple.Get()}, {"samples", MAKEINT(4)}})),
       kSoundErrNoData},
      {"not a frame", RefVar(MAKEINT(4)), kSoundErrNotSupported},
  };
  for (Case& c : cases) {
    // The block starts as zeros, so the checks below show that a refused frame leaves neither a
    // refCon nor a codec that somebody would have to release.
    SoundBlock block = {};
    EXPECT_EQ(Convert(c.frame, &block), c.error) << c.label;
    EXPECT_EQ(block.refCon, 0UL) << c.label;
    EXPECT_EQ(block.codec, nullptr) << c.label;
  }
}

TEST_F(FrameSoundChannelTest, ASlotThatCannotBeReadGivesBackWhatWasTaken) {
  // Every slot up to the samples is the frame's own; `start` is looked for along a `_proto` that is no
  // frame, after the samples were locked.
  RefVar eight(Samples(8));
  RefVar simple(Symbol("simpleSound"));
  RefVar frame(Frame({{"sndFrameType", simple.Get()},
                      {"samples", eight.Get()},
                      {"compressionType", MAKEINT(0)},
                      {"dataType", MAKEINT(8)},
                      {"samplingRate", MAKEINT(11025)},
                      {"length", MAKEINT(8)},
                      {"_proto", MAKEINT(5)}}));
  SoundBlock block = {};
  // The error is the one from the slot lookup, passed through rather than turned into a sound
  // error.
  EXPECT_EQ(Convert(frame, &block), kFramesErrNotAnObject);
  EXPECT_EQ(block.refCon, 0UL);
  // The lock taken on the samples must be undone on the way out, as the caller gets no block
  // through which it could end the sound.
  EXPECT_EQ(ObjectPtr(eight.Get())->LockCount(), 0U);
}

TEST_F(FrameSoundChannelTest, CodecFramesOpenTheirCodecOrPlayTheirBytesAsSamples) {
  // 68 bytes are two IMA blocks of 34. In a frame whose codec is found the count stays in coded
  // bytes; played as 16-bit samples the same bytes are 34 samples.
  RefVar coded(Samples(68));
  RefVar codecType(Symbol("codec"));
  RefVar ima(MakeString("TIMACodec"));
  RefVar missing(MakeString("TNoSuchCodec"));
  RefVar frame(Frame({{"sndFrameType", codecType.Get()},
                      {"samples", coded.Get()},
                      {"codecName", ima.Get()},
                      {"compressionType", MAKEINT(kSoundEncodingLin16)},
                      {"bufferSize", MAKEINT(1000)},
                      {"bufferCount", MAKEINT(3)}}));
  RefVar without(Frame({{"sndFrameType", codecType.Get()},
                        {"samples", coded.Get()},
                        {"codecName", missing.Get()},
                        {"compressionType", MAKEINT(kSoundEncodingLin16)},
                        {"length", MAKEINT(500)}}));
  // Codecs are made by name through the protocol registry, which runs in the booted kernel.
  EXPECT_TRUE(WorldPassed(RunBootedTest([&] {
    // The fixture registered the codecs before this kernel was booted, and they are registered
    // again inside it so that its registry can find them by name.
    RegisterSoundCodecs();
    TFrameSoundChannel channel;
    SoundBlock block = {};
    channel.Convert(frame, &block);
    EXPECT_NE(block.codec, nullptr);
    EXPECT_EQ(block.count, 68);  // coded bytes
    EXPECT_EQ(block.bufferSize, 1000);
    EXPECT_EQ(block.bufferCount, 3);
    // The block leads back to the frame it was made from, which lets the end of a sound be
    // reported for the right frame.
    EXPECT_EQ(channel.FrameOf(block), frame.Get());
    TFrameSoundCallback callback(&channel);
    // Ending the block also takes the codec out of it, so a finished block no longer points at
    // one.
    callback.Complete(&block, 1, 0);
    EXPECT_EQ(block.codec, nullptr);

    SoundBlock plain = {};
    // An unknown codec name is not an error. The frame converts with no codec and its length of
    // 500 is cut to what the binary holds.
    channel.Convert(without, &plain);
    EXPECT_EQ(plain.codec, nullptr);
    // The bytes play as 16-bit samples: no more than the binary holds.
    EXPECT_EQ(plain.count, 34);
    EXPECT_EQ(plain.bitsPerSample, 16);
    callback.Complete(&plain, 1, 0);
    channel.ReleaseEnded();
  })));
}

TEST_F(FrameSoundChannelTest, StringsAndBinariesBecomeCodecFrames) {
  RefVar text(MakeString("hi"));
  RefVar frame(ConvertToSoundFrame(text));
  ASSERT_TRUE(IsFrame(frame));
  // Interns the name first and then reads the slot, with the symbol held in a RefVar in between.
  auto slot = [&](const char* name) {
    RefVar tag(Intern(name));
    return GetFrameSlotRef(frame.Get(), tag.Get());
  };
  EXPECT_TRUE(EQRef(slot("sndFrameType"), Symbol("codec")));
  EXPECT_EQ(slot("bufferSize"), MAKEINT(5000));
  EXPECT_EQ(slot("bufferCount"), MAKEINT(4));
  EXPECT_EQ(slot("compressionType"), MAKEINT(6));
  EXPECT_EQ(slot("dataType"), MAKEINT(16));
  EXPECT_NE(slot("samples"), text.Get());  // a copy
  RefVar binary(Samples(6));
  RefVar other(ConvertToSoundFrame(binary));
  RefVar codecName(Intern("codecName"));
  RefVar name(GetFrameSlotRef(other.Get(), codecName.Get()));
  // The codec name is made from the class of the binary, and it has to be a string rather than the
  // symbol itself. Samples gives its objects the class samples, hence the expected text.
  ASSERT_TRUE(IsString(name));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(GetCString(name))), u"samples");
  RefVar number(MAKEINT(3));
  // What is neither a string nor a binary comes back unchanged instead of raising an error.
  EXPECT_EQ(ConvertToSoundFrame(number), MAKEINT(3));
}

TEST_F(FrameSoundChannelTest, OnlyOpenChannelsThatThisLayerMadeAreTaken) {
  int local = 0;
  TFrameSoundChannel* made = new TFrameSoundChannel;
  // Nil, a plain integer, the address of something that is no channel, and a real channel that has
  // not been announced as live. An address looks like any other integer in a slot, so the type of
  // the value cannot decide.
  std::vector<Ref> values = {NILREF, MAKEINT(12345), AddressToRef(&local), AddressToRef(made)};
  for (Ref value : values) {
    RefVar frame(Frame({{"_channel", value}}));
    TExceptionHandler handler;
    Exception* exception = handler.Run([&] { LocalSoundChannel(frame); });
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(FramesException(exception), kSoundErrChannelClosed);
  }
  // Once the channel is on the live list, the same address is accepted.
  AddLiveFrameSoundChannel(made);
  RefVar frame(Frame({{"_channel", AddressToRef(made)}}));
  EXPECT_EQ(LocalSoundChannel(frame), made);
  // Deleting the channel takes it off the list. The frame still holds the old address, which must
  // now be refused instead of leading to freed memory.
  delete made;  // no longer taken
  TExceptionHandler handler;
  EXPECT_NE(handler.Run([&] { LocalSoundChannel(frame); }), nullptr);
}

// A sound frame played through a channel of its own on the sound server: the frame's callback hears
// the end and the samples played are the frame's.
std::vector<std::pair<long, long>> gCallbacks;

Ref RecordCallback(const RefVar&, const RefVar& state, const RefVar& result) {
  gCallbacks.emplace_back(RINT(state.Get()), RINT(result.Get()));
  return NILREF;
}

class PlayingWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(PlayingWorld); }
  long MainConstructor() override {
    // The base world is set up before any sound call is made, and its error ends the construction.
    if (long result = TAppWorld::MainConstructor()) return result;
    Play();
    return 0;
  }

  static void Play() {
    RefVar channel(AllocateFrame());
    FSoundOpen(gNoRef, channel);
    RefVar tag(Intern("_channel"));
    // FSoundOpen leaves the channel's address in the frame as an integer, the form
    // LocalSoundChannel looks up.
    EXPECT_TRUE(ISINT(GetFrameSlotRef(channel.Get(), tag.Get())));
    RefVar samples(Samples(400));
    auto* bytes = reinterpret_cast<unsigned char*>(BinaryData(samples.Get()));
    for (int i = 0; i < 200; ++i) {
      bytes[2 * i] = 0x03;  // 1000, big-endian
      bytes[2 * i + 1] = 0xE8;
    }
    RefVar callback(MakeCFunction(RecordCallback, 2, nullptr));
    RefVar simple(Intern("simpleSound"));
    RefVar frame(Frame({{"sndFrameType", simple.Get()},
                        {"samples", samples.Get()},
                        {"dataType", MAKEINT(16)},
                        {"compressionType", MAKEINT(6)},
                        {"samplingRate", MAKEINT(22050)},
                        {"callback", callback.Get()}}));
    FSoundSchedule(gNoRef, channel, frame);
    RefVar yes(TRUEREF);
    // With a true argument the start comes back while the sound is still playing, which the check
    // for an active channel depends on.
    FSoundStart(gNoRef, channel, yes);
    EXPECT_EQ(FSoundIsActive(gNoRef, channel), TRUEREF);
    // The end comes later, in the world's loop.
  }
};

TEST_F(FrameSoundChannelTest, AFramePlaysOnAChannelOfItsOwnAndItsCallbackHearsTheEnd) {
  gCallbacks.clear();
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    gHostRegisterSoundDriver = TPlayingSoundDriver::Register;
    ASSERT_EQ(InitializeSound(), 0);
    PlayingWorld world;
    ASSERT_EQ(world.Init(AEventCode("plyw"), false, 6000), 0);
    // 36864 ticks are 10 ms, so the callback has up to 20 seconds to arrive, and the loop ends as
    // soon as it does.
    for (int i = 0; i < 2000 && gCallbacks.empty(); ++i)
      Sleep(36864);
    // Exactly one callback, with state 0 and result 0, for a sound that played to its end.
    ASSERT_EQ(gCallbacks, (std::vector<std::pair<long, long>>{{0, 0}}));
    std::vector<int16_t> played = FromBig(Bytes(TPlayingSoundDriver::Instance()->played.begin(),
                                                TPlayingSoundDriver::Instance()->played.end()));
    // The device may have been given more than the frame's 200 samples, so the comparison is made
    // on the first 200.
    ASSERT_GE(played.size(), 200UL);
    EXPECT_EQ(std::vector<int16_t>(played.begin(), played.begin() + 200), std::vector<int16_t>(200, 1000));
  })));
}

// A long frame stopped while it plays: the stop answers the frame and how far it got, and the frame's
// callback hears that it was cut short.
bool gStopDone = false;

class StoppingWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(StoppingWorld); }
  long MainConstructor() override {
    if (long result = TAppWorld::MainConstructor()) return result;
    RefVar channel(AllocateFrame());
    FSoundOpen(gNoRef, channel);
    RefVar samples(Samples(2 * 22050));  // a second of silence
    RefVar callback(MakeCFunction(RecordCallback, 2, nullptr));
    RefVar simple(Intern("simpleSound"));
    RefVar frame(Frame({{"sndFrameType", simple.Get()},
                        {"samples", samples.Get()},
                        {"dataType", MAKEINT(16)},
                        {"compressionType", MAKEINT(6)},
                        {"samplingRate", MAKEINT(22050)},
                        {"callback", callback.Get()}}));
    FSoundSchedule(gNoRef, channel, frame);
    RefVar yes(TRUEREF);
    FSoundStart(gNoRef, channel, yes);
    // A quarter of a second into a sound of one second, roughly 5500 of its 22050 samples, so the
    // stop finds it well under way.
    Sleep(3686400 / 4);
    RefVar played(FSoundStop(gNoRef, channel));
    RefVar soundTag(Intern("sound"));
    RefVar indexTag(Intern("index"));
    // The stop answers with the very frame that was scheduled, not a copy of it.
    EXPECT_EQ(GetFrameSlotRef(played.Get(), soundTag.Get()), frame.Get());
    Ref index = GetFrameSlotRef(played.Get(), indexTag.Get());
    // The index is a sample position. Both ends are excluded: 0 would mean that nothing played,
    // and 22050 that the sound was not cut short.
    EXPECT_TRUE(ISINT(index) && RINT(index) > 0 && RINT(index) < 22050) << index;
    EXPECT_EQ(FSoundIsActive(gNoRef, channel), NILREF);
    FSoundClose(gNoRef, channel);
    gStopDone = true;
    return 0;
  }
};

TEST_F(FrameSoundChannelTest, StoppingAFrameAnswersHowFarItPlayed) {
  gCallbacks.clear();
  gStopDone = false;
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    gHostRegisterSoundDriver = TPlayingSoundDriver::Register;
    ASSERT_EQ(InitializeSound(), 0);
    StoppingWorld world;
    ASSERT_EQ(world.Init(AEventCode("stpw"), false, 6000), 0);
    for (int i = 0; i < 2000 && !gStopDone; ++i)
      Sleep(36864);
    EXPECT_TRUE(gStopDone);
    // State 1 and a negative error mark a sound that was cut short, where one that played out
    // gives two zeros. The callback comes once, although the channel is closed right after the
    // stop.
    EXPECT_EQ(gCallbacks, (std::vector<std::pair<long, long>>{{1, -30011}}));
  })));
}

class ROMSoundsTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    // The heap size is set ahead of the import and of InitObjects, so that it is in force when the
    // heap is made.
    gObjectHeapSize = 4 * 1024 * 1024;
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
    RegisterSoundCodecs();
  }
};

TEST_F(ROMSoundsTest, TheClicksAndPenSoundsAreShort16BitSounds) {
  RefVar clicks(MAKEMAGICPTR(0, kROMIndex_clicks));
  ASSERT_TRUE(IsArray(clicks));
  std::vector<Ref> sounds;
  for (long i = 0; i < Length(clicks); ++i)
    sounds.push_back(Slots(clicks.Get())[i]);
  // These two magic pointers are the pen sounds that the preference test uses as well. They go
  // through the same checks as the clicks.
  sounds.push_back(MAKEMAGICPTR(0, 51));
  sounds.push_back(MAKEMAGICPTR(0, 110));
  for (Ref sound : sounds) {
    RefVar frame(sound);
    SoundBlock block = {};
    ASSERT_EQ(Convert(frame, &block), 0);
    EXPECT_EQ(block.bitsPerSample, 16);
    EXPECT_EQ(block.encoding, kSoundEncodingLin16);
    EXPECT_EQ(block.rate, 0x560A6E85UL);
    // At about 22026 Hz the bounds of 20 and 200 samples stand for roughly 1 and 9 ms.
    EXPECT_GT(block.count, 20);
    EXPECT_LT(block.count, 200);  // a few milliseconds
  }
  RefVar song(MAKEMAGICPTR(0, kROMIndex__clicksong));
  ASSERT_TRUE(IsArray(song));
  for (long i = 0; i < Length(song); ++i) {
    Ref entry = Slots(song.Get())[i];
    ASSERT_TRUE(ISINT(entry));
    // The song holds indexes into the clicks array, so an entry at or past its length would name a
    // click that does not exist.
    EXPECT_LT(RINT(entry), Length(clicks));
  }
  // A converted string takes the ROM's prototype of sound frames.
  RefVar text(MakeString("a"));
  RefVar frame(ConvertToSoundFrame(text));
  RefVar proto(Intern("_proto"));
  // The slot is compared with the magic pointer itself: the prototype is stored as that reference
  // and not as the frame it stands for.
  EXPECT_EQ(GetFrameSlotRef(frame.Get(), proto.Get()), MAKEMAGICPTR(0, kROMIndex_protosoundframe));
}

TEST_F(ROMSoundsTest, ThePenSoundsFollowThePenPreferenceAndOthersTheActionOne) {
  // The two preferences start out opposite, so each answer shows which of them was consulted.
  RefVar configuration(Frame({{"penSoundEffects", TRUEREF}, {"actionSoundEffects", NILREF}}));
  RefVar tag(Intern("userConfiguration"));
  RefVar globals(gVarFrame);
  SetFrameSlot(globals, tag, configuration);
  RefVar pen(MAKEMAGICPTR(0, 51));
  RefVar lift(MAKEMAGICPTR(0, 110));
  // Any sound other than the two pen sounds will do to reach the action preference, so the
  // prototype frame stands in for one.
  RefVar other(MAKEMAGICPTR(0, kROMIndex_protosoundframe));
  EXPECT_EQ(FSoundPlayEnabled(gNoRef, pen), TRUEREF);
  EXPECT_EQ(FSoundPlayEnabled(gNoRef, lift), TRUEREF);
  EXPECT_EQ(FSoundPlayEnabled(gNoRef, other), NILREF);
  RefVar penTag(Intern("penSoundEffects"));
  RefVar nil(NILREF);
  // The globals refer to this same configuration frame, so changing its slot is enough and the
  // next question must see the new value.
  SetFrameSlot(configuration, penTag, nil);
  EXPECT_EQ(FSoundPlayEnabled(gNoRef, pen), NILREF);
}

}  // namespace
}  // namespace frame_sound_channel_test
