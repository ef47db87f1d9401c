// The glue of the ROM's C library and of a few system services: heap blocks, memory moves, C strings,
// formatted output, the compiler's arithmetic routines, 16-bit text, CRC-16 over an ARM buffer list,
// the kernel's task table, gestalt queries and the members that simply return. All memory these
// members touch is ARM memory, reached through the world's accessors one byte or word at a time.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/CRC16.h"
#include "base/CharCase.h"
#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "kernel/NameServer.h"
#include "objects/SortTables.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/GlueHelpers.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeCalls.h"
#include "packages/native/NativeWorld.h"

namespace clibrary_glue {

// Carries out library and system calls for ARM code on the host. A member finds its arguments in
// the CPU's registers, with further ones fetched by `ArgWord` or `world.Arg`, works on ARM memory,
// and then either answers a value in r0 or leaves r0 alone through `KeepR0`. Helpers such as
// `ReadByte`, `Fill` and `TaskTable` throw when memory is out of reach, while the 16-bit text
// members treat it as the end of a string. Two words outlive a call, the errno block and the
// `strtok` position, and both are shared by all callers. The table at the end pairs each member
// with the name it is looked up by.
constexpr const char* kBadCString = "armcpu: a C string out of the ARM world's memory";

using namespace glue_helpers;

// Returns to the ARM caller by copying the link register (r14) into the program counter (r15). As
// r0 is untouched, `memset` or `strcat` gives back the destination it was called with.
bool KeepR0(TARMCPU& cpu) {
  cpu.regs[15] = cpu.regs[14];
  return true;
}

// Throwing here is also what stops the scanning loops below when a string has no terminator before
// readable memory ends.
unsigned char ReadByte(TNativeWorld& world, unsigned int address) {
  unsigned char c = 0;
  if (!world.Read8(address, &c)) ThrowMsg(kBadCString);
  return c;
}
void WriteByte(TNativeWorld& world, unsigned int address, unsigned char c) {
  if (!world.Write8(address, c)) ThrowMsg(kBadCString);
}
// The bytes of a C string up to its 0, at most limit of them kept; an unreadable byte throws, or with
// `cut`, ends the string.
std::string ReadString(TNativeWorld& world, unsigned int address, size_t limit, bool cut = false) {
  std::string text;
  for (;; ++address) {
    unsigned char c = 0;
    if (!world.Read8(address, &c)) {
      if (cut) break;
      ThrowMsg(kBadCString);
    }
    if (c == 0) break;
    // Past the limit the two modes part. With limit 3 and "hello" both keep "hel", but with `cut`
    // the scan stops at the fourth character, while without it the scan runs on to the 0 and can
    // still throw on the way.
    if (text.size() < limit)
      text.push_back(static_cast<char>(c));
    else if (cut)
      break;
  }
  return text;
}

// Memory blocks of the ARM heap.

unsigned int PayloadSize(unsigned int address) {
  // Null and other addresses below the first possible block count as size 0, so `realloc` copies
  // nothing from them and `GetPtrSize` answers 0.
  if (address < kARMHeapBase + 8) return 0;
  return ARMSharedHeap().BlockSize(address);
}

bool Glue_malloc(TNativeWorld&, TARMCPU& cpu) {
  return Answer(cpu, ARMAlloc(cpu.regs[0], false));
}
bool Glue_NewPtrClear(TNativeWorld&, TARMCPU& cpu) {
  return Answer(cpu, ARMAlloc(cpu.regs[0], true));
}
bool Glue_new(TNativeWorld&, TARMCPU& cpu) {
  // C++ wants a usable pointer even for a request of no bytes, so 0 is raised to 1.
  return Answer(cpu, ARMAlloc(cpu.regs[0] == 0 ? 1 : cpu.regs[0], false));
}
bool Glue_newPlacement(TNativeWorld&, TARMCPU& cpu) {
  // The size in r0 plays no part; the address to build at comes in r1 and is the answer.
  return Answer(cpu, cpu.regs[1]);
}
bool Glue_free(TNativeWorld&, TARMCPU& cpu) {
  ARMFree(cpu.regs[0]);
  return Answer(cpu, 0);
}
bool Glue_delete(TNativeWorld&, TARMCPU& cpu) {
  if (cpu.regs[0] != 0) ARMFree(cpu.regs[0]);
  return Answer(cpu, 0);
}
bool Glue_realloc(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int old = cpu.regs[0];
  unsigned int size = cpu.regs[1];
  // The new block is made before the old one is touched, so a failure answers 0 and leaves the old
  // block valid.
  unsigned int block = ARMAlloc(size, false);
  if (block == 0) return Answer(cpu, 0);
  if (old != 0) {
    // Only what both blocks can hold is copied: growing from 16 to 40 bytes copies 16, and so does
    // shrinking from 40 to 16.
    unsigned int count = std::min(PayloadSize(old), size);
    for (unsigned int k = 0; k < count; ++k) {
      unsigned char c = 0;
      world.Read8(old + k, &c);
      world.Write8(block + k, c);
    }
    ARMFree(old);
  }
  return Answer(cpu, block);
}
bool Glue_GetPtrSize(TNativeWorld&, TARMCPU& cpu) {
  return Answer(cpu, PayloadSize(cpu.regs[0]));
}

// Arrays of ARM objects: each element constructed in order, destroyed from the last.
bool Glue_vec_new(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int address = cpu.regs[0];
  unsigned int count = cpu.regs[1];
  unsigned int size = cpu.regs[2];
  unsigned int constructor = cpu.regs[3];
  // A nonzero address means the elements are built in the caller's memory; only a zero one
  // allocates.
  if (address == 0) {
    // The product in 64 bits: a count and size whose bytes pass 32 bits get no block.
    uint64_t bytes = uint64_t{count} * size;
    // A count and size of 0x10000 each make 0x100000000 bytes. In 32 bits that product would be 0,
    // and the constructors would run far outside a tiny block.
    if (bytes > 0xFFFFFFFFu) return Answer(cpu, 0);
    address = ARMAlloc(static_cast<unsigned int>(bytes), false);
    if (address == 0) return Answer(cpu, 0);
  }
  // The count is tested as signed, so a negative one constructs nothing instead of looping
  // billions of times.
  if (constructor != 0 && static_cast<int32_t>(count) > 0)
    for (unsigned int i = 0; i < count; ++i) {
      unsigned int element = address + i * size;
      ARMCallNested(world, cpu, constructor, &element, 1);
    }
  return Answer(cpu, address);
}
bool Glue_vec_delete(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int address = cpu.regs[0];
  unsigned int count = cpu.regs[1];
  unsigned int size = cpu.regs[2];
  unsigned int destructor = cpu.regs[3];
  unsigned int freeFlag = ArgWord(world, cpu, 4);
  if (address == 0) return Answer(cpu, 0);
  // A count of -1 asks for it to be worked out from the block: 48 bytes of 12-byte elements give
  // 4. It works only for an address that begins a heap block, and the size test avoids dividing by
  // 0.
  if (count == 0xFFFFFFFFu) count = size == 0 ? 0 : PayloadSize(address) / size;
  if (destructor != 0 && static_cast<int32_t>(count) > 0)
    for (unsigned int i = count; i-- > 0;) {
      // The second argument is the destructor's flag word. It is 0 because the elements share one
      // block: `Glue_TUObject_dtor`, for one, frees its object when bit 0 is set.
      unsigned int args[2] = {address + i * size, 0};
      ARMCallNested(world, cpu, destructor, args, 2);
    }
  // Freed only after the last destructor has run, since they all work inside this block.
  if (freeFlag != 0) ARMFree(address);
  return Answer(cpu, 0);
}
bool Glue_MemError(TNativeWorld&, TARMCPU& cpu) {
  return Answer(cpu, static_cast<unsigned int>(MemError()));
}

// errno: one heap word for the life of the program.
unsigned int sErrno = 0;
bool Glue_GetErrNo(TNativeWorld&, TARMCPU& cpu) {
  // Made on first use and then kept, so ARM code may hold on to the address. If the allocation
  // fails, the word stays 0 and the next call tries again.
  if (sErrno == 0) sErrno = ARMAlloc(4, true);
  return Answer(cpu, sErrno);
}

// A block that runs out of writable memory throws at the first bad byte, with the bytes before it
// already filled.
void Fill(TNativeWorld& world, unsigned int address, unsigned int count, unsigned char byte) {
  for (unsigned int k = 0; k < count; ++k)
    if (!world.Write8(address + k, byte)) ThrowMsg("armcpu: a block out of the ARM world's memory");
}
// Byte by byte: upward when the destination lies below the source, else downward from the last byte.
void Move(TNativeWorld& world, unsigned int destination, unsigned int source, unsigned int count) {
  auto one = [&](unsigned int k) {
    unsigned char c = 0;
    if (!world.Read8(source + k, &c) || !world.Write8(destination + k, c))
      ThrowMsg("armcpu: a block out of the ARM world's memory");
  };
  // The direction keeps overlapping blocks intact. Moving 4 bytes up by 2 in upward order would
  // overwrite bytes 2 and 3 before they were read; going down from byte 3 reads them first.
  if (destination < source)
    for (unsigned int k = 0; k < count; ++k)
      one(k);
  else
    for (unsigned int k = count; k-- > 0;)
      one(k);
}
bool Glue_SetMemory(TNativeWorld& world, TARMCPU& cpu) {
  // The count comes second and the byte third, the reverse of `memset` below.
  Fill(world, cpu.regs[0], cpu.regs[1], static_cast<unsigned char>(cpu.regs[2]));
  return Answer(cpu, 0);
}
bool Glue_memset(TNativeWorld& world, TARMCPU& cpu) {
  Fill(world, cpu.regs[0], cpu.regs[2], static_cast<unsigned char>(cpu.regs[1]));
  return KeepR0(cpu);
}
bool Glue_memmove(TNativeWorld& world, TARMCPU& cpu) {
  // `memcpy` is served by this member too, so overlapping blocks work there as well.
  Move(world, cpu.regs[0], cpu.regs[1], cpu.regs[2]);
  return KeepR0(cpu);
}
bool Glue_BlockMove(TNativeWorld& world, TARMCPU& cpu) {
  // The source is the first argument here and the destination the second, opposite to `memmove`.
  Move(world, cpu.regs[1], cpu.regs[0], cpu.regs[2]);
  return Answer(cpu, 0);
}

// C strings.

unsigned int StringEnd(TNativeWorld& world, unsigned int address) {
  while (ReadByte(world, address) != 0)
    ++address;
  return address;
}
bool Glue_strlen(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int address = cpu.regs[0];
  unsigned int length = 0;
  // An unreadable byte ends the count here, whereas `StringEnd` throws on one.
  for (unsigned char c = 0; world.Read8(address + length, &c) && c != 0;)
    ++length;
  return Answer(cpu, length);
}
bool Glue_strcat(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int to = StringEnd(world, cpu.regs[0]);
  for (unsigned int from = cpu.regs[1];; ++from, ++to) {
    unsigned char c = ReadByte(world, from);
    // The byte is written before it is tested, so the terminator is copied along with the text.
    WriteByte(world, to, c);
    if (c == 0) break;
  }
  return KeepR0(cpu);
}
bool Glue_strncat(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int to = StringEnd(world, cpu.regs[0]);
  unsigned int from = cpu.regs[1];
  for (unsigned int n = cpu.regs[2]; n > 0; --n, ++from, ++to) {
    unsigned char c = ReadByte(world, from);
    if (c == 0) break;
    WriteByte(world, to, c);
  }
  // Written even when the count runs out first: adding "cdef" to "ab" with a count of 2 gives
  // "abcd" and a 0. The destination needs room for one byte more than the count allows.
  WriteByte(world, to, 0);
  return KeepR0(cpu);
}
bool Glue_strncpy(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int to = cpu.regs[0];
  unsigned int from = cpu.regs[1];
  bool ended = false;
  for (unsigned int k = 0; k < cpu.regs[2]; ++k) {
    // After the source's 0 nothing more is read and the rest is padded: "hi" with a count of 5
    // writes h, i, 0, 0, 0. A source of at least that many characters leaves no terminator.
    unsigned char c = ended ? 0 : ReadByte(world, from + k);
    if (c == 0) ended = true;
    WriteByte(world, to + k, c);
  }
  return KeepR0(cpu);
}
// Bytes compare as unsigned, so 0x80 sorts after 0x7F. The 64-bit limit lets `strcmp` pass one
// that is never reached, while `strncmp` passes its 32-bit count.
int Compare(TNativeWorld& world, unsigned int a, unsigned int b, uint64_t n) {
  for (uint64_t k = 0; k < n; ++k, ++a, ++b) {
    unsigned char x = ReadByte(world, a), y = ReadByte(world, b);
    if (x != y) return static_cast<int>(x) - static_cast<int>(y);
    if (x == 0) break;
  }
  return 0;
}
bool Glue_strcmp(TNativeWorld& world, TARMCPU& cpu) {
  return Answer(cpu, static_cast<unsigned int>(Compare(world, cpu.regs[0], cpu.regs[1], UINT64_MAX)));
}
bool Glue_strncmp(TNativeWorld& world, TARMCPU& cpu) {
  return Answer(cpu, static_cast<unsigned int>(Compare(world, cpu.regs[0], cpu.regs[1], cpu.regs[2])));
}
bool Glue_strchr(TNativeWorld& world, TARMCPU& cpu) {
  unsigned char wanted = static_cast<unsigned char>(cpu.regs[1]);
  for (unsigned int address = cpu.regs[0];; ++address) {
    unsigned char c = ReadByte(world, address);
    // The match is tested before the end, so a search for 0 finds the terminator's address.
    if (c == wanted) return Answer(cpu, address);
    if (c == 0) return Answer(cpu, 0);
  }
}
bool InSet(const std::string& set, unsigned char c) {
  return std::memchr(set.data(), c, set.size()) != nullptr;
}
bool Glue_strpbrk(TNativeWorld& world, TARMCPU& cpu) {
  std::string set = ReadString(world, cpu.regs[1], SIZE_MAX);
  for (unsigned int address = cpu.regs[0];; ++address) {
    unsigned char c = ReadByte(world, address);
    if (c == 0) return Answer(cpu, 0);
    if (InSet(set, c)) return Answer(cpu, address);
  }
}
bool Glue_strstr(TNativeWorld& world, TARMCPU& cpu) {
  std::string part = ReadString(world, cpu.regs[1], SIZE_MAX);
  if (part.empty()) return Answer(cpu, cpu.regs[0]);
  for (unsigned int address = cpu.regs[0];; ++address) {
    size_t k = 0;
    for (; k < part.size(); ++k)
      if (ReadByte(world, address + static_cast<unsigned int>(k)) != static_cast<unsigned char>(part[k]))
        break;
    if (k == part.size()) return Answer(cpu, address);
    if (ReadByte(world, address) == 0) return Answer(cpu, 0);
  }
}

// strtok's position, shared by every native call.
unsigned int sTokenPosition = 0;
bool Glue_strtok(TNativeWorld& world, TARMCPU& cpu) {
  // A nonzero first argument starts a new string and 0 continues the last one. With "," as
  // delimiter, ",a,b" gives the address of "a", then of "b", then 0. A position of 0 means that
  // nothing is left.
  unsigned int address = cpu.regs[0] != 0 ? cpu.regs[0] : sTokenPosition;
  std::string delimiters = ReadString(world, cpu.regs[1], SIZE_MAX);
  if (address == 0) return Answer(cpu, 0);
  unsigned char c = ReadByte(world, address);
  while (c != 0 && InSet(delimiters, c))
    c = ReadByte(world, ++address);
  if (c == 0) {
    sTokenPosition = 0;
    return Answer(cpu, 0);
  }
  unsigned int token = address;
  while (c != 0 && !InSet(delimiters, c))
    c = ReadByte(world, ++address);
  if (c == 0) {
    sTokenPosition = 0;
  } else {
    // Ends the token inside the caller's own string, which must therefore be writable, and resumes
    // after the delimiter next time.
    WriteByte(world, address, 0);
    sTokenPosition = address + 1;
  }
  return Answer(cpu, token);
}
bool Glue_atoi(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int address = cpu.regs[0];
  unsigned char c = ReadByte(world, address);
  while (c == ' ' || (c >= 9 && c <= 13))
    c = ReadByte(world, ++address);
  bool negative = c == '-';
  if (c == '+' || c == '-') c = ReadByte(world, ++address);
  // Collected without a sign so that overflow wraps and stays defined: "4294967297" gives 1. The
  // sign is applied at the end, so "-12x" gives 0xFFFFFFF4, which is -12.
  uint32_t value = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10 + (c - '0');
    c = ReadByte(world, ++address);
  }
  return Answer(cpu, negative ? 0u - value : value);
}

// Formatting: the text produced is counted whole, kept up to 4095 characters.
constexpr size_t kFormatKeep = 4095;
// The most text one conversion may add; the buffer in `FormatARM` has one byte more for the
// terminator.
constexpr size_t kConversionKeep = 511;
// Bounds the flag, width and precision characters gathered after a percent sign. The character
// after the 27th is taken as the conversion itself.
constexpr size_t kSpecLimit = 27;

// Separates the full length from the text kept, so a caller can report the first while memory
// stays bounded. With 4090 characters kept, adding 10 keeps 5 and raises the length by 10.
struct FormatText {
  std::string kept;
  size_t length = 0;
  void Add(const char* text, size_t count) {
    length += count;
    if (kept.size() < kFormatKeep) kept.append(text, std::min(count, kFormatKeep - kept.size()));
  }
};

// The first variable argument's index depends on the caller: 2 after `sprintf`'s destination and
// format, 1 after `printf`'s format. Each conversion takes its words in order, so one that took
// too few would shift all those after it.
size_t FormatARM(TNativeWorld& world, TARMCPU& cpu, unsigned int format, int firstArg, FormatText& out) {
  int next = firstArg;
  auto take = [&]() { return world.Arg(cpu, next++); };
  char piece[kConversionKeep + 1];
  for (unsigned int address = format;;) {
    unsigned char c = ReadByte(world, address++);
    if (c == 0) break;
    if (c != '%') {
      char one = static_cast<char>(c);
      out.Add(&one, 1);
      continue;
    }
    std::string spec = "%";
    for (size_t flags = 0; flags < kSpecLimit; ++flags) {
      unsigned char f = ReadByte(world, address);
      if (!(f == ' ' || f == '#' || f == '+' || f == '-' || f == '.' || (f >= '0' && f <= '9'))) break;
      spec.push_back(static_cast<char>(f));
      ++address;
    }
    unsigned char conversion = ReadByte(world, address++);
    // The length letters are dropped because ints and longs are both one 32-bit word in ARM code.
    // Passing "%ld" on would make the host's `snprintf` expect its own long, which may be 64 bits.
    while (conversion == 'h' || conversion == 'l')
      conversion = ReadByte(world, address++);
    // A format that ends inside a conversion stops there, and the unfinished piece is not put out.
    if (conversion == 0) break;
    spec.push_back(static_cast<char>(conversion));
    int n = 0;
    switch (conversion) {
      case '%':
        out.Add("%", 1);
        // Goes on with the format loop, past the code after the switch that would add `piece`.
        continue;
      case 'E':
      case 'G':
      case 'e':
      case 'f':
      case 'g': {
        // A double arrives as two words, the high one first: 1.0 comes as 0x3FF00000 and then 0.
        // The two calls to `take` must stay in this order.
        uint64_t high = take();
        uint64_t bits = (high << 32) | take();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        n = std::snprintf(piece, sizeof piece, spec.c_str(), value);
        break;
      }
      case 'c':
      case 'd':
      case 'i':
        n = std::snprintf(piece, sizeof piece, spec.c_str(), static_cast<int32_t>(take()));
        break;
      case 'X':
      case 'o':
      case 'u':
      case 'x':
        n = std::snprintf(piece, sizeof piece, spec.c_str(), static_cast<uint32_t>(take()));
        break;
      case 'p':
        // Printed as bare lower-case hexadecimal; the gathered flags and width are not used.
        n = std::snprintf(piece, sizeof piece, "%x", static_cast<uint32_t>(take()));
        break;
      case 's': {
        // At most 255 characters are taken, and an unreadable byte ends the text instead of
        // throwing, so one bad pointer does not abort the whole output.
        std::string text = ReadString(world, take(), 255, true);
        n = std::snprintf(piece, sizeof piece, spec.c_str(), text.c_str());
        break;
      }
      default:
        // An unknown conversion is put out as written and takes no argument.
        out.Add(spec.data(), spec.size());
        continue;
    }
    // `snprintf` returns the length it wanted, not what fitted: a width of 600 returns 600 with
    // 511 characters in the buffer. Without the clamp, `Add` would read past the end of it.
    if (n > 0) out.Add(piece, std::min(static_cast<size_t>(n), kConversionKeep));
  }
  return out.length;
}

bool Glue_sprintf(TNativeWorld& world, TARMCPU& cpu) {
  FormatText text;
  size_t length = FormatARM(world, cpu, cpu.regs[1], 2, text);
  unsigned int destination = cpu.regs[0];
  // The text is complete before the first byte is written, so the destination may overlap the
  // format or a string argument. At most 4095 characters and a 0 are written, though the answer
  // counts the whole length.
  for (size_t k = 0; k < text.kept.size(); ++k)
    WriteByte(world, destination + static_cast<unsigned int>(k), static_cast<unsigned char>(text.kept[k]));
  WriteByte(world, destination + static_cast<unsigned int>(text.kept.size()), 0);
  return Answer(cpu, static_cast<unsigned int>(length));
}
bool Glue_printf(TNativeWorld& world, TARMCPU& cpu) {
  FormatText text;
  size_t length = FormatARM(world, cpu, cpu.regs[0], 1, text);
  bool endsLine = !text.kept.empty() && text.kept.back() == '\n';
  std::fprintf(stderr, "[armcpu] printf: %s%s", text.kept.c_str(), endsLine ? "" : "\n");
  return Answer(cpu, static_cast<unsigned int>(length));
}

// The compiler's arithmetic.

bool Glue_rt_sdiv(TNativeWorld&, TARMCPU& cpu) {
  // The divisor comes in r0 and the dividend in r1; the quotient goes back in r0 and the remainder
  // in r1. Both inputs are read before r1 is overwritten.
  int32_t divisor = static_cast<int32_t>(cpu.regs[0]);
  uint32_t dividend = cpu.regs[1];
  if (divisor == 0) ThrowMsg("armcpu: division by zero");
  // Dividing the lowest int by -1 overflows in C++, so this case is done by unsigned negation:
  // 0x80000000 gives itself, with remainder 0.
  if (divisor == -1) {
    cpu.regs[1] = 0;
    return Answer(cpu, 0u - dividend);
  }
  int32_t a = static_cast<int32_t>(dividend);
  cpu.regs[1] = static_cast<uint32_t>(a % divisor);
  return Answer(cpu, static_cast<uint32_t>(a / divisor));
}
bool Glue_rt_udiv(TNativeWorld&, TARMCPU& cpu) {
  uint32_t divisor = cpu.regs[0], dividend = cpu.regs[1];
  if (divisor == 0) ThrowMsg("armcpu: division by zero");
  cpu.regs[1] = dividend % divisor;
  return Answer(cpu, dividend / divisor);
}
bool Glue_rt_sdiv10(TNativeWorld&, TARMCPU& cpu) {
  // Here the dividend is in r0, as the divisor is fixed. Division rounds toward zero, so -27 gives
  // the quotient -2 and the remainder -7.
  int32_t value = static_cast<int32_t>(cpu.regs[0]);
  cpu.regs[1] = static_cast<uint32_t>(value % 10);
  return Answer(cpu, static_cast<uint32_t>(value / 10));
}
bool Glue_rt_udiv10(TNativeWorld&, TARMCPU& cpu) {
  uint32_t value = cpu.regs[0];
  cpu.regs[1] = value % 10;
  return Answer(cpu, value / 10);
}
bool Glue_multiply(TNativeWorld&, TARMCPU& cpu) {
  // The low 32 bits are the same for signed and unsigned factors, so one member does for both.
  return Answer(cpu, cpu.regs[0] * cpu.regs[1]);
}
bool Glue_MinMax(TNativeWorld&, TARMCPU& cpu) {
  int32_t low = static_cast<int32_t>(cpu.regs[0]), value = static_cast<int32_t>(cpu.regs[1]),
          high = static_cast<int32_t>(cpu.regs[2]);
  // The upper bound is applied last and wins when the bounds cross: low 5, value 9 and high 3 give
  // 3.
  return Answer(cpu, static_cast<uint32_t>(std::min(std::max(low, value), high)));
}
bool Glue_UMinMax(TNativeWorld&, TARMCPU& cpu) {
  // The same order without signs, so 0xFFFFFFFF counts as the largest value, not as -1.
  return Answer(cpu, std::min(std::max(cpu.regs[0], cpu.regs[1]), cpu.regs[2]));
}

// 16-bit text: an unreadable character ends a string.

std::vector<UniChar> ReadUniString(TNativeWorld& world, unsigned int address, size_t limit) {
  std::vector<UniChar> text;
  // The limit is checked before each read, so no character beyond it is touched.
  for (; text.size() < limit; address += 2) {
    unsigned short c = 0;
    if (!world.Read16(address, &c) || c == 0) break;
    text.push_back(c);
  }
  return text;
}
unsigned int UniLength(TNativeWorld& world, unsigned int address) {
  unsigned int count = 0;
  for (unsigned short c = 0; world.Read16(address + 2 * count, &c) && c != 0;)
    ++count;
  return count;
}
bool Glue_Ustrlen(TNativeWorld& world, TARMCPU& cpu) {
  return Answer(cpu, UniLength(world, cpu.regs[0]));
}
bool Glue_Ustrncat(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int to = cpu.regs[0] + 2 * UniLength(world, cpu.regs[0]);
  // The source is copied out in full before anything is written, so appending a string to itself
  // still ends.
  std::vector<UniChar> source = ReadUniString(world, cpu.regs[1], cpu.regs[2]);
  for (UniChar c : source) {
    world.Write16(to, c);
    to += 2;
  }
  world.Write16(to, 0);
  return KeepR0(cpu);
}
bool Glue_HasDigits(TNativeWorld& world, TARMCPU& cpu) {
  for (unsigned int address = cpu.regs[0];; address += 2) {
    unsigned short c = 0;
    if (!world.Read16(address, &c) || c == 0) return Answer(cpu, 0);
    if (c >= '0' && c <= '9') return Answer(cpu, 1);
  }
}
// The conversion is a template argument, which gives the upper-case and lower-case rows each a
// plain function to point at.
template <void (*Convert)(UniChar*, long)>
bool Glue_CaseText(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int address = cpu.regs[0];
  long count = static_cast<int32_t>(cpu.regs[1]);
  if (count <= 0) return Answer(cpu, 0);
  std::vector<UniChar> text(static_cast<size_t>(count));
  for (long k = 0; k < count; ++k) {
    unsigned short c = 0;
    // The text is counted, not terminated, so a 0 inside it does not stop the work. A character
    // that cannot be read goes in as 0.
    world.Read16(address + 2 * static_cast<unsigned int>(k), &c);
    text[static_cast<size_t>(k)] = c;
  }
  Convert(text.data(), count);
  for (long k = 0; k < count; ++k)
    world.Write16(address + 2 * static_cast<unsigned int>(k), text[static_cast<size_t>(k)]);
  return Answer(cpu, 0);
}
bool Glue_CompareStringNoCase(TNativeWorld& world, TARMCPU& cpu) {
  std::vector<UniChar> a = ReadUniString(world, cpu.regs[0], 1023);
  std::vector<UniChar> b = ReadUniString(world, cpu.regs[1], 1023);
  // Each text was cut at 1023 characters and carries no terminator yet; the comparison gets no
  // lengths, so the 0 marks the ends.
  a.push_back(0);
  b.push_back(0);
  return Answer(cpu, static_cast<unsigned int>(CompareStringNoCase(a.data(), b.data())));
}
bool Glue_ConvertToUnicode(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int source = cpu.regs[0], destination = cpu.regs[1];
  long maximum = std::max<long>(0, static_cast<int32_t>(cpu.regs[3]));
  std::string bytes = ReadString(world, source, static_cast<size_t>(maximum), true);
  // One extra place stays 0, so the loop below finds an end even when the source was cut. The
  // destination may receive one character more than the maximum in r3.
  std::vector<UniChar> text(bytes.size() + 1, 0);
  ConvertToUnicode(bytes.c_str(), text.data(), cpu.regs[2], static_cast<long>(bytes.size()));
  for (size_t k = 0; k < text.size(); ++k) {
    world.Write16(destination + 2 * static_cast<unsigned int>(k), text[k]);
    if (text[k] == 0) break;
  }
  return Answer(cpu, 0);
}
bool Glue_ConvertFromUnicode(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int source = cpu.regs[0], destination = cpu.regs[1];
  long maximum = std::max<long>(0, static_cast<int32_t>(cpu.regs[3]));
  std::vector<UniChar> text = ReadUniString(world, source, static_cast<size_t>(maximum));
  text.push_back(0);
  // Leaves two bytes for each character and two zero bytes at the end. Copying stops after the
  // first zero byte.
  std::vector<unsigned char> bytes(2 * static_cast<size_t>(maximum) + 2, 0);
  ConvertFromUnicode(text.data(), bytes.data(), cpu.regs[2], static_cast<long>(text.size() - 1));
  for (size_t k = 0; k < bytes.size(); ++k) {
    world.Write8(destination + static_cast<unsigned int>(k), bytes[k]);
    if (bytes[k] == 0) break;
  }
  return Answer(cpu, 0);
}

// System services.

// CRC-16 over an ARM buffer list, through the list's own virtual table: Seek at byte 56, Get at 16.
bool Glue_TCRC16_ComputeCRCList(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int crcObject = cpu.regs[0];
  unsigned int list = cpu.regs[1];
  // Follows the list's first word to its table and takes the code address at the given byte
  // offset. With four-byte entries, 56 is entry 14 and 16 is entry 4.
  auto member = [&](unsigned int offset) {
    unsigned int table = 0, code = 0;
    if (!world.Read32(list, &table) || !world.Read32(table + offset, &code))
      ThrowMsg("armcpu: a buffer list without its virtual table");
    return code;
  };
  unsigned int seekArgs[3] = {list, 0, 0xFFFFFFFFu};
  ARMCallNested(world, cpu, member(56), seekArgs, 3);
  for (;;) {
    unsigned int byte = ARMCallNested(world, cpu, member(16), &list, 1);
    // The end is a whole word of -1, which no byte value from 0 to 255 can equal.
    if (static_cast<int32_t>(byte) == -1) break;
    unsigned int running = 0;
    // The running value is fetched and stored again around each byte, so the ARM object is up to
    // date whenever the list's own code runs.
    if (!world.Read32(crcObject + 4, &running)) ThrowMsg("armcpu: a bad CRC object");
    TCRC16 crc;
    crc.value = running;
    crc.ComputeCRC(static_cast<unsigned char>(byte));
    if (!world.Write32(crcObject + 4, static_cast<unsigned int>(crc.value)))
      ThrowMsg("armcpu: a bad CRC object");
  }
  return Answer(cpu, 0);
}

// The kernel's task table as ARM code lays it out: 32 queues of {head, tail} from byte 20; a task's
// flags at 108 (0x4000 while queued), table at 144, next at 148, previous link at 152, key at 156.
constexpr unsigned int kQueuedFlag = 0x4000;
// Keeps no copy of any link: each step reads and writes ARM memory, so ARM code that walks the
// same queues sees every change. A failing access throws and can leave a change half done.
struct TaskTable {
  TNativeWorld& world;
  unsigned int table;

  unsigned int Word(unsigned int address) {
    unsigned int value = 0;
    if (!world.Read32(address, &value)) ThrowMsg("armcpu: a task table out of the ARM world's memory");
    return value;
  }
  void Set(unsigned int address, unsigned int value) {
    if (!world.Write32(address, value)) ThrowMsg("armcpu: a task table out of the ARM world's memory");
  }
  // Bits 4 to 8 of the key choose the queue: key 0x123 gives 18, so the head is at byte 20 + 8 *
  // 18 = 164 and the tail at 168. Keys that differ only in other bits share a queue.
  unsigned int Head(unsigned int key) { return table + 20 + 8 * ((key >> 4) & 31); }
  unsigned int Tail(unsigned int key) { return Head(key) + 4; }

  // Appends at the tail, so a queue runs from oldest to newest. The queued flag is not tested
  // first: a task must be out of its queue before it is added, or the old queue's links break.
  void Add(unsigned int task, unsigned int key) {
    Set(task + 156, key);
    Set(task + 148, 0);
    if (Word(Head(key)) == 0) {
      Set(Head(key), task);
      // The first task has no task before it, so its previous link gets the address of the queue's
      // head word. `TakeOut` handles the first task separately and never follows this link.
      Set(task + 152, Head(key));
    } else {
      unsigned int tail = Word(Tail(key));
      Set(tail + 148, task);
      Set(task + 152, tail);
    }
    Set(Tail(key), task);
    Set(task + 108, Word(task + 108) | kQueuedFlag);
    Set(task + 144, table);
  }
  void TakeOut(unsigned int task) {
    // A null task or one that is not queued is left alone, so taking a task out twice does nothing
    // the second time.
    if (task == 0 || (Word(task + 108) & kQueuedFlag) == 0) return;
    // The queue is found from the key stored in the task, which must therefore not change while
    // the task is queued.
    unsigned int key = Word(task + 156);
    unsigned int next = Word(task + 148), previous = Word(task + 152);
    unsigned int head = Word(Head(key)), tail = Word(Tail(key));
    // Four cases: in the middle, last, first with others behind, and alone. Taking B out of A, B,
    // C sets A's next to C and C's previous to A; taking out C moves the tail back to B.
    if (task != head) {
      Set(previous + 148, next);
      if (task == tail)
        Set(Tail(key), previous);
      else
        Set(next + 152, previous);
    } else if (task != tail) {
      Set(Head(key), next);
      Set(next + 152, 0);
    } else {
      Set(Head(key), 0);
      Set(Tail(key), 0);
    }
    Set(task + 152, 0);
    Set(task + 148, 0);
    Set(task + 144, 0);
    Set(task + 108, Word(task + 108) & ~kQueuedFlag);
  }
};

bool Glue_TUCTTable_Add(TNativeWorld& world, TARMCPU& cpu) {
  TaskTable{world, cpu.regs[0]}.Add(cpu.regs[1], cpu.regs[2]);
  return Answer(cpu, 0);
}
bool Glue_TUCTTable_RemoveKey(TNativeWorld& world, TARMCPU& cpu) {
  TaskTable table{world, cpu.regs[0]};
  unsigned int key = cpu.regs[1];
  // A ring that ARM memory made never ends: the walk stops after a bound.
  unsigned int task = table.Word(table.Head(key));
  for (int steps = 0; task != 0 && steps < 1 << 20; ++steps) {
    // The whole key is compared because a queue mixes keys. The first match is the task that has
    // waited longest.
    if (table.Word(task + 156) == key) {
      table.TakeOut(task);
      return Answer(cpu, task);
    }
    task = table.Word(task + 148);
  }
  return Answer(cpu, 0);
}
bool Glue_TUCTTable_RemoveTask(TNativeWorld& world, TARMCPU& cpu) {
  // The queue is looked up in the table passed in r0, not in the one recorded in the task.
  TaskTable{world, cpu.regs[0]}.TakeOut(cpu.regs[1]);
  return KeepR0(cpu);
}
bool Glue_TUCTTable_HeldBy(TNativeWorld& world, TARMCPU& cpu) {
  TaskTable table{world, cpu.regs[0]};
  // Only the stored key is compared; the queued flag is not consulted.
  return Answer(cpu, table.Word(cpu.regs[1] + 156) == cpu.regs[2] ? 1 : 0);
}

bool Glue_TUGestalt_ctor(TNativeWorld& world, TARMCPU& cpu) {
  // A null object asks the constructor to allocate one, and 0 is answered if that fails.
  unsigned int self = cpu.regs[0] != 0 ? cpu.regs[0] : ARMAlloc(8, false);
  if (self == 0) return Answer(cpu, 0);
  world.Write32(self, 0);
  world.Write8(self + 4, 0);
  return Answer(cpu, self);
}
bool Glue_TUGestalt_Gestalt(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int selector = cpu.regs[1], buffer = cpu.regs[2], size = cpu.regs[3];
  unsigned char record[256] = {};
  TUGestalt gestalt;
  // Converts a record made of host longs. Where a long is 8 bytes, a size of 20 asks for 5 words,
  // requests 40 host bytes and writes 5 ARM words of 4 bytes each. The ARM buffer is written only
  // when the result is 0.
  auto answerWords = [&](unsigned long hostWords) {
    unsigned long asked = std::min<unsigned long>(hostWords, 256 / sizeof(unsigned long));
    long result = gestalt.Gestalt(selector, record, asked * sizeof(unsigned long));
    if (result == 0) {
      unsigned long words[256 / sizeof(unsigned long)];
      std::memcpy(words, record, sizeof words);
      for (unsigned int k = 0; k < asked && k < size / 4; ++k)
        world.Write32(buffer + 4 * k, static_cast<unsigned int>(words[k]));
    }
    return Answer(cpu, static_cast<unsigned int>(result));
  };
  switch (selector) {
    case 0x01000002:
    case 0x01000004:
    case 0x01000005:
    case 0x01000006:
    case 0x01000008:
    case 0x01000009:
      return answerWords(std::min(size / 4, 64u));
    case 0x01000003:
      // The system record: fourteen words of the host's record, as many as the size holds.
      if (size < 4) {
        // No word fits, so the query is made for its result alone and the buffer stays untouched.
        long result = gestalt.Gestalt(selector, record, 14 * sizeof(unsigned long));
        return Answer(cpu, static_cast<unsigned int>(result));
      }
      // The host is asked for the full record even when fewer words fit; the copy loop then stops
      // at the caller's size.
      return answerWords(14);
    case 0x02000003: {
      long result = gestalt.Gestalt(selector, record, 3 * sizeof(unsigned long));
      // The ARM form is a byte at 0 and words at 4 and 8, 12 bytes in all. A smaller buffer gets
      // none of it, only the result.
      if (result == 0 && size >= 12) {
        unsigned long fields[3];
        std::memcpy(fields, record, sizeof fields);
        world.Write8(buffer, static_cast<unsigned char>(fields[0]));
        world.Write32(buffer + 4, static_cast<unsigned int>(fields[1]));
        world.Write32(buffer + 8, static_cast<unsigned int>(fields[2]));
      }
      return Answer(cpu, static_cast<unsigned int>(result));
    }
    default: {
      // Other records pass through byte for byte with no change of width, at most 256 bytes, the
      // size of `record`.
      unsigned int count = std::min(size, 256u);
      long result = gestalt.Gestalt(selector, record, count);
      if (result == 0)
        for (unsigned int k = 0; k < count; ++k)
          world.Write8(buffer + k, record[k]);
      return Answer(cpu, static_cast<unsigned int>(result));
    }
  }
}
bool Glue_TUObject_dtor(TNativeWorld&, TARMCPU& cpu) {
  // Bit 0 of the flag word asks for the memory to be freed as well. Without it the object's
  // storage stays with its owner.
  if ((cpu.regs[1] & 1) != 0 && cpu.regs[0] != 0) ARMFree(cpu.regs[0]);
  return Answer(cpu, 0);
}
bool Glue_TAppWorldState_GetError(TNativeWorld& world, TARMCPU& cpu) {
  // The error is the first word of the state object.
  unsigned int error = 0;
  if (!world.Read32(cpu.regs[0], &error)) ThrowMsg("armcpu: a bad application world state");
  return Answer(cpu, error);
}
bool Glue_ROMSoupBounds(TNativeWorld& world, TARMCPU& cpu) {
  world.Write32(cpu.regs[0], 0x003AFDA8);
  world.Write32(cpu.regs[1], 0x002CFC98);
  return Answer(cpu, 0);
}
bool Glue_BareReturn(TNativeWorld&, TARMCPU& cpu) {
  // Since r0 is left alone, a constructor served by this row hands back its object's address; any
  // other caller gets its own first argument.
  return KeepR0(cpu);
}

// Several names may share a member when their ARM behaviour is the same: `atol` uses the `atoi`
// member because a long is also 32 bits there.
const BuiltInGlueRow kCLibraryGlue[] = {
    {"malloc", Glue_malloc},
    {"NewPtr", Glue_malloc},
    {"NewPtrClear", Glue_NewPtrClear},
    {"operator new", Glue_new},
    {"placement operator new", Glue_newPlacement},
    {"free", Glue_free},
    {"DisposPtr", Glue_free},
    {"operator delete", Glue_delete},
    {"realloc", Glue_realloc},
    {"realloc of a handle form", Glue_realloc},
    {"GetPtrSize", Glue_GetPtrSize},
    {"array construction", Glue_vec_new},
    {"array destruction", Glue_vec_delete},
    {"MemError", Glue_MemError},
    {"errno location", Glue_GetErrNo},
    {"SetMemory", Glue_SetMemory},
    {"memset", Glue_memset},
    {"memmove", Glue_memmove},
    {"memcpy", Glue_memmove},
    {"BlockMove", Glue_BlockMove},
    {"strlen", Glue_strlen},
    {"strcat", Glue_strcat},
    {"strncat", Glue_strncat},
    {"strncpy", Glue_strncpy},
    {"strcmp", Glue_strcmp},
    {"strncmp", Glue_strncmp},
    {"strchr", Glue_strchr},
    {"strpbrk", Glue_strpbrk},
    {"strstr", Glue_strstr},
    {"strtok", Glue_strtok},
    {"atoi", Glue_atoi},
    {"atol", Glue_atoi},
    {"sprintf", Glue_sprintf},
    {"printf", Glue_printf},
    {"signed division", Glue_rt_sdiv},
    {"unsigned division", Glue_rt_udiv},
    {"signed division by 10", Glue_rt_sdiv10},
    {"unsigned division by 10", Glue_rt_udiv10},
    {"multiplication", Glue_multiply},
    {"MinMax", Glue_MinMax},
    {"UMinMax", Glue_UMinMax},
    {"Ustrlen", Glue_Ustrlen},
    {"Ustrncat", Glue_Ustrncat},
    {"HasDigits", Glue_HasDigits},
    {"UppercaseText", Glue_CaseText<UppercaseText>},
    {"LowercaseText", Glue_CaseText<LowercaseText>},
    {"CompareStringNoCase", Glue_CompareStringNoCase},
    {"ConvertToUnicode", Glue_ConvertToUnicode},
    {"ConvertFromUnicode", Glue_ConvertFromUnicode},
    {"TCRC16 ComputeCRC of a buffer list", Glue_TCRC16_ComputeCRCList},
    {"TUCTTable Add", Glue_TUCTTable_Add},
    {"TUCTTable Remove of a key", Glue_TUCTTable_RemoveKey},
    {"TUCTTable Remove of a task", Glue_TUCTTable_RemoveTask},
    {"TUCTTable HeldBy", Glue_TUCTTable_HeldBy},
    {"TUGestalt constructor", Glue_TUGestalt_ctor},
    {"TUGestalt Gestalt", Glue_TUGestalt_Gestalt},
    {"TUObject destructor", Glue_TUObject_dtor},
    {"TAppWorldState GetError", Glue_TAppWorldState_GetError},
    {"ROMSoupBounds", Glue_ROMSoupBounds},
    {"idle timer constructor", Glue_BareReturn},
    {"idle timer Init", Glue_BareReturn},
    {"idle timer Start", Glue_BareReturn},
    {"idle timer Start of a time", Glue_BareReturn},
    {"idle timer Stop", Glue_BareReturn},
    {"idle timer Reset", Glue_BareReturn},
    {"idle timer Reset of a time", Glue_BareReturn},
    {"idle timer Reset of a time and a delay", Glue_BareReturn},
    {"TAEventHandler ResetIdle", Glue_BareReturn},
    {"TEndpointEventHandler CallService", Glue_BareReturn},
    {"TEndpointEventHandler CallServiceBlocking", Glue_BareReturn},
    {"TEndpointEventHandler GetPrivatePortId", Glue_BareReturn},
    {"TEndpointEventHandler GetSyncPortId", Glue_BareReturn},
    {"TView DoCommand", Glue_BareReturn},
    {"TView RealDoCommand", Glue_BareReturn},
};

}  // namespace clibrary_glue

// The count is worked out from the table itself, so a new row needs no other change. The pointer
// refers to static data and must not be freed; `count` must not be null.
const BuiltInGlueRow* CLibraryGlueRows(size_t* count) {
  *count = sizeof clibrary_glue::kCLibraryGlue / sizeof clibrary_glue::kCLibraryGlue[0];
  return clibrary_glue::kCLibraryGlue;
}
