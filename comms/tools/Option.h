// Comm options: the labelled, typed records that carry every setting a client gives a comm service or
// a comm tool. Records are copied byte for byte between tasks, so their layout is fixed, they have no
// virtual functions, and every word is a 64-bit host-order machine word:
//
//   +0   label    four-character code in the low 32 bits, the upper 32 bits zero
//   +8   length   data bytes after the header (neither the header nor padding counted)
//   +16  flags    status bits 0-7, opcode bits 8-15, kind bits 24-29, processed bit 31
//   +24  data     `length` bytes; its layout belongs to the label (OptionCatalogue.h)
//
// In an array an option occupies the header plus its data rounded up to 8 bytes (`PackedOptionSize`).
#pragma once

#include <cstddef>
#include <cstdint>

// A four-character code as options, services and events hold it: the first character most significant,
// in the low 32 bits of the word.
constexpr unsigned long OptionLabel(const char (&code)[5]) {
  return static_cast<unsigned long>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<unsigned long>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<unsigned long>(static_cast<unsigned char>(code[2])) << 8 |
         static_cast<unsigned long>(static_cast<unsigned char>(code[3]));
}

// The flag fields.
constexpr unsigned long kOptionStatusMask = 0x000000FF;  // signed 8-bit result of processing
constexpr unsigned long kOptionOpCodeMask = 0x0000FF00;  // what the client asks
constexpr unsigned long kOptionKindMask = 0x3F000000;    // what sort of option it is
constexpr unsigned long kOptionProcessed = 0x80000000;   // a tool or the comm manager dealt with it
// The flags a reset keeps: all but the status and the processed bit.
constexpr unsigned long kOptionResetMask = 0x7FFFFF00;
// Masks an unprocessed service option (kind 0x04000000, processed bit clear; bit 30 ignored).
constexpr unsigned long kOptionServiceTestMask = 0xBF000000;

// Opcodes. 0x100 and 0x200 both set the value; every constructor sets 0x100.
constexpr unsigned long kOptionOpSet = 0x100;
constexpr unsigned long kOptionOpSetRequired = 0x200;
constexpr unsigned long kOptionOpGetDefault = 0x300;
constexpr unsigned long kOptionOpGetCurrent = 0x400;
// Whether a client's opcode sets the option's value.
constexpr bool IsSetOpCode(unsigned long opCode) {
  return opCode == kOptionOpSet || opCode == kOptionOpSetRequired;
}
// Option management only: process the options.
constexpr unsigned long kOptionOpProcess = 0x500;
// A tool answers an opcode outside 0x100-0x4FF with this status.
constexpr unsigned long kOptionOpFirst = 0x100;
constexpr unsigned long kOptionOpLimit = 0x500;

// Kinds.
constexpr unsigned long kServiceSpecificOption = 0x02000000;
constexpr unsigned long kServiceOption = 0x04000000;
constexpr unsigned long kAddressOption = 0x08000000;
constexpr unsigned long kPlainOption = 0x0C000000;
constexpr unsigned long kConfigOption = 0x10000000;

// The status a tool leaves on an option that is not its own, for the next tool (-4 as a byte).
constexpr long kOptionNotMine = -4;

constexpr unsigned long kOptionHeaderSize = 24;
// The bytes an option of `length` data bytes occupies in an array: the header and the data rounded up
// to 8. Callers keep `length` below `kMaxOptionLength`, so that the sum cannot wrap.
constexpr unsigned long PackedOptionSize(unsigned long length) {
  return (length + kOptionHeaderSize + 7) & ~7ul;
}
// Longer options are refused as no memory could hold them.
constexpr unsigned long kMaxOptionLength = 0x7FFFFFFF;

class TOption {
 public:
  explicit TOption(unsigned long kind = kPlainOption) : fFlags(kind | kOptionOpSet) {}

  // The data that follows the header.
  unsigned char* Data() { return reinterpret_cast<unsigned char*>(this) + kOptionHeaderSize; }
  const unsigned char* Data() const {
    return reinterpret_cast<const unsigned char*>(this) + kOptionHeaderSize;
  }
  // The bytes this option occupies in an array.
  unsigned long PackedSize() const { return PackedOptionSize(fLength); }

  unsigned long Label() const { return fLabel; }
  unsigned long Length() const { return fLength; }
  unsigned long Kind() const { return fFlags & kOptionKindMask; }
  unsigned long OpCode() const { return fFlags & kOptionOpCodeMask; }
  void SetOpCode(unsigned long opCode) {
    fFlags = (fFlags & ~kOptionOpCodeMask) | (opCode & kOptionOpCodeMask);
  }
  // The status as a signed result: 0xFC reads -4.
  long Status() const { return static_cast<int8_t>(fFlags & kOptionStatusMask); }
  // Stores the low byte of a result: -1 becomes 0xFF, -5 0xFB.
  void SetStatus(long result) {
    fFlags = (fFlags & ~kOptionStatusMask) | (static_cast<unsigned long>(result) & kOptionStatusMask);
  }
  bool IsProcessed() const { return (fFlags & kOptionProcessed) != 0; }
  void SetProcessed() { fFlags |= kOptionProcessed; }
  // An unprocessed service option, the kind the comm manager looks for.
  bool IsUnprocessedService() const { return (fFlags & kOptionServiceTestMask) == kServiceOption; }

  // Clears the status and the processed bit before the option is sent again.
  void Reset() { fFlags &= kOptionResetMask; }
  void SetAsService(unsigned long label) {
    fLabel = label;
    SetAsService();
  }
  void SetAsService() { SetKind(kServiceOption); }
  void SetAsOption(unsigned long label) {
    fLabel = label;
    SetKind(kPlainOption);
  }
  void SetAsConfig(unsigned long label) {
    fLabel = label;
    SetKind(kConfigOption);
  }
  void SetAsAddress(unsigned long label) {
    fLabel = label;
    SetKind(kAddressOption);
  }

  // Copies min(source length, own length) data bytes from the source; the own length stays. 0 when the
  // lengths are equal, -8 when the source was shorter, -7 when it was longer (the data cut).
  long CopyDataFrom(const TOption* source);

  unsigned long fLabel = 0;
  unsigned long fLength = 0;
  unsigned long fFlags;

 protected:
  // Replaces the kind bits (bits 24-29) and keeps the rest.
  void SetKind(unsigned long kind) { fFlags = (fFlags & ~kOptionKindMask) | kind; }
  // For the catalogue's constructors: label, length and kind, the data area of `objectSize - 24` bytes
  // cleared so that the padding between fields is always zero.
  void Define(unsigned long label, unsigned long length, unsigned long kind, size_t objectSize);
};
static_assert(sizeof(TOption) == kOptionHeaderSize);

// An option with two more words: the service id of the one tool that is to process a service-specific
// option, and a word the tool may answer in. Its own data follows at 40.
class TOptionExtended : public TOption {
 public:
  explicit TOptionExtended(unsigned long kind = kPlainOption) : TOption(kind) {}
  // Kind service-specific, for the tool of that service only.
  void SetAsServiceSpecific(unsigned long serviceId) {
    SetKind(kServiceSpecificOption);
    fServiceId = serviceId;
  }

  unsigned long fServiceId = 0;
  unsigned long fExtensionError = 0;
};
static_assert(sizeof(TOptionExtended) == 40);

constexpr unsigned long kSubArrayLabel = OptionLabel("suba");
// A whole option array inside one option: the inner count, then the inner packed block from offset 32.
// Its length is 8 + the inner block's size.
class TSubArrayOption : public TOption {
 public:
  TSubArrayOption(unsigned long size, long count);

  // The inner packed block.
  unsigned char* InnerBlock() { return Data() + sizeof fCount; }
  const unsigned char* InnerBlock() const { return Data() + sizeof fCount; }

  long fCount;
};
static_assert(sizeof(TSubArrayOption) == 32);
