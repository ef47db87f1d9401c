#include "tests/support/PtySerialChip.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "kernel/host/HostMachine.h"
#include "tests/support/KernelTestHost.h"

namespace pty_serial_chip {
namespace {

constexpr size_t kFIFOSize = 16;
// A received entry that stands for a break on the line, not a byte.
constexpr unsigned long kBreakEntry = 0x10000;
// Units between polls while the lines are quiet: 2 ms.
constexpr int64_t kQuietPollUnits = 7373;
constexpr int64_t kUnitsPerSecond = 3686400;

std::vector<TPtySerialChip*> gChips;
int64_t gNextPoll = 0;
// The world's time and the real time at the end of the last poll.
int64_t gLastPollUnits = 0;
std::chrono::steady_clock::time_point gLastPollReal;

int64_t Now() {
  Int64 now;
  GetClock(&now);
  return Int64Value(now);
}

bool PtyDeadline(Int64* deadline) {
  if (gChips.empty()) return false;
  *deadline = MakeInt64(gNextPoll);
  return true;
}

// Polls every chip; when nothing moved, waits a moment for the lines (so that a simulated clock does
// not race ahead while a peer process is slow). With a chip that paces its quiet line, the wait lasts
// until the real time since the last poll matches the world's: while nothing moves, the world's clock
// runs no faster than the real one, so a time-out the world sets for an outside peer's answer is real
// time for that peer too. A line that moves lets the clock run free, so that the world's own work costs
// no real time.
void PtyDeliver() {
  bool moved = false;
  bool paced = false;
  const std::vector<TPtySerialChip*> chips = gChips;
  for (TPtySerialChip* chip : chips) {
    moved = chip->Poll() || moved;
    paced = paced || chip->PacesQuietLine();
  }
  if (!moved) {
    std::vector<pollfd> fds;
    for (TPtySerialChip* chip : chips)
      fds.push_back({chip->LineFd(), POLLIN, 0});
    int wait = 1;
    if (paced) {
      const auto due =
          gLastPollReal + std::chrono::nanoseconds(HostUnitsToNanoseconds(Now() - gLastPollUnits));
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1000));
    }
    if (wait > 0) poll(fds.data(), fds.size(), wait);
  }
  gLastPollUnits = Now();
  gLastPollReal = std::chrono::steady_clock::now();
  gNextPoll = gLastPollUnits + kQuietPollUnits;
}

bool MakeRaw(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  cfmakeraw(&settings);
  return tcsetattr(fd, TCSANOW, &settings) == 0;
}

}  // namespace

constinit const TClassInfo TPtySerialChip::kClassInfo =
    MakeClassInfo<TPtySerialChip>("TPtySerialChip", "TSerialChip", "v2.0\0\0", kClassVersion1);

TPtySerialChip* NewPtyChip() {
  return static_cast<TPtySerialChip*>(NewProtocolFrom<TSerialChip>(TPtySerialChip::kClassInfo));
}

TPtySerialChip* NewOpenedPtyChip(bool markErrors) {
  TPtySerialChip* chip = NewPtyChip();
  if (chip->OpenPair(0x23, markErrors)) return chip;
  KernelTrace("no pseudo-terminal");
  chip->TProtocol::Delete();
  return nullptr;
}

bool TPtySerialChip::Attach(int fd, unsigned long features, bool markErrors) {
  fFd = fd;
  fFeatures = features;
  fMarkErrors = markErrors;
  if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) return false;
  if (gChips.empty()) {
    HostRegisterInterruptSource(PtyDeadline, PtyDeliver);
    gNextPoll = gLastPollUnits = Now();
    gLastPollReal = std::chrono::steady_clock::now();
  }
  gChips.push_back(this);
  fLastPoll = Now();
  return true;
}

bool TPtySerialChip::OpenPair(unsigned long features, bool markErrors) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
  if (!MakeRaw(slave) || !MakeRaw(master)) {
    close(master);
    close(slave);
    return false;
  }
  fPeerFd = slave;
  return Attach(master, features, markErrors);
}

bool TPtySerialChip::OpenDevice(const std::string& path, unsigned long features, bool markErrors) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  if (!MakeRaw(fd)) {
    close(fd);
    return false;
  }
  return Attach(fd, features, markErrors);
}

void TPtySerialChip::Delete() {
  auto found = std::find(gChips.begin(), gChips.end(), this);
  if (found != gChips.end()) gChips.erase(found);
  if (gChips.empty()) HostUnregisterInterruptSource(PtyDeadline, PtyDeliver);
  if (fFd >= 0) close(fFd);
  if (fPeerFd >= 0) close(fPeerFd);
  fFd = fPeerFd = -1;
}

void TPtySerialChip::SetLines(unsigned long status) {
  fNewLines = status;
  fLinesChanged = true;
}

long TPtySerialChip::InstallChipHandler(void* owner, SCCChannelInts* handlers) {
  if (fOwner != nullptr && fOwner != owner) return -1;
  fOwner = owner;
  fHandlers = *handlers;
  return 0;
}

long TPtySerialChip::RemoveChipHandler(void* owner) {
  if (owner != fOwner) return -1;
  fOwner = nullptr;
  fHandlers = {};
  return 0;
}

void TPtySerialChip::PutByte(uint8_t byte) {
  fFIFO.push_back(byte);
  fTxEmptyOwed = true;
}

bool TPtySerialChip::TxBufEmpty() {
  return fFIFO.size() < kFIFOSize;
}

uint8_t TPtySerialChip::GetByte() {
  if (fReceived.empty()) return 0;
  uint8_t byte = fReceived.front().first;
  fReceived.pop_front();
  return byte;
}

unsigned long TPtySerialChip::GetByteAndStatus(unsigned char* byte) {
  unsigned long errors = GetRxErrorStatus();
  *byte = GetByte();
  return errors;
}

void TPtySerialChip::SetIntSourceEnable(unsigned long source, bool on) {
  if (on)
    fSources |= source;
  else
    fSources &= ~source;
}

void TPtySerialChip::Flush() {
  if (fOutputHeld) return;
  for (uint8_t byte : fFIFO) {
    fUnsent.push_back(byte);
    if (fMarkErrors && byte == 0xFF) fUnsent.push_back(0xFF);
  }
  fFIFO.clear();
  while (!fUnsent.empty()) {
    ssize_t written = write(fFd, fUnsent.data(), fUnsent.size());
    if (written <= 0) break;
    fUnsent.erase(fUnsent.begin(), fUnsent.begin() + written);
  }
}

void TPtySerialChip::SetBreak(bool on) {
  fBreaks.push_back(on);
  if (!on || !fMarkErrors) return;
  Flush();
  fUnsent.insert(fUnsent.end(), {0xFF, 0x00, 0x00});
  Flush();
}

bool TPtySerialChip::AllSent() {
  Flush();
  return fFIFO.empty() && fUnsent.empty();
}

void TPtySerialChip::WaitForAllSent() {
  for (int turn = 0; turn < 1000 && !AllSent(); ++turn) {
    pollfd fd{fFd, POLLOUT, 0};
    poll(&fd, 1, 10);
  }
}

long TPtySerialChip::ProcessOption(TOption* option) {
  if (option->Label() != OptionLabel("sers") || option->OpCode() != kOptionOpGetCurrent) return -1;
  auto* spec = static_cast<TCMOSerialChipSpec*>(option);
  spec->fWhichFields = fLocation;
  spec->fFeatures = fFeatures;
  for (uint8_t& mask : spec->fCapabilityMasks)
    mask = 0xFF;
  spec->fIgnored = 0;
  spec->fMustBeFree = fOwner == nullptr ? 1 : 0;
  spec->fFirstHalf = 0;
  spec->fSecondHalf = 0;
  return 0;
}

void TPtySerialChip::Decode(uint8_t byte) {
  if (!fMarkErrors) {
    fReceived.push_back({byte, 0});
    return;
  }
  switch (fDecodeState) {
    case 0:
      if (byte == 0xFF)
        fDecodeState = 1;
      else
        fReceived.push_back({byte, 0});
      break;
    case 1:
      fDecodeState = byte == 0x00 ? 2 : 0;
      if (byte != 0x00) fReceived.push_back({byte, 0});
      break;
    default:
      fDecodeState = 0;
      if (byte == 0x00)
        fReceived.push_back({0, kBreakEntry});
      else
        fReceived.push_back({byte, kSerialParityError});
      break;
  }
}

bool TPtySerialChip::Poll() {
  if (fFd < 0) return false;
  bool moved = false;
  Flush();
  // The output FIFO drained since the owner last filled it (here, or in a wait for all sent): a chip
  // says so once, whoever emptied it, or the owner would wait for an interrupt that never comes.
  if (fTxEmptyOwed && fFIFO.empty() && fOwner != nullptr && (fSources & kSerialSourceTxEmpty) != 0 &&
      fHandlers.fTxBEmptyInt != nullptr) {
    fTxEmptyOwed = false;
    fHandlers.fTxBEmptyInt(fOwner);
    moved = true;
  }
  // Bytes arrive at the line's speed (ten bits each), measured on the world's clock.
  const int64_t now = Now();
  fCredit = std::min<int64_t>(fCredit + (now - fLastPoll) * static_cast<int64_t>(fSpeed) / 10,
                              256 * kUnitsPerSecond);
  fLastPoll = now;
  uint8_t buffer[256];
  const size_t allowed = static_cast<size_t>(std::min<int64_t>(fCredit / kUnitsPerSecond, sizeof buffer));
  ssize_t count = allowed == 0 ? 0 : read(fFd, buffer, allowed);
  if (count > 0) fCredit -= count * kUnitsPerSecond;
  for (ssize_t i = 0; i < count; ++i) {
    if (fNoiseOneIn != 0) {
      const unsigned long draw = fNoise() % fNoiseOneIn;
      if (draw == 0) continue;
      if (draw == 1) buffer[i] ^= static_cast<uint8_t>(1u << (fNoise() % 8));
    }
    Decode(buffer[i]);
  }
  if (count > 0) moved = true;
  if (fLinesChanged && fOwner != nullptr && fPowered) {
    fLinesChanged = false;
    fStatus = (fStatus & kSerialBreak) | fNewLines;
    fHandlers.fExtStatusInt(fOwner);
    moved = true;
  }
  while (!fReceived.empty() && fOwner != nullptr && fPowered) {
    moved = true;
    const unsigned long errors = fReceived.front().second;
    if (errors == kBreakEntry) {
      fReceived.pop_front();
      fStatus |= kSerialBreak;
      fHandlers.fExtStatusInt(fOwner);
      fStatus &= ~kSerialBreak;
      fHandlers.fExtStatusInt(fOwner);
      continue;
    }
    const size_t before = fReceived.size();
    if (errors != 0)
      fHandlers.fRxCSpecialInt(fOwner);
    else
      fHandlers.fRxCAvailInt(fOwner);
    if (fReceived.size() == before) fReceived.pop_front();
  }
  return moved;
}

}  // namespace pty_serial_chip
