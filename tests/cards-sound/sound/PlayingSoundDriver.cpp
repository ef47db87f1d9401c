// The playing test driver.
#include "tests/cards-sound/sound/PlayingSoundDriver.h"

#include <algorithm>
#include <cstring>

#include "cards-sound/sound/SoundServer.h"
#include "kernel/GenericCalls.h"
#include "kernel/UserPorts.h"
#include "kernel/host/HostMachine.h"

namespace playing_sound_driver {
namespace {

// Plays queued sound buffers against the machine's clock. Queueing a buffer works out when it
// would finish and adds an entry to pending; the interrupt source set up in Register reports the
// earliest due time and, once the clock reaches it, calls the output or input dispatcher. Both
// directions share pending, which must stay sorted by due because Deadline and Deliver look only
// at its front.
TPlayingSoundDriver* gInstance = nullptr;
constexpr long long kUnitsPerSecond = 3686400;

long long Now() {
  Int64 now;
  GetClock(&now);
  return Int64Value(now);
}

// Returns false and leaves the deadline unset when there is no driver or nothing is pending.
bool Deadline(Int64* deadline) {
  if (gInstance == nullptr || gInstance->pending.empty()) return false;
  *deadline = MakeInt64(gInstance->pending.front().due);
  return true;
}

void Deliver() {
  if (gInstance == nullptr) return;
  // The clock is read once. A buffer queued by a handler during the loop ends at least one unit
  // later, so it waits for a later delivery.
  long long now = Now();
  while (!gInstance->pending.empty() && gInstance->pending.front().due <= now) {
    bool output = gInstance->pending.front().output;
    // The entry is removed before dispatching, since a handler may queue another buffer and
    // reorder pending.
    gInstance->pending.pop_front();
    if (output)
      gInstance->OutputIntHandlerDispatcher();
    else
      gInstance->InputIntHandlerDispatcher();
  }
}

}  // namespace
}  // namespace playing_sound_driver

constinit const TClassInfo TPlayingSoundDriver::kPlayingClassInfo =
    MakeClassInfo<TPlayingSoundDriver>("PMainSoundDriver", "PSoundDriver", "SoundOutput\0\0SoundInput\0\0");

long TPlayingSoundDriver::Register() {
  kPlayingClassInfo.Register();
  HostRegisterInterruptSource(playing_sound_driver::Deadline, playing_sound_driver::Deliver);
  return 0;
}

TPlayingSoundDriver* TPlayingSoundDriver::Instance() {
  return playing_sound_driver::gInstance;
}

TPlayingSoundDriver::TPlayingSoundDriver() {
  // The newest driver replaces any earlier one as the target of Deadline and Deliver.
  playing_sound_driver::gInstance = this;
}

// The upper 16 bits of rate are whole hertz and must not be zero. With 16 bits at 22050 Hz, 3744
// bytes are 1872 samples, giving 312967 clock units. The minimum of 1 keeps every due time ahead
// of the clock.
long long TPlayingSoundDriver::Duration(unsigned long bytes) const {
  long long samples = static_cast<long long>(bytes) / (bits / 8);
  long long hz = static_cast<long long>(rate >> 16);
  return std::max(1LL, samples * playing_sound_driver::kUnitsPerSecond / hz);
}

long TPlayingSoundDriver::SetInputBuffers(void* buffer0, unsigned long size0, void* buffer1,
                                          unsigned long size1) {
  fInputBuffers[0] = buffer0;
  fInputBuffers[1] = buffer1;
  return TTestSoundDriver::SetInputBuffers(buffer0, size0, buffer1, size1);
}

long TPlayingSoundDriver::QueueOutputBuffer(long half, unsigned long byteCount) {
  TTestSoundDriver::QueueOutputBuffer(half, byteCount);
  auto* bytes = static_cast<unsigned char*>(outputBuffers[half]);
  played.insert(played.end(), bytes, bytes + byteCount);
  queuedCounts.push_back(byteCount);
  // The bytes are still recorded in played, but no completion is scheduled.
  if (!returnsBuffers) return 0;
  // A buffer starts when the previous one ends, or now if that has passed. An empty buffer lasts
  // as long as 3744 bytes.
  outputEnd = std::max(outputEnd, playing_sound_driver::Now()) + Duration(byteCount == 0 ? 3744 : byteCount);
  pending.push_back({outputEnd, true});
  // Stable, so entries due at the same moment keep their queueing order.
  std::stable_sort(pending.begin(), pending.end(),
                   [](const Pending& a, const Pending& b) { return a.due < b.due; });
  return 0;
}

long TPlayingSoundDriver::QueueInputBuffer(long half, unsigned long byteCount) {
  TTestSoundDriver::QueueInputBuffer(half, byteCount);
  auto* bytes = static_cast<unsigned char*>(fInputBuffers[half]);
  // Samples are stored high byte first, with zeros once signal runs out; an odd last byte is left
  // alone.
  for (unsigned long i = 0; i + 1 < byteCount; i += 2) {
    int16_t sample = signalPosition < signal.size() ? signal[signalPosition++] : 0;
    bytes[i] = static_cast<unsigned char>((sample >> 8) & 0xFF);
    bytes[i + 1] = static_cast<unsigned char>(sample & 0xFF);
  }
  inputEnd = std::max(inputEnd, playing_sound_driver::Now()) + Duration(byteCount);
  pending.push_back({inputEnd, false});
  std::stable_sort(pending.begin(), pending.end(),
                   [](const Pending& a, const Pending& b) { return a.due < b.due; });
  return 0;
}

long TPlayingSoundDriver::OutputActive(long device) {
  TTestSoundDriver::OutputActive(device);
  return std::any_of(pending.begin(), pending.end(), [](const Pending& p) { return p.output; }) ? 1 : 0;
}

long TPlayingSoundDriver::InputActive(long device) {
  TTestSoundDriver::InputActive(device);
  return std::any_of(pending.begin(), pending.end(), [](const Pending& p) { return !p.output; }) ? 1 : 0;
}

long TPlayingSoundDriver::HaltOutput() {
  TTestSoundDriver::HaltOutput();
  // Dropped entries never reach the dispatcher; pending input stays.
  std::erase_if(pending, [](const Pending& p) { return p.output; });
  return 0;
}

long TPlayingSoundDriver::HaltInput() {
  TTestSoundDriver::HaltInput();
  std::erase_if(pending, [](const Pending& p) { return !p.output; });
  return 0;
}

// Returns the send error if there is one, otherwise the reply's selector field. The reply value is
// stored only after a successful send.
long SoundServerRequest(unsigned long selector, unsigned long channel, long value, long* replyValue) {
  TUSoundRequest request;
  request.channel = channel;
  request.selector = selector;
  request.value = value;
  TUSoundRequest reply;
  unsigned long size = 0;
  TUPort port(gSndPort);
  long sent = port.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &size, &request, sizeof request, 0, 0,
                              0, &reply, sizeof reply);
  port.DetachId();
  if (sent != 0) return sent;
  if (replyValue != nullptr) *replyValue = reply.value;
  return static_cast<long>(reply.selector);
}
