// Card image files for tests: any common memory and CIS bytes under the host's trailer (flash, ATA or
// odd images), written to temporary files that are removed again. Header-only, over the C library.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace card_image_files {

// Builds a card image in memory and moves it to and from a temporary file. ImageBytes lays out the
// parts and appends the trailer through PutLong. TemporaryCardFile owns a unique path, and its
// Write and Bytes go through WriteFileBytes and ReadFileBytes, so a test can compare the file with
// what it wrote.
constexpr unsigned long kTypeFlash = 5;
constexpr unsigned long kTypeATA = 13;

// Appends the low 32 bits, highest byte first, whatever the width of unsigned long: 0x1234 becomes
// 00 00 12 34.
inline void PutLong(std::vector<uint8_t>& bytes, unsigned long value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// The bytes of an image file: common memory, CIS, the name with its 0, and the 52-byte trailer.
inline std::vector<uint8_t> ImageBytes(const std::vector<uint8_t>& common, const std::vector<uint8_t>& cis,
                                       const std::string& name, unsigned long type) {
  std::vector<uint8_t> bytes(common);
  bytes.insert(bytes.end(), cis.begin(), cis.end());
  // Taken before the name is added, so it is the length of common memory plus CIS: 1024 and 16
  // bytes give 1040.
  const unsigned long nameOffset = static_cast<unsigned long>(bytes.size());
  bytes.insert(bytes.end(), name.begin(), name.end());
  bytes.push_back(0);
  // Ten four-byte fields and the 12 bytes of magic make the 52-byte trailer. The name's length
  // counts its 0, so an empty name gives 1.
  const unsigned long fields[10] = {static_cast<unsigned long>(name.size() + 1),
                                    nameOffset,
                                    0,
                                    nameOffset,
                                    static_cast<unsigned long>(cis.size()),
                                    static_cast<unsigned long>(common.size()),
                                    static_cast<unsigned long>(common.size()),
                                    0,
                                    type,
                                    1};
  for (unsigned long field : fields)
    PutLong(bytes, field);
  // Eleven letters and the terminating 0 fill the array exactly, and the 0 is written too.
  const char magic[12] = "TLinearCard";
  bytes.insert(bytes.end(), magic, magic + sizeof(magic));
  return bytes;
}

inline bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; its result also
  // counts, since buffered bytes may fail only then.
  return std::fclose(file) == 0 && written;
}

// A file that can't be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t chunk[65536];
  size_t count = 0;
  while ((count = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + count);
  std::fclose(file);
  return bytes;
}

// A temporary card image file, removed when the object goes.
class TemporaryCardFile {
 public:
  explicit TemporaryCardFile(const char* tag = "card") {
    static unsigned long counter = 0;
    // The process id keeps test processes running side by side apart, and the counter keeps
    // objects within one process apart. Only the path is made here; the file appears with the
    // first Write.
    fPath = (std::filesystem::temp_directory_path() /
             ("veltor-" + std::string(tag) + "-" + std::to_string(getpid()) + "-" +
              std::to_string(++counter) + ".card"))
                .string();
  }
  ~TemporaryCardFile() {
    // With an error code the removal doesn't throw, and a file that was never written is no error.
    std::error_code ignored;
    std::filesystem::remove(fPath, ignored);
  }
  // A copy would share the path, and the first of the two to go would remove the other's file.
  TemporaryCardFile(const TemporaryCardFile&) = delete;
  TemporaryCardFile& operator=(const TemporaryCardFile&) = delete;

  const std::string& Path() const { return fPath; }
  const char* CPath() const { return fPath.c_str(); }
  bool Write(const std::vector<uint8_t>& common, const std::vector<uint8_t>& cis = {},
             const std::string& name = "", unsigned long type = kTypeFlash) const {
    return WriteFileBytes(fPath, ImageBytes(common, cis, name, type));
  }
  std::vector<uint8_t> Bytes() const { return ReadFileBytes(fPath); }

 private:
  std::string fPath;
};

}  // namespace card_image_files
