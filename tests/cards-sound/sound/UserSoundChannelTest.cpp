// Client sound channels in the booted kernel: a client world opens channels on the sound server,
// schedules sounds and hears their ends through its callbacks.
#include "cards-sound/sound/UserSoundChannel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards-sound/sound/SoundErrors.h"
#include "cards-sound/sound/SoundServer.h"
#include "kernel/AppWorld.h"
#include "kernel/UserTasks.h"
#include "tests/cards-sound/sound/PlayingSoundDriver.h"
#include "tests/cards-sound/sound/SoundPeers.h"
#include "tests/support/KernelTestHost.h"
#include "tests/support/TaskBodies.h"

namespace user_sound_channel_test {
namespace {

// The rate is 16.16 fixed point with the whole hertz in the upper half, so 22050 becomes
// 1445068800.
constexpr unsigned long kRate22050 = 22050UL << 16;

// What the callbacks heard, as "refCon:state:result".
std::vector<std::string> gEnded;
// Ends the wait in RunScenario, so each scenario must set it as its last step.
bool gDone = false;

// Only records. It leaves gDone alone, so a sound that ends with this callback does not finish the
// run.
class RecordingCallback : public TUSoundCallback {
 public:
  void Complete(SoundBlock* block, int state, long result) override {
    gEnded.push_back(std::to_string(block->refCon) + ":" + std::to_string(state) + ":" +
                     std::to_string(result));
  }
};

// Describes 16-bit samples, so 200 bytes count as 100 samples, all of them played from 0. The
// block holds a pointer into the vector, which must therefore stay alive and unresized while the
// sound is in use.
SoundBlock Block(std::vector<unsigned char>& samples, unsigned long refCon) {
  long count = static_cast<long>(samples.size() / 2);
  return SoundBlock{samples.data(), count,   16, 6, kRate22050, kSoundVolumeNone, 0, count, 0,
                    refCon,         nullptr, 0,  0};
}

// The scenario runs on the client world's task; its replies arrive in the world's event loop.
using Scenario = void (*)();
// A plain function pointer takes only lambdas without captures, which is why the scenarios share
// their state through globals.
Scenario gScenario = nullptr;

class ClientWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(ClientWorld); }
  // The base must be constructed before the scenario uses the world, and its error stops the
  // scenario from running. The scenario has to return before the event loop can deliver later
  // replies.
  long MainConstructor() override {
    if (long result = TAppWorld::MainConstructor()) return result;
    gScenario();
    return 0;
  }
};

// The order matters: the driver hook is set before the sound system starts, and gScenario before
// Init, whose constructor step calls it. gEnded is not cleared here.
void RunScenario(Scenario scenario) {
  gHostRegisterSoundDriver = TPlayingSoundDriver::Register;
  ASSERT_EQ(InitializeSound(), 0);
  gScenario = scenario;
  gDone = false;
  ClientWorld world;
  ASSERT_EQ(world.Init(AEventCode("clnt"), false, 6000), 0);
  // The wait is bounded, so a lost callback makes the test fail with the counts below instead of
  // hanging.
  for (int i = 0; i < 2000 && !gDone; ++i)
    Sleep(36864);
  EXPECT_TRUE(gDone) << gEnded.size() << " ended, " << TPlayingSoundDriver::Instance()->played.size()
                     << " bytes played";
}

// The callback and the samples are global because sounds can still be playing after the scenario
// function has returned.
RecordingCallback gCallback;
std::vector<unsigned char> gFirst;
std::vector<unsigned char> gSecond;
// Allocated with new in the first test, since the channel must outlive the scenario and is closed
// from the last callback.
TUSoundChannel* gChannel = nullptr;

TEST(UserSoundChannel, PlaysScheduledSoundsAndCallsBackWhenTheyEnd) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    RunScenario([] {
      gChannel = new TUSoundChannel;
      EXPECT_EQ(gChannel->Open(0, 0), 0);
      EXPECT_NE(gChannel->DMAChannelId(), 0UL);
      EXPECT_NE(gChannel->CodecChannelId(), 0UL);
      gFirst = BigSamples(std::vector<int16_t>(100, 1000));
      gSecond = BigSamples({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
      SoundBlock first = Block(gFirst, 11);
      SoundBlock second = Block(gSecond, 12);
      // Start 2 and a play count past the end play samples 2 to 9.
      second.start = 2;
      // Ten samples from start 2 leave eight, whose values are 3 to 10.
      second.playCount = 100;
      EXPECT_EQ(gChannel->Schedule(&first, &gCallback), 0);
      EXPECT_EQ(gChannel->Schedule(&second, &gCallback), 0);
      // The replies come later, in the world's loop; the third sound's ends the run.
      class Finisher : public TUSoundCallback {
       public:
        void Complete(SoundBlock* block, int state, long result) override {
          // Recorded first, so that the list compared next already holds this sound's own
          // "13:0:0".
          gCallback.Complete(block, state, result);
          EXPECT_EQ(gEnded, (std::vector<std::string>{"11:0:0", "12:0:0", "13:0:0"}));
          std::vector<int16_t> played = FromBig(Bytes(TPlayingSoundDriver::Instance()->played.begin(),
                                                      TPlayingSoundDriver::Instance()->played.end()));
          // The expected stream is 100 samples of 1000 and then the 8 of the second sound, 108 in
          // all. Whatever follows them is not compared.
          std::vector<int16_t> expected(100, 1000);
          for (int16_t s = 3; s <= 10; ++s)
            expected.push_back(s);
          // Halves hold multiples of 4 samples: the second sound's 8 follow directly.
          EXPECT_EQ(std::vector<int16_t>(played.begin(), played.begin() + 108), expected);
          // The channel is closed before gDone is set, so the waiting loop cannot end with it
          // still open.
          EXPECT_EQ(gChannel->Close(), 0);
          gDone = true;
        }
      };
      // Static, like the samples below, because the callback comes after this lambda has returned.
      static Finisher finisher;
      static std::vector<unsigned char> third = BigSamples(std::vector<int16_t>(4, 0));
      SoundBlock last = Block(third, 13);
      EXPECT_EQ(gChannel->Schedule(&last, &finisher), 0);
      // No scheduled sound matches 99. The failed cancel must not disturb the three queued ones,
      // which all still end with result 0.
      EXPECT_EQ(gChannel->Cancel(99), kSoundErrNoData);
      // Started only once all three sounds are queued, so they play in one run without a gap.
      EXPECT_EQ(gChannel->Start(1), 0);
      EXPECT_TRUE(gChannel->IsActive());
    });
  })));
}

TEST(UserSoundChannel, ClosingAChannelWithPendingNodesCancelsThem) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    RunScenario([] {
      // The list is shared by the tests and RunScenario does not reset it.
      gEnded.clear();
      // A local channel is enough here, because Close runs before the scenario returns.
      TUSoundChannel channel;
      EXPECT_EQ(channel.Open(0, 0), 0);
      gFirst = BigSamples(std::vector<int16_t>(100, 5));
      SoundBlock first = Block(gFirst, 21);
      // Both blocks use the same samples, and only the refCon tells their callbacks apart.
      SoundBlock second = Block(gFirst, 22);
      EXPECT_EQ(channel.Schedule(&first, &gCallback), 0);
      EXPECT_EQ(channel.Schedule(&second, &gCallback), 0);
      // Starts at 0 so that the -1 below proves Stop wrote it.
      long position = 0;
      // Never started: stopping leaves the nodes alone.
      EXPECT_EQ(channel.Stop(nullptr, &position), 0);
      EXPECT_EQ(position, -1);
      EXPECT_EQ(gEnded.size(), 0UL);
      SoundBlock bad = Block(gFirst, 23);
      // The refused block must not join the queue, so 23 does not appear among the cancelled
      // sounds below.
      bad.encoding = 2;
      EXPECT_EQ(channel.Schedule(&bad, &gCallback), kSoundErrNotSupported);
      EXPECT_EQ(channel.Close(), 0);
      // Close cancels from the newest node back, so 22 comes before 21. State 1 and the error
      // result set these apart from the "0:0" of a sound that played to its end.
      EXPECT_EQ(gEnded, (std::vector<std::string>{"22:1:-30011", "21:1:-30011"}));
      EXPECT_EQ(channel.Start(1), kSoundErrChannelClosed);
      gDone = true;
    });
  })));
}

// Runs without a booted kernel, so the server port must still be 0. Open reports the failure, yet
// Schedule, Start and Pause on the unopened channel answer 0.
TEST(UserSoundChannel, WithoutAServerNothingIsSent) {
  ASSERT_EQ(gSndPort, 0UL);
  TUSoundChannel channel;
  EXPECT_EQ(channel.Open(0, 0), kSoundErrGeneral);
  std::vector<unsigned char> samples = BigSamples({1, 2});
  SoundBlock block = Block(samples, 1);
  EXPECT_EQ(channel.Schedule(&block, nullptr), 0);
  EXPECT_EQ(channel.Start(1), 0);
  long position = 0;
  EXPECT_EQ(channel.Pause(nullptr, &position), 0);
  EXPECT_EQ(position, -1);
  TUSoundNodeReply reply;
  // The direct send does not hide the missing port as the channel's methods do, but returns an
  // error.
  EXPECT_EQ(TUSoundChannel::SendImmediate(kSoundStart, 1, 0, &reply, kSoundPlainReplySize), -10015);
}

}  // namespace
}  // namespace user_sound_channel_test
