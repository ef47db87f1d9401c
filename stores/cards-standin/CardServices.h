// Card services as the stores need them, until the card layer (cards-sound/cards/) takes over the
// sockets: card sockets with the memory windows of the card in them, the handler's status word, and
// host card images in memory for sockets 0 and 1 that tests insert, pull and swap. The card records
// come from the card layer; the stores may not depend on the card services above them, so this
// stand-in lives here and keeps the names and calls the card services will offer; it starts no card
// server and tells no one of a card coming or going (the callers send those messages themselves).
//
// Memory windows are host addresses: a socket's common memory base is the address of the first byte
// of the inserted card image, so code that reads "common memory base + offset" reads the image. The
// window of a socket stays valid (reading as erased flash, 0xFF) after its card is pulled, until a
// larger image is inserted or `HostCardResetSockets` runs.
#pragma once

#include <cstdint>

#include <memory>
#include <vector>

#include "cards-sound/cards/CardInformation.h"

constexpr int kMaxCardSockets = 4;
// Sockets that can hold a host card image.
constexpr int kHostCardImageSockets = 2;

// The handler of the card in a socket. Bit 2 of its status word (value 4) means write-protected.
class TCardHandler {
 public:
  static constexpr unsigned long kStatusWriteProtected = 1u << 2;

  explicit TCardHandler(int socket) : fSocket(socket) {}
  virtual ~TCardHandler() = default;
  TCardHandler(const TCardHandler&) = delete;
  TCardHandler& operator=(const TCardHandler&) = delete;

  // The card's status word: write protection of the card in the handler's socket.
  virtual unsigned long CardStatus();
  int Socket() const { return fSocket; }

 private:
  int fSocket;
};

// One card socket: its memory windows and control register.
class TCardSocket {
 public:
  static constexpr unsigned long kVppVoltageSpec = 3;  // 5 V and 12 V programming on the host
  static constexpr unsigned long kVppMaxCurrent = 0x7270E00;

  explicit TCardSocket(int number) : fNumber(number) {}
  TCardSocket(const TCardSocket&) = delete;
  TCardSocket& operator=(const TCardSocket&) = delete;

  // Host addresses of the card's common memory and attribute memory (0 before any card was inserted).
  unsigned long CommonMemBaseAddr() const;
  unsigned long AttributeMemBaseAddr() const;
  int SocketNumber() const { return fNumber; }
  // Whether the card in the socket is write-protected (false without a card).
  bool IsWriteProtected() const;
  // Whether the socket holds an I/O card.
  bool IsIOInteface() const;
  // The socket control register (0 and 10 are used); `Control` reads it back.
  void SetControl(unsigned long value) { fControl = value; }
  unsigned long Control() const { return fControl; }
  // Resets the card; counted so that tests can see it.
  void PCMCIAReset() { ++fResets; }
  unsigned long ResetCount() const { return fResets; }
  unsigned long VppVoltageSpec() const { return kVppVoltageSpec; }
  unsigned long VppMaxCurrent() const { return kVppMaxCurrent; }

 private:
  int fNumber;
  unsigned long fControl = 0;
  unsigned long fResets = 0;
};

// The number of card sockets (0 to 4): 0 unless a test sets it.
extern int gNumberOfHWSockets;
// The socket of each number 0 to 3; they always exist, `gNumberOfHWSockets` says how many are fitted.
extern TCardSocket* gCardSockets[kMaxCardSockets];

// Starts the card services: nothing to start on this host; 0.
long InitCardServices();

// ----- Host card images -----

// A card image as a test inserts it: common memory, attribute memory (the card's information; padded
// with 0xFF to at least 32 bytes), and how the card presents itself.
struct SHostCardImage {
  std::vector<uint8_t> common;
  std::vector<uint8_t> attribute;
  bool writeProtected = false;
  bool ioInterface = false;
};

// Puts an image into socket 0 or 1, pulling any card already there; the socket gets a new, empty
// `TCardPCMCIA` and a `TCardHandler`. -10006 for another socket.
long HostCardInsert(int socket, const SHostCardImage& image);
// Pulls the card: the socket is empty and its common memory reads as erased. Nothing for an empty socket.
void HostCardPull(int socket);
// Whether a card is in the socket.
bool HostCardPresent(int socket);
// The card in the socket and its handler, or null. Both stay valid until `HostCardResetSockets`, so a
// caller that still holds them after a pull reads nothing freed.
TCardPCMCIA* HostCardInSocket(int socket);
TCardHandler* HostCardHandler(int socket);
// The current bytes of the socket's common memory (empty without a card).
std::vector<uint8_t> HostCardImageBytes(int socket);
// Sets the write protection of the card in the socket.
void HostCardSetWriteProtected(int socket, bool writeProtected);
// Empties every socket, frees every window and card, clears the power counts and sets
// `gNumberOfHWSockets` to 0: a clean start for each test.
void HostCardResetSockets();

// For sockets 0 and 1 holding an image: ANDs `length` bytes into common memory at `offset`. -10006 for
// another socket, no card, a write-protected card or a range past the image; 0 otherwise.
long HostCardFlashWrite(unsigned long socket, unsigned long offset, const void* data, unsigned long length);
// Sets the range of common memory to 0xFF, with the same checks.
long HostCardFlashErase(unsigned long socket, unsigned long offset, unsigned long length);
// The image's common memory size (0 without a card).
unsigned long HostCardCommonSize(unsigned long socket);

// ----- Card reinsertion reason -----

// The text the reinsert alert shows while a task waits for a card that was pulled. Without the ROM's
// texts the package alert is a fixed text of this layer's own, with "^0" where the package's name goes.
extern const char kPackageNeedsCardAlertText[];
// Replaces the kept reason with a copy of `text` (null keeps none). With `asAlert` the reason is the
// package alert text with `text` in place of its "^0".
void SetCardReinsertReason(const unsigned short* text, unsigned char asAlert);
// The kept reason, terminated by a 0, or null when there is none. Valid until the next change.
const unsigned short* CardReinsertReason();
