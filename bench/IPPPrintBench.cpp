// A 50 MB PostScript job sent to ippeveprinter on a loopback port, once by cups-ipp-utils' ipptool
// (a print-job test with the file) and once through the host IPP comm tool in a booted world, in puts
// of 64 KB; prints both wall-clock times and their ratio (the tool works on its 10 ms tick). Measures,
// asserts nothing.
//
//   ipp_print_bench [megabytes]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "printing/network/HostIPPTool.h"
#include "tests/comms/serial/SerialToolClient.h"
#include "tests/printing/network/IPPEvePrinter.h"

namespace {

using namespace serial_tool_client;

constexpr size_t kPutSize = 65536;
// The client looks for answers every millisecond (clock units).
constexpr unsigned long kBenchPoll = 3686;

std::vector<uint8_t> MakeDocument(size_t size) {
  std::string text = "%!PS-Adobe-3.0\n";
  const std::string line = "72 720 moveto (The quick brown fox jumps over the lazy dog) show\n";
  while (text.size() < size)
    text += line;
  text.resize(size);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Waits until the client's record holds `count` answers.
void WaitAnswers(ToolClient& client, size_t count) {
  while (client.fRecord.size() < count) {
    client.Collect();
    if (client.fRecord.size() < count) Sleep(kBenchPoll);
  }
}

double SendThroughTheTool(const std::string& uri, const std::vector<uint8_t>& document) {
  const auto start = std::chrono::steady_clock::now();
  KernelWorldResult result = RunBootedTest([&] {
    auto* client = new ToolClient(StartTool<THostIPPTool>("ippc"));
    client->Send("open", TCommToolOpenRequest(), kCommToolControlRequestType);
    WaitAnswers(*client, 1);
    const unsigned long ticket = HostIPPNewTicket();
    THostIPPURIOption option(uri.c_str(), ticket, "");
    Manage(*client, &option, "iuri");
    // Open and the option's answer are in the record.
    client->Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    WaitAnswers(*client, 3);
    Transfers transfers;
    size_t answers = 3;
    for (size_t at = 0; at < document.size(); at += kPutSize) {
      const size_t size = std::min(kPutSize, document.size() - at);
      transfers.Put(*client, "put", Bytes(document.begin() + at, document.begin() + at + size));
      WaitAnswers(*client, ++answers);
      transfers.buffers.clear();
    }
    client->Control("disconnect", kCommToolDisconnect);
    WaitAnswers(*client, ++answers);
    std::printf("tool: %s, ticket %ld\n", client->fRecord.back().c_str(), HostIPPTicketResult(ticket));
    client->Control("close", kCommToolClose);
    WaitAnswers(*client, ++answers);
    delete client;
  });
  ::testing::AssertionResult passed = WorldPassed(result);
  if (!passed) std::printf("the booted world failed: %s\n", passed.message());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double SendWithIpptool(const std::string& uri, const std::string& file) {
  const auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    execl("/usr/bin/ipptool", "ipptool", "-f", file.c_str(), uri.c_str(), "print-job.test",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("ipptool: exit status %d\n", status);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  const std::vector<uint8_t> document = MakeDocument(megabytes << 20);
  char file[] = "/tmp/veltor-ipp-bench-XXXXXX";
  int fd = mkstemp(file);
  if (fd < 0) return 1;
  close(fd);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(document.data()), static_cast<std::streamsize>(document.size()));
  double ipptool = 0;
  double tool = 0;
  {
    // A printer for each sender: ippeveprinter answers busy while it still prints the job before.
    ipp_eve_printer::IPPEvePrinter printer;
    std::string error;
    if (!printer.Start(&error)) {
      std::printf("ippeveprinter: %s\n", error.c_str());
      return 1;
    }
    ipptool = SendWithIpptool(printer.URI(), file);
  }
  {
    ipp_eve_printer::IPPEvePrinter printer;
    std::string error;
    if (!printer.Start(&error)) {
      std::printf("ippeveprinter: %s\n", error.c_str());
      return 1;
    }
    tool = SendThroughTheTool(printer.URI(), document);
  }
  std::remove(file);
  std::printf(
      "%zu MB PostScript to ippeveprinter: ipptool %.2f s, the IPP tool %.2f s (%.1f MB/s); ratio %.2f "
      "(target at most 2)\n",
      megabytes, ipptool, tool, static_cast<double>(megabytes) / tool, tool / ipptool);
  return 0;
}
