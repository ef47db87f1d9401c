// The IPP client against independent programs: its requests decoded by libcups (ippRead); answers that
// libcups encodes (ippWrite), counted and chunked in seeded random pieces, parsed by the client; and
// real answers of ippeveprinter fed to the parser in every prefix and re-chunked at every split.
#include <cups/ipp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "printing/network/IPPClient.h"
#include "tests/printing/network/IPPEvePrinter.h"

namespace ipp_client_peer_test {
namespace {

// A cursor over bytes it does not own, which must outlive it. `at` begins at 0 and moves with each
// read, so once libcups is done it holds the number of bytes consumed.
struct MemoryReader {
  const unsigned char* data;
  size_t length;
  size_t at = 0;
};

// The read callback for ippReadIO. It gives what is left when less than `bytes` remains (asked for
// 8 at offset 8 of 10, it copies 2) and 0 at the end, so a message cut short ends the decoding
// instead of reading past the buffer.
ssize_t ReadMemory(void* context, ipp_uchar_t* buffer, size_t bytes) {
  auto* reader = static_cast<MemoryReader*>(context);
  size_t n = std::min(bytes, reader->length - reader->at);
  std::memcpy(buffer, reader->data + reader->at, n);
  reader->at += n;
  return static_cast<ssize_t>(n);
}

// The write callback for ippWriteIO: `context` is the string that grows. It reports the full count
// each time, so libcups never sees a short write.
ssize_t WriteMemory(void* context, ipp_uchar_t* buffer, size_t bytes) {
  static_cast<std::string*>(context)->append(reinterpret_cast<char*>(buffer), bytes);
  return static_cast<ssize_t>(bytes);
}

// Decodes a request with libcups; null when it is not a whole IPP message. `used` gets its length.
ipp_t* Decode(const unsigned char* data, size_t length, size_t* used) {
  MemoryReader reader{data, length};
  ipp_t* ipp = ippNew();
  // The 1 asks for a blocking read, which goes on until the message ends or fails. IPP_STATE_DATA
  // is reached at the end-of-attributes tag; in any other state the half-read message is freed
  // here, because the caller gets only null.
  if (ippReadIO(&reader, ReadMemory, 1, nullptr, ipp) != IPP_STATE_DATA) {
    ippDelete(ipp);
    return nullptr;
  }
  *used = reader.at;
  // The caller owns the message and must call ippDelete on it.
  return ipp;
}

// Failures come back as marker strings rather than null, so that a comparison in a test fails with
// readable text. An attribute found in another group than `group` counts as missing too: the right
// name in the wrong group is not enough.
std::string StringOf(ipp_t* ipp, const char* name, ipp_tag_t valueTag, ipp_tag_t group = IPP_TAG_OPERATION) {
  ipp_attribute_t* attribute = ippFindAttribute(ipp, name, valueTag);
  if (attribute == nullptr || ippGetGroupTag(attribute) != group) return "(missing)";
  const char* text = ippGetString(attribute, 0, nullptr);
  return text != nullptr ? text : "(null)";
}

// The message stays the caller's to delete. The check is an EXPECT because a fatal ASSERT can only
// stand in a function that returns void; after a failure the bytes written so far are still
// returned.
std::string Encode(ipp_t* ipp) {
  std::string out;
  EXPECT_EQ(ippWriteIO(&out, WriteMemory, 1, nullptr, ipp), IPP_STATE_DATA);
  return out;
}

// `complete` says whether the connection has ended. The tests below rely on three results: 1 for a
// whole answer, 0 when more bytes are needed, -1 for an answer that ended too early.
int Parse(const std::string& text, bool complete, HostIPPResponse* out) {
  return HostIPPParseResponse(reinterpret_cast<const unsigned char*>(text.data()), text.size(), complete,
                              out);
}

// Chunk sizes are hexadecimal in HTTP: 300 becomes "12c". The 32 bytes hold the 16 digits of the
// largest 64-bit size with the line end and the null.
std::string ChunkLine(size_t size) {
  char line[32];
  std::snprintf(line, sizeof line, "%zx\r\n", size);
  return line;
}

// The body in chunks of the given sizes (the last takes the rest).
std::string Chunked(const std::string& body, const std::vector<size_t>& sizes) {
  std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nTransfer-Encoding: chunked\r\n\r\n";
  size_t at = 0;
  for (size_t size : sizes) {
    // A size beyond the end is cut to what is left: for a body of 10 and sizes {4, 9} the chunks
    // are 4 and 6.
    size = std::min(size, body.size() - at);
    // A chunk of size 0 is the end mark of a chunked body, so writing one here would end the
    // answer before its time.
    if (size == 0) break;
    out += ChunkLine(size) + body.substr(at, size) + "\r\n";
    at += size;
  }
  if (at < body.size()) out += ChunkLine(body.size() - at) + body.substr(at) + "\r\n";
  return out + "0\r\n\r\n";
}

// Compares field by field, and `reasons` as a string, so whatever lies behind its terminating null
// makes no difference.
bool SameAnswer(const HostIPPResponse& a, const HostIPPResponse& b) {
  return a.httpStatus == b.httpStatus && a.ippStatus == b.ippStatus && a.jobId == b.jobId &&
         a.printerState == b.printerState && std::strcmp(a.reasons, b.reasons) == 0;
}

TEST(IPPClientCups, PrintJobRequestsDecodeWithTheirAttributes) {
  const std::string uri = "ipp://printer.example:631/ipp/print";
  std::vector<unsigned char> out(2048);
  // The result is the length written, and 0 means failure, which is why the test stops at 0 before
  // using the buffer.
  unsigned long n = HostIPPPrintJob(uri.c_str(), "veltor", "Veltor print job", "application/vnd.hp-pcl",
                                    0x12345678, out.data(), out.size());
  ASSERT_GT(n, 0u);
  // The document follows the operation part in the body; libcups stops at the end tag.
  const std::string document =
      "\x1b"
      "E document";
  // The buffer is cut to the operation part first. Without this the document would begin at offset
  // 2048, behind a run of unused bytes.
  out.resize(n);
  out.insert(out.end(), document.begin(), document.end());
  size_t used = 0;
  ipp_t* ipp = Decode(out.data(), out.size(), &used);
  ASSERT_NE(ipp, nullptr);
  // libcups stopped exactly where the client says its part ends, so the document's first byte
  // directly follows the end tag.
  EXPECT_EQ(used, n);
  int minor = 0;
  EXPECT_EQ(ippGetVersion(ipp, &minor), 1);
  EXPECT_EQ(minor, 1);
  EXPECT_EQ(ippGetOperation(ipp), IPP_OP_PRINT_JOB);
  // The four bytes of this id all differ, so a wrong byte order would show: reversed, it would
  // read 0x78563412.
  EXPECT_EQ(ippGetRequestId(ipp), 0x12345678);
  EXPECT_EQ(StringOf(ipp, "attributes-charset", IPP_TAG_CHARSET), "utf-8");
  EXPECT_EQ(StringOf(ipp, "attributes-natural-language", IPP_TAG_LANGUAGE), "en");
  EXPECT_EQ(StringOf(ipp, "printer-uri", IPP_TAG_URI), uri);
  EXPECT_EQ(StringOf(ipp, "requesting-user-name", IPP_TAG_NAME), "veltor");
  EXPECT_EQ(StringOf(ipp, "job-name", IPP_TAG_NAME), "Veltor print job");
  EXPECT_EQ(StringOf(ipp, "document-format", IPP_TAG_MIMETYPE), "application/vnd.hp-pcl");
  ippDelete(ipp);
}

TEST(IPPClientCups, GetPrinterAttributesRequestsDecodeWithBothRequestedAttributes) {
  unsigned char out[512];
  unsigned long n = HostIPPGetPrinterState("ipps://p:8631/x", 9, out, sizeof out);
  ASSERT_GT(n, 0u);
  size_t used = 0;
  ipp_t* ipp = Decode(out, n, &used);
  ASSERT_NE(ipp, nullptr);
  EXPECT_EQ(used, n);
  EXPECT_EQ(ippGetOperation(ipp), IPP_OP_GET_PRINTER_ATTRIBUTES);
  EXPECT_EQ(ippGetRequestId(ipp), 9);
  EXPECT_EQ(StringOf(ipp, "printer-uri", IPP_TAG_URI), "ipps://p:8631/x");
  ipp_attribute_t* requested = ippFindAttribute(ipp, "requested-attributes", IPP_TAG_KEYWORD);
  ASSERT_NE(requested, nullptr);
  // Both keywords must be values of one attribute, not two attributes of the same name.
  ASSERT_EQ(ippGetCount(requested), 2);
  EXPECT_STREQ(ippGetString(requested, 0, nullptr), "printer-state");
  EXPECT_STREQ(ippGetString(requested, 1, nullptr), "printer-state-reasons");
  ippDelete(ipp);
}

// Seeded random answers from libcups: status, job ids, printer state and reasons among other
// attributes, counted and chunked in random pieces, each parsed to what was encoded.
TEST(IPPClientCups, AnswersThatLibcupsEncodesParseCountedAndChunked) {
  // The fixed seed gives the same sequence in every run, so a failing round can be repeated.
  std::mt19937 random(184);
  const char* const kKeywords[] = {
      "none", "media-empty-error", "toner-low-report", "cover-open", "media-jam-warning", "paused", "other"};
  for (int round = 0; round < 60; ++round) {
    ipp_t* ipp = ippNew();
    ippSetVersion(ipp, 1, 1);
    const int status = std::vector<int>{0, 1, 0x040A, 0x0507, 0x0400}[random() % 5];
    ippSetStatusCode(ipp, static_cast<ipp_status_t>(status));
    ippSetRequestId(ipp, static_cast<int>(random() % 1000 + 1));
    ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
    ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr, "en");
    const bool withJob = random() % 2 == 0;
    // The id is drawn even when no job group is added, and it can be 0. The parser must then
    // answer -1, which no drawn id equals.
    const int jobId = static_cast<int>(random() % 100000);
    if (withJob) {
      ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_URI, "job-uri", nullptr, "ipp://p/jobs/1");
      ippAddInteger(ipp, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", jobId);
      ippAddInteger(ipp, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", 3);
    }
    const int state = static_cast<int>(random() % 3 + 3);
    ippAddInteger(ipp, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", state);
    std::vector<const char*> reasons;
    std::string joined;
    // One to four reasons, repeats allowed. `joined` keeps their order and their repeats, as the
    // parser is expected to: "paused" drawn twice gives "paused,paused".
    for (size_t i = 0, count = random() % 4 + 1; i < count; ++i) {
      reasons.push_back(kKeywords[random() % std::size(kKeywords)]);
      joined += (joined.empty() ? "" : ",") + std::string(reasons.back());
    }
    ippAddStrings(ipp, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons",
                  static_cast<int>(reasons.size()), nullptr, reasons.data());
    // An attribute the client has no field for, placed after the ones it wants: the parser has to
    // step over it and still find the end.
    ippAddString(ipp, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, "a printer");
    const std::string body = Encode(ipp);
    ippDelete(ipp);

    std::vector<size_t> sizes;
    // The sizes run from 1 to 40 until they cover the body, and the last may overshoot: 38, 40 and
    // 30 for a body of 100 add up to 108, and Chunked cuts the last to 22.
    for (size_t at = 0; at < body.size();) {
      size_t size = random() % 40 + 1;
      sizes.push_back(size);
      at += size;
    }
    const std::string counted =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // Both forms are parsed with the connection still open, so the parser has to find the end from
    // Content-Length or from the last chunk alone.
    for (const std::string& answer : {counted, Chunked(body, sizes)}) {
      HostIPPResponse out;
      ASSERT_EQ(Parse(answer, false, &out), 1);
      EXPECT_EQ(out.httpStatus, 200);
      EXPECT_EQ(out.ippStatus, status);
      EXPECT_EQ(out.jobId, withJob ? jobId : -1);
      EXPECT_EQ(out.printerState, state);
      EXPECT_EQ(std::string(out.reasons), joined);
    }
  }
}

// ippeveprinter's own answers: every prefix needs more bytes until the whole is there (and, with the
// connection ended, still parses or fails as it should); the body re-chunked at every split point gives
// the same answer as the whole.
class IPPClientEvePrinter : public ::testing::Test {
 protected:
  // A skip or a fatal failure here keeps the test body from running, so the tests can count on a
  // started printer.
  void SetUp() override {
    if (!ipp_eve_printer::Available()) GTEST_SKIP() << "ippeveprinter is not installed";
    std::string error;
    ASSERT_TRUE(printer_.Start(&error)) << error;
  }

  // Sends an IPP request in a counted POST and returns the printer's whole answer.
  std::string Ask(const unsigned char* request, unsigned long length) {
    HostIPPURI uri;
    EXPECT_TRUE(HostIPPParseURI(printer_.URI().c_str(), &uri));
    char header[1024];
    // The header announces `length` bytes, so a caller with a document must pass the operation
    // part and the document as one request.
    unsigned long n = HostIPPHTTPRequestHeader(&uri, length, header, sizeof header);
    EXPECT_GT(n, 0u);
    std::string answer;
    EXPECT_TRUE(ipp_eve_printer::Exchange(
        printer_.Port(), std::string(header, n) + std::string(reinterpret_cast<const char*>(request), length),
        [](const std::string& bytes) {
          // The answer counts as received once the parser itself calls it whole without the
          // connection having ended.
          HostIPPResponse out;
          return Parse(bytes, false, &out) == 1;
        },
        &answer));
    return answer;
  }

  ipp_eve_printer::IPPEvePrinter printer_;
};

// Expects an answer whose body is not chunked, since the bytes after the blank line are taken as
// the IPP message itself. `whole` is the parse of that same answer.
void CheckEveryPrefixAndSplit(const std::string& answer, const HostIPPResponse& whole) {
  // Without a blank line, npos + 4 wraps round to 3. The next check compares with the same wrapped
  // value and so still catches it.
  const size_t bodyAt = answer.find("\r\n\r\n") + 4;
  ASSERT_NE(bodyAt, std::string::npos + 4);
  for (size_t n = 0; n < answer.size(); ++n) {
    HostIPPResponse out;
    ASSERT_EQ(HostIPPParseResponse(reinterpret_cast<const unsigned char*>(answer.data()), n, false, &out), 0)
        << n;
    int ended = HostIPPParseResponse(reinterpret_cast<const unsigned char*>(answer.data()), n, true, &out);
    // An ended connection is a failure only while the HTTP header is incomplete. With a header of
    // 100 bytes, 99 bytes give -1, while 100 give 1 although the body is missing or cut.
    ASSERT_EQ(ended, n < bodyAt ? -1 : 1) << n;
  }
  const std::string body = answer.substr(bodyAt);
  for (size_t split = 1; split < body.size(); ++split) {
    HostIPPResponse out;
    // Two chunks, of `split` bytes and the rest. Chunked writes a header of its own with status
    // 200, so the comparison with `whole` holds only if the printer answered 200 as well.
    const std::string chunked = Chunked(body, {split});
    ASSERT_EQ(Parse(chunked, false, &out), 1) << split;
    ASSERT_TRUE(SameAnswer(out, whole)) << split;
  }
}

TEST_F(IPPClientEvePrinter, RealAnswersParseOnlyWhenWholeAndTheSameInAnyTwoChunks) {
  unsigned char request[512];
  unsigned long n =
      HostIPPGetPrinterState(printer_.URI().c_str(), HostIPPNextRequestId(), request, sizeof request);
  ASSERT_GT(n, 0u);
  const std::string state = Ask(request, n);
  HostIPPResponse whole;
  ASSERT_EQ(Parse(state, false, &whole), 1) << state;
  EXPECT_EQ(whole.httpStatus, 200);
  EXPECT_EQ(whole.ippStatus, 0);
  EXPECT_EQ(whole.printerState, 3);  // idle
  EXPECT_STRNE(whole.reasons, "");
  CheckEveryPrefixAndSplit(state, whole);

  // A Print-Job answer: the operation part, then the document in the counted body.
  std::vector<unsigned char> job(2048);
  const std::string document = "%!PS\n/Helvetica findfont 12 scalefont setfont\nshowpage\n";
  n = HostIPPPrintJob(printer_.URI().c_str(), "veltor", "Veltor print job", "application/postscript",
                      HostIPPNextRequestId(), job.data(), job.size());
  ASSERT_GT(n, 0u);
  job.resize(n);
  job.insert(job.end(), document.begin(), document.end());
  // The request length covers the operation part and the document, so Content-Length counts both.
  const std::string printed = Ask(job.data(), job.size());
  ASSERT_EQ(Parse(printed, false, &whole), 1) << printed;
  EXPECT_EQ(whole.ippStatus, 0);
  EXPECT_GT(whole.jobId, 0);
  EXPECT_EQ(HostIPPJobResult(1, &whole), kIPPJobAccepted);
  CheckEveryPrefixAndSplit(printed, whole);
  std::vector<unsigned char> spooled;
  // The spool is looked up under the id parsed from the answer, so this also checks that the id is
  // the one the printer gave the job.
  ASSERT_TRUE(printer_.SpooledDocument(whole.jobId, &spooled));
  EXPECT_EQ(std::string(spooled.begin(), spooled.end()), document);
}

// A port found free but taken by another program before the printer binds it: the printer starts on
// another port, and the program listening on the first never takes a connection meant for the printer.
uint16_t gTakenPort = 0;
// Counts the calls of TakenPortFirst. The state is global because that is a plain function and can
// capture nothing; the test sets both variables before the printer starts.
int gChoices = 0;
uint16_t TakenPortFirst() {
  return gChoices++ == 0 ? gTakenPort : ipp_eve_printer::FreePort();
}

TEST(IPPEvePrinterStart, APortTakenBeforeThePrinterBindsItIsLeftToItsOwner) {
  if (!ipp_eve_printer::Available()) GTEST_SKIP() << "ippeveprinter is not installed";
  // SOCK_CLOEXEC keeps the listening socket out of programs started from here; a printer that
  // inherited it would hold the taken port open as well.
  const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(other, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port is left at 0, so the kernel picks a free one, and it is taken on all local IPv4
  // addresses.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes connections to a listening socket without an accept, so a stray one would
  // wait in the queue and be seen by the poll below.
  ASSERT_EQ(listen(other, 4), 0);
  // Only now is the port the kernel picked known; it comes in network byte order.
  ASSERT_EQ(getsockname(other, reinterpret_cast<sockaddr*>(&address), &length), 0);
  gTakenPort = ntohs(address.sin_port);
  gChoices = 0;
  ipp_eve_printer::IPPEvePrinter printer;
  printer.TakePortsFrom(TakenPortFirst);
  std::string error;
  ASSERT_TRUE(printer.Start(&error)) << error;
  // The first choice must have been given up for at least one more. The count is not exact,
  // because a port from FreePort can be taken in the meantime too.
  EXPECT_GE(gChoices, 2);
  ASSERT_NE(printer.Port(), gTakenPort);
  pollfd waiting{other, POLLIN, 0};
  EXPECT_EQ(poll(&waiting, 1, 0), 0) << "the other program was taken for the printer";
  // The printer answers on its own port.
  unsigned char request[512];
  const unsigned long n =
      HostIPPGetPrinterState(printer.URI().c_str(), HostIPPNextRequestId(), request, sizeof request);
  ASSERT_GT(n, 0u);
  HostIPPURI uri;
  ASSERT_TRUE(HostIPPParseURI(printer.URI().c_str(), &uri));
  char header[1024];
  const unsigned long headerLength = HostIPPHTTPRequestHeader(&uri, n, header, sizeof header);
  std::string answer;
  // Here the end of the HTTP header is enough, since only the status line is checked.
  EXPECT_TRUE(ipp_eve_printer::Exchange(
      printer.Port(), std::string(header, headerLength) + std::string(reinterpret_cast<const char*>(request), n),
      [](const std::string& bytes) { return bytes.find("\r\n\r\n") != std::string::npos; }, &answer));
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  // Closed last, so that the first port stays occupied for as long as the printer is being tested.
  close(other);
}

}  // namespace
}  // namespace ipp_client_peer_test
