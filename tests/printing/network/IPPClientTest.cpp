// The IPP client without a peer: printer URIs, document sniffing, the two requests byte for byte with
// their capacity checks, the HTTP headers, answers plain, counted and chunked (a chunk size of any
// magnitude read without overflow), the attribute walk, status names, reasons, printer conditions, job
// outcomes, tickets, request ids and the default printer.
#include "printing/network/IPPClient.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace ipp_client_test {
namespace {

using Bytes = std::vector<unsigned char>;

// Copies the characters without the terminating NUL a std::string keeps behind them, so the buffer
// ends with the last byte of the text and a read past it leaves the vector.
Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The tests below rely on three results: 1 when an answer was read into out, 0 when more bytes are
// needed, -1 when the bytes cannot be an HTTP answer. The flag complete says that the connection
// has ended, so nothing more will come and 0 is no longer expected.
int Parse(const std::string& text, bool complete, HostIPPResponse* out) {
  return HostIPPParseResponse(reinterpret_cast<const unsigned char*>(text.data()), text.size(), complete,
                              out);
}

// The smallest IPP answer: version 1.1, status 0, request id 1, end of attributes.
const std::string kSmallBody("\x01\x01\x00\x00\x00\x00\x00\x01\x03", 9);

// One value of an IPP message: tag, name, value, each length 16-bit big-endian.
std::string Value(uint8_t tag, const std::string& name, const std::string& value) {
  std::string out(1, static_cast<char>(tag));
  // High byte first, then the low one: a size of 300 (0x012C) gives 0x01, 0x2C. The casts drop
  // higher bits, so names and values must stay below 65536 bytes. A job-id with a 4-byte integer
  // takes 1 + 2 + 6 + 2 + 4 = 15 bytes, a figure the tests below count on.
  out += static_cast<char>(name.size() >> 8);
  out += static_cast<char>(name.size());
  out += name;
  out += static_cast<char>(value.size() >> 8);
  out += static_cast<char>(value.size());
  out += value;
  return out;
}

std::string Integer(uint32_t value) {
  // The braces build a string of exactly four characters, zeros included: 99 becomes 00 00 00 63.
  // A string made from a plain char pointer would stop at the first zero byte.
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// Builds an 8-byte header (version, status, request id 7), then the given attributes, then the tag
// 0x03 that ends them. With no attributes the message is 9 bytes long.
std::string Message(uint16_t status, const std::string& attributes) {
  std::string out("\x01\x01", 2);
  out += static_cast<char>(status >> 8);
  out += static_cast<char>(status);
  // The length is given because the literal starts with a zero byte; without it the string would
  // be empty and the header four bytes short.
  out += std::string("\x00\x00\x00\x07", 4);
  return out + attributes + "\x03";
}

// The length header is taken from the body itself, so a test that wants a body shorter than
// announced cuts the finished answer afterwards.
std::string Counted(const std::string& body, const std::string& status = "200 OK") {
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: application/ipp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

TEST(IPPClientURI, TheTableOfSchemesHostsPortsAndPaths) {
  struct Case {
    const char* uri;
    bool ok;
    const char* host;
    unsigned port;
    const char* path;
    int tls;
  };
  // Without a port the scheme decides: 631 for ipp, 443 for https, 80 for http. Without a path the
  // result is "/". The port must lie in 1 to 65535 and be followed by the path or the end of the
  // URI.
  const Case cases[] = {
      {"ipp://host", true, "host", 631, "/", 0},
      {"ipps://host:8631/ipp/print", true, "host", 8631, "/ipp/print", 1},
      {"https://host", true, "host", 443, "/", 1},
      {"http://10.0.0.2/x", true, "10.0.0.2", 80, "/x", 0},
      {"ipp://host:65535", true, "host", 65535, "/", 0},
      {"ipp://host: +7/", true, "host", 7, "/", 0},  // the C library's conversion: blanks and a sign pass
      {"ipp://host:0/", false, "", 0, "", 0},
      {"ipp://host:70000/", false, "", 0, "", 0},
      {"ipp://host:631x/", false, "", 0, "", 0},
      {"ipp://host:/p", false, "", 0, "", 0},  // no digit
      {"ipp://host: /p", false, "", 0, "", 0},
      {"lpd://host/", false, "", 0, "", 0},
      {"IPP://host/", false, "", 0, "", 0},  // case-sensitive
      {"ipp://:631/", false, "", 0, "", 0},
      {"ipp://", false, "", 0, "", 0},
  };
  for (const Case& each : cases) {
    HostIPPURI uri;
    SCOPED_TRACE(each.uri);
    ASSERT_EQ(HostIPPParseURI(each.uri, &uri), each.ok);
    // A refused URI promises nothing about the fields, so the empty host and path in those rows
    // are placeholders that are not compared.
    if (!each.ok) continue;
    EXPECT_STREQ(uri.host, each.host);
    EXPECT_EQ(uri.port, each.port);
    EXPECT_STREQ(uri.path, each.path);
    EXPECT_EQ(uri.tls, each.tls);
  }
  HostIPPURI uri;
  EXPECT_FALSE(HostIPPParseURI(nullptr, &uri));
}

TEST(IPPClientURI, HostsUpTo255AndPathsBelow512Characters) {
  HostIPPURI uri;
  EXPECT_TRUE(HostIPPParseURI(("ipp://" + std::string(255, 'h') + "/").c_str(), &uri));
  EXPECT_EQ(std::strlen(uri.host), 255u);
  EXPECT_FALSE(HostIPPParseURI(("ipp://" + std::string(256, 'h') + "/").c_str(), &uri));
  // The slash belongs to the path: 1 + 510 = 511 characters are accepted, and one more p makes
  // 512, which is refused rather than shortened.
  EXPECT_TRUE(HostIPPParseURI(("ipp://h/" + std::string(510, 'p')).c_str(), &uri));
  EXPECT_EQ(std::strlen(uri.path), 511u);
  EXPECT_FALSE(HostIPPParseURI(("ipp://h/" + std::string(511, 'p')).c_str(), &uri));
}

TEST(IPPClientDocumentFormat, SniffsPostScriptPJLAndPCL) {
  struct Case {
    std::string data;
    const char* format;
  };
  // The escape and the E stand in two literals because a hex escape takes in all hex digits that
  // follow it, and E is one. After the %-12345X sequence the next bytes decide, so a PostScript
  // job wrapped in it is still PostScript, while a lone escape already counts as PCL.
  const Case cases[] = {
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"%!", "application/postscript"},
      {"\x1b"
       "E",
       "application/vnd.hp-pcl"},
      {"\x1b", "application/vnd.hp-pcl"},
      {"\x1b%-12345X%!PS", "application/postscript"},
      {"\x1b%-12345X@PJL", "application/vnd.hp-pcl"},
      {"%", "application/octet-stream"},
      {"", "application/octet-stream"},
      {"hello", "application/octet-stream"},
  };
  for (const Case& each : cases) {
    Bytes data = ToBytes(each.data);
    EXPECT_STREQ(HostIPPDocumentFormat(data.data(), data.size()), each.format) << each.data;
  }
  EXPECT_STREQ(HostIPPDocumentFormat(nullptr, 0), "application/octet-stream");
}

TEST(IPPClientRequests, PrintJobByteForByteAndItsCapacity) {
  const char* uri = "ipp://h/p";  // 9 bytes
  // Version 1.1, operation 0x0002, request id 00 01 02 03, then the tag 0x01 that opens the first
  // attribute group. The id passed below is 0x010203, whose differing bytes would reveal a wrong
  // byte order.
  std::string expected("\x01\x01\x00\x02\x00\x01\x02\x03\x01", 9);
  expected += Value(0x47, "attributes-charset", "utf-8");
  expected += Value(0x48, "attributes-natural-language", "en");
  expected += Value(0x45, "printer-uri", uri);
  expected += Value(0x42, "requesting-user-name", "veltor");
  expected += Value(0x42, "job-name", "Veltor print job");
  expected += Value(0x49, "document-format", "application/postscript");
  expected += "\x03";
  // Checks the expectation itself: 9 header bytes, attributes of 28, 34, 25, 31, 29 and 42 bytes,
  // and the end tag make 199. The capacity checks below use this number directly.
  ASSERT_EQ(expected.size(), 199u);

  unsigned char out[256];
  unsigned long n =
      HostIPPPrintJob(uri, "veltor", "Veltor print job", "application/postscript", 0x010203, out, sizeof out);
  ASSERT_EQ(n, 199u);
  // Built from pointer and length because the request contains zero bytes, at which a C string
  // comparison would stop.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), expected);
  // An exact fit succeeds: the request is binary and needs no room for a terminator.
  EXPECT_EQ(HostIPPPrintJob(uri, "veltor", "Veltor print job", "application/postscript", 1, out, 199), 199u);
  // Every capacity short of the whole fails without writing past it.
  for (unsigned long capacity = 0; capacity < 199; ++capacity) {
    // Sixteen marker bytes lie behind the capacity the function is told about. An overrun changes
    // a marker instead of leaving the vector, so it shows even without a sanitizer, and with
    // capacity 0 the pointer is still a real one.
    std::vector<unsigned char> buffer(capacity + 16, 0xEE);
    ASSERT_EQ(HostIPPPrintJob(uri, "veltor", "Veltor print job", "application/postscript", 1, buffer.data(),
                              capacity),
              0u)
        << capacity;
    for (unsigned long i = capacity; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], 0xEE) << capacity;
  }
  // A value of 65536 bytes cannot be counted in 16 bits.
  std::string longName(65536, 'n');
  // Large enough for the whole request with the long name, so the refusal comes from the 16-bit
  // length and not from the capacity.
  std::vector<unsigned char> big(70000);
  EXPECT_EQ(HostIPPPrintJob(uri, longName.c_str(), "j", "f", 1, big.data(), big.size()), 0u);
  // One character less gives 65535, the largest length two bytes can hold. The request must then
  // be longer than the name alone, hence the comparison with 65535.
  longName.pop_back();
  EXPECT_GT(HostIPPPrintJob(uri, longName.c_str(), "j", "f", 1, big.data(), big.size()), 65535u);
}

TEST(IPPClientRequests, GetPrinterAttributesByteForByte) {
  const char* uri = "ipp://h/p";
  std::string expected("\x01\x01\x00\x0B\x00\x00\x00\x05\x01", 9);
  expected += Value(0x47, "attributes-charset", "utf-8");
  expected += Value(0x48, "attributes-natural-language", "en");
  expected += Value(0x45, "printer-uri", uri);
  expected += Value(0x42, "requesting-user-name", "veltor");
  expected += Value(0x44, "requested-attributes", "printer-state");
  // An empty name marks a further value of the attribute before it, so both values belong to
  // requested-attributes. The attribute walk reads lists in answers by the same rule.
  expected += Value(0x44, "", "printer-state-reasons");
  expected += "\x03";
  unsigned char out[256];
  unsigned long n = HostIPPGetPrinterState(uri, 5, out, sizeof out);
  ASSERT_EQ(n, expected.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), expected);
  EXPECT_EQ(HostIPPGetPrinterState(uri, 5, out, n), n);
  // As with the print job, the exact size is enough and one byte less gives 0 instead of a
  // shortened request.
  EXPECT_EQ(HostIPPGetPrinterState(uri, 5, out, n - 1), 0u);
}

TEST(IPPClientRequests, BothHTTPHeadersAndTheirCapacity) {
  HostIPPURI uri;
  ASSERT_TRUE(HostIPPParseURI("ipp://printer.local:8631/ipp/print", &uri));
  const std::string chunked =
      "POST /ipp/print HTTP/1.1\r\nHost: printer.local:8631\r\nContent-Type: application/ipp\r\n"
      "Transfer-Encoding: chunked\r\nUser-Agent: Veltor Quenbook (host)\r\nConnection: close\r\n\r\n";
  const std::string counted =
      "POST /ipp/print HTTP/1.1\r\nHost: printer.local:8631\r\nContent-Type: application/ipp\r\n"
      "Content-Length: 123\r\nUser-Agent: Veltor Quenbook (host)\r\nConnection: close\r\n\r\n";
  char out[1024];
  // The returned length leaves out the terminating NUL, although the function writes one: the next
  // line reads the buffer as a C string.
  ASSERT_EQ(HostIPPHTTPHeader(&uri, out, sizeof out), chunked.size());
  EXPECT_EQ(std::string(out), chunked);
  ASSERT_EQ(HostIPPHTTPRequestHeader(&uri, 123, out, sizeof out), counted.size());
  EXPECT_EQ(std::string(out), counted);
  // The header is text, so the smallest capacity is its length plus one for the terminator. A
  // buffer of just the length gives 0, unlike the binary requests, where an exact fit is enough.
  EXPECT_EQ(HostIPPHTTPHeader(&uri, out, chunked.size() + 1), chunked.size());
  EXPECT_EQ(HostIPPHTTPHeader(&uri, out, chunked.size()), 0u);
  EXPECT_EQ(HostIPPHTTPRequestHeader(&uri, 123, out, counted.size()), 0u);
}

TEST(IPPClientParse, PlainCountedAndChunkedAnswersGiveTheSameResult) {
  const std::string counted = Counted(kSmallBody);
  // The 9 body bytes are split 5 and 4, which cuts through the request id, so the parser has to
  // join the chunks before it reads the message. The odd capitals and the text after the semicolon
  // check that the coding's name ignores case and that a chunk extension is skipped.
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: ChUnKeD\r\n\r\n5\r\n" +
                              kSmallBody.substr(0, 5) + "\r\n4;name=value\r\n" + kSmallBody.substr(5) +
                              "\r\n0\r\n\r\n";
  const std::string plain = "HTTP/1.0 200 OK\r\n\r\n" + kSmallBody;
  // These two forms carry their own end, so they must give a result while the connection is still
  // open.
  for (const std::string* answer : {&counted, &chunked}) {
    HostIPPResponse out;
    ASSERT_EQ(Parse(*answer, false, &out), 1);
    EXPECT_EQ(out.httpStatus, 200);
    EXPECT_EQ(out.ippStatus, 0);
    // -1 stands for a value the answer did not contain; 0 would be mistaken for a real one.
    EXPECT_EQ(out.jobId, -1);
    EXPECT_EQ(out.printerState, -1);
    EXPECT_STREQ(out.reasons, "");
  }
  HostIPPResponse out;
  EXPECT_EQ(Parse(plain, false, &out), 0);  // no length: only the end of the connection ends it
  ASSERT_EQ(Parse(plain, true, &out), 1);
  EXPECT_EQ(out.ippStatus, 0);
  // Cut before the last chunk: more is needed until the connection ends.
  const std::string cut = chunked.substr(0, chunked.size() - 5);
  EXPECT_EQ(Parse(cut, false, &out), 0);
  ASSERT_EQ(Parse(cut, true, &out), 1);
  EXPECT_EQ(out.ippStatus, 0);
}

TEST(IPPClientParse, UnfinishedAndForeignAnswers) {
  HostIPPResponse out;
  // The header lines are there but not the empty line that closes them. An open connection may
  // still bring it; once the connection has ended the answer is unusable.
  EXPECT_EQ(Parse("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n", false, &out), 0);
  EXPECT_EQ(Parse("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n", true, &out), -1);
  EXPECT_EQ(Parse("SMTP/1.1 200 OK\r\n\r\n", false, &out), -1);
  EXPECT_EQ(Parse("HTT", false, &out), 0);
  EXPECT_EQ(Parse("HTT", true, &out), -1);
  EXPECT_EQ(Parse("XXXX", false, &out), 0);              // 4 bytes are not tested
  EXPECT_EQ(Parse("HTTP/1.1\r\n\r\n", true, &out), -1);  // no blank: no status
  // A counted body not all there yet.
  const std::string counted = Counted(kSmallBody);
  // The missing byte is the tag 0x03. While the connection is open the announced length is waited
  // for; after its end the 8 header bytes present are enough to yield the status.
  EXPECT_EQ(Parse(counted.substr(0, counted.size() - 1), false, &out), 0);
  EXPECT_EQ(Parse(counted.substr(0, counted.size() - 1), true, &out), 1);
  EXPECT_EQ(out.ippStatus, 0);
  // Fewer than 8 body bytes read no IPP message.
  EXPECT_EQ(Parse("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false, &out), 1);
  EXPECT_EQ(out.httpStatus, 404);
  // A result of 1 says that the HTTP answer was read, not that it held an IPP message. A caller
  // has to look at ippStatus too, where -1 keeps this case apart from status 0, which means
  // success.
  EXPECT_EQ(out.ippStatus, -1);
  // An empty chunked body.
  EXPECT_EQ(Parse("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", false, &out), 0);
  EXPECT_EQ(Parse("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true, &out), 1);
}

// A chunk size of any magnitude is compared with the bytes present without adding to it: the parser
// neither wraps nor reads past the data, and treats it as an incomplete chunk.
TEST(IPPClientParse, HugeChunkSizesAreIncompleteChunksNotOverflows) {
  // One whole chunk with the 9-byte message comes first, so there is something collected to report
  // when the chunk after it turns out to be unfinished.
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n" + kSmallBody + "\r\n";
  // With 64-bit sizes, adding the 2 bytes of the line end to ffffffffffffffff would wrap to 1, and
  // to fffffffffffffffe to 0, so both would seem to fit. The 24-digit size exceeds 64 bits, and
  // the negative ones test the sign. The last is an ordinary hexadecimal 16 with only 3 bytes
  // behind it.
  for (const char* size : {"ffffffffffffffff", "fffffffffffffffe", "ffffffffffffffffffffffff", "-1", "-2",
                           "7fffffffffffffff", "10"}) {
    SCOPED_TRACE(size);
    const std::string answer = head + size + "\r\nabc";
    // Exactly the bytes of the answer, so that the sanitizers see a read past them.
    Bytes data = ToBytes(answer);
    HostIPPResponse out;
    EXPECT_EQ(HostIPPParseResponse(data.data(), data.size(), false, &out), 0);
    ASSERT_EQ(HostIPPParseResponse(data.data(), data.size(), true, &out), 1);
    EXPECT_EQ(out.ippStatus, 0);  // what was collected before
  }
}

std::string Chunk(const std::string& data) {
  char line[32];
  // Chunk sizes are hexadecimal: 200 bytes give the line c8. Sixteen digits, the line end and the
  // terminator need 19 characters, so 32 are enough.
  std::snprintf(line, sizeof line, "%lx\r\n", static_cast<unsigned long>(data.size()));
  return line + data + "\r\n";
}

TEST(IPPClientParse, ChunksBeyondTheCollectionAreLeftOutAndLaterOnesTaken) {
  // Only the 8 header bytes are kept. The end tag in the ninth would stop the attribute walk
  // before it reached the chunks that follow.
  const std::string head = Message(0, "").substr(0, 8);
  // Group tags (skipped one by one by the walk) up to 20 bytes short of the 65536 collected.
  const std::string filler(kIPPCollectedBodySize - 8 - 20, '\x02');
  // 200 bytes do not fit in the 20 left. The job id 99 stands in the first 15 of them, so copying
  // just the part that fits would bring it in, and being the first job id it would win. Reading 77
  // at the end therefore proves that the chunk was dropped as a whole.
  std::string tooMuch = Value(0x21, "job-id", Integer(99));
  tooMuch.resize(200, '\x02');
  const std::string last = Value(0x21, "job-id", Integer(77)) + "\x03";
  // The last chunk is 15 + 1 = 16 bytes and must fit in the 20 the filler leaves free; otherwise
  // it would be dropped too and the test would prove nothing.
  ASSERT_LE(last.size(), 20u);
  const std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunk(head) +
                             Chunk(filler) + Chunk(tooMuch) + Chunk(last) + "0\r\n\r\n";
  HostIPPResponse out;
  ASSERT_EQ(Parse(answer, false, &out), 1);
  EXPECT_EQ(out.ippStatus, 0);
  EXPECT_EQ(out.jobId, 77);
}

TEST(IPPClientParse, TheAttributeWalk) {
  // Two job ids: the first counts; two printer states: the last counts; reasons in a 1setOf with
  // empty names, ended by another named value.
  std::string attributes = "\x02";
  attributes += Value(0x21, "job-id", Integer(42));
  attributes += Value(0x21, "job-id", Integer(43));
  // A group tag is a single byte without name or value, so the walk has to step over one byte here
  // and not read lengths after it.
  attributes += "\x04";
  attributes += Value(0x23, "printer-state", Integer(3));
  attributes += Value(0x44, "printer-state-reasons", "media-low-report");
  attributes += Value(0x44, "", "cover-open-error");
  // It continues the reasons by its empty name, but its tag is 0x41 instead of 0x44, and the walk
  // leaves it out of the joined text.
  attributes += Value(0x41, "", "not-a-keyword");
  attributes += Value(0x42, "printer-name", "x");
  attributes += Value(0x44, "", "toner-empty");  // continues printer-name, not the reasons
  attributes += Value(0x23, "printer-state", Integer(5));
  HostIPPResponse out;
  ASSERT_EQ(Parse(Counted(Message(0x0001, attributes)), false, &out), 1);
  EXPECT_EQ(out.ippStatus, 1);
  EXPECT_EQ(out.jobId, 42);
  EXPECT_EQ(out.printerState, 5);
  EXPECT_STREQ(out.reasons, "media-low-report,cover-open-error");
}

TEST(IPPClientParse, ReasonsAreJoinedBelow256Bytes) {
  std::string attributes = Value(0x44, "printer-state-reasons", std::string(200, 'a'));
  attributes += Value(0x44, "", std::string(60, 'b'));  // 200 + 60 + 2 would reach 256: left out
  attributes += Value(0x44, "", std::string(52, 'c'));  // 200 + 52 + 2 = 254: taken
  attributes += Value(0x44, "", "d");                   // 253 + 1 + 2 = 256: left out
  HostIPPResponse out;
  ASSERT_EQ(Parse(Counted(Message(0, attributes)), false, &out), 1);
  // 200 + 1 + 52 = 253 characters. A value left out adds no comma and does not end the list, since
  // the shorter one after it is still taken.
  EXPECT_EQ(std::string(out.reasons), std::string(200, 'a') + "," + std::string(52, 'c'));
}

TEST(IPPClientParse, TruncatedAttributesStopTheWalk) {
  std::string message =
      Message(0, Value(0x21, "job-id", Integer(9)) + Value(0x23, "printer-state", Integer(4)));
  // Without the end tag the message is 8 + 15 + 22 = 45 bytes. The loop stops at 44, so the
  // printer state is incomplete in each round and the walk has to end inside an attribute.
  message.pop_back();
  for (size_t cut = 8; cut < message.size(); ++cut) {
    HostIPPResponse out;
    std::string answer = "HTTP/1.1 200 OK\r\n\r\n" + message.substr(0, cut);
    Bytes data = ToBytes(answer);
    ASSERT_EQ(HostIPPParseResponse(data.data(), data.size(), true, &out), 1);
    // The job id is complete from byte 23 on: a cut at 22 lacks the last byte of its value and
    // must give -1, not a number made from three bytes.
    EXPECT_EQ(out.jobId, cut >= 8 + 15 ? 9 : -1) << cut;
  }
}

TEST(IPPClientStatus, NamesOfTheStatusCodes) {
  EXPECT_STREQ(HostIPPStatusName(0), "successful-ok");
  EXPECT_STREQ(HostIPPStatusName(0x0001), "successful-ok-ignored-or-substituted-attributes");
  EXPECT_STREQ(HostIPPStatusName(0x040A), "client-error-document-format-not-supported");
  EXPECT_STREQ(HostIPPStatusName(0x0507), "server-error-busy");
  EXPECT_STREQ(HostIPPStatusName(0x0502), "(unknown)");
  // -1 is what the parser leaves when there was no IPP message, so the name lookup has to accept
  // it.
  EXPECT_STREQ(HostIPPStatusName(-1), "(unknown)");
}

TEST(IPPClientStatus, ReasonsCountWithErrorButNotWarningOrReport) {
  EXPECT_TRUE(HasReason("media-empty", "media-empty"));
  // The reasons are a comma-separated list compared item by item. An item counts if it equals the
  // name, alone or with -error behind it; a longer ending or a letter in front makes it a
  // different reason.
  EXPECT_TRUE(HasReason("none,media-empty-error", "media-empty"));
  EXPECT_FALSE(HasReason("media-empty-warning", "media-empty"));
  EXPECT_FALSE(HasReason("media-empty-report", "media-empty"));
  EXPECT_FALSE(HasReason("media-empty-errors", "media-empty"));
  EXPECT_FALSE(HasReason("xmedia-empty", "media-empty"));
  EXPECT_FALSE(HasReason("", "media-empty"));
  EXPECT_FALSE(HasReason(nullptr, "media-empty"));
}

TEST(IPPClientStatus, PrinterConditionsInTheirOrder) {
  struct Case {
    const char* reasons;
    int state;
    int condition;
  };
  // Several reasons can hold at once, and their place in the list does not matter: a jam comes
  // before an open cover, and that before empty toner. State 5 gives the stopped condition when no
  // reason counts, as the second row shows, where the warning alone would mean nothing.
  const Case cases[] = {
      {"media-empty-warning", 3, kIPPConditionNone},
      {"media-empty-warning", 5, kIPPConditionStopped},
      {"media-empty-error", 3, kIPPConditionOutOfPaper},
      {"media-empty", 3, kIPPConditionOutOfPaper},
      {"media-needed", 3, kIPPConditionOutOfPaper},
      {"toner-low-report,media-jam", 3, kIPPConditionPaperJam},
      {"cover-open,media-jam", 3, kIPPConditionPaperJam},
      {"door-open", 3, kIPPConditionCoverOpen},
      {"toner-empty,cover-open", 3, kIPPConditionCoverOpen},
      {"marker-supply-empty-error", 3, kIPPConditionOutOfToner},
      {"paused,toner-empty", 3, kIPPConditionOutOfToner},
      {"offline", 4, kIPPConditionStopped},
      {"shutdown", 4, kIPPConditionStopped},
      {"none", 4, kIPPConditionNone},
  };
  for (const Case& each : cases) {
    HostIPPResponse answer;
    HostIPPResetResponse(&answer);
    std::strcpy(answer.reasons, each.reasons);
    answer.printerState = each.state;
    EXPECT_EQ(HostIPPPrinterCondition(&answer), each.condition) << each.reasons;
  }
}

TEST(IPPClientStatus, JobOutcomes) {
  struct Case {
    // What HostIPPParseResponse returned. Anything but 1 means no answer, whatever the two status
    // fields hold.
    int parse;
    int http;
    int ipp;
    int outcome;
  };
  // Busy is decided before success: HTTP 503 is busy even with IPP status 0, and so is IPP status
  // 0x0507 under HTTP 200. Acceptance needs HTTP 200 together with a successful IPP status, so 404
  // with status 0, or 200 with no IPP message, is a refusal.
  const Case cases[] = {
      {1, 200, 0x0001, kIPPJobAccepted}, {1, 200, 0x0000, kIPPJobAccepted}, {1, 200, 0x040A, kIPPJobRefused},
      {1, 503, 0x0000, kIPPJobBusy},     {1, 503, -1, kIPPJobBusy},         {1, 200, 0x0507, kIPPJobBusy},
      {1, 200, -1, kIPPJobRefused},      {1, 404, 0, kIPPJobRefused},       {0, 200, 0, kIPPJobNoAnswer},
      {-1, 200, 0, kIPPJobNoAnswer},
  };
  for (const Case& each : cases) {
    HostIPPResponse answer;
    HostIPPResetResponse(&answer);
    answer.httpStatus = each.http;
    answer.ippStatus = each.ipp;
    EXPECT_EQ(HostIPPJobResult(each.parse, &answer), each.outcome) << each.http << " " << each.ipp;
  }
}

TEST(IPPClientRegistry, TicketsShareSlotsModulo16AndZeroHasNone) {
  EXPECT_EQ(HostIPPTicketResult(0), 0);
  // The ticket counter belongs to the process and other tests may have moved it, so everything
  // below is measured from this first ticket and not from a fixed number.
  unsigned long first = HostIPPNewTicket();
  ASSERT_NE(first, 0u);
  HostIPPSetTicketResult(first, -44003);
  EXPECT_EQ(HostIPPTicketResult(first), -44003);
  unsigned long last = first;
  // With first equal to 1 the loop ends at ticket 16, and the slots 1 to 15 and 0 are taken. The
  // next ticket, 17, falls on slot 1 again, so a result must be fetched before 16 further tickets
  // are given out.
  for (int i = 0; i < 15; ++i)
    last = HostIPPNewTicket();
  EXPECT_EQ(HostIPPTicketResult(first), -44003);  // 16 tickets: all slots still distinct
  unsigned long seventeenth = HostIPPNewTicket();
  EXPECT_EQ(seventeenth, last + 1);
  EXPECT_EQ(seventeenth % kIPPTicketSlots, first % kIPPTicketSlots);
  EXPECT_EQ(HostIPPTicketResult(first), 0);  // cleared by the new ticket
  // Setting a result for ticket 0 has no effect: it reads as 0 afterwards and does not return the
  // -1.
  HostIPPSetTicketResult(0, -1);
  EXPECT_EQ(HostIPPTicketResult(0), 0);
}

TEST(IPPClientRegistry, RequestIdsCountUpAndTheDefaultPrinterKeeps511Characters) {
  unsigned int id = HostIPPNextRequestId();
  EXPECT_GE(id, 1u);
  EXPECT_EQ(HostIPPNextRequestId(), id + 1);
  HostSetIPPPrinter("ipp://printer/ipp/print");
  EXPECT_STREQ(HostIPPPrinter(), "ipp://printer/ipp/print");
  // A URI that is too long is cut to 511 characters without an error, unlike in HostIPPParseURI,
  // which refuses a path of 512.
  HostSetIPPPrinter(std::string(600, 'u').c_str());
  EXPECT_EQ(std::string(HostIPPPrinter()), std::string(511, 'u'));
  // Null clears the default printer, and the getter then gives an empty string rather than null.
  // It also leaves no printer set for tests that run later in the same process.
  HostSetIPPPrinter(nullptr);
  EXPECT_STREQ(HostIPPPrinter(), "");
}

TEST(IPPClientRegistry, RecordingAJobKeepsItAsTheLastAndCountsIt) {
  // The count runs for the whole process, so the test compares with the value before its own job.
  unsigned long done = HostIPPJobsDone();
  HostIPPResponse answer;
  HostIPPResetResponse(&answer);
  answer.httpStatus = 200;
  answer.jobId = 12;
  HostIPPRecordJob(&answer);
  EXPECT_EQ(HostIPPJobsDone(), done + 1);
  // A second object, so the values checked can only have come from what HostIPPRecordJob stored.
  HostIPPResponse last;
  HostIPPLastJob(&last);
  EXPECT_EQ(last.httpStatus, 200);
  EXPECT_EQ(last.jobId, 12);
}

}  // namespace
}  // namespace ipp_client_test
