// The docking transport: an endpoint pipe that makes, connects and closes its own endpoint, set up from
// a script frame of option lists, from three option arrays or from a connection type, and the option
// builders for those connection types. Every failed set-up is thrown as "evt.ex.pipe" with its code and
// leaves no endpoint behind, except one whose closing failed.
#pragma once

#include "comms/endpoints/EndpointPipe.h"
#include "comms/tools/ModemOptions.h"
#include "comms/tools/OptionArray.h"
#include "objects/RefHandles.h"

// The pipe's buffers, both ways, in every set-up.
constexpr long kEzPipeBufferSize = 2048;
// 10 seconds in clock units: the time-out of every endpoint call until a set-up or script changes it.
constexpr unsigned long kEzPipeDefaultTimeout = 36864000;
// The longest modem number handed to the modem tool, in 8-bit characters.
constexpr unsigned long kEzPipeMaxPhoneNumber = 255;

enum class ConnectionType : long {
  kSerial = 0,
  kRefused = 1,  // the set-up throws -16024
  kNone = 2,
  kMNPSerial = 3,
  kSharpIR = 4,
  kMNPModem = 5,
  kIrDA = 6,
};

// The modem navigator and the dialing preferences belong to the script endpoints: until they install
// these hooks, the options pass unchanged (the navigator answers 0, the dialing option keeps its
// defaults).
extern long (*gRunModemNavigatorHook)(TOptionArray* options);
extern void (*gSetDialingOptionsFromPrefsHook)(TCMOModemDialing* dialing);

class TEzEndpointPipe : public TEndpointPipe {
 public:
  TEzEndpointPipe();
  ~TEzEndpointPipe() noexcept(false) override;
  TEzEndpointPipe(const TEzEndpointPipe&) = delete;
  TEzEndpointPipe& operator=(const TEzEndpointPipe&) = delete;

  // From a script frame with the slots `openoptions` and, optionally, `bindoptions`, `connectoptions`
  // and `useEOP`.
  void Init(const RefVar& optionsFrame, unsigned long timeout);
  // From option arrays (any may be nil); the endpoint consumes them, the caller keeps them.
  void Init(TOptionArray* openOptions, TOptionArray* bindOptions, TOptionArray* connectOptions,
            unsigned char useEOP, unsigned long timeout);
  // By connection type; `strings` (owned from here on) holds a modem connection's number as UTF-16.
  void Init(ConnectionType type, Handle strings, unsigned long timeout);
  void CommonInit(unsigned long timeout);

  TEndpoint* GetSerialEndpoint();
  TEndpoint* GetMNPSerialEndpoint();
  TEndpoint* GetSharpIREndpoint();
  TEndpoint* GetMNPModemEndpoint();
  TEndpoint* GetIrDAEndpoint();

  // Received bytes waiting at the endpoint (one 'sbav' request); 0 without an endpoint.
  long BytesAvailable();
  // Closes and deletes the endpoint; a failed close is answered and leaves it attached.
  long TearDown();
  // Does nothing: a docker's stop takes effect when its own loops see its flags.
  void Abort() {}

  long LastError() const { return fLastError; }
  unsigned long Timeout() const { return fEzTimeout; }
  // The pipe's time-out for every later transfer.
  void SetEzTimeout(unsigned long timeout);

 private:
  // Readies the array and fills it with one connection type's options; a failure fails the pipe.
  void FillOptions(TOptionArray* options, long (*fill)(TOptionArray*));
  // Makes the endpoint from the options, using forks.
  TEndpoint* MakeEndpoint(TOptionArray* options);
  // Keeps the connect result as the last error; a failed connect closes and deletes the endpoint and
  // fails the pipe.
  void FinishConnect(TEndpoint* endpoint, long result);
  // Makes the endpoint from the options, connects it and keeps every result as the last error.
  TEndpoint* MakeConnectedEndpoint(TOptionArray* options, TOptionArray* connectOptions);
  [[noreturn]] void Fail(long error);
  // The endpoint while the pipe still has it: the base pipe keeps its pointer after a tear-down.
  TEndpoint* OwnEndpoint() const { return fEndpointGone ? nullptr : GetEndpoint(); }

  long fLastError = 0;
  Handle fOptionStrings = nullptr;
  unsigned long fEzTimeout = kEzPipeDefaultTimeout;
  TOptionArray fOwnOptions;
  TOption* fBytesAvailableOption = nullptr;
  bool fEndpointGone = false;
};

// Turns a script options frame into option arrays (nil where the frame lacks the slot) and answers its
// `useEOP` flag. Throws "evt.ex.pipe" (or the translator's exception) with every output nil.
unsigned char EzConvertOptions(const RefVar& optionsFrame, TOptionArray** openOut, TOptionArray** bindOut,
                               TOptionArray** connectOut);

// The option builders: each appends its options to the array and answers the first insertion error.
// `strings` is ignored by all of them.
long EzSerialOptions(TOptionArray* options, char** strings, long sendSize, long receiveSize);
long EzMNPSerialOptions(TOptionArray* options, char** strings);
long EzMNPConnectOptions(TOptionArray* options, char** strings);
long EzMNPModemOptions(TOptionArray* options, char** strings);
long EzSharpIROptions(TOptionArray* options, char** strings);
long EzIrDAOptions(TOptionArray* options, char** strings);

// The modem number of the option strings (UTF-16, ending at a 0 character or at the block's end) as at
// most 255 characters of encoding 1 followed by a 0 byte; an empty number without strings.
void EzModemNumber(Handle strings, char number[kEzPipeMaxPhoneNumber + 1]);
