// Host card image files: writing a flash card image and checking an image's trailer. Every range the
// trailer gives is checked against the file's length in 64 bits before anything is read.
#include "cards-sound/cards/HostCardImage.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "cards-sound/cards/CardErrors.h"

namespace host_card_image {

// The 11 letters and the terminating 0 fill the array exactly, so copying or comparing
// sizeof(kMagic) handles 12 bytes, and 40 + 12 makes up the 52-byte trailer.
constexpr char kMagic[12] = "TLinearCard";
constexpr char kManufacturer[] = "Veltor host";
constexpr char kDefaultName[] = "Flash card";
constexpr unsigned long kMaxNameBytes = 100;  // the product string with its terminator
constexpr unsigned long kWriteChunk = 65536;
constexpr unsigned long kMegabyte = 1048576;

// Stores the low 32 bits with the highest byte first, whatever the host's own byte order:
// 0x00200000 becomes 00 20 00 00.
void PutLong(uint8_t* at, unsigned long value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

unsigned long GetLong(const uint8_t* at) {
  // The bytes are widened before they are shifted, because a top byte of 0x80 or more moved up by
  // 24 would not fit a signed int.
  return static_cast<unsigned long>(at[0]) << 24 | static_cast<unsigned long>(at[1]) << 16 |
         static_cast<unsigned long>(at[2]) << 8 | at[3];
}

// The card information of a flash card: a 150 ns flash device of the card's size, its JEDEC id, its
// geometry, and the version-1 strings "Veltor host" and the card's name.
std::vector<uint8_t> FlashCardCIS(unsigned long sizeMB, const char* cardName) {
  // n counts the terminator, so a long name is cut to 99 characters here. The name area that
  // HostCardCreate writes after the CIS still gets the full name.
  const unsigned long n = std::min<unsigned long>(std::strlen(cardName) + 1, kMaxNameBytes);
  // The size byte 4 * sizeMB - 2 is 6 for 2 MB and 254 for 64 MB, so it fits a byte for the sizes
  // HostCardCreate accepts. The length n + 15 covers the 2 bytes after it, the 12 of the
  // manufacturer, the n of the name and one closing 0xFF.
  const uint8_t head[] = {0x01,
                          0x03,
                          0x53,
                          static_cast<uint8_t>(4 * sizeMB - 2),
                          0xFF,
                          0x18,
                          0x02,
                          0x89,
                          0xA0,
                          0x1E,
                          0x06,
                          0x02,
                          0x11,
                          0x01,
                          0x01,
                          0x01,
                          0x01,
                          0x15,
                          static_cast<uint8_t>(n + 15),
                          0x04,
                          0x01};
  // The last 2 bytes are the two 0xFF at the end. For "Flash card" n is 11 and the total is 21 +
  // 12 + 11 + 2 = 46.
  std::vector<uint8_t> cis(sizeof(head) + sizeof(kManufacturer) + n + 2);
  uint8_t* at = cis.data();
  at = std::copy(head, head + sizeof(head), at);
  at = std::copy(kManufacturer, kManufacturer + sizeof(kManufacturer), at);
  // Copies one byte less than n and writes the 0 separately, so a name that was cut is terminated
  // too.
  at = std::copy(cardName, cardName + n - 1, at);
  at[0] = 0;
  at[1] = 0xFF;
  at[2] = 0xFF;
  return cis;
}

}  // namespace host_card_image

long HostCardCreate(const char* path, unsigned long sizeMB, const char* name) {
  if (path == nullptr || sizeMB % 2 != 0 || sizeMB < 2 || sizeMB > 64) return kCardErrBadParameter;
  if (name == nullptr) name = "";
  // From here on an existing file at this path is emptied, and a later error leaves whatever was
  // written so far.
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return kCardErrBadParameter;
  std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[host_card_image::kWriteChunk]);
  if (chunk == nullptr) {
    std::fclose(file);
    return kCardErrNoMemory;
  }
  std::memset(chunk.get(), 0xFF, host_card_image::kWriteChunk);
  const unsigned long commonSize = sizeMB * host_card_image::kMegabyte;
  // A megabyte is exactly 16 chunks, so the loop ends right at commonSize; 2 MB takes 32 writes.
  for (unsigned long written = 0; written < commonSize; written += host_card_image::kWriteChunk)
    std::fwrite(chunk.get(), 1, host_card_image::kWriteChunk, file);
  const char* cardName = name[0] != 0 ? name : host_card_image::kDefaultName;
  const std::vector<uint8_t> cis = host_card_image::FlashCardCIS(sizeMB, cardName);
  std::fwrite(cis.data(), 1, cis.size(), file);
  const unsigned long nameLength = std::strlen(name) + 1;
  std::fwrite(name, 1, nameLength, file);
  uint8_t trailer[kHostCardTrailerSize] = {};
  const unsigned long nameOffset = commonSize + cis.size();
  // The order must match the offsets HostCardReadTrailer reads. For 2 MB named "Data" the CIS has
  // 40 bytes, so the name lies at 2097152 + 40 = 2097192 with length 5. The reserved range is
  // empty and starts there too.
  const unsigned long fields[10] = {nameLength, nameOffset, 0, nameOffset,         cis.size(),
                                    commonSize, commonSize, 0, kHostCardTypeFlash, 1};
  for (int i = 0; i < 10; ++i)
    host_card_image::PutLong(trailer + 4 * i, fields[i]);
  std::memcpy(trailer + 40, host_card_image::kMagic, sizeof(host_card_image::kMagic));
  std::fwrite(trailer, 1, sizeof(trailer), file);
  // The stream's error flag stays set, so one test covers the writes above, whose results are not
  // looked at. fclose can still fail while it writes out the last buffered bytes.
  const bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0 || failed) return kCardErrBadParameter;
  return 0;
}

long HostCardReadTrailer(std::FILE* file, SHostCardTrailer& trailer) {
  if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) return kCardErrBadParameter;
  const long end = std::ftell(file);
  // This also catches a failed ftell, which gives -1.
  if (end < static_cast<long>(kHostCardTrailerSize)) return kCardErrBadParameter;
  uint8_t bytes[kHostCardTrailerSize];
  if (std::fseek(file, end - static_cast<long>(kHostCardTrailerSize), SEEK_SET) != 0 ||
      std::fread(bytes, 1, sizeof(bytes), file) != sizeof(bytes))
    return kCardErrBadParameter;
  if (std::memcmp(bytes + 40, host_card_image::kMagic, sizeof(host_card_image::kMagic)) != 0)
    return kCardErrBadParameter;
  // The trailer is filled before its ranges are checked, so the caller may use it only after a
  // result of 0. The reserved fields are not read.
  trailer.nameLength = host_card_image::GetLong(bytes);
  trailer.nameOffset = host_card_image::GetLong(bytes + 4);
  trailer.cisLength = host_card_image::GetLong(bytes + 16);
  trailer.cisOffset = host_card_image::GetLong(bytes + 20);
  trailer.commonSize = host_card_image::GetLong(bytes + 24);
  trailer.commonOffset = host_card_image::GetLong(bytes + 28);
  trailer.cardType = host_card_image::GetLong(bytes + 32);
  const uint64_t length = static_cast<uint64_t>(end);
  // Testing the offset first keeps length - offset from wrapping below 0, and no sum of offset and
  // size is formed that could overflow.
  auto inside = [length](uint64_t offset, uint64_t size) {
    return offset <= length && size <= length - offset;
  };
  if (!inside(trailer.nameOffset, trailer.nameLength) || !inside(trailer.cisOffset, trailer.cisLength) ||
      !inside(trailer.commonOffset, trailer.commonSize) || trailer.cisLength > kHostCardMaxCISSize ||
      trailer.commonSize == 0 ||
      (trailer.cardType == kHostCardTypeATA && trailer.commonSize % kHostCardSectorSize != 0))
    return kCardErrBadParameter;
  return 0;
}

void HostCardFillAttributeWindow(const uint8_t* cis, unsigned long cisLength, uint8_t* window,
                                 unsigned long windowSize) {
  // Bytes come in swapped pairs, each one doubled: window bytes 0 and 1 hold CIS byte 1, and bytes
  // 2 and 3 hold CIS byte 0. The largest CIS, 131072 bytes, therefore fills the 262144-byte window
  // exactly.
  for (unsigned long i = 0; i < windowSize; ++i) {
    const unsigned long k = (i >> 1) ^ 1;
    window[i] = k < cisLength ? cis[k] : 0;
  }
}
