// The libspandsp class 1 line. Every libspandsp call happens on the line's own thread.
#include "tests/printing/fax/SpandspT31Line.h"

// The modem's AT interpreter keeps a logging state of its own, reached only through the records.
#include <spandsp/expose.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace spandsp_t31 {

namespace {

constexpr int kSamplesPerTick = 160;  // 20 ms at 8000 samples a second
constexpr auto kTick = std::chrono::milliseconds(20);
constexpr int kTicksBetweenRings = 100;
constexpr uint8_t kXON = 0x11;
constexpr uint8_t kXOFF = 0x13;

int NoT38(t38_core_state_t*, void*, const uint8_t*, int, int) {
  return 0;
}

// With FAX_TEST_TRACE naming a file, libspandsp's protocol trace of both ends goes there (a test world's
// standard error is kept only when the world fails).
void TraceLine(int, const char* text) {
  if (FILE* file = std::fopen(getenv("FAX_TEST_TRACE"), "a")) {
    std::fputs(text, file);
    std::fclose(file);
  }
}

// The logging states get a sample rate (libspandsp divides by it when a message shows its time) and,
// without a trace, only warnings, which go nowhere.
void DiscardLine(int, const char*) {}

void Trace(logging_state_t* logging, const char* tag) {
  span_log_set_sample_rate(logging, 8000);
  if (getenv("FAX_TEST_TRACE") == nullptr) {
    span_log_set_level(logging, SPAN_LOG_WARNING);
    span_log_set_message_handler(logging, &DiscardLine);
    return;
  }
  span_log_set_level(logging,
                     SPAN_LOG_SHOW_SEVERITY | SPAN_LOG_SHOW_PROTOCOL | SPAN_LOG_SHOW_TAG | SPAN_LOG_FLOW);
  span_log_set_tag(logging, tag);
  span_log_set_message_handler(logging, &TraceLine);
}

}  // namespace

TT31Line::TT31Line(const SFarMachine& machine) : fMachine(machine) {
  fModem = t31_init(nullptr, &TT31Line::AtTx, this, &TT31Line::ModemControl, this, &NoT38, nullptr);
  t31_set_transmit_on_idle(fModem, 1);
  Trace(t31_get_logging_state(fModem), "t31");
  // The AT interpreter's logging state is left without a handler by the modem's start-up.
  span_log_init(&fModem->at_state.logging, SPAN_LOG_NONE, nullptr);
  Trace(&fModem->at_state.logging, "at");
}

TT31Line::~TT31Line() {
  Stop();
  if (fFax != nullptr) fax_free(fFax);
  t31_free(fModem);
}

void TT31Line::Start(int fd) {
  fFd = fd;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fStop = false;
  fThread = std::thread([this] { Loop(); });
}

void TT31Line::Stop() {
  fStop = true;
  if (fThread.joinable()) fThread.join();
}

int TT31Line::AtTx(at_state_t*, void* user, const uint8_t* bytes, size_t length) {
  auto* self = static_cast<TT31Line*>(user);
  if (getenv("FAX_TEST_TRACE") != nullptr && length < 64)
    TraceLine(0, ("DCE: " + std::string(reinterpret_cast<const char*>(bytes), length) + "\n").c_str());
  size_t written = 0;
  // The pseudo-terminal is non-blocking: a full one is waited out briefly.
  for (int tries = 0; written < length && tries < 1000; ++tries) {
    const ssize_t n = write(self->fFd, bytes + written, length - written);
    if (n > 0)
      written += static_cast<size_t>(n);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return static_cast<int>(written);
}

int TT31Line::ModemControl(t31_state_t*, void* user, int op, const char* number) {
  auto* self = static_cast<TT31Line*>(user);
  if (getenv("FAX_TEST_TRACE") != nullptr) TraceLine(0, ("control " + std::to_string(op) + "\n").c_str());
  switch (op) {
    case AT_MODEM_CONTROL_CALL:
      self->fCallRequested = true;
      break;
    case AT_MODEM_CONTROL_ANSWER:
      self->fAnswerRequested = true;
      break;
    case AT_MODEM_CONTROL_OFFHOOK:
      self->fOnHook = false;
      break;
    case AT_MODEM_CONTROL_CTS: {
      // The modem's transmit buffer is full or has room again: the line has no CTS wire, so the
      // computer (which asked for XON/XOFF flow control) gets XOFF or XON.
      const uint8_t flow = number != nullptr ? kXON : kXOFF;
      self->fHolding = number == nullptr;
      AtTx(nullptr, user, &flow, 1);
      break;
    }
    case AT_MODEM_CONTROL_HANGUP:
    case AT_MODEM_CONTROL_ONHOOK:
      self->fOnHook = true;
      break;
    default:
      break;
  }
  return 0;
}

void TT31Line::PhaseEHandler(t30_state_t* t30, void* user, int code) {
  auto* self = static_cast<TT31Line*>(user);
  t30_stats_t stats{};
  t30_get_transfer_statistics(t30, &stats);
  self->fPages = self->fMachine.calls ? stats.pages_tx : stats.pages_rx;
  self->fPhaseE = code;
}

void TT31Line::StartMachine() {
  fFax = fax_init(nullptr, fMachine.calls ? 1 : 0);
  fax_set_transmit_on_idle(fFax, 1);
  t30_state_t* t30 = fax_get_t30_state(fFax);
  t30_set_supported_modems(t30, fMachine.modems);
  t30_set_ecm_capability(t30, 0);
  t30_set_supported_compressions(t30, T30_SUPPORT_T4_1D_COMPRESSION);
  t30_set_supported_resolutions(t30, T30_SUPPORT_STANDARD_RESOLUTION | T30_SUPPORT_FINE_RESOLUTION);
  t30_set_supported_image_sizes(t30, T30_SUPPORT_215MM_WIDTH | T30_SUPPORT_UNLIMITED_LENGTH |
                                         T30_SUPPORT_A4_LENGTH | T30_SUPPORT_B4_LENGTH);
  t30_set_tx_ident(t30, fMachine.ident.c_str());
  t30_set_phase_e_handler(t30, &TT31Line::PhaseEHandler, this);
  if (fMachine.calls)
    t30_set_tx_file(t30, fMachine.sendFile.c_str(), -1, -1);
  else
    t30_set_rx_file(t30, fMachine.receiveFile.c_str(), -1);
  Trace(t30_get_logging_state(t30), "far");
}

void TT31Line::Loop() {
  auto next = std::chrono::steady_clock::now();
  int16_t toFar[kSamplesPerTick];
  int16_t fromFar[kSamplesPerTick];
  char bytes[256];
  while (!fStop) {
    next += kTick;
    std::this_thread::sleep_until(next);
    // The computer may have sent more before it saw XOFF than the modem's buffer has room for (a pty
    // holds several kilobytes): the modem takes bytes only while it is not holding.
    while (!fHolding) {
      const ssize_t n = read(fFd, bytes, sizeof bytes);
      if (n <= 0) break;
      if (getenv("FAX_TEST_TRACE") != nullptr) {
        std::string hex = "DTE:";
        for (ssize_t k = 0; k < n && k < 64; ++k) {
          char two[4];
          std::snprintf(two, sizeof two, " %02x", static_cast<uint8_t>(bytes[k]));
          hex += two;
        }
        TraceLine(0, (hex + "\n").c_str());
      }
      // libspandsp's AT interpreter does not report its ring counter (register S1): the line does, with
      // the rings it has made this call.
      if (std::string(bytes, static_cast<size_t>(n)) == "ATS1?\r") {
        char answer[32];
        std::snprintf(answer, sizeof answer, "\r\n%03d\r\n\r\nOK\r\n", fRings);
        AtTx(nullptr, this, reinterpret_cast<const uint8_t*>(answer), std::strlen(answer));
        continue;
      }
      t31_at_rx(fModem, bytes, static_cast<int>(n));
    }
    if (fCallRequested) {
      // The far machine answers the call at once.
      fCallRequested = false;
      if (fFax == nullptr) StartMachine();
      t31_call_event(fModem, AT_CALL_EVENT_CONNECTED);
    }
    if (fAnswerRequested) {
      fAnswerRequested = false;
      fRingRequested = false;
      if (fFax == nullptr) StartMachine();
      t31_call_event(fModem, AT_CALL_EVENT_ANSWERED);
    }
    if (fRingRequested && fRingTicks-- <= 0) {
      fRingTicks = kTicksBetweenRings;
      ++fRings;
      t31_call_event(fModem, AT_CALL_EVENT_ALERTING);
    }
    int produced = t31_tx(fModem, toFar, kSamplesPerTick);
    std::memset(toFar + produced, 0, sizeof(int16_t) * static_cast<size_t>(kSamplesPerTick - produced));
    if (fFax != nullptr && fPhaseE < 0) {
      fax_rx(fFax, toFar, kSamplesPerTick);
      produced = fax_tx(fFax, fromFar, kSamplesPerTick);
    } else {
      produced = 0;
    }
    std::memset(fromFar + produced, 0, sizeof(int16_t) * static_cast<size_t>(kSamplesPerTick - produced));
    t31_rx(fModem, fromFar, kSamplesPerTick);
  }
}

}  // namespace spandsp_t31
