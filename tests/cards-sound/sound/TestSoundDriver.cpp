// The recording test driver.
#include "tests/cards-sound/sound/TestSoundDriver.h"

// Each capability name in the string is followed by two NULs, so an added entry has to bring its
// own pair.
constinit const TClassInfo TTestSoundDriver::kClassInfo =
    MakeClassInfo<TTestSoundDriver>("TTestSoundDriver", "PSoundDriver", "SoundOutput\0\0");
// The three class infos build the same class. Only the name and the capabilities differ, so a test
// can register this one driver in several roles.
constinit const TClassInfo TTestSoundDriver::kMainClassInfo =
    MakeClassInfo<TTestSoundDriver>("PMainSoundDriver", "PSoundDriver", "SoundOutput\0\0SoundInput\0\0");
constinit const TClassInfo TTestSoundDriver::kCirrusClassInfo =
    MakeClassInfo<TTestSoundDriver>("PCirrusSoundDriver", "PSoundDriver", "SoundInput\0\0");

namespace {
// Call("OutputOn", 1) gives "OutputOn(1)".
std::string Call(const char* name, long a) {
  return std::string(name) + "(" + std::to_string(a) + ")";
}
// No space follows the comma, as in "QueueOutputBuffer(1,512)", and tests that compare the log
// must match that exactly.
std::string Call(const char* name, long a, long b) {
  return std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")";
}
}  // namespace

long TTestSoundDriver::GetDriverInfo(TSoundDriverInfo* info) {
  // The version is the caller's input, so it is logged, while the fields below are the answer.
  calls.push_back(Call("GetDriverInfo", static_cast<long>(info->version)));
  // The format comes from public fields, which a test can change before the server asks.
  info->sampleRate = rate;
  info->encoding = encoding;
  info->bitsPerSample = bits;
  return 0;
}

long TTestSoundDriver::SetOutputBuffers(void* buffer0, unsigned long size0, void* buffer1,
                                        unsigned long size1) {
  // The addresses are kept here and left out of the log, because they differ from run to run. Only
  // the sizes are logged.
  outputBuffers[0] = buffer0;
  outputBuffers[1] = buffer1;
  calls.push_back(Call("SetOutputBuffers", static_cast<long>(size0), static_cast<long>(size1)));
  return 0;
}

// Unlike the output side, the input addresses are dropped and only the sizes are logged.
long TTestSoundDriver::SetInputBuffers(void*, unsigned long size0, void*, unsigned long size1) {
  calls.push_back(Call("SetInputBuffers", static_cast<long>(size0), static_cast<long>(size1)));
  return 0;
}

long TTestSoundDriver::QueueOutputBuffer(long half, unsigned long byteCount) {
  calls.push_back(Call("QueueOutputBuffer", half, static_cast<long>(byteCount)));
  return 0;
}

long TTestSoundDriver::QueueInputBuffer(long half, unsigned long byteCount) {
  calls.push_back(Call("QueueInputBuffer", half, static_cast<long>(byteCount)));
  return 0;
}

long TTestSoundDriver::OutputOn(long device) {
  calls.push_back(Call("OutputOn", device));
  return 0;
}

long TTestSoundDriver::OutputOff() {
  calls.push_back("OutputOff");
  return 0;
}

long TTestSoundDriver::InputOn(long device) {
  calls.push_back(Call("InputOn", device));
  return 0;
}

long TTestSoundDriver::InputOff() {
  calls.push_back("InputOff");
  return 0;
}

long TTestSoundDriver::OutputWantsSecondBuffer() {
  calls.push_back("OutputWantsSecondBuffer");
  // This answer comes from the test's setting and does not depend on the calls recorded so far.
  return wantsSecondBuffer;
}

long TTestSoundDriver::InputStarted() {
  calls.push_back("InputStarted");
  return 0;
}

long TTestSoundDriver::HaltOutput() {
  calls.push_back("HaltOutput");
  return 0;
}

long TTestSoundDriver::HaltInput() {
  calls.push_back("HaltInput");
  return 0;
}

long TTestSoundDriver::StartOutputTransfer() {
  calls.push_back("StartOutputTransfer");
  return 0;
}

long TTestSoundDriver::StartInputTransfer() {
  calls.push_back("StartInputTransfer");
  return 0;
}

long TTestSoundDriver::OutputActive(long device) {
  calls.push_back(Call("OutputActive", device));
  // OutputOn and OutputOff do not change this flag, so a test that needs an active output sets it
  // itself.
  return outputActive;
}

long TTestSoundDriver::InputActive(long device) {
  calls.push_back(Call("InputActive", device));
  // Input reads as inactive even after InputOn.
  return 0;
}

long TTestSoundDriver::SetOutputVolume(long decibels) {
  calls.push_back(Call("SetOutputVolume", decibels));
  // Kept so that GetOutputVolume answers the last volume set, or 0 before the first call.
  outputVolume = decibels;
  return 0;
}

long TTestSoundDriver::GetOutputVolume() {
  calls.push_back("GetOutputVolume");
  return outputVolume;
}

long TTestSoundDriver::SetInputVolume(long gain) {
  calls.push_back(Call("SetInputVolume", gain));
  inputVolume = gain;
  return 0;
}

long TTestSoundDriver::GetInputVolume() {
  calls.push_back("GetInputVolume");
  return inputVolume;
}

long TTestSoundDriver::OutputIntHandler() {
  calls.push_back("OutputIntHandler");
  // Differs from the 27 of InputIntHandler, so the result shows which handler ran.
  return 26;
}

long TTestSoundDriver::InputIntHandler() {
  calls.push_back("InputIntHandler");
  return 27;
}
