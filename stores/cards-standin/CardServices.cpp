// The card services stand-in: sockets 0 to 3, host card images in memory for sockets 0 and 1.
// Windows are never freed while a caller may still hold their addresses: a pulled card's window reads
// as erased, and a window too small for a new image is kept aside until the sockets are reset.
#include "stores/cards-standin/CardServices.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/UnicodeText.h"
#include "interpreter/NumberFormatting.h"
#include "objects/MagicPointers.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "stores/flash/CardPower.h"
#include "stores/flash/FlashErrors.h"

namespace {

constexpr size_t kMinimumAttributeSize = 32;
constexpr uint8_t kErasedByte = 0xFF;

struct SHostSocket {
  std::vector<uint8_t> common;  // the window: at least the image's size, erased beyond it
  std::vector<uint8_t> attribute;
  size_t size = 0;  // bytes of the image in the window
  bool present = false;
  bool writeProtected = false;
  bool ioInterface = false;
  TCardPCMCIA* card = nullptr;
  TCardHandler* handler = nullptr;
};

struct SHostSockets {
  std::mutex lock;
  SHostSocket sockets[kMaxCardSockets];
  // Windows, cards and handlers that callers may still point at, freed by `HostCardResetSockets`.
  std::vector<std::vector<uint8_t>> oldWindows;
  std::vector<std::unique_ptr<TCardPCMCIA>> cards;
  std::vector<std::unique_ptr<TCardHandler>> handlers;
};

SHostSockets& Sockets() {
  static SHostSockets sockets;
  return sockets;
}

TCardSocket gSocketRecords[kMaxCardSockets] = {TCardSocket(0), TCardSocket(1), TCardSocket(2),
                                               TCardSocket(3)};

bool IsImageSocket(unsigned long socket) {
  return socket < static_cast<unsigned long>(kHostCardImageSockets);
}

bool IsSocket(int socket) {
  return socket >= 0 && socket < kMaxCardSockets;
}

// The socket of a write or an erase, or null with the checks that refuse it failed.
SHostSocket* WritableRange(unsigned long socket, unsigned long offset, unsigned long length) {
  if (!IsImageSocket(socket)) return nullptr;
  SHostSocket& host = Sockets().sockets[socket];
  if (!host.present || host.writeProtected) return nullptr;
  if (offset > host.size || length > host.size - offset) return nullptr;
  return &host;
}

}  // namespace

int gNumberOfHWSockets = 0;
TCardSocket* gCardSockets[kMaxCardSockets] = {&gSocketRecords[0], &gSocketRecords[1], &gSocketRecords[2],
                                              &gSocketRecords[3]};

long InitCardServices() {
  return 0;
}

// ----- Handlers and sockets -----

unsigned long TCardHandler::CardStatus() {
  return IsSocket(fSocket) && gCardSockets[fSocket]->IsWriteProtected() ? kStatusWriteProtected : 0;
}

unsigned long TCardSocket::CommonMemBaseAddr() const {
  std::lock_guard<std::mutex> guard(Sockets().lock);
  const SHostSocket& host = Sockets().sockets[fNumber];
  return host.common.empty() ? 0 : reinterpret_cast<uintptr_t>(host.common.data());
}

unsigned long TCardSocket::AttributeMemBaseAddr() const {
  std::lock_guard<std::mutex> guard(Sockets().lock);
  const SHostSocket& host = Sockets().sockets[fNumber];
  return host.attribute.empty() ? 0 : reinterpret_cast<uintptr_t>(host.attribute.data());
}

bool TCardSocket::IsWriteProtected() const {
  std::lock_guard<std::mutex> guard(Sockets().lock);
  const SHostSocket& host = Sockets().sockets[fNumber];
  return host.present && host.writeProtected;
}

bool TCardSocket::IsIOInteface() const {
  std::lock_guard<std::mutex> guard(Sockets().lock);
  const SHostSocket& host = Sockets().sockets[fNumber];
  return host.present && host.ioInterface;
}

// ----- Host card images -----

long HostCardInsert(int socket, const SHostCardImage& image) {
  if (!IsImageSocket(static_cast<unsigned long>(socket))) return kFlashErrBadParameter;
  SHostSockets& all = Sockets();
  std::lock_guard<std::mutex> guard(all.lock);
  SHostSocket& host = all.sockets[socket];
  if (image.common.size() > host.common.size()) {
    if (!host.common.empty()) all.oldWindows.push_back(std::move(host.common));
    host.common.assign(image.common.size(), kErasedByte);
  }
  std::copy(image.common.begin(), image.common.end(), host.common.begin());
  std::fill(host.common.begin() + static_cast<std::ptrdiff_t>(image.common.size()), host.common.end(),
            kErasedByte);
  size_t attributeSize = std::max(image.attribute.size(), kMinimumAttributeSize);
  if (attributeSize > host.attribute.size()) {
    if (!host.attribute.empty()) all.oldWindows.push_back(std::move(host.attribute));
    host.attribute.assign(attributeSize, kErasedByte);
  }
  std::fill(host.attribute.begin(), host.attribute.end(), kErasedByte);
  std::copy(image.attribute.begin(), image.attribute.end(), host.attribute.begin());
  host.size = image.common.size();
  host.present = true;
  host.writeProtected = image.writeProtected;
  host.ioInterface = image.ioInterface;
  all.cards.push_back(std::make_unique<TCardPCMCIA>());
  host.card = all.cards.back().get();
  host.card->SetCommonMemorySize(host.size);
  all.handlers.push_back(std::make_unique<TCardHandler>(socket));
  host.handler = all.handlers.back().get();
  return 0;
}

void HostCardPull(int socket) {
  if (!IsImageSocket(static_cast<unsigned long>(socket))) return;
  std::lock_guard<std::mutex> guard(Sockets().lock);
  SHostSocket& host = Sockets().sockets[socket];
  std::fill(host.common.begin(), host.common.end(), kErasedByte);
  std::fill(host.attribute.begin(), host.attribute.end(), kErasedByte);
  host.size = 0;
  host.present = false;
  host.writeProtected = false;
  host.ioInterface = false;
  host.card = nullptr;
  host.handler = nullptr;
}

bool HostCardPresent(int socket) {
  if (!IsSocket(socket)) return false;
  std::lock_guard<std::mutex> guard(Sockets().lock);
  return Sockets().sockets[socket].present;
}

TCardPCMCIA* HostCardInSocket(int socket) {
  if (!IsSocket(socket)) return nullptr;
  std::lock_guard<std::mutex> guard(Sockets().lock);
  return Sockets().sockets[socket].card;
}

TCardHandler* HostCardHandler(int socket) {
  if (!IsSocket(socket)) return nullptr;
  std::lock_guard<std::mutex> guard(Sockets().lock);
  return Sockets().sockets[socket].handler;
}

std::vector<uint8_t> HostCardImageBytes(int socket) {
  if (!IsSocket(socket)) return {};
  std::lock_guard<std::mutex> guard(Sockets().lock);
  const SHostSocket& host = Sockets().sockets[socket];
  return {host.common.begin(), host.common.begin() + static_cast<std::ptrdiff_t>(host.size)};
}

void HostCardSetWriteProtected(int socket, bool writeProtected) {
  if (!IsSocket(socket)) return;
  std::lock_guard<std::mutex> guard(Sockets().lock);
  SHostSocket& host = Sockets().sockets[socket];
  if (host.present) host.writeProtected = writeProtected;
}

void HostCardResetSockets() {
  {
    SHostSockets& all = Sockets();
    std::lock_guard<std::mutex> guard(all.lock);
    for (SHostSocket& host : all.sockets)
      host = SHostSocket();
    all.oldWindows.clear();
    all.cards.clear();
    all.handlers.clear();
  }
  for (TCardSocket* socket : gCardSockets)
    socket->SetControl(0);
  gNumberOfHWSockets = 0;
  ResetCardPower();
}

long HostCardFlashWrite(unsigned long socket, unsigned long offset, const void* data, unsigned long length) {
  std::lock_guard<std::mutex> guard(Sockets().lock);
  SHostSocket* host = WritableRange(socket, offset, length);
  if (host == nullptr) return kFlashErrBadParameter;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (unsigned long i = 0; i < length; ++i)
    host->common[offset + i] &= bytes[i];
  return 0;
}

long HostCardFlashErase(unsigned long socket, unsigned long offset, unsigned long length) {
  std::lock_guard<std::mutex> guard(Sockets().lock);
  SHostSocket* host = WritableRange(socket, offset, length);
  if (host == nullptr) return kFlashErrBadParameter;
  std::fill_n(host->common.begin() + static_cast<std::ptrdiff_t>(offset), length, kErasedByte);
  return 0;
}

unsigned long HostCardCommonSize(unsigned long socket) {
  if (!IsImageSocket(socket)) return 0;
  std::lock_guard<std::mutex> guard(Sockets().lock);
  return Sockets().sockets[socket].size;
}

// ----- Card reinsertion reason -----

const char kPackageNeedsCardAlertText[] = "The package \"^0\" still needs this card. Please insert it again.";

namespace {

struct SReinsertReason {
  std::mutex lock;
  std::vector<unsigned short> text;  // with its terminating 0; empty when there is none
};

SReinsertReason& ReinsertReason() {
  static SReinsertReason reason;
  return reason;
}

// The ROM's package alert text ("^0" where the name goes), in host order with its 0, or empty when
// the ROM's objects are not loaded.
std::vector<UniChar> RomPackageNeedsCardText() {
  std::vector<UniChar> pattern;
  const long index = ROMMagicPointerIndex("upackneedscardalerttext");
  if (index < 0 || gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return pattern;
  const Ref text = gMagicPointerTables[0][index];
  if (!IsString(text)) return pattern;
  const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(text));
  const long count = Length(text) / static_cast<long>(sizeof(UniChar));
  pattern.assign(characters, characters + count);
  if (pattern.empty() || pattern.back() != 0) pattern.push_back(0);
  return pattern;
}

}  // namespace

void SetCardReinsertReason(const unsigned short* text, unsigned char asAlert) {
  std::vector<unsigned short> reason;
  if (text != nullptr) {
    size_t length = 0;
    while (text[length] != 0)
      ++length;
    std::vector<UniChar> pattern = asAlert != 0 ? RomPackageNeedsCardText() : std::vector<UniChar>();
    if (!pattern.empty()) {
      // Room for both texts and the terminator.
      const size_t most = Ustrlen(pattern.data()) + length;
      reason.assign(most + 1, 0);
      ParamString(reason.data(), static_cast<long>(most), pattern.data(), 1, text);
      reason.resize(Ustrlen(reason.data()));
    } else if (asAlert != 0) {
      const std::string_view alert(kPackageNeedsCardAlertText);
      const size_t mark = alert.find("^0");
      for (size_t k = 0; k < mark; ++k)
        reason.push_back(static_cast<unsigned char>(alert[k]));
      reason.insert(reason.end(), text, text + length);
      for (size_t k = mark + 2; k < alert.size(); ++k)
        reason.push_back(static_cast<unsigned char>(alert[k]));
    } else {
      reason.assign(text, text + length);
    }
    reason.push_back(0);
  }
  SReinsertReason& kept = ReinsertReason();
  std::lock_guard<std::mutex> guard(kept.lock);
  kept.text = std::move(reason);
}

const unsigned short* CardReinsertReason() {
  SReinsertReason& kept = ReinsertReason();
  std::lock_guard<std::mutex> guard(kept.lock);
  return kept.text.empty() ? nullptr : kept.text.data();
}
