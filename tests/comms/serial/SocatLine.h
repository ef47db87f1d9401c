// Two worlds on one line: socat links two raw pseudo-terminals, and each side marks its steps on the file
// system so that neither sends before the other has opened its end, nor closes while the other reads.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "kernel/UserTime.h"
#include "tests/comms/serial/SerialToolClient.h"

namespace socat_line {

// Runs socat with two raw pseudo-terminals linked at `first` and `second`; answers its pid, or 0.
inline pid_t StartSocat(const std::string& first, const std::string& second) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string a = "pty,raw,echo=0,link=" + first;
    std::string b = "pty,raw,echo=0,link=" + second;
    execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return 0;
  for (int turn = 0; turn < 2000; ++turn) {
    struct stat info {};
    if (stat(first.c_str(), &info) == 0 && stat(second.c_str(), &info) == 0) return pid;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return 0;
    usleep(5000);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return 0;
}

// Marks this side's step beside its end of the line and waits, in a kernel task, for the other side's.
inline void Rendezvous(const std::string& linePath, const std::string& otherPath, const char* step) {
  const std::string mine = linePath + "." + step, theirs = otherPath + "." + step;
  int fd = open(mine.c_str(), O_CREAT | O_WRONLY, 0600);
  if (fd >= 0) close(fd);
  struct stat info {};
  for (int turn = 0; turn < 200000 && stat(theirs.c_str(), &info) != 0; ++turn)
    Sleep(loopback_tool::kLoopTick / 8);
  KernelCheck(stat(theirs.c_str(), &info) == 0, "the other side came");
}

}  // namespace socat_line
