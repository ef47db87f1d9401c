// The host IPP comm tool and its service. Everything it sends goes through one queue: the HTTP header,
// then each piece as a chunk ("%lx" CR LF, the bytes, CR LF), then the last chunk "0" CR LF CR LF at
// termination; the queue is sent on the tool's 10 ms tick whenever the socket takes more. The answer
// is collected (at most 1 MiB) and parsed once the connection has ended or the answer is whole.
#include "printing/network/HostIPPTool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/BufferList.h"
#include "comms/tools/CommErrors.h"
#include "host/net/HostSockets.h"
#include "printing/PrintErrors.h"

namespace {

// The tool's tick: 36,860 clock units (10 ms).
constexpr unsigned long kIPPToolTick = 36860;
constexpr long kIPPNoMemory = -10007;
constexpr long kIPPErrNoService = -16022;
constexpr long kIPPErrConnect = -16010;
constexpr long kIPPErrClosed = -16013;
constexpr unsigned long kIPPAnswerPiece = 1024;
// PutBytes builds the HTTP header and the IPP operation in stack buffers of these two sizes; a
// builder that returns length 0 fails the put.
constexpr unsigned long kIPPHeaderCapacity = 1024;
constexpr unsigned long kIPPOperationCapacity = 2048;
// The termination step runs while the tool is setting up, connected or running its steps.
constexpr unsigned long kIPPFinishMask = kToolSettingUp | kToolConnected | kToolTermStepsRunning;
constexpr char kIPPUserName[] = "veltor";
constexpr char kIPPJobName[] = "Veltor print job";
// Sent with sizeof less one, so the five characters go out without the terminating NUL.
constexpr char kIPPLastChunk[] = "0\r\n\r\n";

// Any outcome other than the three listed is stored in the ticket as timed out.
long TicketResultOf(int outcome) {
  switch (outcome) {
    case kIPPJobAccepted:
      return 0;
    case kIPPJobBusy:
      return kPrintErrBusy;
    case kIPPJobRefused:
      return kPrintErrUnknownState;
    default:
      return kPrintErrTimedOut;
  }
}

}  // namespace

THostIPPURIOption::THostIPPURIOption(const char* uri, unsigned long ticket, const char* pin) {
  SetAsOption(kHostIPPURILabel);
  std::memcpy(data, &ticket, sizeof ticket);
  std::snprintf(reinterpret_cast<char*>(data + kIPPURIOptionPinOffset), kHostTLSFingerprintSize, "%s",
                pin != nullptr ? pin : "");
  std::snprintf(reinterpret_cast<char*>(data + kIPPURIOptionURIOffset), 256, "%s", uri != nullptr ? uri : "");
  fLength = kIPPURIOptionURIOffset + 1 + std::strlen(reinterpret_cast<char*>(data + kIPPURIOptionURIOffset));
}

THostIPPTool::THostIPPTool(unsigned long serviceId) : TCommTool(serviceId) {}

THostIPPTool::~THostIPPTool() {
  socket.Close();
  FreeBuffers();
}

// Pointers and counts are reset along with the memory, so this may run twice: TaskDestructor and
// the destructor both call it.
void THostIPPTool::FreeBuffers() {
  std::free(queue);
  queue = nullptr;
  queueLength = queueSent = queueCapacity = 0;
  std::free(answer);
  answer = nullptr;
  answerCapacity = 0;
  answerLength = 0;
}

void THostIPPTool::TaskDestructor() {
  socket.Close();
  FreeBuffers();
  TCommTool::TaskDestructor();
}

// The timer set here drives the rest: each tick polls a pending connect, sends what is queued and
// looks for the answer.
long THostIPPTool::OpenStart(TOptionArray*) {
  if (HostSocketsInit() != 0) return kIPPErrNoService;
  SetTimer(kIPPToolTick);
  return 0;
}

void THostIPPTool::HandleInternalEvent() {
  if (fTimerPeriod != 0 && fTimeRemaining == 0) fTimeRemaining = fTimerPeriod;
}

// Other labels go to the base class. A request that does not set, or data shorter than 104 bytes,
// is ignored with result 0 and leaves the earlier ticket, pin and URI in place.
long THostIPPTool::ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) {
  if (label != kHostIPPURILabel) return TCommTool::ProcessOptionStart(option, label, opCode);
  if (!IsSetOpCode(opCode) || option->Length() < kIPPURIOptionURIOffset) return 0;
  const unsigned char* bytes = option->Data();
  std::memcpy(&ticket, bytes, sizeof ticket);
  std::memcpy(pin, bytes + kIPPURIOptionPinOffset, sizeof pin);
  // The option's bytes may lack a NUL; PollConnect compares the pin with strcmp, so it is ended
  // here. The URI is likewise cut to 511 bytes and ended.
  pin[sizeof pin - 1] = 0;
  unsigned long n = std::min<unsigned long>(option->Length() - kIPPURIOptionURIOffset, sizeof uri - 1);
  std::memcpy(uri, bytes + kIPPURIOptionURIOffset, n);
  uri[n] = 0;
  return 0;
}

// ----- Connecting -----

void THostIPPTool::ConnectStart() {
  // The default is written into uri itself, because PutBytes later names the printer in the
  // Print-Job operation from the same field.
  if (uri[0] == 0) std::snprintf(uri, sizeof uri, "%s", HostIPPPrinter());
  if (!HostIPPParseURI(uri, &printer)) {
    IPPLog("no printer (veltor --ipp-printer ipp://host:631/path)\n");
    HostIPPSetTicketResult(ticket, kPrintErrNoDriver);
    ConnectComplete(kIPPErrNoService);
    return;
  }
  if (socket.Connect(&printer) != 0) {
    IPPLog("%s\n", socket.error);
    HostIPPSetTicketResult(ticket, kPrintErrNoDriver);
    ConnectComplete(kIPPErrConnect);
    return;
  }
  // Set before the first poll, which clears it if the connect has already finished; otherwise the
  // tick keeps polling.
  connecting = 1;
  PollConnect();
}

// The client gets the same connect error whatever went wrong; the particular reason is kept in the
// ticket.
void THostIPPTool::FailConnect(long ticketResult) {
  socket.Close();
  HostIPPSetTicketResult(ticket, ticketResult);
  ConnectComplete(kIPPErrConnect);
}

void THostIPPTool::PollConnect() {
  int result = socket.Connected();
  if (result == kHostSocketWouldBlock) return;
  connecting = 0;
  if (result != 0) {
    IPPLog("%s (%s port %u)\n", socket.error, printer.host, unsigned{printer.port});
    FailConnect(kPrintErrNoDriver);
    return;
  }
  // A TLS certificate passes if the system trusts it or if its fingerprint equals the pin from the
  // option. A plain TCP connection skips this test. It stands before the successful
  // ConnectComplete, so a refused printer is never reported as connected.
  if (socket.tls && !socket.systemTrusted && std::strcmp(socket.fingerprint, pin) != 0) {
    IPPLog("the printer's certificate %s is not the one trusted\n", socket.fingerprint);
    FailConnect(kPrintErrUnknownState);
    return;
  }
  fConnectInfo.fBytes[0] = 1;
  ConnectComplete(0);
}

// ----- The queue -----

bool THostIPPTool::Queue(const void* bytes, unsigned long n) {
  // Once everything has been sent, the buffer is refilled from its start; without this, a long job
  // would keep growing it.
  if (queueSent == queueLength && queueLength != 0) queueSent = queueLength = 0;
  if (static_cast<unsigned long>(queueLength) + n > static_cast<unsigned long>(queueCapacity)) {
    // Doubling keeps reallocations few: 300 bytes put into an empty queue give 2 * 300 + 1024 =
    // 1624. If realloc fails, the old queue and its counts stay valid.
    unsigned long capacity = 2 * (static_cast<unsigned long>(queueLength) + n) + 1024;
    auto* grown = static_cast<unsigned char*>(std::realloc(queue, capacity));
    if (grown == nullptr) return false;
    queue = grown;
    queueCapacity = static_cast<long>(capacity);
  }
  if (n != 0) std::memcpy(queue + queueLength, bytes, n);
  queueLength += static_cast<long>(n);
  return true;
}

// 300 bytes become "12c" CR LF, the bytes and CR LF, 307 in all. Never call it with n of 0: that
// would write exactly the last chunk and end the body early, which is why PutBytes tests n first.
bool THostIPPTool::QueueChunk(const void* bytes, unsigned long n) {
  char line[32];
  int length = std::snprintf(line, sizeof line, "%lx\r\n", n);
  return Queue(line, static_cast<unsigned long>(length)) && Queue(bytes, n) && Queue("\r\n", 2);
}

// ----- Puts -----

void THostIPPTool::PutBytes(CBufferList* buffer) {
  const long remaining = std::max(0L, buffer->GetSize() - buffer->Position());
  // At least one byte is asked for, so that a null result for an empty put cannot be mistaken for
  // lack of memory.
  auto* copy = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(std::max(1L, remaining))));
  if (copy == nullptr) {
    PutComplete(kIPPNoMemory, 0);
    return;
  }
  long n = remaining > 0 ? buffer->Getn(copy, remaining) : 0;
  if (n < 0) n = 0;
  bool ok = true;
  // The header and operation wait for the first put that has bytes, because the document format is
  // judged from those bytes. A connection with empty puts alone therefore never starts a request.
  if (!requestStarted && n > 0) {
    const char* format = HostIPPDocumentFormat(copy, static_cast<unsigned long>(n));
    char header[kIPPHeaderCapacity];
    unsigned char operation[kIPPOperationCapacity];
    unsigned long headerLength = HostIPPHTTPHeader(&printer, header, sizeof header);
    unsigned long operationLength = HostIPPPrintJob(uri, kIPPUserName, kIPPJobName, format,
                                                    HostIPPNextRequestId(), operation, sizeof operation);
    ok = headerLength != 0 && operationLength != 0 && Queue(header, headerLength) &&
         QueueChunk(operation, operationLength);
    requestStarted = 1;
    IPPLog("Print-Job to %s (%s)\n", uri, format);
  }
  if (ok && n > 0) ok = QueueChunk(copy, static_cast<unsigned long>(n));
  std::free(copy);
  if (!ok) {
    PutComplete(kIPPNoMemory, 0);
    return;
  }
  // Set before PollSend, which completes the put itself if the socket takes everything at once.
  // The count is the client's own bytes, without header or chunk framing.
  putPending = 1;
  putCount = static_cast<unsigned long>(n);
  PollSend();
}

// The end-of-frame flag is ignored; frames leave no mark in the document.
void THostIPPTool::PutFramedBytes(CBufferList* buffer, unsigned char) {
  PutBytes(buffer);
}

void THostIPPTool::PollSend() {
  while (socket.IsOpen() && queueSent < queueLength) {
    unsigned long sent = 0;
    int result = socket.Send(queue + queueSent, static_cast<unsigned long>(queueLength - queueSent), &sent);
    if (result == kHostSocketWouldBlock) return;
    if (result != 0) {
      IPPLog("the printer closed the connection\n");
      // Emptying the queue also lets PollAnswer go past its unsent-bytes test and on to the
      // answer.
      queueLength = queueSent = 0;
      if (putPending) {
        putPending = 0;
        PutComplete(kIPPErrClosed, 0);
      }
      // While finishing, termination is already under way and PollAnswer settles the job, so no
      // abort is started.
      if (!finishing) StartAbort(kIPPErrClosed);
      return;
    }
    queueSent += static_cast<long>(sent);
  }
  if (queueSent == queueLength && putPending) {
    putPending = 0;
    PutComplete(0, putCount);
  }
}

// Bytes already queued stay there and are still sent; just the put's completion is dropped.
void THostIPPTool::KillPut() {
  putPending = 0;
  KillPutComplete(0);
}

// ----- Gets: nothing is ever delivered -----

void THostIPPTool::GetBytes(CBufferList*) {}

void THostIPPTool::GetFramedBytes(CBufferList*) {}

void THostIPPTool::GetBytesImmediate(CBufferList*, unsigned long) {}

// Gets are never started, so there is nothing to stop and the kill completes at once.
void THostIPPTool::KillGet() {
  KillGetComplete(0);
}

// ----- The tick -----

void THostIPPTool::HandleTimerTick() {
  if (connecting) PollConnect();
  if (socket.IsOpen()) {
    if (queueSent < queueLength) {
      PollSend();
      // PollSend may have found the connection gone, so Flush is skipped; PollAnswer still has to
      // run to store the job's result.
      if (!socket.IsOpen()) {
        if (finishing) PollAnswer();
        return;
      }
    }
    socket.Flush();
  }
  if (finishing) PollAnswer();
}

// ----- Termination and the answer -----

unsigned char THostIPPTool::FinishProc(TCommTool* tool) {
  auto* self = static_cast<THostIPPTool*>(tool);
  self->connecting = 0;
  if (self->putPending) {
    self->putPending = 0;
    self->PutComplete(kIPPErrClosed, 0);
  }
  // The last chunk makes sense only after a request has begun; otherwise the socket is just
  // closed. The result is 1 when nothing is left to wait for and 0 while the answer is awaited, in
  // which case PollAnswer later calls TerminateConnection.
  if (self->socket.IsOpen() && self->requestStarted) {
    if (!self->Queue(kIPPLastChunk, sizeof kIPPLastChunk - 1)) {
      self->socket.Close();
      return 1;
    }
    // Must be set before PollSend, or a send error there would start an abort inside the
    // termination.
    self->finishing = 1;
    self->waitTicks = 0;
    self->PollSend();
    return 0;
  }
  self->socket.Close();
  return 1;
}

void THostIPPTool::GetNextTermProc(unsigned long index, unsigned long& mask, CommToolTermProc& proc) {
  if (index == 0) {
    mask = kIPPFinishMask;
    proc = FinishProc;
    return;
  }
  TCommTool::GetNextTermProc(index, mask, proc);
}

// Counts a tick of waiting: true once the limit is reached.
bool THostIPPTool::CountWaitTick() {
  // One count covers both sending the rest of the job and waiting for the answer, and arriving
  // data does not reset it. The 3001st tick of 10 ms returns true.
  return ++waitTicks >= kIPPWaitTicks;
}

void THostIPPTool::PollAnswer() {
  HostIPPResponse response;
  HostIPPResetResponse(&response);
  if (queueSent < queueLength && socket.IsOpen()) {
    if (CountWaitTick()) {
      IPPLog("the printer took no more of the job\n");
      HostIPPSetTicketResult(ticket, kPrintErrTimedOut);
      finishing = 0;
      socket.Close();
      TerminateConnection();
    }
    return;
  }
  // Receive until the socket would block (more may come) or ends. An answer that reaches the limit is
  // taken as ended: a printer that keeps sending must not grow memory without end.
  bool complete = !socket.IsOpen();
  while (!complete) {
    unsigned char piece[kIPPAnswerPiece];
    unsigned long received = 0;
    int result = socket.Receive(piece, sizeof piece, &received);
    if (result == kHostSocketWouldBlock) break;
    if (result != 0 || received == 0) {
      complete = true;
      break;
    }
    // answerLength stays below the limit inside the loop, so the subtraction cannot wrap. With
    // 1,048,000 bytes held and 1024 received, 576 are taken and the loop ends.
    unsigned long take = std::min(received, kIPPAnswerLimit - answerLength);
    if (answerLength + take + 1 > answerCapacity) {
      // Grown geometrically (not by each piece), never past the limit.
      unsigned long capacity = std::min(2 * (answerLength + take) + 1024, kIPPAnswerLimit + 1);
      auto* grown = static_cast<unsigned char*>(std::realloc(answer, capacity));
      // Without memory, what has been collected so far is parsed as if the answer had ended.
      if (grown == nullptr) {
        complete = true;
        break;
      }
      answer = grown;
      answerCapacity = capacity;
    }
    std::memcpy(answer + answerLength, piece, take);
    answerLength += take;
    if (answerLength >= kIPPAnswerLimit) complete = true;
  }
  // Silence on an open connection is waited out and ends with 0; a connection that ended without a
  // byte gives -1 at once.
  if (answerLength == 0) {
    if (!complete) {
      if (!CountWaitTick()) return;
      IPPLog("no answer from the printer\n");
      EndAnswer(0, &response);
      return;
    }
    IPPLog("no answer from the printer\n");
    EndAnswer(-1, &response);
    return;
  }
  // The whole answer is parsed afresh on each tick; 0 means it is not yet whole, which is waited
  // for only while more can come.
  int parsed = HostIPPParseResponse(answer, answerLength, complete, &response);
  if (parsed == 0 && !complete) {
    if (!CountWaitTick()) return;
    IPPLog("no answer from the printer\n");
    EndAnswer(0, &response);
    return;
  }
  if (parsed == 1) {
    HostIPPRecordJob(&response);
    if (response.jobId >= 0) {
      // The mask keeps a negative status to four hex digits.
      IPPLog("the printer answered %d, %s (0x%04x), job %ld\n", response.httpStatus,
             HostIPPStatusName(response.ippStatus), static_cast<unsigned>(response.ippStatus) & 0xFFFF,
             static_cast<long>(response.jobId));
    } else {
      IPPLog("the printer answered %d, %s (0x%04x)\n", response.httpStatus,
             HostIPPStatusName(response.ippStatus), static_cast<unsigned>(response.ippStatus) & 0xFFFF);
    }
  } else {
    IPPLog("no answer from the printer\n");
  }
  EndAnswer(parsed, &response);
}

// The ticket is written before the connection terminates, and finishing is cleared so that later
// ticks do not poll for the answer again.
void THostIPPTool::EndAnswer(int parseResult, const HostIPPResponse* response) {
  HostIPPSetTicketResult(ticket, TicketResultOf(HostIPPJobResult(parseResult, response)));
  finishing = 0;
  socket.Close();
  TerminateConnection();
}

// ----- The service -----

constinit const TClassInfo THostIPPService::kClassInfo =
    MakeClassInfo<THostIPPService>("THostIPPService", "TCMService", "serv\0ippc\0", 0x10000);

long THostIPPService::Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) {
  auto* tool = new THostIPPTool(serviceId);
  // The temporary holds no socket; only the task's copy opens one.
  return StartAndOpenCommTool(tool, serviceId, serviceInfo, options, this);
}

long THostIPPService::DoneStarting(TAEvent* event, unsigned long size, TServiceInfo*) {
  return CommToolOpenResult(event, size);
}

void RegisterHostIPPService() {
  THostIPPService::kClassInfo.Register();
}
