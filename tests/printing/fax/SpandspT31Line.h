// A class 1 fax modem and the fax machine at the other end of its line, both libspandsp's: its T.31
// modem emulation answers the AT commands that arrive on the far side of a pseudo-terminal pair, and
// its audio goes to and comes from a T.30 fax terminal, 160 samples every 20 ms of real time. The fax
// machine answers when the modem dials, or calls when the test rings the modem.
#pragma once

#include <spandsp.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace spandsp_t31 {

struct SFarMachine {
  bool calls = false;       // the far machine calls (and sends `sendFile`), else it answers
  std::string receiveFile;  // where an answering machine writes the pages it takes (TIFF)
  std::string sendFile;     // the TIFF a calling machine sends
  int modems = T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17;
  std::string ident = "FAR END";
};

class TT31Line {
 public:
  explicit TT31Line(const SFarMachine& machine);
  ~TT31Line();
  TT31Line(const TT31Line&) = delete;
  TT31Line& operator=(const TT31Line&) = delete;

  // Serves the modem on `fd` (the pseudo-terminal's far side, made non-blocking) until Stop.
  void Start(int fd);
  void Stop();
  // The far machine calls: the modem reports rings until it is answered.
  void Ring() { fRingRequested = true; }
  // libspandsp's completion code of the far machine's call once it has ended, else -1.
  int PhaseE() const { return fPhaseE.load(); }
  // The far machine's count of pages sent or received.
  int Pages() const { return fPages.load(); }

 private:
  static int AtTx(at_state_t*, void* user, const uint8_t* bytes, size_t length);
  static int ModemControl(t31_state_t*, void* user, int op, const char* number);
  static void PhaseEHandler(t30_state_t*, void* user, int code);
  void Loop();
  void StartMachine();

  SFarMachine fMachine;
  t31_state_t* fModem = nullptr;
  fax_state_t* fFax = nullptr;
  int fFd = -1;
  std::thread fThread;
  std::atomic<bool> fStop = false;
  std::atomic<bool> fRingRequested = false;
  bool fCallRequested = false;
  bool fAnswerRequested = false;
  bool fOnHook = true;
  // Set while the modem's transmit buffer is full (XOFF sent): the line then reads nothing more from
  // the computer, which leaves its bytes waiting in the pty as a held CTS line would.
  bool fHolding = false;
  int fRingTicks = 0;
  int fRings = 0;
  std::atomic<int> fPhaseE = -1;
  std::atomic<int> fPages = 0;
};

}  // namespace spandsp_t31
