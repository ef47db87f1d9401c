// A private network for tests of printer discovery: a child process in a network and mount namespace of
// its own (the loopback up, two linked interfaces 10.77.0.1 on v0 and 10.77.0.2 on v1, multicast routed
// out of v0), and avahi-daemon on v1 with a configuration of its own (no D-Bus) publishing static
// service files, its service folder and run directory hidden under the namespace's mounts. Nothing
// leaves the namespace.
#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace avahi_namespace {

// Runs body in the child; answers its exit status, or -1 with a reason when the namespaces or the
// interfaces cannot be had (tests skip then).
inline int InNamespace(const std::function<int()>& body, std::string* reason) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    auto refuse = [&](const char* why) {
      (void)!write(pipeFds[1], why, std::strlen(why));
      _exit(99);
    };
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) refuse("the namespaces were refused");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) refuse("no private mounts");
    if (std::system("ip link set lo up && ip link add v0 type veth peer name v1 && "
                    "ip addr add 10.77.0.1/24 dev v0 && ip addr add 10.77.0.2/24 dev v1 && "
                    "ip link set v0 multicast on up && ip link set v1 multicast on up && "
                    "ip route add 224.0.0.0/4 dev v0 2>/dev/null >/dev/null") != 0)
      refuse("the interfaces could not be made");
    close(pipeFds[1]);
    _exit(body());
  }
  close(pipeFds[1]);
  char why[200] = {};
  const ssize_t n = read(pipeFds[0], why, sizeof why - 1);
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (n > 0) {
    *reason = why;
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A file's whole text (empty when it cannot be read): what a namespace's child left for the test.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One static service: the file's name, the instance name, the type, the port, the TXT strings and the
// SRV target (empty: the daemon's own host, printhost.local).
struct Service {
  std::string file;
  std::string name;
  std::string type;
  unsigned port;
  std::vector<std::string> txt;
  std::string host;
};

inline bool AvahiAvailable() {
  return access("/usr/sbin/avahi-daemon", X_OK) == 0;
}

// The daemon of one namespace: started in dir (its configuration, services, run directory and log),
// stopped when this goes.
class Avahi {
 public:
  Avahi() = default;
  ~Avahi() { Stop(); }
  Avahi(const Avahi&) = delete;
  Avahi& operator=(const Avahi&) = delete;

  // hosts: lines of avahi's static host file ("<address> <name>.local"), published as A records.
  bool Start(const std::string& dir, const std::vector<Service>& services, const std::string& hosts = "") {
    dir_ = dir;
    std::ofstream(dir + "/avahi-daemon.conf")
        << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=v1\nenable-dbus=no\nhost-name=printhost\n"
           "ratelimit-interval-usec=1000000\nratelimit-burst=1000\n[wide-area]\nenable-wide-area=no\n"
           "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
    const std::string folder = dir + "/services";
    if (std::system(("mkdir -p " + folder + " " + dir + "/run").c_str()) != 0) return false;
    for (const Service& service : services) {
      std::ofstream file(folder + "/" + service.file + ".service");
      file << "<?xml version=\"1.0\" standalone='no'?>\n<service-group><name>" << service.name
           << "</name><service><type>" << service.type << "</type><port>" << service.port << "</port>";
      if (!service.host.empty()) file << "<host-name>" << service.host << "</host-name>";
      for (const std::string& text : service.txt)
        file << "<txt-record>" << text << "</txt-record>";
      file << "</service></service-group>\n";
    }
    if (mount(folder.c_str(), "/etc/avahi/services", nullptr, MS_BIND, nullptr) != 0) return false;
    std::ofstream(dir + "/hosts") << hosts;
    if (mount((dir + "/hosts").c_str(), "/etc/avahi/hosts", nullptr, MS_BIND, nullptr) != 0) return false;
    if (mount((dir + "/run").c_str(), "/run", nullptr, MS_BIND, nullptr) != 0) return false;
    started_ = std::system(("/usr/sbin/avahi-daemon --daemonize --no-drop-root --no-chroot --no-rlimits "
                            "--no-proc-title -f " +
                            dir + "/avahi-daemon.conf 2>" + dir + "/avahi.log")
                               .c_str()) == 0;
    return started_;
  }
  // The daemon's own process, by the pid file it wrote in its run directory.
  void Stop() {
    if (!started_) return;
    started_ = false;
    std::ifstream pidFile(dir_ + "/run/avahi-daemon/pid");
    long pid = 0;
    if (pidFile >> pid && pid > 0) kill(static_cast<pid_t>(pid), SIGTERM);
  }

 private:
  std::string dir_;
  bool started_ = false;
};

}  // namespace avahi_namespace
