// The beaming functions for scripts: a whole beam in one call, cancelling one in progress, and the
// infrared monitoring endpoint.
#include "comms/endpoints/EndpointCreation.h"
#include "comms/scripting/Beamer.h"
#include "comms/tools/OptionArray.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

namespace beaming_natives {

TEndpoint* gSnifferEndpoint = nullptr;

// Sends the frame a message on the clean-up path of a script's exception: a second exception there is
// dropped, so that the first one passes on.
void TellQuietly(const RefVar& frame, const char* message, const RefVar& a, const RefVar& b,
                 const RefVar* c) {
  TExceptionHandler handler;
  handler.Run([&] {
    if (c != nullptr)
      VSSend(frame, RefVar(Intern(message)), a, b, *c);
    else
      VSSend(frame, RefVar(Intern(message)), a, b);
  });
}

// The end of every beam: transport and endpoint closed, the frame back to idle, told of an error.
void FinishBeam(TBeamer& beamer, long error) {
  beamer.Close();
  RefVar frame(beamer.Frame());
  RefVar idle(Intern("idle"));
  RefVar none;
  VSSend(frame, RefVar(Intern("SetStatusDialog")), idle, RefVar(Intern("vStatus")), none);
  VSSend(frame, RefVar(Intern("SetStatus")), idle, none);
  if (error != 0) VSSend(frame, RefVar(Intern("HandleError")), RefVar(MAKEINT(error)));
}

// The same when a script's exception ends the beam: everything is closed and the frame set idle, then
// the exception passes on.
void AbandonBeam(TBeamer& beamer) {
  beamer.Close();
  RefVar frame(beamer.Frame());
  RefVar idle(Intern("idle"));
  RefVar none;
  RefVar status(Intern("vStatus"));
  TellQuietly(frame, "SetStatusDialog", idle, status, &none);
  TellQuietly(frame, "SetStatus", idle, none, nullptr);
}

Ref BeamResult(long error) {
  return error != 0 ? MAKEINT(error) : NILREF;
}

Ref FZapSend(const RefVar&, const RefVar& frame, const RefVar& target) {
  TBeamer beamer(frame);
  return BeamResult(BeamSend(beamer, target));
}

Ref FZapReceive(const RefVar&, const RefVar& frame) {
  TBeamer beamer(frame);
  return BeamResult(BeamReceive(beamer));
}

Ref FZapCancel(const RefVar&, const RefVar& address) {
  void* endpoint = RefToAddress(address.Get());
  // Only the endpoint of a beam in progress: an address from a beam that has ended names nothing.
  if (endpoint != nullptr && IsBeamEndpoint(endpoint)) static_cast<TEndpoint*>(endpoint)->nAbort(1);
  return NILREF;
}

Ref FStartIRSniffing(const RefVar&) {
  SendSniffCommand(1);
  return NILREF;
}

Ref FStopIRSniffing(const RefVar&) {
  SendSniffCommand(0);
  return NILREF;
}

}  // namespace beaming_natives

long BeamSend(TBeamer& beamer, const RefVar& target) {
  long error = 0;
  TExceptionHandler handler;
  if (handler.Run([&] {
        error = beamer.Open(0);
        if (BeamTracing()) BeamTrace("BeamSend: open %ld\n", error);
        if (error != 0) {
          RefVar frame(beamer.Frame());
          RefVar item(VSSend(frame, RefVar(Intern("BeamNextItem")), target, RefVar(NILREF)));
          VSSend(frame, RefVar(Intern("BeamCommitSend")), item, RefVar(MAKEINT(error)));
        } else {
          error = beamer.Send(target);
        }
        if (BeamTracing()) BeamTrace("BeamSend: %ld\n", error);
      }) != nullptr) {
    beaming_natives::AbandonBeam(beamer);
    handler.PassOn();
  }
  beaming_natives::FinishBeam(beamer, error);
  return error;
}

long BeamReceive(TBeamer& beamer) {
  long error = 0;
  TExceptionHandler handler;
  if (handler.Run([&] {
        error = beamer.Open(1);
        if (BeamTracing()) BeamTrace("BeamReceive: open %ld\n", error);
        if (error == 0) error = beamer.Receive();
        if (BeamTracing()) BeamTrace("BeamReceive: %ld\n", error);
      }) != nullptr) {
    beaming_natives::AbandonBeam(beamer);
    handler.PassOn();
  }
  beaming_natives::FinishBeam(beamer, error);
  return error;
}

long SendSniffCommand(unsigned char start) {
  if (start == 0) {
    if (beaming_natives::gSnifferEndpoint != nullptr) {
      beaming_natives::gSnifferEndpoint->EasyClose();
      beaming_natives::gSnifferEndpoint->Delete();
      beaming_natives::gSnifferEndpoint = nullptr;
    }
    return 0;
  }
  if (beaming_natives::gSnifferEndpoint != nullptr) return 0;
  TOptionArray options;
  if (long result = options.Init()) return result;
  TOption service;
  service.SetAsService(kBeamSniffService);
  if (long result = options.InsertOptionAt(0, &service)) return result;
  TEndpoint* endpoint = nullptr;
  if (long result = CMGetEndpoint(&options, &endpoint, 0)) return result;
  // An endpoint that fails to open stays recorded, to be closed by the stop.
  beaming_natives::gSnifferEndpoint = endpoint;
  return endpoint->EasyOpen(0);
}

TEndpoint* SnifferEndpoint() {
  return beaming_natives::gSnifferEndpoint;
}

void RegisterBeamerNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FZapSend", beaming_natives::FZapSend, 2},
      {"FZapReceive", beaming_natives::FZapReceive, 1},
      {"FZapCancel", beaming_natives::FZapCancel, 1},
      {"FStartIRSniffing", beaming_natives::FStartIRSniffing, 0},
      {"FStopIRSniffing", beaming_natives::FStopIRSniffing, 0},
  };
  RegisterNativeFunctions<kNatives>();
}
