// The IPP client's encoders, the answer parser and the job registry. Every encoder checks room before
// each part and answers 0 rather than write past its buffer; the parser reads only the bytes it was
// given, adds sizes without overflow, and cuts what does not fit instead of refusing it.
#include "printing/network/IPPClient.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Value tags of the requests.
constexpr uint8_t kIPPTagOperationAttributes = 0x01;
constexpr uint8_t kIPPTagEndOfAttributes = 0x03;
constexpr uint8_t kIPPTagGroupLast = 0x0F;
constexpr uint8_t kIPPTagInteger = 0x21;
constexpr uint8_t kIPPTagEnum = 0x23;
constexpr uint8_t kIPPTagNameWithoutLanguage = 0x42;
constexpr uint8_t kIPPTagKeyword = 0x44;
constexpr uint8_t kIPPTagURI = 0x45;
constexpr uint8_t kIPPTagCharset = 0x47;
constexpr uint8_t kIPPTagNaturalLanguage = 0x48;
constexpr uint8_t kIPPTagMimeMediaType = 0x49;

constexpr uint16_t kOperationPrintJob = 0x0002;
constexpr uint16_t kOperationGetPrinterAttributes = 0x000B;
constexpr unsigned long kIPPStringLimit = 65536;
constexpr unsigned long kIPPRequestHead = 9;

struct SchemeEntry {
  const char* prefix;
  uint16_t port;
  uint8_t tls;
};

constexpr SchemeEntry kSchemes[] = {
    {"ipp://", 631, 0},
    {"ipps://", 631, 1},
    {"http://", 80, 0},
    {"https://", 443, 1},
};

constexpr char kUserAgent[] = "Veltor Quenbook (host)";
constexpr char kRequestUser[] = "veltor";

// The registry (zero at start except where set below).
struct IPPRegistry {
  unsigned long jobsDone = 0;
  unsigned long lastTicket = 0;
  long ticketResults[kIPPTicketSlots] = {};
  char defaultPrinter[512] = {};
  HostIPPResponse lastJob = {0, -1, -1, 0, {}};
  unsigned int requestId = 0;
};

IPPRegistry gIPPRegistry;

// The parser's one collection buffer for chunked bodies.
unsigned char gIPPCollected[kIPPCollectedBodySize];

// A request under construction: every Put checks room first; a failed check sticks.
class RequestWriter {
 public:
  RequestWriter(unsigned char* out, unsigned long capacity)
      : out_(out), capacity_(out != nullptr ? capacity : 0) {}

  bool Room(unsigned long n) const { return ok_ && n <= capacity_ - length_; }

  void Byte(uint8_t value) { out_[length_++] = value; }
  void Short(uint16_t value) {
    Byte(static_cast<uint8_t>(value >> 8));
    Byte(static_cast<uint8_t>(value));
  }
  void Bytes(const void* data, unsigned long n) {
    if (n != 0) std::memcpy(out_ + length_, data, n);
    length_ += n;
  }

  // The 9-byte head: version 1.1, the operation, the request id, operation-attributes-tag.
  void Head(uint16_t operation, unsigned int requestId) {
    if (!Room(kIPPRequestHead)) return Fail();
    Byte(1);
    Byte(1);
    Short(operation);
    Short(static_cast<uint16_t>(requestId >> 16));
    Short(static_cast<uint16_t>(requestId));
    Byte(kIPPTagOperationAttributes);
  }

  // One value: tag, 2-byte name length, name, 2-byte value length, value (1 + 2 + name + 2 + value).
  void Value(uint8_t tag, const char* name, const char* value) {
    if (!ok_) return;
    unsigned long nameLength = std::strlen(name);
    unsigned long valueLength = value != nullptr ? std::strlen(value) : 0;
    if (valueLength >= kIPPStringLimit || !Room(5 + nameLength + valueLength)) return Fail();
    Byte(tag);
    Short(static_cast<uint16_t>(nameLength));
    Bytes(name, nameLength);
    Short(static_cast<uint16_t>(valueLength));
    Bytes(value, valueLength);
  }

  unsigned long End() {
    if (!ok_ || length_ >= capacity_) return 0;
    Byte(kIPPTagEndOfAttributes);
    return length_;
  }

 private:
  void Fail() { ok_ = false; }

  unsigned char* out_;
  unsigned long capacity_;
  unsigned long length_ = 0;
  bool ok_ = true;
};

// The request's first attributes: charset, natural language, printer URI.
void WriteRequestStart(RequestWriter& writer, uint16_t operation, const char* printerURI,
                       unsigned int requestId) {
  writer.Head(operation, requestId);
  writer.Value(kIPPTagCharset, "attributes-charset", "utf-8");
  writer.Value(kIPPTagNaturalLanguage, "attributes-natural-language", "en");
  writer.Value(kIPPTagURI, "printer-uri", printerURI);
}

// A number from the bytes [begin, end) as the C library reads it (leading blanks, a sign, then digits
// up to the first other character), read from a NUL-terminated copy so that nothing past end is seen.
// `digits` tells whether any digit was read.
unsigned long long ReadNumber(const unsigned char* begin, const unsigned char* end, int base,
                              bool* digits = nullptr) {
  char text[64];
  unsigned long n = static_cast<unsigned long>(end - begin);
  if (n >= sizeof text) n = sizeof text - 1;
  std::memcpy(text, begin, n);
  text[n] = 0;
  char* stop = text;
  unsigned long long value = std::strtoull(text, &stop, base);
  if (digits != nullptr) *digits = stop != text;
  return value;
}

const unsigned char* FindBytes(const unsigned char* begin, const unsigned char* end, const char* what,
                               unsigned long n) {
  if (static_cast<unsigned long>(end - begin) < n) return nullptr;
  for (const unsigned char* p = begin; p + n <= end; ++p) {
    if (std::memcmp(p, what, n) == 0) return p;
  }
  return nullptr;
}

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint16_t BigEndian16(const unsigned char* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

bool NameIs(const unsigned char* name, unsigned long length, const char* expected) {
  return length == std::strlen(expected) && std::memcmp(name, expected, length) == 0;
}

// The IPP message walk: the status code, then the attributes the system uses.
//
//   offset 0: version (2 bytes), 2: status-code (2, big-endian), 4: request-id (4), 8: attributes.
//   A tag 0x03 ends the attributes; other tags up to 0x0F are group delimiters (one byte); a tag of
//   0x10 or more is a value: tag (1), name length (2), name, value length (2), value.
void WalkIPPMessage(const unsigned char* data, unsigned long n, HostIPPResponse* out) {
  if (n < 8) return;
  out->ippStatus = BigEndian16(data + 2);
  unsigned long at = 8;
  bool inReasons = false;
  unsigned long reasonsLength = 0;
  while (at < n) {
    uint8_t tag = data[at];
    if (tag == kIPPTagEndOfAttributes) break;
    if (tag <= kIPPTagGroupLast) {
      ++at;
      continue;
    }
    if (n - at < 3) break;
    unsigned long nameLength = BigEndian16(data + at + 1);
    unsigned long nameAt = at + 3;
    if (n - nameAt < nameLength + 2) break;
    unsigned long valueLength = BigEndian16(data + nameAt + nameLength);
    unsigned long valueAt = nameAt + nameLength + 2;
    if (n - valueAt < valueLength) break;
    const unsigned char* name = data + nameAt;
    const unsigned char* value = data + valueAt;
    at = valueAt + valueLength;

    if (nameLength != 0) inReasons = NameIs(name, nameLength, "printer-state-reasons");
    if (tag == kIPPTagInteger && valueLength == 4 && NameIs(name, nameLength, "job-id")) {
      if (out->jobId < 0) out->jobId = static_cast<int32_t>(BigEndian32(value));
    } else if (tag == kIPPTagEnum && valueLength == 4 && NameIs(name, nameLength, "printer-state")) {
      out->printerState = static_cast<int32_t>(BigEndian32(value));
    } else if (inReasons && tag == kIPPTagKeyword && reasonsLength + valueLength + 2 < sizeof out->reasons) {
      if (reasonsLength != 0) out->reasons[reasonsLength++] = ',';
      std::memcpy(out->reasons + reasonsLength, value, valueLength);
      reasonsLength += valueLength;
      out->reasons[reasonsLength] = 0;
    }
  }
}

// Returns 1 after walking `n` bytes of IPP message (every path that parses answers 1).
int ParseBody(const unsigned char* data, unsigned long n, HostIPPResponse* out) {
  WalkIPPMessage(data, n, out);
  return 1;
}

// The HTTP header lines that shape the body: its length, and whether it is chunked. Each line is
// lowered and cut to 255 characters before it is looked at.
void ReadHeaderLines(const unsigned char* header, const unsigned char* end, bool* hasLength,
                     unsigned long long* length, bool* chunked) {
  const unsigned char* line = header;
  while (line < end) {
    const unsigned char* stop = static_cast<const unsigned char*>(std::memchr(line, '\n', end - line));
    if (stop == nullptr) stop = end;
    char lowered[256];
    unsigned long n = static_cast<unsigned long>(stop - line);
    if (n > 255) n = 255;
    for (unsigned long i = 0; i < n; ++i)
      lowered[i] = static_cast<char>(std::tolower(line[i]));
    lowered[n] = 0;
    constexpr char kLength[] = "content-length:";
    constexpr char kEncoding[] = "transfer-encoding:";
    if (std::strncmp(lowered, kLength, sizeof kLength - 1) == 0) {
      const auto* digits = reinterpret_cast<const unsigned char*>(lowered) + sizeof kLength - 1;
      *length = ReadNumber(digits, reinterpret_cast<const unsigned char*>(lowered) + n, 10);
      *hasLength = true;
    } else if (std::strncmp(lowered, kEncoding, sizeof kEncoding - 1) == 0 &&
               std::strstr(lowered, "chunked")) {
      *chunked = true;
    }
    line = stop + 1;
  }
}

// A chunked body:
//
//   <size in hexadecimal>[;extension] CR LF  <size bytes>  CR LF  ...  0 CR LF [trailers] CR LF
//
// The chunks are collected (at most 65536 bytes; a chunk that would pass that is left out) and walked
// as one message. A size is compared with the bytes present, never added to: a size larger than what
// is there (of any magnitude) is an incomplete chunk.
int ParseChunkedBody(const unsigned char* at, const unsigned char* end, bool complete, HostIPPResponse* out) {
  unsigned long collected = 0;
  if (at == end) return complete ? ParseBody(gIPPCollected, 0, out) : 0;
  while (true) {
    const unsigned char* lineEnd = FindBytes(at, end, "\r\n", 2);
    if (lineEnd == nullptr) return complete ? ParseBody(gIPPCollected, collected, out) : 0;
    unsigned long long size = ReadNumber(at, lineEnd, 16);
    if (size == 0) return ParseBody(gIPPCollected, collected, out);
    const unsigned char* chunk = lineEnd + 2;
    unsigned long present = static_cast<unsigned long>(end - chunk);
    if (present < 2 || size > present - 2) return complete ? ParseBody(gIPPCollected, collected, out) : 0;
    if (size <= kIPPCollectedBodySize - collected) {
      std::memcpy(gIPPCollected + collected, chunk, size);
      collected += size;
    }
    at = chunk + size + 2;
    if (at == end) return complete ? ParseBody(gIPPCollected, collected, out) : 0;
  }
}

}  // namespace

void HostIPPResetResponse(HostIPPResponse* out) {
  out->httpStatus = 0;
  out->ippStatus = -1;
  out->jobId = -1;
  out->printerState = -1;
  out->reasons[0] = 0;
}

extern "C" {

// scheme "://" host [":" port] ["/" path]
bool HostIPPParseURI(const char* uri, HostIPPURI* out) {
  if (uri == nullptr || out == nullptr) return false;
  const SchemeEntry* scheme = nullptr;
  for (const SchemeEntry& entry : kSchemes) {
    if (std::strncmp(uri, entry.prefix, std::strlen(entry.prefix)) == 0) scheme = &entry;
  }
  if (scheme == nullptr) return false;
  const char* host = uri + std::strlen(scheme->prefix);
  unsigned long hostLength = std::strcspn(host, ":/");
  if (hostLength < 1 || hostLength > 255) return false;
  const char* rest = host + hostLength;
  long port = scheme->port;
  if (*rest == ':') {
    char* stop = nullptr;
    // The C library's conversion: leading blanks and a sign pass; without a digit nothing converts.
    port = std::strtol(rest + 1, &stop, 10);
    if (stop == rest + 1 || port < 1 || port > 65535) return false;
    rest = stop;
    if (*rest != 0 && *rest != '/') return false;
  }
  const char* path = *rest == '/' ? rest : "/";
  if (std::strlen(path) >= sizeof out->path) return false;
  std::memcpy(out->host, host, hostLength);
  out->host[hostLength] = 0;
  std::strcpy(out->path, path);
  out->port = static_cast<uint16_t>(port);
  out->tls = scheme->tls;
  return true;
}

const char* HostIPPDocumentFormat(const unsigned char* data, unsigned long length) {
  static constexpr char kPJLExitThenPostScript[] = "\x1b%-12345X%!";
  if (data != nullptr) {
    if (length >= 2 && data[0] == '%' && data[1] == '!') return "application/postscript";
    if (length >= 11 && std::memcmp(data, kPJLExitThenPostScript, 11) == 0) return "application/postscript";
    if (length >= 1 && data[0] == 27) return "application/vnd.hp-pcl";
  }
  return "application/octet-stream";
}

// The operation part of a Print-Job request (the document follows it in the HTTP body):
//
//   01 01 | 00 02 | request-id (4, big-endian) | 01
//   47 "attributes-charset" "utf-8" | 48 "attributes-natural-language" "en" | 45 "printer-uri" uri
//   42 "requesting-user-name" user | 42 "job-name" job | 49 "document-format" format | 03
//
// Every name and value is preceded by its 16-bit big-endian length.
unsigned long HostIPPPrintJob(const char* printerURI, const char* userName, const char* jobName,
                              const char* documentFormat, unsigned int requestId, unsigned char* out,
                              unsigned long capacity) {
  RequestWriter writer(out, capacity);
  WriteRequestStart(writer, kOperationPrintJob, printerURI, requestId);
  writer.Value(kIPPTagNameWithoutLanguage, "requesting-user-name", userName);
  writer.Value(kIPPTagNameWithoutLanguage, "job-name", jobName);
  writer.Value(kIPPTagMimeMediaType, "document-format", documentFormat);
  return writer.End();
}

// A Get-Printer-Attributes request: the same start with operation 00 0B, then
//   42 "requesting-user-name" "veltor" | 44 "requested-attributes" "printer-state"
//   44 (no name) "printer-state-reasons" | 03
unsigned long HostIPPGetPrinterState(const char* printerURI, unsigned int requestId, unsigned char* out,
                                     unsigned long capacity) {
  RequestWriter writer(out, capacity);
  WriteRequestStart(writer, kOperationGetPrinterAttributes, printerURI, requestId);
  writer.Value(kIPPTagNameWithoutLanguage, "requesting-user-name", kRequestUser);
  writer.Value(kIPPTagKeyword, "requested-attributes", "printer-state");
  writer.Value(kIPPTagKeyword, "", "printer-state-reasons");
  return writer.End();
}

unsigned long HostIPPHTTPHeader(const HostIPPURI* uri, char* out, unsigned long capacity) {
  if (uri == nullptr || out == nullptr) return 0;
  int n = std::snprintf(out, capacity,
                        "POST %s HTTP/1.1\r\nHost: %s:%u\r\nContent-Type: application/ipp\r\n"
                        "Transfer-Encoding: chunked\r\nUser-Agent: %s\r\nConnection: close\r\n\r\n",
                        uri->path, uri->host, unsigned{uri->port}, kUserAgent);
  return n > 0 && static_cast<unsigned long>(n) < capacity ? static_cast<unsigned long>(n) : 0;
}

unsigned long HostIPPHTTPRequestHeader(const HostIPPURI* uri, unsigned long bodyLength, char* out,
                                       unsigned long capacity) {
  if (uri == nullptr || out == nullptr) return 0;
  int n = std::snprintf(out, capacity,
                        "POST %s HTTP/1.1\r\nHost: %s:%u\r\nContent-Type: application/ipp\r\n"
                        "Content-Length: %lu\r\nUser-Agent: %s\r\nConnection: close\r\n\r\n",
                        uri->path, uri->host, unsigned{uri->port}, bodyLength, kUserAgent);
  return n > 0 && static_cast<unsigned long>(n) < capacity ? static_cast<unsigned long>(n) : 0;
}

// An answer: "HTTP/1.1 <status> <text>" CR LF, header lines, CR LF CR LF, then the body: Content-Length
// bytes, chunks (Transfer-Encoding: chunked), or everything up to the end of the connection.
int HostIPPParseResponse(const unsigned char* data, unsigned long length, bool complete,
                         HostIPPResponse* out) {
  if (out == nullptr) return -1;
  HostIPPResetResponse(out);
  if (data == nullptr) length = 0;
  if (length < 4) return complete ? -1 : 0;
  if (length >= 5 && std::memcmp(data, "HTTP/", 5) != 0) return -1;
  const unsigned char* end = data + length;
  const unsigned char* headerEnd = FindBytes(data, end, "\r\n\r\n", 4);
  if (headerEnd == nullptr) return complete ? -1 : 0;
  const unsigned char* body = headerEnd + 4;

  const unsigned char* blank = static_cast<const unsigned char*>(std::memchr(data, ' ', headerEnd - data));
  if (blank == nullptr) return -1;
  unsigned long long status = ReadNumber(blank + 1, headerEnd, 10);
  out->httpStatus = static_cast<int32_t>(status > INT32_MAX ? INT32_MAX : status);

  bool hasLength = false;
  bool chunked = false;
  unsigned long long bodyLength = 0;
  ReadHeaderLines(data, headerEnd, &hasLength, &bodyLength, &chunked);
  unsigned long present = static_cast<unsigned long>(end - body);
  if (chunked) return ParseChunkedBody(body, end, complete, out);
  if (!hasLength) return complete ? ParseBody(body, present, out) : 0;
  if (present >= bodyLength) return ParseBody(body, static_cast<unsigned long>(bodyLength), out);
  return complete ? ParseBody(body, present, out) : 0;
}

const char* HostIPPStatusName(int status) {
  struct StatusName {
    int code;
    const char* name;
  };
  static constexpr StatusName kNames[] = {
      {0x0000, "successful-ok"},
      {0x0001, "successful-ok-ignored-or-substituted-attributes"},
      {0x0002, "successful-ok-conflicting-attributes"},
      {0x0400, "client-error-bad-request"},
      {0x0401, "client-error-forbidden"},
      {0x0402, "client-error-not-authenticated"},
      {0x0403, "client-error-not-authorized"},
      {0x0404, "client-error-not-possible"},
      {0x0405, "client-error-timeout"},
      {0x0406, "client-error-not-found"},
      {0x040A, "client-error-document-format-not-supported"},
      {0x0500, "server-error-internal-error"},
      {0x0501, "server-error-operation-not-supported"},
      {0x0503, "server-error-version-not-supported"},
      {0x0507, "server-error-busy"},
  };
  for (const StatusName& entry : kNames) {
    if (entry.code == status) return entry.name;
  }
  return "(unknown)";
}

// An element names a reason when it equals it or it followed by "-error"; -warning and -report
// elements do not count.
bool HasReason(const char* reasons, const char* reason) {
  if (reasons == nullptr || reason == nullptr) return false;
  unsigned long reasonLength = std::strlen(reason);
  const char* element = reasons;
  while (true) {
    unsigned long n = std::strcspn(element, ",");
    if (n >= reasonLength && std::strncmp(element, reason, reasonLength) == 0) {
      std::string_view tail(element + reasonLength, n - reasonLength);
      if (tail.empty() || tail == "-error") return true;
    }
    if (element[n] == 0) return false;
    element += n + 1;
  }
}

int HostIPPPrinterCondition(const HostIPPResponse* answer) {
  if (answer == nullptr) return kIPPConditionNone;
  const char* r = answer->reasons;
  if (HasReason(r, "media-empty") || HasReason(r, "media-needed")) return kIPPConditionOutOfPaper;
  if (HasReason(r, "media-jam")) return kIPPConditionPaperJam;
  if (HasReason(r, "door-open") || HasReason(r, "cover-open")) return kIPPConditionCoverOpen;
  if (HasReason(r, "marker-supply-empty") || HasReason(r, "toner-empty")) return kIPPConditionOutOfToner;
  if (HasReason(r, "paused") || HasReason(r, "shutdown") || HasReason(r, "offline"))
    return kIPPConditionStopped;
  if (answer->printerState == kIPPPrinterStateStopped) return kIPPConditionStopped;
  return kIPPConditionNone;
}

int HostIPPJobResult(int parseResult, const HostIPPResponse* answer) {
  if (parseResult != 1 || answer == nullptr) return kIPPJobNoAnswer;
  if (answer->httpStatus == kHTTPStatusUnavailable) return kIPPJobBusy;
  if (answer->ippStatus == kIPPStatusServerBusy) return kIPPJobBusy;
  if (static_cast<uint32_t>(answer->ippStatus) < 0x0100 && answer->httpStatus == 200) return kIPPJobAccepted;
  return kIPPJobRefused;
}

void HostSetIPPPrinter(const char* uri) {
  char* printer = gIPPRegistry.defaultPrinter;
  if (uri == nullptr) uri = "";
  std::strncpy(printer, uri, sizeof gIPPRegistry.defaultPrinter - 1);
  printer[sizeof gIPPRegistry.defaultPrinter - 1] = 0;
}

const char* HostIPPPrinter() {
  return gIPPRegistry.defaultPrinter;
}

unsigned long HostIPPJobsDone() {
  return gIPPRegistry.jobsDone;
}

void HostIPPLastJob(HostIPPResponse* out) {
  if (out != nullptr) *out = gIPPRegistry.lastJob;
}

unsigned long HostIPPNewTicket() {
  unsigned long ticket = gIPPRegistry.lastTicket == ULONG_MAX ? 1 : gIPPRegistry.lastTicket + 1;
  gIPPRegistry.lastTicket = ticket;
  gIPPRegistry.ticketResults[ticket % kIPPTicketSlots] = 0;
  return ticket;
}

long HostIPPTicketResult(unsigned long ticket) {
  if (ticket == 0) return 0;
  return gIPPRegistry.ticketResults[ticket % kIPPTicketSlots];
}

}  // extern "C"

void HostIPPRecordJob(const HostIPPResponse* answer) {
  if (answer != nullptr) gIPPRegistry.lastJob = *answer;
  ++gIPPRegistry.jobsDone;
}

void HostIPPSetTicketResult(unsigned long ticket, long result) {
  if (ticket != 0) gIPPRegistry.ticketResults[ticket % kIPPTicketSlots] = result;
}

unsigned int HostIPPNextRequestId() {
  return ++gIPPRegistry.requestId;
}
