// The ARM interpreter against qemu-armeb on the same programs, built with the cross tools: a CRC-32 loop
// and a heap sort. Prints instructions per second and the ratio of the interpreter's time to qemu's
// (qemu's start-up, measured on an empty program, subtracted). Measures and asserts nothing else.
//
//   arm_interpreter_bench                        both programs, best of three, against qemu
//   arm_interpreter_bench --once PROGRAM [--step]  one run of the interpreter alone (for callgrind,
//                                                  bench/arm-callgrind.sh); --step without decoded pages
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/ProcessTime.h"
#include "packages/native/ARMCPU.h"
#include "tests/packages/native/ARMTestMemory.h"

namespace {

constexpr int kRepeats = 3;
constexpr uint64_t kLimit = 4'000'000'000;  // a hang detector

struct InterpreterRun {
  double seconds;
  uint64_t instructions;
  int exitCode;
};

InterpreterRun RunInterpreter(const std::string& path, bool blockCache = true) {
  ARMTestMemory memory;
  const uint32_t entry = memory.LoadExecutable(path);
  RequireOrExit("arm_interpreter_bench", entry != 0, ("cannot load " + path).c_str());
  TARMCPU cpu(&memory);
  cpu.blockCache = blockCache;
  cpu.regs[13] = memory.stackTop;
  cpu.regs[15] = entry;
  const double start = ProcessSeconds();
  const int stop = cpu.Run(0xFFFFFFFC, kLimit);
  const double seconds = ProcessSeconds() - start;
  RequireOrExit("arm_interpreter_bench", stop == kARMStopRefused && memory.exited,
                "the program did not exit");
  return {seconds, cpu.instructionCount, memory.exitCode};
}

// The processor time of one qemu-armeb run (user and system time of the child), and its exit status.
double RunQemu(const std::string& path, int* exitCode) {
  rusage before, after;
  getrusage(RUSAGE_CHILDREN, &before);
  const std::string command = std::string("'") + VELTOR_QEMU_ARMEB + "' -cpu sa1110 '" + path + "'";
  const int status = std::system(command.c_str());
  getrusage(RUSAGE_CHILDREN, &after);
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto seconds = [](const rusage& r) {
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
  };
  return seconds(after) - seconds(before);
}

double BestQemu(const std::string& path, int* exitCode) {
  double best = 1e30;
  for (int i = 0; i < kRepeats; i++)
    best = std::min(best, RunQemu(path, exitCode));
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = VELTOR_ARM_BENCH_DIR;
  if (argc >= 3 && std::string(argv[1]) == "--once") {
    const bool step = argc >= 4 && std::string(argv[3]) == "--step";
    const InterpreterRun run = RunInterpreter(dir + "/" + argv[2], !step);
    std::printf("%s %llu instructions\n", argv[2], static_cast<unsigned long long>(run.instructions));
    return 0;
  }
  int status = 0;
  const double startup = BestQemu(dir + "/empty", &status);
  std::printf("qemu-armeb start-up (empty program): %.1f ms\n\n", startup * 1e3);
  std::printf("%-8s %14s %12s %12s %12s %10s\n", "program", "instructions", "interpreter", "Minstr/s", "qemu",
              "ratio");
  for (const char* name : {"crc32", "sort"}) {
    InterpreterRun best{1e30, 0, 0};
    for (int i = 0; i < kRepeats; i++) {
      const InterpreterRun run = RunInterpreter(dir + "/" + name);
      if (run.seconds < best.seconds) best = run;
    }
    const double qemu = std::max(BestQemu(dir + "/" + name, &status) - startup, 1e-6);
    RequireOrExit("arm_interpreter_bench", status == (best.exitCode & 0xFF),
                  "the interpreter and qemu disagree");
    std::printf("%-8s %14llu %10.1f ms %12.1f %9.1f ms %9.2fx\n", name,
                static_cast<unsigned long long>(best.instructions), best.seconds * 1e3,
                double(best.instructions) / best.seconds * 1e-6, qemu * 1e3, best.seconds / qemu);
  }
  return 0;
}
