// cups-ipp-utils' ippeveprinter as a test peer: an IPP printer on a loopback port chosen at run time,
// keeping every job's document in a spool directory of its own. Its DNS-SD advertising is off; it still
// wants a message bus, so it runs under a private one (dbus-run-session). Start waits until the printer
// takes connections on its own socket, polling (the limit is a hang detector, far above need): a port
// another program took meanwhile starts it again on another.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ipp_eve_printer {

class IPPEvePrinter {
 public:
  IPPEvePrinter() = default;
  ~IPPEvePrinter();
  IPPEvePrinter(const IPPEvePrinter&) = delete;
  IPPEvePrinter& operator=(const IPPEvePrinter&) = delete;

  // Starts the printer listening on host (a name with IPv4 and IPv6 addresses, or the loopback by
  // default); false (with `error` set) when it could not be started.
  bool Start(std::string* error, const std::string& host = "localhost");
  void Stop();

  uint16_t Port() const { return port_; }
  // Where Start takes its ports from (`FreePort` unless set): for the test of a port taken meanwhile.
  void TakePortsFrom(uint16_t (*choose)()) { choose_ = choose; }
  // "ipp://<host>:<port>/ipp/print"
  std::string URI() const;
  // The document of the job, as spooled ("<job id>-...").
  bool SpooledDocument(int jobId, std::vector<unsigned char>* out) const;

 private:
  enum class Started { kYes, kNo, kPortTaken };
  // Starts the printer's process on a port just found free.
  Started Launch(std::string* error);
  // Ends the printer's process group, keeping the spool.
  void Kill();

  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string spool_;
  std::string host_ = "localhost";
  uint16_t (*choose_)() = nullptr;
};

// Whether the programs the peer needs are installed.
bool Available();
// A free TCP port on the loopback (taken and given back; the caller binds it soon after).
uint16_t FreePort();
// Sends `request` to 127.0.0.1:port and reads until the peer closes or `enough` says the bytes
// collected are a whole answer (the limit is a hang detector). False when nothing could be sent.
bool Exchange(uint16_t port, const std::string& request, bool (*enough)(const std::string&),
              std::string* answer);

}  // namespace ipp_eve_printer
