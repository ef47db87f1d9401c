// Starting and stopping ippeveprinter in a process group of its own, and a raw TCP exchange with it.
#include "tests/printing/network/IPPEvePrinter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace ipp_eve_printer {
namespace {

// Hang detector for the printer's start: far above the second or so it takes.
constexpr auto kStartLimit = std::chrono::seconds(60);
// Starts on another port when the one chosen was taken before the printer bound it.
constexpr int kStartAttempts = 8;
// Hang detector for one exchange.
constexpr int kExchangeLimitMilliseconds = 60000;

// A connection to the printer's port on its host ("localhost" is the loopback).
int ConnectTo(const std::string& host, uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (host != "localhost" && inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    // A name: its first IPv4 address.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
      close(fd);
      return -1;
    }
    address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Who listens on the TCP port over IPv4: nobody yet, a process of the group, or another process.
enum class Listener { kNone, kOurs, kOther };

// The inode of the IPv4 socket listening on the port (0: none), from the network namespace's table.
unsigned long ListeningInode(uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    unsigned localPort = 0, state = 0;
    unsigned long inode = 0;
    // "sl: local-address:port remote:port st tx:rx tr:when retrnsmt uid timeout inode"
    if (std::sscanf(line.c_str(), " %*d: %*8x:%4x %*8x:%*4x %2x %*8x:%*8x %*2x:%*8x %*8x %*u %*d %lu",
                    &localPort, &state, &inode) == 3 &&
        localPort == port && state == 0x0A)
      return inode;
  }
  return 0;
}

// Whether the printer's process in the process group holds the socket whose inode is given.
bool GroupHoldsSocket(pid_t group, unsigned long inode) {
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  DIR* processes = opendir("/proc");
  if (processes == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(processes)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || getpgid(static_cast<pid_t>(pid)) != group) continue;
    // Only the printer itself: a process of the group not yet past its exec still holds the test's
    // own sockets.
    std::string command;
    std::getline(std::ifstream("/proc/" + std::string(entry->d_name) + "/comm"), command);
    if (command != "ippeveprinter") continue;
    const std::string fds = "/proc/" + std::string(entry->d_name) + "/fd";
    std::error_code ignored;
    for (const auto& fd : std::filesystem::directory_iterator(fds, ignored)) {
      std::error_code unreadable;
      if (std::filesystem::read_symlink(fd.path(), unreadable).string() == wanted) found = true;
    }
    if (found) break;
  }
  closedir(processes);
  return found;
}

Listener ListenerOf(pid_t group, uint16_t port) {
  const unsigned long inode = ListeningInode(port);
  if (inode == 0) return Listener::kNone;
  return GroupHoldsSocket(group, inode) ? Listener::kOurs : Listener::kOther;
}

}  // namespace

bool Available() {
  return access("/usr/sbin/ippeveprinter", X_OK) == 0 && access("/usr/bin/dbus-run-session", X_OK) == 0;
}

uint16_t FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

IPPEvePrinter::~IPPEvePrinter() {
  Stop();
}

bool IPPEvePrinter::Start(std::string* error, const std::string& host) {
  host_ = host;
  char pattern[] = "/tmp/veltor-ippeve-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    *error = "no spool directory";
    return false;
  }
  spool_ = pattern;
  // The port is free when chosen but may be taken by another test's peer before the printer binds it:
  // then the printer is started again on another port, never taken for the peer that answers there.
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    const Started started = Launch(error);
    if (started == Started::kYes) return true;
    if (started == Started::kNo) return false;
    Kill();
  }
  *error = "every port chosen for ippeveprinter was taken by another program";
  Stop();
  return false;
}

IPPEvePrinter::Started IPPEvePrinter::Launch(std::string* error) {
  port_ = choose_ != nullptr ? choose_() : FreePort();
  const std::string port = std::to_string(port_);
  const std::string log = spool_ + ".log";
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    // The printer takes the private bus as the system bus, where it looks for the DNS-SD daemon.
    execl("/usr/bin/dbus-run-session", "dbus-run-session", "--", "/bin/sh", "-c",
          "DBUS_SYSTEM_BUS_ADDRESS=\"$DBUS_SESSION_BUS_ADDRESS\" exec \"$0\" \"$@\"",
          "/usr/sbin/ippeveprinter", "-r", "off", "-k", "-p", port.c_str(), "-d", spool_.c_str(), "-n",
          host_.c_str(), "-f", "application/postscript,application/vnd.hp-pcl,application/octet-stream",
          "Veltor Test Printer", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ < 0) {
    *error = "fork failed";
    return Started::kNo;
  }
  setpgid(pid_, pid_);
  const auto limit = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < limit) {
    const Listener listener = ListenerOf(pid_, port_);
    if (listener == Listener::kOther) return Started::kPortTaken;
    if (listener == Listener::kOurs) {
      int fd = ConnectTo(host_, port_);
      if (fd >= 0) {
        close(fd);
        return Started::kYes;
      }
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // Its port taken by another program meanwhile: the printer could not bind it.
      if (ListeningInode(port_) != 0) return Started::kPortTaken;
      std::ifstream in(log);
      *error = "ippeveprinter ended: " + std::string(std::istreambuf_iterator<char>(in), {});
      return Started::kNo;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  *error = "ippeveprinter took no connection";
  Stop();
  return Started::kNo;
}

void IPPEvePrinter::Kill() {
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

void IPPEvePrinter::Stop() {
  Kill();
  if (!spool_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(spool_, ignored);
    std::filesystem::remove(spool_ + ".log", ignored);
    spool_.clear();
  }
}

std::string IPPEvePrinter::URI() const {
  return "ipp://" + host_ + ":" + std::to_string(port_) + "/ipp/print";
}

bool IPPEvePrinter::SpooledDocument(int jobId, std::vector<unsigned char>* out) const {
  const std::string prefix = std::to_string(jobId) + "-";
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(spool_, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    out->assign(std::istreambuf_iterator<char>(in), {});
    return true;
  }
  return false;
}

bool Exchange(uint16_t port, const std::string& request, bool (*enough)(const std::string&),
              std::string* answer) {
  answer->clear();
  int fd = ConnectTo("localhost", port);
  if (fd < 0) return false;
  size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      close(fd);
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  char buffer[4096];
  while (!enough(*answer)) {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, kExchangeLimitMilliseconds) <= 0) break;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

}  // namespace ipp_eve_printer
