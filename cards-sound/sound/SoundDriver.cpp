// The sound driver protocol's own operations: callbacks, dispatchers, and choosing the host's driver.
#include "cards-sound/sound/SoundDriver.h"

#include "cards-sound/sound/SoundErrors.h"

// Holds the host's registration hook and the parts of a driver that do not depend on its hardware.
// The server makes a driver by name and gives it two callbacks; the driver then reports finished
// buffers through the dispatchers. Registration has to come before CreateSoundHardwareDriver,
// which otherwise finds no implementation.
long (*gHostRegisterSoundDriver)() = nullptr;

PSoundDriver* PSoundDriver::New(const char* implementationName) {
  return NewProtocolByName<PSoundDriver>(kSoundDriverInterface, implementationName);
}

void PSoundDriver::SetOutputCallbackProc(SoundCallbackProc proc, void* argument) {
  fOutputCallback = proc;
  fOutputArgument = argument;
}

void PSoundDriver::SetInputCallbackProc(SoundCallbackProc proc, void* argument) {
  fInputCallback = proc;
  fInputArgument = argument;
}

long PSoundDriver::OutputIntHandlerDispatcher() {
  long result = OutputIntHandler();
  // The callback follows the driver's own handler, which has then finished its work, and its
  // result is dropped.
  if (fOutputCallback != nullptr) fOutputCallback(fOutputArgument);
  return result;
}

long PSoundDriver::InputIntHandlerDispatcher() {
  long result = InputIntHandler();
  if (fInputCallback != nullptr) fInputCallback(fInputArgument);
  return result;
}

bool PSoundDriver::Can(const char* capability) {
  const TClassInfo* record = ClassInfo();
  return record != nullptr && record->GetCapability(capability) != nullptr;
}

long RequireSoundCapability(PSoundDriver* driver, const char* capability) {
  return driver != nullptr && driver->Can(capability) ? 0 : kSoundErrNotSupported;
}

long RegisterSoundHardwareDriver() {
  return gHostRegisterSoundDriver != nullptr ? gHostRegisterSoundDriver() : 0;
}

long CreateSoundHardwareDriver(PSoundDriver** driver) {
  *driver = PSoundDriver::New(kMainSoundDriverName);
  // The second name is tried when the first has no implementation.
  if (*driver == nullptr) *driver = PSoundDriver::New(kCirrusSoundDriverName);
  return *driver != nullptr ? 0 : kSoundErrNoDriver;
}
