// The host card functions for scripts, over the host card sockets. Paths are taken as UTF-8 (up to 4,095
// bytes); a path that is not a string is refused as a bad parameter, a socket that is not an integer
// throws the not-an-integer error.
#include "tool/HostCardFunctions.h"

#include <climits>

#include "cards-sound/cards/CardErrors.h"
#include "cards-sound/cards/HostCardImage.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "interpreter/NativeBinding.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "tool/UTF8Text.h"

namespace host_card_functions {

constexpr unsigned long kDefaultSizeMB = 4;
constexpr unsigned long kNoSocket = ULONG_MAX;
constexpr long kPathBytes = 4096;

// The path in UTF-8, or false when the argument is not a string.
bool PathOf(const RefVar& path, char (&buffer)[kPathBytes]) {
  if (!IsString(path)) return false;
  HostUTF8Of(path, buffer, kPathBytes);
  return buffer[0] != 0;
}

unsigned long SocketOf(const RefVar& socket) {
  if (!ISINT(socket.Get())) _RINTError(socket.Get());
  return RINT(socket.Get()) >= 0 ? static_cast<unsigned long>(RINT(socket.Get())) : kNoSocket;
}

Ref ResultRef(long result) {
  return result == 0 ? NILREF : MAKEINT(result);
}

}  // namespace host_card_functions

using namespace host_card_functions;

Ref FHostCreateCard(const RefVar&, const RefVar& path, const RefVar& size) {
  char buffer[kPathBytes];
  if (!PathOf(path, buffer)) return MAKEINT(kCardErrBadParameter);
  unsigned long sizeMB = kDefaultSizeMB;
  if (ISINT(size.Get())) {
    const long value = static_cast<long>(RINT(size.Get()));
    sizeMB = value < 0 ? 0 : static_cast<unsigned long>(value);
  }
  return ResultRef(HostCardCreate(buffer, sizeMB, "Host card"));
}

Ref FHostInsertCard(const RefVar&, const RefVar& socket, const RefVar& path) {
  const unsigned long number = SocketOf(socket);
  char buffer[kPathBytes];
  if (!PathOf(path, buffer)) return MAKEINT(kCardErrBadParameter);
  return ResultRef(HostCardInsert(number, buffer, 0));
}

Ref FHostRemoveCard(const RefVar&, const RefVar& socket) {
  HostCardRemove(SocketOf(socket));
  return NILREF;
}

void HostRegisterCardFunctions() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FHostCreateCard", FHostCreateCard, 2},
      {"FHostInsertCard", FHostInsertCard, 2},
      {"FHostRemoveCard", FHostRemoveCard, 1},
  };
  RegisterNativeFunctions<kNatives>();
}
