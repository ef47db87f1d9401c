// The IPP client: printer URIs, the two IPP/1.1 requests the system sends (Print-Job and
// Get-Printer-Attributes) with their HTTP/1.1 headers, document sniffing, the parsing of a printer's
// HTTP answer and the IPP message inside it, and the process-wide job registry (default printer, job
// count, last answer, request ids, job tickets). Nothing here does I/O or allocates: the IPP socket
// and the comm tool move the bytes.
//
// The registry and the parser's collection buffer are shared without locks: every caller runs as a
// kernel task under the single baton, one at a time.
#pragma once

#include <cstdint>

// A parsed printer URI.
struct HostIPPURI {
  char host[256];  // 1 to 255 characters, NUL-terminated
  uint16_t port;
  char path[512];  // starts with "/", NUL-terminated
  uint8_t tls;     // 1 for ipps and https
};

// What one answer told. The initial values say "not read".
struct HostIPPResponse {
  int32_t httpStatus;    // 0
  int32_t ippStatus;     // -1: no IPP message was read
  int32_t jobId;         // -1: the first "job-id" integer of the answer
  int32_t printerState;  // -1: the last "printer-state" enum (3 idle, 4 processing, 5 stopped)
  char reasons[256];     // the "printer-state-reasons" keywords joined by ","
};

// Printer conditions (HostIPPPrinterCondition).
constexpr int kIPPConditionNone = 0;
constexpr int kIPPConditionOutOfPaper = 1;
constexpr int kIPPConditionOutOfToner = 2;
constexpr int kIPPConditionPaperJam = 3;
constexpr int kIPPConditionCoverOpen = 4;
constexpr int kIPPConditionStopped = 5;

// Job outcomes (HostIPPJobResult).
constexpr int kIPPJobAccepted = 0;
constexpr int kIPPJobBusy = 1;
constexpr int kIPPJobRefused = 2;
constexpr int kIPPJobNoAnswer = 3;

constexpr int kIPPStatusServerBusy = 0x0507;
constexpr int kIPPPrinterStateStopped = 5;
constexpr int kHTTPStatusUnavailable = 503;

// The number of ticket result slots: ticket t keeps its result in slot t mod 16.
constexpr unsigned kIPPTicketSlots = 16;
// The de-chunked body the parser collects; more is cut.
constexpr unsigned long kIPPCollectedBodySize = 65536;

extern "C" {
bool HostIPPParseURI(const char* uri, HostIPPURI* out);
const char* HostIPPDocumentFormat(const unsigned char* data, unsigned long length);
unsigned long HostIPPPrintJob(const char* printerURI, const char* userName, const char* jobName,
                              const char* documentFormat, unsigned int requestId, unsigned char* out,
                              unsigned long capacity);
unsigned long HostIPPGetPrinterState(const char* printerURI, unsigned int requestId, unsigned char* out,
                                     unsigned long capacity);
unsigned long HostIPPHTTPHeader(const HostIPPURI* uri, char* out, unsigned long capacity);
unsigned long HostIPPHTTPRequestHeader(const HostIPPURI* uri, unsigned long bodyLength, char* out,
                                       unsigned long capacity);
// 1 an answer was read into out; 0 more bytes are needed (only while complete is false); -1 not an
// HTTP answer, or the connection ended (complete) before the header did.
int HostIPPParseResponse(const unsigned char* data, unsigned long length, bool complete,
                         HostIPPResponse* out);
const char* HostIPPStatusName(int status);
int HostIPPPrinterCondition(const HostIPPResponse* answer);
bool HasReason(const char* reasons, const char* reason);
int HostIPPJobResult(int parseResult, const HostIPPResponse* answer);

// The job registry; these are also entry points of an embedding host program.
void HostSetIPPPrinter(const char* uri);
const char* HostIPPPrinter();
unsigned long HostIPPJobsDone();
void HostIPPLastJob(HostIPPResponse* out);
unsigned long HostIPPNewTicket();
long HostIPPTicketResult(unsigned long ticket);
}

// For the comm tool and the status query: the answer to a job (counted and kept as the last job), a
// ticket's result, and the next request id (the first is 1).
void HostIPPRecordJob(const HostIPPResponse* answer);
void HostIPPSetTicketResult(unsigned long ticket, long result);
unsigned int HostIPPNextRequestId();
// A response with its initial values.
void HostIPPResetResponse(HostIPPResponse* out);
