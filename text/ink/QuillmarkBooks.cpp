// The ink code books at start-up: the binaries of the ROM objects quillmarkcodebook1 and
// quillmarkcodebook2 become books 1 and 2. The ROM's objects stay where they are for the program's
// life, so the books are their binaries' bytes, not copies.
#include "objects/MagicPointers.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "text/ink/InkCodecs.h"

namespace {

void InstallROMBook(int book, const char* name) {
  long index = ROMMagicPointerIndex(name);
  if (index < 0 || gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) {
    InstallCodeBook(book, nullptr, 0);
    return;
  }
  Ref binary = gMagicPointerTables[0][index];
  if (!IsBinary(binary)) {
    InstallCodeBook(book, nullptr, 0);
    return;
  }
  // A binary that is no book (too short, tables past its end, unsorted) is refused: the book is missing.
  InstallCodeBook(book, reinterpret_cast<const uint8_t*>(BinaryData(binary)),
                  static_cast<size_t>(Length(binary)));
}

}  // namespace

void InitializeQuillmarkCompression() {
  InstallROMBook(1, "quillmarkcodebook1");
  InstallROMBook(2, "quillmarkcodebook2");
}
