// The certificate check made before a TLS print job: the host's trust store, else the fingerprint
// pinned in the network printers panel, else the user's answer in the panel's slip (then pinned). It
// runs in the print task and gives up the task world's fork lock whenever it waits.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "base/Exceptions.h"
#include "graphics/GrafPorts.h"
#include "host/net/HostSockets.h"
#include "interpreter/ScriptCalls.h"
#include "kernel/AppWorld.h"
#include "kernel/UserTasks.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "printing/PrintErrors.h"
#include "printing/Printer.h"
#include "printing/network/IPPSocket.h"

namespace {

// Polls of the handshake, and the wait between them: 20 ms (about 3 s in all).
constexpr int kTrustConnectPolls = 150;
constexpr unsigned long kTrustPollWait = 73720;
// Looks at the slip's answer every 0.2 s, about 300 s in all.
constexpr int kTrustSlipPolls = 1500;
constexpr unsigned long kTrustSlipWait = 737200;
// Clock units per microsecond.
constexpr double kTimeUnitsPerMicrosecond = 3.6864;
constexpr unsigned long kPlaceLimit = 299;
constexpr unsigned long kPinLimit = 95;

// Waits with the task world's fork lock released; outside a fork world the task sleeps, and outside
// any task the host thread does.
void WaitReleasingControl(unsigned long timeUnits) {
  if (GetForkWorld() != nullptr) {
    PrReleaseControl(timeUnits, nullptr);
  } else if (Sleep(timeUnits) != 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(
        static_cast<long>(static_cast<double>(timeUnits) / kTimeUnitsPerMicrosecond)));
  }
}

// A string object's text (characters above 127 become "?"), at most `limit` characters; empty for
// anything that is not a string.
std::string TrustTextOf(Ref value, unsigned long limit) {
  if (!IsString(value)) return {};
  RefVar string(value);
  const UniChar* chars = GetCString(string);
  std::string out;
  for (unsigned long i = 0; chars[i] != 0 && i < limit; ++i)
    out += chars[i] < 128 ? static_cast<char>(chars[i]) : '?';
  return out;
}

// Sends a message to the panel; NIL when the script throws.
Ref SendToPanel(const RefVar& receiver, const char* message, std::initializer_list<Ref> arguments) {
  RefVar result;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    RefVar args(MakeArray(static_cast<long>(arguments.size())));
    long index = 0;
    for (Ref argument : arguments)
      SetArraySlotRef(args.Get(), index++, argument);
    RefVar selector(Intern(message));
    result = DoMessage(receiver, selector, args);
  });
  return caught != nullptr ? NILREF : result.Get();
}

}  // namespace

bool AskTrust(const RefVar& panel, const RefVar& printerName, const char* uri, const char* fingerprint,
              const RefVar& knownFingerprint) {
  GrafPort* kept = nullptr;
  GetPort(&kept);
  SetPort(&gGrafPort);
  RefVar uriText(MakeString(uri));
  RefVar fingerprintText(MakeString(fingerprint));
  RefVar slip(SendToPanel(panel, "AskTrust",
                          {printerName.Get(), uriText.Get(), fingerprintText.Get(), knownFingerprint.Get()}));
  RefVar answer;
  RefVar answerTag(Intern("answer"));
  for (int poll = 0; poll < kTrustSlipPolls; ++poll) {
    if (ISNIL(slip.Get())) break;
    WaitReleasingControl(kTrustSlipWait);
    answer = IsFrame(slip.Get()) ? GetFrameSlotRef(slip.Get(), answerTag.Get()) : NILREF;
    if (!ISNIL(answer.Get())) break;
  }
  if (ISNIL(answer.Get()) && !ISNIL(slip.Get())) SendToPanel(slip, "Close", {});
  SetPort(kept);
  return IsSymbol(answer.Get()) && EQRef(answer.Get(), Intern("trust"));
}

long HostIPPCheckTrust(const char* uri, const RefVar& printerName, TPrinter* /*printer*/, char* pinOut) {
  pinOut[0] = 0;
  HostIPPURI parsed;
  if (uri == nullptr || !HostIPPParseURI(uri, &parsed) || !parsed.tls) return 0;

  THostIPPSocket socket;
  int result = socket.Connect(&parsed);
  for (int poll = 0; result == 0 && poll < kTrustConnectPolls; ++poll) {
    result = socket.Connected();
    if (result != kHostSocketWouldBlock) break;
    WaitReleasingControl(kTrustPollWait);
    if (poll + 1 < kTrustConnectPolls) result = 0;
  }
  if (result != 0 || socket.fingerprint[0] == 0) {
    IPPLog("%s\n", socket.error[0] != 0 ? socket.error : "no TLS connection to the printer");
    return kPrintErrNoDriver;
  }
  socket.Close();
  std::strncpy(pinOut, socket.fingerprint, kHostTLSFingerprintSize - 1);
  pinOut[kHostTLSFingerprintSize - 1] = 0;
  if (socket.systemTrusted) return 0;

  std::string place = TrustTextOf(printerName.Get(), kPlaceLimit);
  if (!IsString(printerName.Get())) place = std::string(parsed.host) + ":" + std::to_string(parsed.port);
  RefVar panel(GetFrameSlotRef(gVarFrame, Intern("NetworkPrinters:host")));
  if (ISNIL(panel.Get())) return kPrintErrSetup;
  RefVar placeText(MakeString(place.c_str()));
  RefVar known(SendToPanel(panel, "PinFor", {placeText.Get()}));
  const std::string knownText = TrustTextOf(known.Get(), kPinLimit);
  if (knownText == socket.fingerprint) return 0;

  IPPLog("%s's certificate %s is %s\n", place.c_str(), socket.fingerprint,
         knownText.empty() ? "not known" : "not the one trusted");
  if (!AskTrust(panel, printerName, uri, socket.fingerprint, known)) {
    IPPLog("the certificate was not trusted: the job is cancelled\n");
    return kPrintErrCanceled;
  }
  RefVar fingerprintText(MakeString(socket.fingerprint));
  SendToPanel(panel, "Pin", {placeText.Get(), fingerprintText.Get()});
  IPPLog("%s's certificate %s trusted\n", place.c_str(), socket.fingerprint);
  return 0;
}
