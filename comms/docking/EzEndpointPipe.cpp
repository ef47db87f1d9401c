/*
 * Builds a connected endpoint, either from a script's options frame or from a fixed connection
 * type, and hands it to the base pipe. The frame route translates up to three option lists and
 * then gets, opens, binds and connects the endpoint one step at a time, while the type route fills
 * its own option arrays and connects through EasyConnect. Both begin with CommonInit, which stores
 * the timeout and prepares the option that BytesAvailable later sends. The builders report failure
 * by a nonzero code, which the pipe's methods turn into an exception. TearDown closes and deletes
 * the endpoint at the end.
 */
#include "comms/docking/EzEndpointPipe.h"

#include <cstring>

#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "base/Pipe.h"
#include "base/UnicodeText.h"
#include "comms/docking/DockErrors.h"
#include "comms/endpoints/EndpointCreation.h"
#include "comms/scripting/FrameTranslators.h"
#include "comms/scripting/OptionTranslators.h"
#include "comms/scripting/ScriptDataTranslators.h"
#include "comms/tools/OptionCatalogue.h"
#include "interpreter/ScriptCalls.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

// Both hooks may stay null. Without the first, the navigator step counts as a success; without the
// second, the dialing option goes out as its constructor left it. A nonzero result from the first
// hook ends the connection attempt.
long (*gRunModemNavigatorHook)(TOptionArray* options) = nullptr;
void (*gSetDialingOptionsFromPrefsHook)(TCMOModemDialing* dialing) = nullptr;

namespace {

constexpr unsigned long kEzSerialSpeed = 38400;
constexpr unsigned long kEzMNPDataRate = 38400;
constexpr unsigned long kEzMNPIdleTime = 30;
constexpr unsigned long kEzModemIdleTime = 120;
constexpr unsigned long kEzModemECType = 2;
constexpr unsigned long kEzNegotiateOpCode = 0x200;
constexpr unsigned long kEzCurrentValueOpCode = 0x400;
constexpr unsigned long kEzOptMgmtRequest = 0x500;
constexpr unsigned long kMNPSerialService = OptionLabel("mnps");
constexpr unsigned long kAsyncSerialService = OptionLabel("aser");
constexpr unsigned long kModemService = OptionLabel("mods");
constexpr unsigned long kSharpIRService = OptionLabel("slir");
constexpr unsigned long kIrDAService = OptionLabel("irda");

long RunModemNavigator(TOptionArray* options) {
  return gRunModemNavigatorHook != nullptr ? gRunModemNavigatorHook(options) : 0;
}

// A service option of the kind plain option made a service with its label.
long InsertService(TOptionArray* options, unsigned long service) {
  TOption option;
  option.SetAsService(service);
  // Inserting at the current count appends, so an array keeps its options in the order of the
  // calls; the builders below all put the service first.
  return options->InsertOptionAt(options->GetArrayCount(), &option);
}

long InsertSerialSpeed(TOptionArray* options) {
  TCMOSerialIOParms parms;
  parms.fSpeed = kEzSerialSpeed;
  return options->InsertOptionAt(options->GetArrayCount(), &parms);
}

// A plain option holding one word.
long InsertWordOption(TOptionArray* options, unsigned long label, unsigned long value,
                      unsigned long opCode = 0x100) {
  TOption option;
  option.SetAsOption(label);
  option.SetOpCode(opCode);
  option.fLength = sizeof value;
  return options->InsertVarOptionAt(options->GetArrayCount(), &option, &value, sizeof value);
}

// Deletes an option array made here; nil is ignored.
void DeleteArray(TOptionArray*& options) {
  delete options;
  options = nullptr;
}

// A new, initialised option array; throws "evt.ex.pipe" with the failure.
TOptionArray* NewOptionArray() {
  auto* options = new TOptionArray;
  if (long result = options->Init()) {
    // The caller never receives the pointer when this throws, so the array has to be deleted here.
    delete options;
    ThrowPipeError(result);
  }
  return options;
}

// Translates the result of sending the frame `message` into the array.
void TranslateOptionList(const RefVar& frame, const char* message, TOptionArray* options,
                         POptionDataOut* optionTranslator, PFrameSink* dataTranslator, bool nilFails) {
  RefVar selector(Intern(message));
  // The list is not read from a slot: the message is sent to the frame, whose method of that name
  // computes it.
  RefVar list(VSSend(frame, selector));
  if (ISNIL(list.Get())) {
    // Nil is an error only for a list the connection cannot do without; for the others the array
    // stays empty.
    if (nilFails) ThrowPipeError(kDockErrGeneric);
    return;
  }
  OptionDataParms parms;
  parms.options = options;
  parms.frames = list;
  parms.translator.sink = dataTranslator;
  optionTranslator->Translate(&parms, nullptr);
}

}  // namespace

// ----- Option builders -----

long EzSerialOptions(TOptionArray* options, char**, long sendSize, long receiveSize) {
  if (long result = InsertService(options, kAsyncSerialService)) return result;
  if (long result = InsertSerialSpeed(options)) return result;
  TCMOInputFlowControlParms input;
  input.fUseHardFlowControl = 1;
  if (long result = options->InsertOptionAt(options->GetArrayCount(), &input)) return result;
  TCMOOutputFlowControlParms output;
  output.fUseHardFlowControl = 1;
  if (long result = options->InsertOptionAt(options->GetArrayCount(), &output)) return result;
  // The buffer option needs both sizes. With sizes 0 and 512 it is left out altogether and the
  // call still succeeds.
  if (sendSize >= 1 && receiveSize >= 1) {
    TCMOSerialBuffers buffers;
    buffers.fSendSize = static_cast<unsigned long>(sendSize);
    buffers.fReceiveSize = static_cast<unsigned long>(receiveSize);
    if (long result = options->InsertOptionAt(options->GetArrayCount(), &buffers)) return result;
  }
  return 0;
}

long EzMNPSerialOptions(TOptionArray* options, char**) {
  if (long result = InsertService(options, kMNPSerialService)) return result;
  return InsertSerialSpeed(options);
}

// Kept apart from EzMNPSerialOptions because these options belong to the connect step:
// GetMNPSerialEndpoint empties its array after making the endpoint and fills it again from here.
long EzMNPConnectOptions(TOptionArray* options, char**) {
  if (long result = InsertWordOption(options, OptionLabel("eter"), kEzMNPDataRate)) return result;
  TCMOIdleTimer idle;
  idle.fIdleTime = kEzMNPIdleTime;
  return options->InsertOptionAt(options->GetArrayCount(), &idle);
}

long EzMNPModemOptions(TOptionArray* options, char**) {
  if (long result = InsertService(options, kModemService)) return result;
  TCMOModemECType ecType;
  ecType.ecType = kEzModemECType;
  ecType.SetOpCode(kEzNegotiateOpCode);
  if (long result = options->InsertOptionAt(options->GetArrayCount(), &ecType)) return result;
  TCMOModemDialing dialing;
  // Runs before the insertion below, so that whatever the hook sets is part of the option that
  // goes into the array.
  if (gSetDialingOptionsFromPrefsHook != nullptr) gSetDialingOptionsFromPrefsHook(&dialing);
  return options->InsertOptionAt(options->GetArrayCount(), &dialing);
}

long EzSharpIROptions(TOptionArray* options, char**) {
  return InsertService(options, kSharpIRService);
}

long EzIrDAOptions(TOptionArray* options, char**) {
  return InsertService(options, kIrDAService);
}

// ----- Converting a script frame -----

unsigned char EzConvertOptions(const RefVar& optionsFrame, TOptionArray** openOut, TOptionArray** bindOut,
                               TOptionArray** connectOut) {
  *openOut = *bindOut = *connectOut = nullptr;
  // The arrays stay in locals until everything has succeeded. When this function throws, the
  // caller's three pointers are therefore null and there is nothing for it to free; on success the
  // caller owns the arrays.
  TOptionArray* open = nullptr;
  TOptionArray* bind = nullptr;
  TOptionArray* connect = nullptr;
  POptionDataOut* optionTranslator = nullptr;
  PFrameSink* dataTranslator = nullptr;
  auto release = [&] {
    if (optionTranslator != nullptr) optionTranslator->Delete();
    if (dataTranslator != nullptr) dataTranslator->Delete();
    optionTranslator = nullptr;
    dataTranslator = nullptr;
  };
  unsigned char useEOP = 0;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    open = NewOptionArray();
    // Made as every script translator is: by name, or from the built-in records where no class
    // registry runs (the command-line program).
    optionTranslator = static_cast<POptionDataOut*>(MakeFrameSink("POptionDataOut"));
    dataTranslator = MakeFrameSink("PScriptDataOut");
    if (optionTranslator == nullptr || dataTranslator == nullptr) {
      // MemError may report 0 although a translator is missing; the generic code then stands in,
      // so the exception never carries 0.
      long error = MemError();
      ThrowPipeError(error != 0 ? error : kDockErrGeneric);
    }
    TranslateOptionList(optionsFrame, "openoptions", open, optionTranslator, dataTranslator, true);
    RefVar bindTag(Intern("bindoptions"));
    // The slot is looked for first because the message can only be sent when there is a method for
    // it. No slot leaves `bind` null, while a method that returns nil leaves an empty array;
    // `connect` follows the same rule.
    if (FrameHasSlotRef(optionsFrame.Get(), bindTag.Get()) != 0) {
      bind = NewOptionArray();
      TranslateOptionList(optionsFrame, "bindoptions", bind, optionTranslator, dataTranslator, false);
    }
    RefVar connectTag(Intern("connectoptions"));
    if (FrameHasSlotRef(optionsFrame.Get(), connectTag.Get()) != 0) {
      connect = NewOptionArray();
      TranslateOptionList(optionsFrame, "connectoptions", connect, optionTranslator, dataTranslator, false);
    }
    RefVar eopTag(Intern("useEOP"));
    // Every value but nil turns the flag on, even the integer 0. A missing slot reads as nil and
    // gives 0.
    useEOP = NOTNIL(GetFrameSlotRef(optionsFrame.Get(), eopTag.Get())) ? 1 : 0;
  });
  // The translators are needed only during the conversion and are released on success and failure
  // alike. This has to come before PassOn, which does not return.
  release();
  if (caught != nullptr) {
    DeleteArray(open);
    DeleteArray(bind);
    DeleteArray(connect);
    handler.PassOn();
  }
  *openOut = open;
  *bindOut = bind;
  *connectOut = connect;
  return useEOP;
}

// ----- The pipe -----

TEzEndpointPipe::TEzEndpointPipe() = default;

// TearDown can throw through the endpoint calls, and a destructor is noexcept by default, which
// would end the program; hence the explicit noexcept(false).
TEzEndpointPipe::~TEzEndpointPipe() noexcept(false) {
  TearDown();
}

// Never returns. The code is stored before the throw, so it can still be read from the pipe after
// the exception has been handled.
void TEzEndpointPipe::Fail(long error) {
  fLastError = error;
  ThrowPipeError(error);
}

// The timeout is kept twice: fEzTimeout serves the connecting and the option requests made here,
// and SetTimeout passes the same value to the base pipe.
void TEzEndpointPipe::SetEzTimeout(unsigned long timeout) {
  fEzTimeout = timeout;
  SetTimeout(timeout);
}

void TEzEndpointPipe::CommonInit(unsigned long timeout) {
  fEzTimeout = timeout;
  if (long result = fOwnOptions.Init()) ThrowPipeError(result);
  TCMOSerialBytesAvailable bytesAvailable;
  if (long result = fOwnOptions.InsertOptionAt(fOwnOptions.GetArrayCount(), &bytesAvailable))
    ThrowPipeError(result);
  // Points at the option inside the array, not at the local one, which is gone when this method
  // returns. The pointer holds only while the array's block stays in place, so BytesAvailable
  // fetches it anew after each request.
  fBytesAvailableOption = fOwnOptions.OptionAt(fOwnOptions.GetArrayCount() - 1);
}

void TEzEndpointPipe::Init(const RefVar& optionsFrame, unsigned long timeout) {
  RefVar openTag(Intern("openoptions"));
  // Checked before anything is built, so a value that is not a frame or lacks the slot fails with
  // the generic code and leaves nothing to release.
  if (!IsFrame(optionsFrame) || FrameHasSlotRef(optionsFrame.Get(), openTag.Get()) == 0)
    ThrowPipeError(kDockErrGeneric);
  TOptionArray* open = nullptr;
  TOptionArray* bind = nullptr;
  TOptionArray* connect = nullptr;
  unsigned char useEOP = EzConvertOptions(optionsFrame, &open, &bind, &connect);
  TExceptionHandler handler;
  // The arrays are needed only while connecting. The handler makes sure that all three are deleted
  // whether or not that worked, before the exception goes on.
  Exception* caught = handler.Run([&] { Init(open, bind, connect, useEOP, timeout); });
  DeleteArray(open);
  DeleteArray(bind);
  DeleteArray(connect);
  if (caught != nullptr) handler.PassOn();
}

void TEzEndpointPipe::Init(TOptionArray* openOptions, TOptionArray* bindOptions, TOptionArray* connectOptions,
                           unsigned char useEOP, unsigned long timeout) {
  CommonInit(timeout);
  // The navigator sees the open options before the endpoint is made from them, so a change it
  // makes still takes effect.
  if (long result = RunModemNavigator(openOptions)) Fail(result);
  TEndpoint* endpoint = nullptr;
  if (long result = CMGetEndpoint(openOptions, &endpoint, 0)) Fail(result);
  // Each failure from here on undoes just the steps that had succeeded, in reverse order. A failed
  // open needs only Delete, a failed bind needs Close and Delete, and a failed connect needs
  // nUnBind, Close and Delete. A new step must extend this chain.
  if (long result = endpoint->Open(0)) {
    endpoint->Delete();
    Fail(result);
  }
  if (long result = endpoint->nBind(bindOptions, timeout, 1)) {
    endpoint->Close();
    endpoint->Delete();
    Fail(result);
  }
  if (long result = endpoint->nConnect(connectOptions, nullptr, nullptr, timeout, 1)) {
    endpoint->nUnBind(0, 1);
    endpoint->Close();
    endpoint->Delete();
    Fail(result);
  }
  TEndpointPipe::Init(endpoint, kEzPipeBufferSize, kEzPipeBufferSize, timeout, useEOP, nullptr);
}

void TEzEndpointPipe::Init(ConnectionType type, Handle strings, unsigned long timeout) {
  TEndpoint* endpoint = nullptr;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    CommonInit(timeout);
    // The pipe owns the handle from here on. Clearing `strings` records the transfer, so the error
    // path below disposes of the handle exactly once: through `strings` if CommonInit threw,
    // through fOptionStrings if something later did.
    fOptionStrings = strings;
    strings = nullptr;
    switch (type) {
      case ConnectionType::kSerial:
        endpoint = GetSerialEndpoint();
        break;
      case ConnectionType::kRefused:
        // Fail throws, so control does not fall into the next case.
        Fail(kDockErrConnectionTypeRefused);
      case ConnectionType::kMNPSerial:
        endpoint = GetMNPSerialEndpoint();
        break;
      case ConnectionType::kSharpIR:
        endpoint = GetSharpIREndpoint();
        break;
      case ConnectionType::kMNPModem:
        endpoint = GetMNPModemEndpoint();
        break;
      case ConnectionType::kIrDA:
        endpoint = GetIrDAEndpoint();
        break;
      default:
        break;
    }
    TEndpointPipe::Init(endpoint, kEzPipeBufferSize, kEzPipeBufferSize, timeout,
                        type == ConnectionType::kSharpIR ? 1 : 0, nullptr);
  });
  if (caught == nullptr) return;
  if (strings != nullptr) DisposHandle(strings);
  if (fOptionStrings != nullptr) {
    DisposHandle(fOptionStrings);
    fOptionStrings = nullptr;
  }
  // Starts from the last recorded error, which remains the answer when no endpoint was returned. A
  // failed connect is such a case: FinishConnect has dealt with the endpoint itself and `endpoint`
  // is still null.
  long closeResult = fLastError;
  if (endpoint != nullptr) {
    closeResult = endpoint->EasyClose();
    if (closeResult == 0) endpoint->Delete();
  }
  // Only a pipe exception carries an error code as its data. For another kind the code comes from
  // the close result, or is -1 if that is 0, so that fLastError does not read as success after a
  // failure.
  if (Subexception(caught->name, exPipeException) == 0)
    fLastError = closeResult != 0 ? closeResult : -1;
  else
    fLastError = static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
  handler.PassOn();
}

// `fill` is a plain function pointer, so the lambdas passed to it cannot capture anything.
void TEzEndpointPipe::FillOptions(TOptionArray* options, long (*fill)(TOptionArray*)) {
  if (long result = options->Init()) Fail(result);
  if (long result = fill(options)) Fail(result);
}

TEndpoint* TEzEndpointPipe::MakeEndpoint(TOptionArray* options) {
  TEndpoint* endpoint = nullptr;
  if (long result = CMGetEndpoint(options, &endpoint, 0)) Fail(result);
  // Set before the connect, for every endpoint of the type route; the frame route does not make
  // this call.
  endpoint->UseForks(1);
  return endpoint;
}

// Deals with the endpoint completely on failure and then throws, so callers can return it right
// after this call. As in Init and TearDown, an endpoint is deleted only after a close that
// returned 0.
void TEzEndpointPipe::FinishConnect(TEndpoint* endpoint, long result) {
  fLastError = result;
  if (result != 0) {
    if (endpoint->EasyClose() == 0) endpoint->Delete();
    Fail(result);
  }
}

TEndpoint* TEzEndpointPipe::MakeConnectedEndpoint(TOptionArray* options, TOptionArray* connectOptions) {
  TEndpoint* endpoint = MakeEndpoint(options);
  FinishConnect(endpoint, endpoint->EasyConnect(0, connectOptions, fEzTimeout));
  return endpoint;
}

TEndpoint* TEzEndpointPipe::GetSerialEndpoint() {
  TOptionArray options;
  FillOptions(&options, [](TOptionArray* array) {
    return EzSerialOptions(array, nullptr, kEzPipeBufferSize, kEzPipeBufferSize);
  });
  return MakeConnectedEndpoint(&options, nullptr);
}

TEndpoint* TEzEndpointPipe::GetMNPSerialEndpoint() {
  TOptionArray options;
  FillOptions(&options, [](TOptionArray* array) { return EzMNPSerialOptions(array, nullptr); });
  TEndpoint* endpoint = MakeEndpoint(&options);
  options.RemoveAllOptions();
  // The endpoint exists by now, so a failure to build the options is not passed to Fail directly:
  // it skips the connect and goes to FinishConnect, which closes the endpoint first.
  long result = EzMNPConnectOptions(&options, nullptr);
  if (result == 0) result = endpoint->EasyConnect(0, &options, fEzTimeout);
  FinishConnect(endpoint, result);
  return endpoint;
}

TEndpoint* TEzEndpointPipe::GetSharpIREndpoint() {
  TOptionArray options;
  FillOptions(&options, [](TOptionArray* array) { return EzSharpIROptions(array, nullptr); });
  return MakeConnectedEndpoint(&options, nullptr);
}

TEndpoint* TEzEndpointPipe::GetIrDAEndpoint() {
  TOptionArray options;
  FillOptions(&options, [](TOptionArray* array) { return EzIrDAOptions(array, nullptr); });
  return MakeConnectedEndpoint(&options, nullptr);
}

void EzModemNumber(Handle strings, char number[kEzPipeMaxPhoneNumber + 1]) {
  // Clearing the whole buffer gives an empty number for a missing handle and a terminator in every
  // case.
  std::memset(number, 0, kEzPipeMaxPhoneNumber + 1);
  if (strings == nullptr || *strings == nullptr) return;
  // The handle's block could move while unlocked, which would leave `text` pointing at the old
  // place.
  HLock(strings);
  const auto* text = reinterpret_cast<const UniChar*>(*strings);
  long units = GetHandleSize(strings) / static_cast<long>(sizeof(UniChar));
  long count = 0;
  // Ends at the handle's size, the longest number allowed or a zero character, whichever comes
  // first. The text therefore needs no terminator: a handle of 14 bytes without one gives 7
  // characters, and a longer text is cut.
  while (count < units && count < static_cast<long>(kEzPipeMaxPhoneNumber) && text[count] != 0)
    ++count;
  // The copy has one element more than can be filled, so the converter always finds a terminating
  // zero, which the handle itself may lack.
  UniChar bounded[kEzPipeMaxPhoneNumber + 1] = {};
  std::memcpy(bounded, text, static_cast<size_t>(count) * sizeof(UniChar));
  ConvertFromUnicode(bounded, number, 1, static_cast<long>(kEzPipeMaxPhoneNumber));
  HUnlock(strings);
}

TEndpoint* TEzEndpointPipe::GetMNPModemEndpoint() {
  TOptionArray options;
  FillOptions(&options, [](TOptionArray* array) { return EzMNPModemOptions(array, nullptr); });
  // Run while the array still holds the service and dialing options, ahead of the endpoint that is
  // made from them.
  if (long result = RunModemNavigator(&options)) Fail(result);
  TEndpoint* endpoint = MakeEndpoint(&options);
  options.RemoveAllOptions();
  char number[kEzPipeMaxPhoneNumber + 1] = {};
  EzModemNumber(fOptionStrings, number);
  const auto length = static_cast<unsigned long>(std::strlen(number));
  TCMAPhoneNumber phone(0);
  phone.fCount = length;
  // The length excludes the terminator, so only the characters themselves are added. A number of 7
  // characters gives fCount 7 and fLength 23.
  phone.fLength = 16 + length;
  long result = options.InsertVarOptionAt(options.GetArrayCount(), &phone, number, length);
  if (result == 0) {
    TCMOIdleTimer idle;
    idle.fIdleTime = kEzModemIdleTime;
    result = options.InsertOptionAt(options.GetArrayCount(), &idle);
  }
  // Each step runs only if the ones before it returned 0, so FinishConnect receives the first
  // failure and closes the endpoint for any of them.
  if (result == 0) result = endpoint->EasyConnect(0, &options, fEzTimeout);
  FinishConnect(endpoint, result);
  return endpoint;
}

long TEzEndpointPipe::BytesAvailable() {
  TEndpoint* endpoint = OwnEndpoint();
  if (endpoint == nullptr || fBytesAvailableOption == nullptr) return 0;
  // The same option is sent for each query, so the state left by the previous answer is reset and
  // the operation code set again.
  fBytesAvailableOption->Reset();
  fBytesAvailableOption->SetOpCode(kEzCurrentValueOpCode);
  if (long result = endpoint->nOptMgmt(kEzOptMgmtRequest, &fOwnOptions, fEzTimeout, 1)) Fail(result);
  // The request may have moved the array's block.
  fBytesAvailableOption = fOwnOptions.OptionAt(0);
  // The request can succeed as a whole while this one option is refused, so its own status is
  // checked before the count is read.
  fLastError = fBytesAvailableOption->Status();
  if (fLastError != 0) Fail(fLastError);
  return static_cast<long>(static_cast<TCMOSerialBytesAvailable*>(fBytesAvailableOption)->fBytesAvailable);
}

long TEzEndpointPipe::TearDown() {
  if (fOptionStrings != nullptr) {
    DisposHandle(fOptionStrings);
    fOptionStrings = nullptr;
  }
  if (TEndpoint* endpoint = OwnEndpoint()) {
    fLastError = endpoint->EasyClose();
    // After a failed close the endpoint is neither deleted nor marked as gone. The option strings
    // have already been disposed of and their pointer cleared, so calling this again does not
    // dispose of them twice.
    if (fLastError != 0) return fLastError;
    endpoint->Delete();
    fEndpointGone = true;
  }
  // With no endpoint to close, this is the code of whatever last set fLastError, so a nonzero
  // result may come from an earlier operation.
  return fLastError;
}
