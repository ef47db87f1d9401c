/*
 * Moves objects between a script frame and another machine over infrared: it opens an endpoint,
 * learns which protocol the other side uses, then sends or receives items one after another. Open
 * comes first and sets the endpoint, the protocol words and either a buffered pipe or a Wizard
 * translator; Send or Receive then works on those, and Close releases them. In the own protocol an
 * item is a header frame, an integer answer from the receiver and then the streamed object, while
 * the Wizard protocol leaves the whole exchange to its translator. Scripts supply and commit the
 * items and show status through messages to the frame, and failures raised inside the transfers
 * are turned into result codes.
 */
#include "comms/scripting/Beamer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "comms/endpoints/EndpointCreation.h"
#include "comms/endpoints/EndpointPipe.h"
#include "comms/scripting/FrameTranslators.h"
#include "comms/tools/OptionArray.h"
#include "comms/tools/OptionCatalogue.h"
#include "interpreter/Locale.h"
#include "interpreter/ScriptCalls.h"
#include "kernel/AppWorld.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "stores/StreamedObjects.h"

namespace beamer {

// The endpoints of the beams in progress.
std::mutex gBeamEndpointsLock;
// Holds bare addresses as keys for IsBeamEndpoint; they are compared here but not dereferenced.
// Every access takes gBeamEndpointsLock.
std::set<const void*> gBeamEndpoints;

void RememberBeamEndpoint(const void* endpoint) {
  std::lock_guard<std::mutex> lock(gBeamEndpointsLock);
  gBeamEndpoints.insert(endpoint);
}

// Has to run before the endpoint is deleted: a later endpoint could be given the same address and
// would then be taken for a beam's.
void ForgetBeamEndpoint(const void* endpoint) {
  std::lock_guard<std::mutex> lock(gBeamEndpointsLock);
  gBeamEndpoints.erase(endpoint);
}

// The code an exception of the pipe or a translator carries as its data word.
long ExceptionCode(const Exception* caught) {
  // The data word is an integer stored in a pointer, not an address, so it must not be
  // dereferenced or freed.
  return static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
}

// The own protocol's rule: a pipe's exception gives its code, any other -38008.
long VeltorExceptionResult(const Exception* caught) {
  if (Subexception(caught->name, exPipeException)) return ExceptionCode(caught);
  if (BeamTracing()) BeamTrace("exception %s\n", caught->name != nullptr ? caught->name : "?");
  return kBeamErrException;
}

// The Wizard protocol's rule: a pipe's or a translator's exception gives its code, any other -50001.
long WizardExceptionResult(const Exception* caught) {
  if (Subexception(caught->name, exPipeException)) return ExceptionCode(caught);
  if (Subexception(caught->name, exTranslatorException)) return TranslatorExceptionCode(caught);
  return kBeamErrWizardException;
}

// One value written as a whole streamed object, then flushed.
void WriteStreamed(TEndpointPipe* pipe, const RefVar& value, bool compressLargeBinaries) {
  // The flush belongs to the exchange: the other side waits for a complete object before it
  // answers, so bytes left in the write buffer would make both ends wait.
  TObjectWriter writer(value, *pipe, 0);
  if (compressLargeBinaries) writer.SetCompressLargeBinaries();
  writer.Write();
  pipe->FlushWrite();
}

// A streamed integer; anything else raises the not-an-integer exception.
long ReadStreamedInteger(TEndpointPipe* pipe) {
  // Blocks on the pipe until an object has come. The receiver's answer and the item count are both
  // read this way, so a pipe error while waiting surfaces as an exception in the caller's handler.
  TObjectReader reader(*pipe);
  RefVar value(reader.Read());
  if (!ISINT(value.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, value);
  return RINT(value.Get());
}

// An integer a script answered; anything else raises the not-an-integer exception.
long ScriptInteger(const RefVar& value) {
  if (!ISINT(value.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, value);
  return RINT(value.Get());
}

// A value that is not a frame gives nil instead of an exception, so an item without such slots can
// still be described in the header.
Ref OwnSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  return GetFrameSlotRef(frame.Get(), Intern(name));
}

// The service a preference names: its first four characters in encoding 1, big-endian, padded with
// zero bytes.
unsigned long ServiceFromString(const RefVar& name) {
  // The name must already be known to be a string. The loop ends at four characters, at the
  // string's length or at a zero, whichever comes first, and the untouched units stay zero.
  // Converted bytes 0x61, 0x62, 0x63 and 0 give 0x61626300.
  UniChar units[5] = {0, 0, 0, 0, 0};
  const long count = Length(name) / static_cast<long>(sizeof(UniChar));
  const auto* text = reinterpret_cast<const UniChar*>(BinaryData(name.Get()));
  for (long i = 0; i < 4 && i < count && text[i] != 0; ++i)
    units[i] = text[i];
  unsigned char bytes[5] = {0, 0, 0, 0, 0};
  ConvertFromUnicode(units, bytes, 1, 4);
  return static_cast<unsigned long>(bytes[0]) << 24 | static_cast<unsigned long>(bytes[1]) << 16 |
         static_cast<unsigned long>(bytes[2]) << 8 | static_cast<unsigned long>(bytes[3]);
}

// Inserting at the current count appends. A nonzero result is an error that the caller passes on.
long InsertService(TOptionArray* options, unsigned long service) {
  TOption option;
  option.SetAsService(service);
  return options->InsertOptionAt(options->GetArrayCount(), &option);
}

template <typename Option>
long Append(TOptionArray* options, const Option& option) {
  return options->InsertOptionAt(options->GetArrayCount(), &option);
}

const char* DirectionName(unsigned char receiving) {
  return receiving != 0 ? "receiving" : "sending";
}

}  // namespace beamer

bool IsBeamEndpoint(const void* endpoint) {
  std::lock_guard<std::mutex> lock(beamer::gBeamEndpointsLock);
  return endpoint != nullptr && beamer::gBeamEndpoints.count(endpoint) != 0;
}

// The environment is read once, at the first call; setting the variable later in the run has no
// effect.
bool BeamTracing() {
  static const bool tracing = std::getenv("VELTOR_TRACE_BEAM") != nullptr;
  return tracing;
}

void BeamTrace(const char* format, ...) {
  if (!BeamTracing()) return;
  std::fputs("[beam] ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
}

// ----- Progress -----

bool TBeamerCallback::Status(long received, long sent) {
  // The callback has no beamer until Open sets one, and progress is then ignored. The answer is
  // true on every path, so progress reporting never asks for a stop.
  if (fBeamer == nullptr) return true;
  const long total = fReceiving != 0 ? fDone : fTotal;
  // A read takes what has come, which may run on into the next item's bytes: those are not this item's.
  long done = fReceiving != 0 ? received - fReadBase : sent;
  // Example for receiving: received 1500, base 500 and item size 4000 give done 1000 and 25
  // percent; received 5000 would give 4500, which is cut to 4000 and 100 percent.
  if (total >= 1 && done > total) done = total;
  // The product is made in long long because done times 100 can exceed a 32-bit long for large
  // items. A total below 1, as for an item of unknown size, gives -1 and so no percentage.
  const long percent =
      total >= 1 && done >= 0 ? static_cast<long>(static_cast<long long>(done) * 100 / total) : -1;
  fBeamer->UpdateProgress(percent, fReceiving);
  return true;
}

// Works only while fProgress holds a frame, which is during the body of an item; the count, header
// and answer pass through the same pipe without moving the gauge.
void TBeamer::UpdateProgress(long percent, unsigned char receiving) {
  RefVar progress(fProgress.Get());
  if (ISNIL(progress.Get())) return;
  // Zero and the unknown value -1 leave the gauge slot as it is, but the status message below is
  // still sent.
  if (percent >= 1) SetFrameSlot(progress, RefVar(Intern("gauge")), RefVar(MAKEINT(percent)));
  Tell("SetStatus", RefVar(Intern(receiving != 0 ? "Receiving" : "Sending")), progress);
}

// ----- The beamer and its connection -----

TBeamer::TBeamer(const RefVar& frame) : fFrame(frame.Get()), fProgress(NILREF) {
  // Receiving is only the starting value; Open sets the real direction before any transfer.
  fCallback.fReceiving = 1;
}

// Drops the script references only. The pipe, translator and endpoint are released by Close, which
// has to be called before the beamer goes away.
TBeamer::~TBeamer() {
  fFrame = NILREF;
  fProgress = NILREF;
}

// The message goes to the script frame given at construction and the script's answer is returned.
// A script may raise an exception, so callers that must answer a code wrap this in a handler.
Ref TBeamer::Tell(const char* message, const RefVar& a) {
  RefVar frame(fFrame.Get());
  return VSSend(frame, RefVar(Intern(message)), a);
}

Ref TBeamer::Tell(const char* message, const RefVar& a, const RefVar& b) {
  RefVar frame(fFrame.Get());
  return VSSend(frame, RefVar(Intern(message)), a, b);
}

Ref TBeamer::Tell(const char* message, const RefVar& a, const RefVar& b, const RefVar& c) {
  RefVar frame(fFrame.Get());
  return VSSend(frame, RefVar(Intern(message)), a, b, c);
}

void TBeamer::SetFrameValue(const char* slot, const RefVar& value) {
  RefVar frame(fFrame.Get());
  if (IsFrame(frame)) SetFrameSlot(frame, RefVar(Intern(slot)), value);
}

// Tells the scripts, in BeamNextItem and BeamCommitRecv, that the protocol carries one item per
// connection.
Ref TBeamer::OneOFlag() const {
  return (fProtocol & kBeamProtocolOneItem) != 0 ? Intern("oneO") : NILREF;
}

long TBeamer::MakeEndpoint(TOptionArray* options, TEndpoint** endpoint) {
  return CMGetEndpoint(options, endpoint, 1);
}

void TBeamer::DeleteEndpoint(TEndpoint* endpoint) {
  endpoint->Delete();
}

// With a preference the named service is opened once. Without one, a probe connection finds out
// the protocol, is closed, and a second connection is made with the service that fits. A failure
// after an endpoint has opened leaves it in fEndpoint, so Close is needed even when this returns
// an error.
long TBeamer::Open(unsigned char receiving) {
  fCallback.fBeamer = this;
  fCallback.fReceiving = receiving;
  Tell("SetStatus", RefVar(Intern(receiving != 0 ? "RecvWaiting" : "SendWaiting")), RefVar(NILREF));
  RefVar preference(GetPreference(RefVar(Intern("zapCommToolId"))));
  if (NOTNIL(preference.Get())) {
    // Cleared because BuildOptions puts this word into the slow infrared options, and here no
    // probe has supplied a value for it.
    fProtocol = 0;
    if (!IsString(preference)) ThrowBadTypeWithFrameData(kFramesErrNotAString, preference);
    if (long error = OpenEndpoint(beamer::ServiceFromString(preference), receiving)) return error;
    if (long error = IdentifyProtocol()) return error;
  } else {
    if (long error = OpenEndpoint(kBeamProbeService, receiving)) return error;
    if (long error = IdentifyProtocol()) return error;
    // The probe must be closed before the next open, which overwrites fEndpoint. The protocol
    // words survive the close and choose the service.
    CloseEndpoint();
    const unsigned long service =
        (fProtocol & kBeamProtocolIrDA) != 0 ? kBeamIrDAService : kBeamSlowIRService;
    if (long error = OpenEndpoint(service, receiving)) return error;
    // Asked again because the words that steer the transfer must be those of the connection in
    // use, not of the probe.
    if (long error = IdentifyProtocol()) return error;
  }
  const long result = OpenPipe(receiving);
  if (BeamTracing()) {
    const char name[5] = {static_cast<char>(fService >> 24), static_cast<char>(fService >> 16),
                          static_cast<char>(fService >> 8), static_cast<char>(fService), 0};
    BeamTrace("open: service %.4s, protocol %lu options %lu, pipe %ld\n", name, fProtocol, fProtocolOptions,
              result);
  }
  return result;
}

// The service option goes in first and the options that tune it follow. The first insertion that
// fails ends the build, and OpenEndpoint then creates no endpoint.
long TBeamer::BuildOptions(TOptionArray* options, unsigned long service) {
  if (long result = options->Init()) return result;
  if (long result = beamer::InsertService(options, service)) return result;
  if (service == kBeamIrDAService) {
    TCMOIrDADiscovery discovery;
    discovery.fWords[0] = 1;
    discovery.fWords[4] = 0;
    if (long result = beamer::Append(options, discovery)) return result;
    TCMOIrDAConnectionInfo info;
    info.fWords[0] = 0;
    info.fWords[1] = 0;
    info.fWords[2] = 3;
    info.fWords[3] = 3;
    info.fFirstHalf = 0x4D42;
    info.fPad = 0x0057;
    info.fSecondHalf = 0x4D42;
    const uint16_t last = 0x0057;
    // Copies two bytes in the machine's byte order to the start of fRest, without assuming its
    // type or alignment; the rest of that field is left as constructed.
    std::memcpy(info.fRest, &last, sizeof last);
    if (long result = beamer::Append(options, info)) return result;
    TCMOIrDAReceiveBuffers buffers;
    buffers.fBufferSize = 1024;
    buffers.fBufferCount = 1;
    if (long result = beamer::Append(options, buffers)) return result;
    TCMOIrDALinkDisconnect disconnect;
    disconnect.fThreshold = 20;
    if (long result = beamer::Append(options, disconnect)) return result;
  } else if (service == kBeamSlowIRService) {
    TCMOSlowIRConnect connect;
    connect.fConnect = 8;
    if (long result = beamer::Append(options, connect)) return result;
    TCMOSlowIRProtocolType protocol;
    // After a probe these are the words IdentifyProtocol read from it, so the second connection
    // asks for what the probe found.
    protocol.fFirst = fProtocol;
    protocol.fSecond = fProtocolOptions;
    if (long result = beamer::Append(options, protocol)) return result;
  }
  return 0;
}

// Needs a non-null fEndpoint. The address leaves the registry before the object is deleted, and
// the pointer is cleared so that a second CloseEndpoint does nothing.
void TBeamer::ForgetEndpoint() {
  beamer::ForgetBeamEndpoint(fEndpoint);
  DeleteEndpoint(fEndpoint);
  fEndpoint = nullptr;
  RefVar frame(fFrame.Get());
  if (IsFrame(frame)) RemoveSlot(frame, RefVar(Intern("ep")));
}

// Creates, opens, binds and connects an endpoint, undoing on failure just the stages that
// succeeded: a failed connect unbinds and closes, a failed bind only closes, a failed open does
// neither. In all three cases the endpoint is then deleted and the first error is returned, not
// one from the undoing.
long TBeamer::OpenEndpoint(unsigned long service, unsigned char receiving) {
  fService = service;
  long forked = 0;
  // The fork comes before anything is created, so a nonzero result can return with nothing to
  // undo.
  if (TForkWorld* world = GetForkWorld()) forked = world->Fork();
  if (BeamTracing())
    BeamTrace("OpenEndpoint %c%c%c%c (%s): fork %ld\n", static_cast<char>(service >> 24),
              static_cast<char>(service >> 16), static_cast<char>(service >> 8), static_cast<char>(service),
              beamer::DirectionName(receiving), forked);
  if (forked != 0) return forked;

  TEndpoint* endpoint = nullptr;
  {
    TOptionArray options;
    long result = BuildOptions(&options, service);
    if (result == 0) result = MakeEndpoint(&options, &endpoint);
    // Nothing has been stored or registered yet, so there is no cleanup through ForgetEndpoint
    // here.
    if (result != 0) return result;
  }
  fEndpoint = endpoint;
  beamer::RememberBeamEndpoint(endpoint);
  // Scripts reach the endpoint through this slot; it holds a raw address, so it must be removed
  // whenever the endpoint goes.
  SetFrameValue("ep", RefVar(AddressToRef(endpoint)));

  long result = endpoint->Open(0);
  if (result == 0) {
    result = endpoint->nBind(nullptr, 0, 1);
    if (result == 0) {
      if (receiving != 0) {
        result = endpoint->nListen(nullptr, nullptr, nullptr, 0, 1);
        // The listening endpoint itself accepts the call, so fEndpoint stays the one used for
        // data.
        if (result == 0) result = endpoint->nAccept(endpoint, nullptr, nullptr, 0, 0, 1);
      } else {
        result = endpoint->nConnect(nullptr, nullptr, nullptr, 0, 1);
      }
      if (BeamTracing())
        BeamTrace("OpenEndpoint: %s %ld\n", receiving != 0 ? "listen/accept" : "connect", result);
      if (result != 0) endpoint->nUnBind(0, 1);
    }
    if (result != 0) endpoint->Close();
  }
  if (result != 0) ForgetEndpoint();
  return result;
}

// Asks the connected endpoint for the current value of the protocol option and keeps its two
// words. It must run before OpenPipe, which chooses between pipe and translator by them.
long TBeamer::IdentifyProtocol() {
  if (fEndpoint == nullptr) return kBeamErrNoProtocol;
  TOptionArray options;
  if (long result = options.Init()) return result;
  TCMOSlowIRProtocolType query;
  query.SetOpCode(kOptionOpGetCurrent);
  if (long result = beamer::Append(&options, query)) return result;
  if (long result = fEndpoint->nOptMgmt(kOptionOpProcess, &options, 0, 1)) return result;
  // The option manager's answer is read from the same array, at the place where the query was put.
  TOption* answer = options.OptionAt(0);
  if (options.GetArrayCount() < 1 || answer == nullptr) return kBeamErrNoProtocol;
  if (answer->Status() != 0) return answer->Status();
  unsigned long words[2] = {0, 0};
  // The copy is bounded by both sizes: a shorter answer leaves the remaining words zero, a longer
  // one is cut.
  std::memcpy(words, answer->Data(), answer->Length() < sizeof words ? answer->Length() : sizeof words);
  fProtocol = words[0];
  fProtocolOptions = words[1];
  return 0;
}

// Sets exactly one of fPipe, fWizardSink and fWizardSource when it succeeds, which ClosePipe
// relies on. The Wizard branches leave fPipe null, and SendSetup tests for that.
long TBeamer::OpenPipe(unsigned char receiving) {
  if ((fProtocol & kBeamProtocolWizard) != 0) {
    if (receiving != 0) {
      fWizardSource = MakeFrameSource("PWizard9In");
      return fWizardSource != nullptr ? 0 : kBeamErrNoTranslator;
    }
    fWizardSink = MakeFrameSink("PWizard9Out");
    return fWizardSink != nullptr ? 0 : kBeamErrNoTranslator;
  }
  auto* pipe = new (std::nothrow) TEndpointPipe;
  if (pipe == nullptr) return kSCErrNoMemory;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] {
        pipe->Init(fEndpoint, kBeamBufferSize, kBeamBufferSize, 0, fService == kBeamSlowIRService ? 1 : 0,
                   &fCallback);
      })) {
    // Only a pipe exception becomes a result code. Any other is passed on to the caller, so the
    // pipe has to be deleted first or it would leak.
    if (!Subexception(caught->name, exPipeException)) {
      delete pipe;
      handler.PassOn();
    }
    delete pipe;
    return beamer::ExceptionCode(caught);
  }
  fPipe = pipe;
  return 0;
}

// The three are alternatives, so at most one is released per call; with none set this does nothing
// and still answers 0.
long TBeamer::ClosePipe() {
  if (fPipe != nullptr) {
    delete fPipe;
    fPipe = nullptr;
  } else if (fWizardSink != nullptr) {
    fWizardSink->Delete();
    fWizardSink = nullptr;
  } else if (fWizardSource != nullptr) {
    fWizardSource->Delete();
    fWizardSource = nullptr;
  }
  return 0;
}

long TBeamer::CloseEndpoint() {
  if (fEndpoint == nullptr) return 0;
  RefVar frame(fFrame.Get());
  // The slot goes before the disconnect, so a script running during the shutdown no longer finds
  // the endpoint.
  if (IsFrame(frame)) RemoveSlot(frame, RefVar(Intern("ep")));
  fEndpoint->nDisconnect(nullptr, 0, 0, 0, 1);
  fEndpoint->nUnBind(0, 1);
  // Only this result is reported. Errors of the disconnect and unbind are passed over because the
  // endpoint is deleted in any case.
  long result = fEndpoint->Close();
  ForgetEndpoint();
  return result;
}

long TBeamer::Close() {
  // The pipe was set up on the endpoint, so it has to go while the endpoint still exists.
  ClosePipe();
  return CloseEndpoint();
}

// ----- Sending -----

long TBeamer::Send(const RefVar& target) {
  // Needs a successful Open. A count of 0 is still sent where the protocol carries one; then no
  // item is asked for and the result is 0.
  RefVar answer(Tell("ItemCount", target));
  if (!ISINT(answer.Get())) return kBeamErrException;
  fCount = RINT(answer.Get());
  SetFrameValue("beamTotal", RefVar(MAKEINT(fCount)));
  long result = SendSetup();
  if (BeamTracing()) BeamTrace("Send: %ld items, setup %ld\n", fCount, result);
  if (result != 0) return result;
  for (fIndex = 1; fIndex <= fCount; ++fIndex) {
    RefVar item;
    TExceptionHandler handler;
    // Any exception from the script means that there is no item to send; its own code is not kept.
    if (handler.Run([&] { item = Tell("BeamNextItem", target, RefVar(OneOFlag())); }) != nullptr)
      return kBeamErrNoItem;
    if (IsSymbol(item) && EQRef(item.Get(), Intern("ItemMissing"))) return kBeamErrItemMissing;
    if (ISNIL(item.Get())) return kBeamErrNoItem;
    SetFrameValue("beamIndex", RefVar(MAKEINT(fIndex)));
    // A transfer error goes to the script through BeamCommitSend, which gets nil on success. The
    // caller sees a nonzero result only for the count, the setup or the fetching of an item.
    long error = (fProtocol & kBeamProtocolWizard) != 0 ? SendWizard(item) : SendVeltor(item);
    Tell("BeamCommitSend", item, RefVar(error != 0 ? MAKEINT(error) : NILREF));
    // The error has reached the frame: the rest of the items are not asked for.
    if (error != 0) return 0;
  }
  return 0;
}

// Either protocol bit is enough for a count to travel. It is the first object on the pipe, and
// ReceiveSetup tests the same bits, so the two conditions must change together or the streams fall
// out of step.
long TBeamer::SendSetup() {
  // The Wizard protocol opens no pipe of the own protocol: no count travels over it.
  if ((fProtocol & (kBeamProtocolCount | kBeamProtocolIrDA)) == 0 || fPipe == nullptr) return 0;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] { beamer::WriteStreamed(fPipe, RefVar(MAKEINT(fCount)), false); }))
    return beamer::VeltorExceptionResult(caught);
  return 0;
}

// Sends a header, waits for the answer and sends the item only if that is not zero. ReceiveVeltor
// is the other half, so a change in the order or type of the objects has to be made in both.
long TBeamer::SendVeltor(const RefVar& item) {
  if (fPipe == nullptr) return kBeamErrException;
  long result = 0;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] {
        RefVar title(beamer::OwnSlot(item, "title"));
        // With one item per connection, the line is dropped after each item but the last and made
        // again before each but the first. For three items it disconnects after 1 and 2 and
        // connects before 2 and 3; Close ends the last one.
        if ((fProtocol & kBeamProtocolOneItem) != 0 && fIndex >= 2) {
          Tell("SetStatus", RefVar(Intern("SendWaiting")), RefVar(NILREF));
          if (long error = fEndpoint->Connect(nullptr, nullptr, nullptr, nullptr, 0)) ThrowPipeError(error);
        }
        Tell("SetStatus", RefVar(Intern("Confirming")), RefVar(NILREF));
        long size = 0;
        {
          TObjectWriter sizer(item, *fPipe, 0);
          // The size must be measured with the same compression setting as the real write further
          // down, since the receiver checks its space and both gauges are scaled by this number.
          sizer.SetCompressLargeBinaries();
          size = sizer.Size();
        }
        RefVar header(AllocateFrame());
        SetFrameSlot(header, RefVar(Intern("appSymbol")), RefVar(beamer::OwnSlot(item, "appSymbol")));
        SetFrameSlot(header, RefVar(Intern("title")), title);
        SetFrameSlot(header, RefVar(Intern("name")), RefVar(GetPreference(RefVar(Intern("name")))));
        SetFrameSlot(header, RefVar(Intern("size")), RefVar(MAKEINT(size)));
        RefVar type(beamer::OwnSlot(item, "type"));
        // Items without a type slot are described by their current format; if that is missing too,
        // the header carries nil.
        if (ISNIL(type.Get())) type = beamer::OwnSlot(item, "currentFormat");
        SetFrameSlot(header, RefVar(Intern("type")), type);
        beamer::WriteStreamed(fPipe, header, false);
        if (beamer::ReadStreamedInteger(fPipe) != 0) {
          fCallback.fTotal = size;
          RefVar progress(AllocateFrame());
          SetFrameSlot(progress, RefVar(Intern("gauge")), RefVar(MAKEINT(0)));
          SetFrameSlot(progress, RefVar(Intern("titleText")), title);
          fProgress = progress.Get();
          // Status measures the bytes sent against the item's size with no base to subtract, so
          // the header's bytes must be out of the way before the item is written.
          fPipe->ResetWrite();
          Tell("SetStatusDialog", RefVar(Intern("Sending")), RefVar(Intern("vGauge")), progress);
          beamer::WriteStreamed(fPipe, item, true);
          Tell("SetStatusDialog", RefVar(Intern("Sending")), RefVar(Intern("vStatus")), RefVar(NILREF));
          fProgress = NILREF;
        } else {
          result = kBeamErrRefused;
        }
        if ((fProtocol & kBeamProtocolOneItem) != 0 && fIndex < fCount) {
          if (long error = fEndpoint->Disconnect(nullptr, 0, 0)) ThrowPipeError(error);
        }
      })) {
    // The exception may have come in the middle of the item, before the normal clearing; a frame
    // left here would let later traffic move a finished gauge.
    fProgress = NILREF;
    return beamer::VeltorExceptionResult(caught);
  }
  return result;
}

long TBeamer::SendWizard(const RefVar& item) {
  long result = 0;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] {
        Tell("SetStatus", RefVar(Intern("Sending")), RefVar(NILREF));
        if (fWizardSink == nullptr) ThrowTranslatorError(kBeamErrNoTranslator);
        // The translator gets only a pointer to this reference, so it must stay alive until
        // Translate returns.
        RefStruct held(item.Get());
        WizardOutParms parms{fEndpoint, &held};
        result = static_cast<long>(fWizardSink->Translate(&parms, nullptr));
      }))
    return beamer::WizardExceptionResult(caught);
  return result;
}

// ----- Receiving -----

long TBeamer::Receive() {
  // Stops at the first failing item and returns its error, unlike Send. Items received before it
  // have already been handed to the script by BeamCommitRecv and are not taken back.
  long result = ReceiveSetup();
  if (BeamTracing()) BeamTrace("Receive: %ld items, setup %ld\n", fCount, result);
  if (result != 0) return result;
  SetFrameValue("beamTotal", RefVar(MAKEINT(fCount)));
  for (fIndex = 1; fIndex <= fCount; ++fIndex) {
    SetFrameValue("beamIndex", RefVar(MAKEINT(fIndex)));
    result = (fProtocol & kBeamProtocolWizard) != 0 ? ReceiveWizard() : ReceiveVeltor();
    if (result != 0) return result;
  }
  return 0;
}

long TBeamer::ReceiveSetup() {
  // One item is expected when no count is exchanged. A count read from the pipe replaces this, and
  // zero or less makes Receive finish without reading an item.
  fCount = 1;
  // As when sending, the Wizard protocol exchanges no count.
  if ((fProtocol & (kBeamProtocolCount | kBeamProtocolIrDA)) == 0 || (fProtocol & kBeamProtocolWizard) != 0)
    return 0;
  if (fPipe == nullptr) return kBeamErrException;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] { fCount = beamer::ReadStreamedInteger(fPipe); })) {
    fCount = 0;
    return beamer::VeltorExceptionResult(caught);
  }
  return 0;
}

// Reads the header, decides whether the item fits, answers 1 or 0 and reads the item only after a
// 1. The item is handed to the script once it has been read completely.
long TBeamer::ReceiveVeltor() {
  if (fPipe == nullptr) return kBeamErrException;
  long result = 0;
  RefVar item;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] {
        RefVar frame(fFrame.Get());
        RefVar store(VSSend(frame, RefVar(Intern("GetDefaultOwnerStore"))));
        Tell("SetStatus", RefVar(Intern("Confirming")), RefVar(NILREF));
        RefVar header;
        {
          TObjectReader reader(*fPipe);
          header = reader.Read();
        }
        if (!IsFrame(header)) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, header);
        RefVar sizeValue(GetFrameSlotRef(header.Get(), Intern("size")));
        long size = 0;
        long answer = 1;
        // Without a size the space check cannot be made: the item is accepted and the dialog shows
        // a barber pole instead of a gauge.
        if (ISNIL(sizeValue.Get())) {
          Tell("BeamStartRecv", header);
        } else {
          size = beamer::ScriptInteger(sizeValue);
          long total = beamer::ScriptInteger(RefVar(VSSend(store, RefVar(Intern("TotalSize")))));
          long used = beamer::ScriptInteger(RefVar(VSSend(store, RefVar(Intern("UsedSize")))));
          // An exact fit is accepted: with total 1000 and used 700, size 300 passes and 301 is
          // refused. On refusal BeamStartRecv is not sent.
          if (static_cast<long long>(total) - used >= size) {
            Tell("BeamStartRecv", header);
          } else {
            answer = 0;
          }
        }
        // The answer is written for a refusal too, because the sender is waiting for an integer
        // before it goes on.
        beamer::WriteStreamed(fPipe, RefVar(MAKEINT(answer)), false);
        if (answer == 0) {
          result = kBeamErrStoreFull;
          // Leaves only the lambda; the test of result after the handler carries the refusal to
          // the caller.
          return;
        }
        RefVar progress(AllocateFrame());
        SetFrameSlot(progress, RefVar(Intern("titleText")),
                     RefVar(GetFrameSlotRef(header.Get(), Intern("title"))));
        // Counts restart at the item; bytes already read stay where they are.
        fCallback.fReadBase = fPipe->BytesRead();
        if (size >= 1) {
          fCallback.fDone = size;
          SetFrameSlot(progress, RefVar(Intern("gauge")), RefVar(MAKEINT(0)));
          fProgress = progress.Get();
          Tell("SetStatusDialog", RefVar(Intern("Receiving")), RefVar(Intern("vGauge")), progress);
        } else {
          // Makes Status compute -1, so the gauge slot is not written for an item of unknown size.
          // A stated size of 0 also takes this branch.
          fCallback.fDone = -1;
          SetFrameSlot(progress, RefVar(Intern("barber")), RefVar(MAKEINT(kBeamBarber)));
          fProgress = progress.Get();
          Tell("SetStatusDialog", RefVar(Intern("Receiving")), RefVar(Intern("vBarber")), progress);
        }
        {
          // Unlike the header's reader, this one is given the default store, the same one whose
          // free space was checked above.
          TObjectReader reader(*fPipe, store);
          item = reader.Read();
        }
        Tell("SetStatusDialog", RefVar(Intern("Receiving")), RefVar(Intern("vStatus")), RefVar(NILREF));
        fProgress = NILREF;
      })) {
    fProgress = NILREF;
    return beamer::VeltorExceptionResult(caught);
  }
  if (result != 0) return result;
  // Kept apart from the transfer's handler so that a failing script gives kBeamErrNoItem, whatever
  // it raised, and not a transfer error.
  TExceptionHandler commit;
  if (commit.Run([&] { Tell("BeamCommitRecv", item, RefVar(OneOFlag()), RefVar(NILREF)); }) != nullptr)
    return kBeamErrNoItem;
  return 0;
}

// No header, size check or answer is handled here; the translator reads the object and
// WizardCommit takes it. The commit lies inside the handler, so an ordinary script exception there
// gives kBeamErrWizardException.
long TBeamer::ReceiveWizard() {
  long result = 0;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] {
        if (fWizardSource == nullptr) ThrowTranslatorError(kBeamErrNoTranslator);
        // OpenPipe makes no pipe for this protocol, so each item gets its own, destroyed when the
        // lambda ends. It is set up with a null callback and therefore reports no progress to the
        // gauge.
        TEndpointPipe pipe;
        pipe.Init(fEndpoint, kBeamBufferSize, kBeamBufferSize, 0, 1, nullptr);
        Tell("SetStatus", RefVar(Intern("Receiving")), RefVar(NILREF));
        RefStruct nothing(NILREF);
        WizardInParms parms{&nothing, &pipe};
        RefVar object(static_cast<Ref>(fWizardSource->Translate(&parms, nullptr)));
        Tell("WizardCommit", object);
      }))
    return beamer::WizardExceptionResult(caught);
  return result;
}
