// The network PostScript drivers and their connection to the IPP comm tool, and the printer status
// query over a socket of its own. Sends map the endpoint's results to printing errors; the status query
// turns the printer's condition into the problem codes the PostScript printer's problem loop shows.
#include "printing/network/NetworkPSDrivers.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "comms/endpoints/Endpoint.h"
#include "comms/endpoints/EndpointCreation.h"
#include "comms/tools/OptionArray.h"
#include "comms/tools/OptionCatalogue.h"
#include "kernel/AppWorld.h"
#include "kernel/Scheduler.h"
#include "kernel/UserTasks.h"
#include "kernel/host/KernelErrors.h"
#include "objects/Objects.h"
#include "objects/RichStrings.h"
#include "printing/PrintErrors.h"
#include "printing/network/HostDNSSD.h"
#include "printing/network/HostIPPTool.h"
#include "printing/network/IPPSocket.h"
#include "printing/network/PrinterInstallation.h"

namespace {

// 15 s of the kernel's clock for one send.
constexpr unsigned long kIPPSendTimeout = 55296000;
// 20 ms between the status query's passes, 150 passes at most.
constexpr unsigned long kStatusPassWait = 73720;
constexpr int kStatusPasses = 150;
// The query reads no further than this: an answer that fills the buffer is parsed as complete as
// it stands.
constexpr unsigned long kStatusAnswerBytes = 4096;
constexpr unsigned long kStatusPartBytes = 512;

// A condition without a case here gives 0, so HostIPPPrinterStatus logs it but reports no problem
// to the driver.
long ProblemOfCondition(int condition) {
  switch (condition) {
    case kIPPConditionOutOfPaper:
      return kPrintProblemNoPaper;
    case kIPPConditionOutOfToner:
      return kPrintProblemNoToner;
    case kIPPConditionPaperJam:
      return kPrintProblemPaperJam;
    case kIPPConditionCoverOpen:
      return kPrintProblemCoverOpen;
    case kIPPConditionStopped:
      return kPrintProblemOffLine;
    default:
      return 0;
  }
}

// A pass of the status query that has to wait gives up the print task's control for 20 ms. Where there
// is no world to give it to (no fork world, or no kernel at all) the pass still waits its 20 ms, in the
// kernel or on the host: 150 passes are meant to give a printer 3 s to answer, not a few turns of the
// loop.
void StatusPassWait(TPrinterBase* printer) {
  if (GetForkWorld() != nullptr) {
    PrReleaseControl(kStatusPassWait, printer);
  } else if (gCurrentTask.load() != nullptr) {
    Sleep(kStatusPassWait);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Both ends of the range count. DriverSend uses this to tell a printer condition, which may clear,
// from other statuses, which do not hold a send back.
bool IsProblem(long code) {
  return code >= kPrintProblemFirst && code <= kPrintProblemLast;
}

// The printer frame of the job: the 'printer slot of the job's fields, NIL when that is no frame.
Ref PrinterFrameOf(const PrintConnect* connect) {
  if (connect == nullptr) return NILREF;
  Ref fields = connect->fields.Get();
  if (!IsFrame(fields)) return NILREF;
  Ref frame = GetFrameSlotRef(fields, Intern("printer"));
  return IsFrame(frame) ? frame : NILREF;
}

// Both drivers' send: a cancelled job, no connection, a problem still reported, then the send; the
// printer is asked for its state on every eighth send.
template <typename Driver>
long DriverSend(Driver* driver, THostIPPConnection* connection, const char* data, unsigned long length,
                unsigned long& sent) {
  // Cleared before the checks, so a send refused by one of them reports that no bytes went out.
  sent = 0;
  if (driver->cancelPending != 0) return kPrintErrCanceled;
  if (connection == nullptr) return kPrintErrSetup;
  // A problem left in `status` by an earlier check is asked about again before any data goes.
  // While the answer is nonzero, a failed query included, the caller gets that code and nothing is
  // sent.
  if (IsProblem(driver->status)) {
    driver->status = driver->GetStatus();
    if (driver->status != 0) return driver->status;
  }
  if (long result = connection->Send(data, length, sent)) return result;
  driver->sendCount += 1;
  // The count goes up first, so the checks follow the 7th, 15th and 23rd good sends. The data has
  // already gone by then, so a problem found here is not returned now: it stays in `status` and
  // holds back the next send.
  if (driver->sendCount % 8 == 7) driver->status = driver->GetStatus();
  return 0;
}

// ----- The PAP driver's network part -----

THostIPPConnection* PAPConnection(TPSPAPDriver* driver) {
  // Gives null before the first PAPOpen, which DriverSend answers with kPrintErrSetup.
  return static_cast<THostIPPConnection*>(driver->connection);
}

// Clears what the last job left, turns the frame's printer name into a service name, resolves that
// to a URI and opens the connection on it. Each outcome is kept in `status` as well as returned.
long PAPOpen(TPSPAPDriver* driver) {
  driver->status = 0;
  driver->cancelPending = 0;
  driver->sendCount = 0;
  RefVar frame(PrinterFrameOf(driver->connect));
  RefVar printerName(IsFrame(frame.Get()) ? GetFrameSlotRef(frame.Get(), Intern("printerName")) : NILREF);
  if (!IsString(printerName.Get())) {
    driver->status = kPrintErrNoDriver;
    return driver->status;
  }
  // For example "Office:Pressmere@Local network" is looked up as "Office".
  const std::string service = PAPServiceName(PrintEncodedText(printerName, -1).c_str());
  HostDNSSDPrinter found{};
  if (!HostDNSSDResolveWaiting(service.c_str(), &found, kPrinterResolveWaitMs, PrintTaskWait,
                               driver->printer)) {
    std::printf("[host] IPP: no printer called %s on the network\n", service.c_str());
    std::fflush(stdout);
    driver->status = kPrintErrNoDriver;
    return driver->status;
  }
  // PAPClose deletes only the endpoint inside the connection, so a driver opened again reuses the
  // object. PAPDeleteConnection is what frees it.
  if (driver->connection == nullptr) driver->connection = new THostIPPConnection;
  RefVar name(MakeString(found.name));
  driver->status = PAPConnection(driver)->Open(found.uri, name, driver->printer);
  return driver->status;
}

long PAPClose(TPSPAPDriver* driver) {
  return driver->connection != nullptr ? PAPConnection(driver)->Close() : 0;
}

long PAPGetStatus(TPSPAPDriver* driver) {
  return driver->connection != nullptr ? PAPConnection(driver)->Status(driver->printer) : 0;
}

long PAPSend(TPSPAPDriver* driver, const char* data, unsigned long length, unsigned long& sent) {
  return DriverSend(driver, PAPConnection(driver), data, length, sent);
}

void PAPDeleteConnection(TPSPAPDriver* driver) {
  delete PAPConnection(driver);
  driver->connection = nullptr;
}

// The functions are matched to the table's fields by position, so their order must follow the
// declaration of SPSPAPNetwork.
const SPSPAPNetwork kPAPNetwork{PAPOpen, PAPClose, PAPGetStatus, PAPSend, PAPDeleteConnection};

}  // namespace

// ----- The connection -----

THostIPPConnection::~THostIPPConnection() {
  // Covers a connection that is deleted without Close, which otherwise deletes the endpoint
  // itself.
  if (endpoint != nullptr) endpoint->Delete();
  endpoint = nullptr;
}

long THostIPPConnection::Open(const char* givenURI, const RefVar& printerName, TPrinterBase* printer) {
  // Each open takes a new ticket. Both the failure path below and Close look up the job's result
  // by it.
  ticket = HostIPPNewTicket();
  const char* chosen = givenURI != nullptr && givenURI[0] != '\0' ? givenURI : HostIPPPrinter();
  // The field holds the first 319 characters of a longer URI.
  const char* from = chosen != nullptr ? chosen : "";
  // strnlen stops at the limit, which leaves the last byte of the field for the terminating zero.
  const size_t length = strnlen(from, sizeof uri - 1);
  std::memcpy(uri, from, length);
  uri[length] = '\0';
  char pin[kHostTLSFingerprintSize] = {};
  // The trust check comes before the endpoint is made, so a refused certificate ends the open with
  // nothing to undo. It also fills `pin`, which travels to the tool in the job option.
  if (long trust = HostIPPCheckTrust(uri, printerName, static_cast<TPrinter*>(printer), pin)) return trust;
  // Used once the trust check has passed: it drops a half-made endpoint and prefers the result
  // stored under the ticket, with kPrintErrSetup when there is none, over the endpoint's own
  // error.
  auto fail = [this] {
    if (endpoint != nullptr) endpoint->Delete();
    endpoint = nullptr;
    const long result = HostIPPTicketResult(ticket);
    return result != 0 ? result : kPrintErrSetup;
  };
  TOptionArray options;
  if (options.Init() != 0) return fail();
  TCMOServiceIdentifier service;
  service.fServiceId = kHostIPPService;
  // The option carries the URI as given, so it is empty when the default printer was chosen. The
  // `uri` field holds the chosen one, which the trust check and the status queries use.
  THostIPPURIOption job(givenURI != nullptr ? givenURI : "", ticket, pin);
  if (options.InsertOptionAt(0, &service) != 0 || options.InsertOptionAt(1, &job) != 0) return fail();
  long error = CMGetEndpoint(&options, &endpoint, 0);
  if (error == 0 && endpoint != nullptr) error = endpoint->EasyOpen(0);
  if (error != 0 || endpoint == nullptr) return fail();
  return 0;
}

long THostIPPConnection::Send(const char* data, unsigned long length, unsigned long& sent) {
  sent = 0;
  if (endpoint == nullptr) return kPrintErrSetup;
  // `size` goes in as the amount to send and is read back as the amount sent, whatever the result,
  // so a send that fails can still report a part. A negative value counts as 0.
  long size = static_cast<long>(length);
  const long result =
      endpoint->Snd(reinterpret_cast<unsigned char*>(const_cast<char*>(data)), size, 0, kIPPSendTimeout);
  sent = size > 0 ? static_cast<unsigned long>(size) : 0;
  if (result == 0) return 0;
  if (result == kOSErrTimedOut) return kPrintErrTimedOut;
  if (result == kOSErrNotATask) return kPrintErrCanceled;
  return kPrintErrSetup;
}

long THostIPPConnection::Close() {
  // The endpoint is deleted even when closing it fails, and that failure hides the ticket's
  // result. A second call finds no endpoint and goes straight to the ticket.
  if (endpoint != nullptr) {
    const long closed = endpoint->EasyClose();
    endpoint->Delete();
    endpoint = nullptr;
    if (closed != 0) return kPrintErrSetup;
  }
  // Also reached when Open failed after taking its ticket. Ticket 0 means that nothing was ever
  // opened, and gives 0.
  return ticket != 0 ? HostIPPTicketResult(ticket) : 0;
}

long THostIPPConnection::Status(TPrinterBase* printer) const {
  return HostIPPPrinterStatus(uri, printer);
}

// ----- The status query -----

long HostIPPPrinterStatus(const char* uri, TPrinterBase* printer) {
  // The query has three stages inside one loop: connect, send the request, read and parse the
  // answer. A finished stage falls through to the next in the same pass, one that would block sets
  // `wait`, and `fail` ends the loop. Ending without a parsed answer gives kPrintErrTimedOut.
  HostIPPURI parsed{};
  if (uri == nullptr || uri[0] == '\0' || !HostIPPParseURI(uri, &parsed)) return kPrintErrTimedOut;
  THostIPPSocket socket;
  if (socket.Connect(&parsed) != 0) return kPrintErrTimedOut;
  unsigned char body[kStatusPartBytes];
  char header[kStatusPartBytes];
  // The body is built first because the HTTP header needs its length. A length of 0 from either
  // builder ends the query with kPrintErrSetup.
  const unsigned long bodyLength = HostIPPGetPrinterState(uri, HostIPPNextRequestId(), body, sizeof body);
  const unsigned long headerLength =
      bodyLength != 0 ? HostIPPHTTPRequestHeader(&parsed, bodyLength, header, sizeof header) : 0;
  if (bodyLength == 0 || headerLength == 0) {
    socket.Close();
    return kPrintErrSetup;
  }
  // Header and body become one block so that a single offset tracks partial sends: with 200 and
  // 120 bytes, a first send that takes 150 leaves the next pass to go on from byte 150 of 320.
  std::string request(header, headerLength);
  request.append(reinterpret_cast<const char*>(body), bodyLength);
  unsigned long requestSent = 0;
  unsigned char answer[kStatusAnswerBytes];
  unsigned long answered = 0;
  HostIPPResponse response{};
  bool connected = false;
  bool failed = true;
  for (int pass = 0; pass < kStatusPasses; ++pass) {
    bool wait = false;
    bool fail = false;
    if (!connected) {
      const int state = socket.Connected();
      if (state == 0) {
        connected = true;
      } else if (state == 1) {
        wait = true;
      } else {
        fail = true;
      }
    }
    if (connected && !fail && requestSent < request.size()) {
      unsigned long sent = 0;
      const int result = socket.Send(request.data() + requestSent, request.size() - requestSent, &sent);
      if (result < 0) {
        fail = true;
      } else {
        requestSent += sent;
        if (result == 1 || requestSent < request.size()) wait = true;
      }
    }
    // Reading starts only when the whole request is out, possibly in the same pass that sent its
    // last byte.
    if (connected && !fail && requestSent == request.size()) {
      bool complete = false;
      bool wouldBlock = false;
      while (answered < sizeof answer) {
        unsigned long received = 0;
        const int result = socket.Receive(answer + answered, sizeof answer - answered, &received);
        // Added before the result is looked at, so bytes that arrive together with a would-block
        // or a close still count.
        answered += received;
        if (result == 1) {
          wouldBlock = true;
          break;
        }
        // A close by the peer and a failure both end the answer: what has arrived by then is
        // parsed as all there will be.
        if (result != 0) {
          complete = true;
          break;
        }
        // Success without bytes is treated as would block; otherwise this inner loop would spin
        // without giving up control.
        if (received == 0) {
          wouldBlock = true;
          break;
        }
      }
      if (answered >= sizeof answer) complete = true;
      // With nothing received yet, a blocked socket means wait, while a closed or failed one means
      // the printer gave no answer.
      if (answered == 0) {
        if (wouldBlock)
          wait = true;
        else
          fail = true;
      } else {
        // The whole answer is parsed again from its start each time more arrives: 1 ends the query
        // with a response, 0 asks for more bytes, and other values fail.
        const int parsed = HostIPPParseResponse(answer, answered, complete, &response);
        if (parsed == 1) {
          failed = false;
          break;
        }
        if (parsed == 0)
          wait = true;
        else
          fail = true;
      }
    }
    if (fail) break;
    if (wait) StatusPassWait(printer);
  }
  socket.Close();
  if (failed) return kPrintErrTimedOut;
  // IPP's successful status codes are 0x0000 to 0x00FF, and only such an answer is searched for a
  // condition.
  if (response.httpStatus == 200 && response.ippStatus >= 0 && response.ippStatus <= 0xFF) {
    const int condition = HostIPPPrinterCondition(&response);
    const long code = ProblemOfCondition(condition);
    if (condition != kIPPConditionNone) {
      std::printf("[host] IPP: the printer's state %d (%s): problem %ld\n", response.printerState,
                  response.reasons, code);
      std::fflush(stdout);
    }
    return code;
  }
  // The printer answered but did not fulfil the query. That counts as no problem, so the job is
  // not held up by it.
  return 0;
}

// ----- THostIPPPSDriver -----

const TClassInfo THostIPPPSDriver::kClassInfo =
    MakeClassInfo<THostIPPPSDriver>("THostIPPPSDriver", "TPSPrinterDriver", kNoCapabilities, 0x00010000);

void THostIPPPSDriver::New() {
  connection = nullptr;
  status = 0;
  cancelPending = 0;
  sendCount = 0;
}

void THostIPPPSDriver::Delete() {
  delete connection;
  connection = nullptr;
}

long THostIPPPSDriver::Open() {
  status = 0;
  cancelPending = 0;
  sendCount = 0;
  RefVar frame(PrinterFrameOf(connect));
  char uri[256] = {};
  // With no URI in the frame the text stays empty, and the connection's Open falls back to the
  // default printer.
  if (!HostPrinterFrameURI(frame, uri, sizeof uri, printer)) uri[0] = '\0';
  if (connection == nullptr) connection = new THostIPPConnection;
  RefVar name(IsFrame(frame.Get()) ? GetFrameSlotRef(frame.Get(), Intern("name")) : NILREF);
  return connection->Open(uri, name, printer);
}

long THostIPPPSDriver::Close(unsigned char) {
  if (connection == nullptr) return 0;
  return connection->Close();
}

long THostIPPPSDriver::OpenPage() {
  // A problem does not fail the page: it stays in `status`, where the next DriverSend finds it.
  status = GetStatus();
  return 0;
}

long THostIPPPSDriver::ClosePage() {
  // A status already set is kept, so a check at the end of the page cannot overwrite it.
  if (status == 0) status = GetStatus();
  return 0;
}

// A nonzero flag makes later sends return kPrintErrCanceled until Open clears it.
void THostIPPPSDriver::CancelJob(unsigned char flag) {
  if (flag == 0)
    status = kPrintErrCanceled;
  else
    cancelPending = 1;
}

bool THostIPPPSDriver::IsProblemResolved() {
  status = GetStatus();
  return status != 0;
}

long THostIPPPSDriver::GetStatus() {
  // Asks over a socket of its own, with the URI the connection's Open kept, so the job's endpoint
  // is not touched.
  return connection != nullptr ? HostIPPPrinterStatus(connection->uri, printer) : 0;
}

long THostIPPPSDriver::SendPSText(char* text, unsigned long& sent, unsigned char) {
  // The text must end in a zero byte, since its length is measured here; data with zeros inside
  // has to go through SendPSBinary.
  return SendPSBinary(text, std::strlen(text), sent);
}

long THostIPPPSDriver::SendPSBinary(char* data, unsigned long length, unsigned long& sent) {
  return DriverSend(this, connection, data, length, sent);
}

long THostIPPPSDriver::RecvPSText(char*, unsigned long& length) {
  length = 0;
  return kPrintErrSetup;
}

void RegisterNetworkPSDrivers() {
  THostIPPPSDriver::kClassInfo.Register();
  // The table is a static object, so the pointer stays valid for as long as the program runs.
  gPSPAPNetwork = &kPAPNetwork;
}

std::string PAPServiceName(const char* printerName) {
  std::string name;
  // The null test comes first in each pass, so a null name gives an empty string.
  for (const char* c = printerName; c != nullptr && *c != '\0' && *c != ':' && *c != '@'; ++c) {
    if (name.size() >= kPrinterServiceNameLength) break;
    name += *c;
  }
  return name;
}
