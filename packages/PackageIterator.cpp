// The package iterators (the image is drawn in PackageIterator.h). Every size taken from a header is
// checked in 64 bits before anything is read at it or allocated for it.
#include "packages/PackageIterator.h"

#include <cstring>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "base/Pipe.h"
#include "packages/PackageErrors.h"
#include "stores/BigEndian.h"

namespace package_iterator {

// Parses a package's directory, either in place in a memory image or from blocks read off a pipe,
// and answers questions about the package and its parts. Init finds the header, part entries,
// variable data and relocation header, then VerifyPackage checks the texts and part ranges; a
// failure drops everything, so the header accessors answer 0 or null. Memory mode points into the
// caller's image, which must outlive the iterator, while pipe mode owns its blocks. After Init,
// GetRelocationChunkInfo makes the relocation entries available, and TRelocationWalker steps
// through entries of that form.
unsigned long Word(const unsigned char* p) {
  return GetBigEndian32(p);
}

unsigned long Half(const unsigned char* p) {
  return GetBigEndian16(p);
}

constexpr char kSignature[] = "package";
// Leaves out the terminator: 7 characters, so header[7] is the format digit that
// PackageFormatVersion turns into a number.
constexpr unsigned long kSignatureLength = sizeof kSignature - 1;

bool SignatureMatches(const unsigned char* header) {
  if (std::memcmp(header, kSignature, kSignatureLength) != 0) return false;
  return header[kSignatureLength] == '0' || header[kSignatureLength] == '1';
}

// The header's sizes agree: the directory holds the header and the entries and lies in the package;
// with relocation the 20-byte relocation header lies in the package too; an image of known length
// holds the whole package.
bool HeaderSizesAgree(const unsigned char* header, unsigned long imageLength) {
  // The fields are 32-bit words, so the products and sums below cannot wrap in 64 bits.
  const uint64_t packageSize = Word(header + 28);
  const uint64_t directorySize = Word(header + 44);
  const uint64_t parts = Word(header + 48);
  // Later code subtracts the header and the entries from the directory size to get the variable
  // data's length; this test keeps that from going below zero.
  if (directorySize < kPackageHeaderSize + parts * kPartEntrySize) return false;
  if (directorySize > packageSize) return false;
  // An image length of 0 means unknown, as for a pipe or a bare address, and leaves nothing to
  // compare with.
  if (imageLength != 0 && packageSize > imageLength) return false;
  // With a 200-byte directory, a package with relocation must be at least 220 bytes long.
  if ((Word(header + 12) & kPackageRelocation) != 0 && directorySize + kRelocationHeaderSize > packageSize)
    return false;
  return true;
}

// Lets PackageName tell a package with an empty name from an iterator that holds no package, for
// which it answers null.
const UniChar kNoText[1] = {0};

}  // namespace package_iterator

TPackageIterator::TPackageIterator(const void* image) : fImage(static_cast<const unsigned char*>(image)) {}

TPackageIterator::TPackageIterator(const void* image, unsigned long length)
    : fImage(static_cast<const unsigned char*>(image)), fImageLength(length) {}

// The pipe is only borrowed: it has to stay usable through Init and GetRelocationChunkInfo, and
// the destructor leaves it alone.
TPackageIterator::TPackageIterator(CPipe* pipe) : fFromPipe(true), fPipe(pipe) {}

TPackageIterator::~TPackageIterator() {
  DisposeDirectory();
}

void TPackageIterator::DisposeDirectory() {
  // Only pipe mode allocated these blocks; in memory mode the same pointers lead into the caller's
  // image and must not be freed.
  if (fFromPipe) {
    DisposPtr(reinterpret_cast<Ptr>(const_cast<unsigned char*>(fHeader)));
    DisposPtr(reinterpret_cast<Ptr>(const_cast<unsigned char*>(fPartEntries)));
    DisposPtr(reinterpret_cast<Ptr>(const_cast<unsigned char*>(fVariableData)));
    DisposPtr(reinterpret_cast<Ptr>(const_cast<unsigned char*>(fRelocationHeader)));
    DisposPtr(reinterpret_cast<Ptr>(const_cast<unsigned char*>(fRelocationEntries)));
  }
  // Cleared because Init and the destructor both come through here, and a block must not be freed
  // twice.
  fHeader = nullptr;
  fPartEntries = nullptr;
  fVariableData = nullptr;
  fRelocationHeader = nullptr;
  fRelocationEntries = nullptr;
  fPartDataOffset = 0;
}

long TPackageIterator::Init() {
  // Init may be called again. A memory image is then parsed afresh, but a pipe is read on from
  // wherever it stands.
  DisposeDirectory();
  long result = fFromPipe ? InitFromPipe() : InitFromMemory();
  if (result == 0) result = VerifyPackage();
  if (result != 0) DisposeDirectory();
  return result;
}

long TPackageIterator::InitFromMemory() {
  if (fImage == nullptr) return kPackageErrBadPackage;
  // Checked before the signature test, which already reads from the header.
  if (fImageLength != 0 && fImageLength < kPackageHeaderSize) return kPackageErrBadPackage;
  if (!package_iterator::SignatureMatches(fImage)) return kPackageErrBadPackage;
  if (!package_iterator::HeaderSizesAgree(fImage, fImageLength)) return kPackageErrBadPackage;
  // Set first, because NumberOfParts, PackageFlags and DirectorySize read through fHeader.
  fHeader = fImage;
  fPartEntries = fImage + kPackageHeaderSize;
  fVariableData = fPartEntries + NumberOfParts() * kPartEntrySize;
  unsigned long relocationSize = 0;
  if ((PackageFlags() & kPackageRelocation) != 0) {
    long result = SetupRelocationData(DirectorySize(), &relocationSize);
    if (result != 0) return result;
  }
  // Part data follows the directory and the whole relocation block. With a 200-byte directory and
  // 60 bytes of relocation this is 260, and a part whose entry says offset 16 starts at 276.
  fPartDataOffset = DirectorySize() + relocationSize;
  return 0;
}

long TPackageIterator::InitFromPipe() {
  unsigned char* header = nullptr;
  long result = ReadBlock(&header, kPackageHeaderSize);
  // Stored before the result is tested, so that a block whose reading failed is still freed by
  // Init's DisposeDirectory. The blocks below follow the same rule.
  fHeader = header;
  if (result != 0) return result;
  if (!package_iterator::SignatureMatches(fHeader)) return kPackageErrBadPackage;
  // The counts are checked before they size any block.
  if (!package_iterator::HeaderSizesAgree(fHeader, 0)) return kPackageErrBadPackage;
  const unsigned long entryBytes = NumberOfParts() * kPartEntrySize;
  unsigned char* entries = nullptr;
  result = ReadBlock(&entries, entryBytes);
  fPartEntries = entries;
  if (result != 0) return result;
  unsigned char* variable = nullptr;
  // What remains of the directory after the header and entries is the variable data; its length
  // may be 0.
  result = ReadBlock(&variable, DirectorySize() - kPackageHeaderSize - entryBytes);
  fVariableData = variable;
  if (result != 0) return result;
  unsigned long relocationSize = 0;
  if ((PackageFlags() & kPackageRelocation) != 0) {
    // The pipe now stands just past the directory, where the relocation header begins. Only that
    // header is read here; the relocation entries stay in the pipe although fPartDataOffset
    // already counts them.
    result = SetupRelocationData(DirectorySize(), &relocationSize);
    if (result != 0) return result;
  }
  fPartDataOffset = DirectorySize() + relocationSize;
  return 0;
}

long TPackageIterator::ReadExactly(void* buffer, unsigned long length) {
  long result = 0;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    auto* at = static_cast<unsigned char*>(buffer);
    unsigned long remaining = length;
    // A pipe may deliver less than was asked, so reading goes on until the length is complete.
    while (remaining > 0) {
      long count = static_cast<long>(remaining);
      unsigned char eof = 0;
      fPipe->ReadChunk(at, count, eof);
      // A count of 0 means that the data ended early and would otherwise loop forever; a count
      // above the remainder would make the subtraction wrap. The eof flag is not consulted, so a
      // last chunk that arrives together with it still counts.
      if (count <= 0 || static_cast<unsigned long>(count) > remaining) {
        result = kPackageErrBadPackage;
        return;
      }
      at += count;
      remaining -= static_cast<unsigned long>(count);
    }
  });
  if (caught != nullptr) {
    // A pipe exception carries its error code in the data field, and that code becomes the result.
    // Other exceptions under the root name count as a bad package, and the rest go on to the
    // caller.
    if (Subexception(caught->name, exPipeException) != 0)
      return static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
    if (Subexception(caught->name, exRootException) != 0) return kPackageErrBadPackage;
    handler.PassOn();
  }
  return result;
}

long TPackageIterator::ReadBlock(unsigned char** block, unsigned long length) {
  *block = reinterpret_cast<unsigned char*>(NewPtr(length > 0 ? length : 1));
  // Even an empty block gets one byte, so null here means only that memory ran out. When the
  // reading fails the block stays with the caller, who must dispose of it.
  if (*block == nullptr) return kPackageErrNoMemory;
  return length > 0 ? ReadExactly(*block, length) : 0;
}

long TPackageIterator::SetupRelocationData(unsigned long offset, unsigned long* relocationSize) {
  *relocationSize = 0;
  if (fFromPipe) {
    unsigned char* header = nullptr;
    long result = ReadBlock(&header, kRelocationHeaderSize);
    fRelocationHeader = header;
    if (result != 0) return result;
  } else {
    fRelocationHeader = fImage + offset;
  }
  if (package_iterator::Word(fRelocationHeader) != 0) return kPackageErrBadPackage;
  *relocationSize = package_iterator::Word(fRelocationHeader + 4);
  // The size counts the 20-byte header itself, so a smaller value cannot be right.
  if (*relocationSize < kRelocationHeaderSize) return kPackageErrBadPackage;
  // Added in 64 bits: with offset 200 and size 0xFFFFFFF0 a 32-bit sum would wrap to 184 and pass.
  if (static_cast<uint64_t>(offset) + *relocationSize > PackageSize()) return kPackageErrBadPackage;
  return 0;
}

long TPackageIterator::GetRelocationChunkInfo() {
  // Without relocation, or once the entries are there, nothing is left to do and the call
  // succeeds.
  if (fHeader == nullptr || fRelocationHeader == nullptr || fRelocationEntries != nullptr) return 0;
  const unsigned long length = RelocationEntriesSize();
  if (!fFromPipe) {
    fRelocationEntries = fRelocationHeader + kRelocationHeaderSize;
    return 0;
  }
  unsigned char* entries = nullptr;
  // In the stream these entries come straight after the relocation header, so this has to run
  // before any part data is taken from the pipe.
  long result = ReadBlock(&entries, length);
  if (result != 0) {
    // The failed block was never stored in a member, so DisposeDirectory would not find it.
    DisposPtr(reinterpret_cast<Ptr>(entries));
    return result;
  }
  fRelocationEntries = entries;
  return 0;
}

// Looks for a terminator between the offset and the end of the variable data, so that code which
// later reads up to the terminator stays inside the directory.
bool TPackageIterator::TextInVariableData(unsigned long offset, unsigned long length, bool wide) const {
  const unsigned long variableLength =
      DirectorySize() - kPackageHeaderSize - NumberOfParts() * kPartEntrySize;
  if (offset >= variableLength) return false;
  if (!wide) return std::memchr(fVariableData + offset, 0, variableLength - offset) != nullptr;
  // Steps by whole characters from the offset: in the bytes 41 00 00 42 the two zeros belong to
  // different characters and do not end the text.
  for (unsigned long at = offset; at + 2 <= variableLength; at += 2) {
    if (fVariableData[at] == 0 && fVariableData[at + 1] == 0) return true;
  }
  return false;
}

long TPackageIterator::VerifyPackage() {
  if (fHeader == nullptr) return kPackageErrBadPackage;
  if (((PackageFlags() & kPackageReservedByteMask) >> 8) > kPackageReservedByteLimit)
    return kPackageErrBadPackage;
  if (!package_iterator::HeaderSizesAgree(fHeader, fImageLength)) return kPackageErrBadPackage;
  const unsigned long nameLength = package_iterator::Half(fHeader + 26);
  if (nameLength != 0 && !TextInVariableData(package_iterator::Half(fHeader + 24), nameLength, true))
    return kPackageErrBadPackage;
  const unsigned long copyrightLength = package_iterator::Half(fHeader + 22);
  if (copyrightLength != 0 &&
      !TextInVariableData(package_iterator::Half(fHeader + 20), copyrightLength, true))
    return kPackageErrBadPackage;
  // Keeps the subtraction below from wrapping.
  if (static_cast<uint64_t>(fPartDataOffset) > PackageSize()) return kPackageErrBadPackage;
  const uint64_t dataArea = PackageSize() - fPartDataOffset;
  const unsigned long variableLength =
      DirectorySize() - kPackageHeaderSize - NumberOfParts() * kPartEntrySize;
  uint64_t previousOffset = 0;
  for (unsigned long index = 0; index < NumberOfParts(); ++index) {
    const unsigned char* entry = Entry(index);
    const uint64_t offset = package_iterator::Word(entry);
    const uint64_t size = package_iterator::Word(entry + 4);
    // Part offsets count from the start of the part data. In a data area of 1000 bytes, offset 900
    // with size 200 ends at 1100 and is refused.
    if (offset + size > dataArea) return kPackageErrBadPackage;
    // A pipe cannot go back: the parts' data must come in part order.
    if (offset < previousOffset) return kPackageErrBadPackage;
    // Equal offsets pass, as an empty part may share its start with the next one. The ascending
    // order also keeps PartExtent's subtraction from wrapping.
    previousOffset = offset;
    const unsigned long flags = package_iterator::Word(entry + 20);
    // The compressor name is handed out as a plain C string, so it needs its terminator inside the
    // variable data.
    if ((flags & kPartCompressed) != 0 && !TextInVariableData(package_iterator::Half(entry + 28), 1, false))
      return kPackageErrBadPackage;
    const uint64_t infoLength = package_iterator::Half(entry + 26);
    // The info bytes travel with their length and need no terminator, but must lie wholly in the
    // variable data.
    if (infoLength != 0 && package_iterator::Half(entry + 24) + infoLength > variableLength)
      return kPackageErrBadPackage;
  }
  return 0;
}

unsigned long TPackageIterator::PackageFormatVersion() const {
  return fHeader != nullptr ? static_cast<unsigned long>(fHeader[7] - '0') : 0;
}
unsigned long TPackageIterator::GetPackageId() const {
  return fHeader != nullptr ? package_iterator::Word(fHeader + 8) : 0;
}
unsigned long TPackageIterator::PackageFlags() const {
  return fHeader != nullptr ? package_iterator::Word(fHeader + 12) : 0;
}
unsigned long TPackageIterator::GetVersion() const {
  return fHeader != nullptr ? package_iterator::Word(fHeader + 16) : 0;
}
unsigned long TPackageIterator::PackageSize() const {
  return fHeader != nullptr ? package_iterator::Word(fHeader + 28) : 0;
}
unsigned long TPackageIterator::CreationDate() const {
  return fHeader != nullptr ? package_iterator::Word(fHeader + 32) : 0;
}
unsigned long TPackageIterator::ModifyDate() const {
  return fHeader != nullptr ? package_iterator::Word(fHeader + 36) : 0;
}
unsigned long TPackageIterator::DirectorySize() const {
  return fHeader != nullptr ? package_iterator::Word(fHeader + 44) : 0;
}
unsigned long TPackageIterator::NumberOfParts() const {
  return fHeader != nullptr ? package_iterator::Word(fHeader + 48) : 0;
}

const unsigned char* TPackageIterator::PackageName() const {
  if (fHeader == nullptr) return nullptr;
  if (package_iterator::Half(fHeader + 26) == 0)
    return reinterpret_cast<const unsigned char*>(package_iterator::kNoText);
  // These are the package's own big-endian bytes, not host characters; CopyText converts such
  // text.
  return fVariableData + package_iterator::Half(fHeader + 24);
}

const unsigned char* TPackageIterator::Copyright() const {
  if (fHeader == nullptr || package_iterator::Half(fHeader + 22) == 0) return nullptr;
  return fVariableData + package_iterator::Half(fHeader + 20);
}

// The array needs room for most + 1 characters, because a terminator is written after the last one
// copied. Null text gives an empty string and a count of 0.
long TPackageIterator::CopyText(const unsigned char* text, UniChar* out, long most) {
  long count = 0;
  if (text != nullptr) {
    for (; count < most; ++count) {
      // The high byte comes first: 00 41 becomes 0x41 on a host of either byte order.
      const UniChar character = static_cast<UniChar>(text[2 * count] << 8 | text[2 * count + 1]);
      if (character == 0) break;
      out[count] = character;
    }
  }
  out[count] = 0;
  return count;
}

// Does no range check; callers compare the index with NumberOfParts first.
const unsigned char* TPackageIterator::Entry(unsigned long index) const {
  return fPartEntries + index * kPartEntrySize;
}

void TPackageIterator::GetPartInfoDesc(unsigned long index, PartInfo* info) const {
  // For an index out of range *info is left as it was.
  if (fHeader == nullptr || index >= NumberOfParts()) return;
  const unsigned char* entry = Entry(index);
  const unsigned long flags = package_iterator::Word(entry + 20);
  info->kind = flags & kPartKindMask;
  info->type = package_iterator::Word(entry + 12);
  info->size = package_iterator::Word(entry + 4);
  info->size2 = package_iterator::Word(entry + 8);
  info->infoSize = package_iterator::Half(entry + 26);
  // This pointer and the compressor name lead into the directory, so they last until the next Init
  // or the iterator's end. The data field is not set here; GetPartInfo does that.
  info->info = info->infoSize != 0 ? fVariableData + package_iterator::Half(entry + 24) : nullptr;
  info->compressor = (flags & kPartCompressed) != 0
                         ? reinterpret_cast<const char*>(fVariableData + package_iterator::Half(entry + 28))
                         : nullptr;
  info->autoLoad = (flags & kPartAutoLoad) != 0;
  info->flag5 = (flags & kPartFlag5) != 0;
  info->compressed = (flags & kPartCompressed) != 0;
  info->notify = (flags & kPartNotify) != 0;
  info->autoCopy = (flags & kPartAutoCopy) != 0;
}

void TPackageIterator::GetPartInfo(unsigned long index, PartInfo* info) const {
  if (fHeader == nullptr || index >= NumberOfParts()) return;
  GetPartInfoDesc(index, info);
  const unsigned long offset = GetPartDataOffset(index);
  // For a pipe, data is the part's distance from the start of the stream; for an image it is the
  // part's address.
  info->data = fFromPipe ? offset : reinterpret_cast<uintptr_t>(fImage + offset);
}

unsigned long TPackageIterator::GetPartDataOffset(unsigned long index) const {
  if (fHeader == nullptr || index >= NumberOfParts()) return 0;
  return package_iterator::Word(Entry(index)) + fPartDataOffset;
}

unsigned long TPackageIterator::ProcessorTypeOfPart(unsigned long index) const {
  if (fHeader == nullptr || index >= NumberOfParts()) return 0;
  return package_iterator::Word(Entry(index) + 20) & kPartProcessorMask;
}

unsigned long TPackageIterator::PartExtent(unsigned long index) const {
  if (fHeader == nullptr || index >= NumberOfParts()) return 0;
  // The extent runs to the next part's start, or to the package's end for the last part, so it
  // takes in any padding. Parts starting at 260 and 400 give the first an extent of 140 even if
  // its size says 130.
  const unsigned long end = index + 1 < NumberOfParts() ? GetPartDataOffset(index + 1) : PackageSize();
  return end - GetPartDataOffset(index);
}

unsigned long TPackageIterator::RelocationSize() const {
  return fRelocationHeader != nullptr ? package_iterator::Word(fRelocationHeader + 4) : 0;
}
unsigned long TPackageIterator::RelocationPageSize() const {
  return fRelocationHeader != nullptr ? package_iterator::Word(fRelocationHeader + 8) : 0;
}
unsigned long TPackageIterator::RelocationBaseAddress() const {
  return fRelocationHeader != nullptr ? package_iterator::Word(fRelocationHeader + 16) : 0;
}

// Answers 1 with an entry, 0 at the end and a negative error for a damaged list, so callers loop
// while the result is 1.
long TRelocationWalker::Next(unsigned long* page, unsigned long* count, const unsigned char** words) {
  // Ending exactly at the length is the normal end; 1 to 3 bytes left over cannot hold an entry's
  // head.
  if (fEntries == nullptr || fPosition + 4 > fLength)
    return fPosition >= fLength || fEntries == nullptr ? 0 : kPackageErrBadPackage;
  const unsigned char* entry = fEntries + fPosition;
  const unsigned long n = package_iterator::Half(entry + 2);
  // Entries are padded to 4 bytes: a count of 5 makes 4 + 5 = 9 bytes, rounded up to 12.
  const uint64_t entryLength = (4 + static_cast<uint64_t>(n) + 3) & ~uint64_t{3};
  // Tested without the padding, so the last entry may lack it.
  if (fPosition + 4 + static_cast<uint64_t>(n) > fLength) return kPackageErrBadPackage;
  *page = package_iterator::Half(entry);
  *count = n;
  *words = entry + 4;
  // Stops at the length when that padding is absent, so the next call reports the end.
  fPosition =
      fPosition + entryLength > fLength ? fLength : static_cast<unsigned long>(fPosition + entryLength);
  return 1;
}
