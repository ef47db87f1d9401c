// The glue of the interpreter, of exceptions and of the C library, each member reached through its
// jump-table slot as ARM code reaches it. ARM code that glue calls back (constructors, destructors, a
// buffer list's members) is stood in for by host traps, which ARM code reaches the same way.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/Functions.h"
#include "interpreter/Interpreter.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeCalls.h"
#include "packages/native/NativeWorld.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/packages/native/GlueTestFixture.h"

namespace library_glue_test {

using namespace glue_test_fixture;

// Glue here may return elsewhere than through lr (jumps, exceptions), so calls do not check the return.
class LibraryGlueTest : public GlueFixture<ObjectSystemTest> {
 protected:
  // The order matters: the object system is up before the world is made, and the world before the
  // first Call. Setting fReturnsAnywhere turns off the check in Call that r15 equals kReturn,
  // which a throw or a jump would fail.
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    MakeWorld();
    fReturnsAnywhere = true;
  }
  // Undoes SetUp from the inside out: first the blocks, then the CPU and the world, and the object
  // system last. Only blocks made by Block are freed here; one that a test gets from glue such as
  // malloc is that test's own to free.
  void TearDown() override {
    for (unsigned int block : fBlocks)
      ARMFree(block);
    DropWorld();
    ObjectSystemTest::TearDown();
  }

  // Runs Call under the given handler and answers the exception it caught; r0 is dropped. The
  // caller supplies the handler, so that it is still in scope while the test reads the exception's
  // name and data.
  Exception* CallThrowing(TExceptionHandler& handler, const char* name,
                          std::initializer_list<unsigned int> args) {
    return handler.Run([&] { Call(name, args); });
  }
  // A C string in the world's arena.
  unsigned int Text(const char* text) { return fWorld->CString(text); }
  // Copies a C string out of ARM memory. The buffer has to exceed the longest text read back here,
  // the 4095 characters of the sprintf test, with its terminator.
  std::string ReadText(unsigned int address) {
    char buffer[8192];
    EXPECT_TRUE(fWorld->ReadCString(address, buffer, sizeof buffer));
    return buffer;
  }
  // Allocates a block on the ARM heap and notes it for TearDown, so a test must not free it
  // itself. The tests count on its bytes starting as zero: MemoryMovesInTheRightDirection writes 8
  // letters into 16 bytes and reads them back as a terminated string.
  unsigned int Block(unsigned int size) {
    unsigned int block = ARMAlloc(size, true);
    fBlocks.push_back(block);
    return block;
  }
  // Reads one 32-bit word, high byte first: the bytes 1, 2, 3, 4 read as 0x01020304, as HeapBlocks
  // checks.
  unsigned int Word(unsigned int address) {
    unsigned int value = 0;
    EXPECT_TRUE(fWorld->Read32(address, &value));
    return value;
  }
  // Wraps a Ref as a RefVar of the world and answers the word ARM code would pass for it, for glue
  // that takes its arguments by RefVar.
  unsigned int V(Ref ref) { return fWorld->NewRefVar(ref); }

  // The blocks handed out by Block, which TearDown frees.
  std::vector<unsigned int> fBlocks;
};

// Host traps that stand in for ARM code: each records its first argument.
std::vector<unsigned int> gCalls;
// Serves as constructor and as destructor, since both get the element's address as first argument.
// gCalls outlives a test, so each check of it starts with a clear().
bool RecordCall(void*, ARMTrapContext& trap) {
  gCalls.push_back(trap.Arg(0));
  trap.Return(0);
  return true;
}

// sprintf against the host's snprintf on the same specs, and the cases where the two differ by design.
TEST_F(LibraryGlueTest, SprintfFollowsTheHostWhereItShould) {
  // The words follow the destination and the format, so the first two travel in r2 and r3 and the
  // rest on the stack.
  struct Case {
    const char* format;
    std::initializer_list<unsigned int> words;
    const char* expected;  // null: what the host's snprintf gives for the first word as an int
  };
  // A double takes two argument words, the high one first: 0x40091EB8, 0x51EB851F is 3.14. The odd
  // specs pin down the glue's own rules: %p is bare hex without a prefix, an unknown conversion,
  // %*d and %n are copied as they stand, and a lone % at the end is dropped.
  const Case cases[] = {
      {"%d|%5d|%-5d|%05d", {0xFFFFFFF9, 42, 42, 42}, "-7|   42|42   |00042"},
      {"%x %X %o %u", {255, 255, 8, 0xFFFFFFFF}, "ff FF 10 4294967295"},
      {"%5.2f", {0x40091EB8, 0x51EB851F}, " 3.14"},
      {"%ld and %hd", {7, 8}, "7 and 8"},
      {"%*d", {5}, "%*d"},
      {"%p", {0xABC}, "abc"},
      {"%c%c", {'o', 'k'}, "ok"},
      {"100%%", {}, "100%"},
      {"%q stays", {}, "%q stays"},
      {"%n", {}, "%n"},
      {"cut at %", {}, "cut at "},
      {"%+.3e", {0x40091EB8, 0x51EB851F}, nullptr},
  };
  for (const Case& c : cases) {
    unsigned int destination = Block(600);
    std::vector<unsigned int> words(c.words);
    std::vector<unsigned int> args = {destination, Text(c.format)};
    args.insert(args.end(), words.begin(), words.end());
    unsigned int length = 0;
    // Call takes an initializer_list, which cannot be built from a vector at run time, so each
    // argument count is spelled out. The default branch passes exactly six, which is four words
    // after the destination and format; a case with more words needs a branch of its own.
    switch (args.size()) {
      case 2:
        length = Call("sprintf", {args[0], args[1]});
        break;
      case 3:
        length = Call("sprintf", {args[0], args[1], args[2]});
        break;
      case 4:
        length = Call("sprintf", {args[0], args[1], args[2], args[3]});
        break;
      case 5:
        length = Call("sprintf", {args[0], args[1], args[2], args[3], args[4]});
        break;
      default:
        length = Call("sprintf", {args[0], args[1], args[2], args[3], args[4], args[5]});
        break;
    }
    std::string expected;
    if (c.expected != nullptr) {
      expected = c.expected;
    } else {
      char host[64];
      // The host gets the double itself, 3.14, the value that the case's two words encode. A
      // further case with a null expectation would have to carry the same value.
      std::snprintf(host, sizeof host, c.format, 3.14);
      expected = host;
    }
    EXPECT_EQ(ReadText(destination), expected) << c.format;
    EXPECT_EQ(length, expected.size()) << c.format;
  }
  // A string argument, and a format longer than the kept text: 4095 characters kept, all counted.
  unsigned int destination = Block(4200);
  // A width pads but does not cut: 1 + 8 + 1 + 6 + 1 makes 17, with "abcdef" whole in spite of its
  // width of 3.
  EXPECT_EQ(Call("sprintf", {destination, Text("[%8s|%-3s]"), Text("ab"), Text("abcdef")}), 17u);
  EXPECT_EQ(ReadText(destination), "[      ab|abcdef]");
  std::string longFormat(5000, 'x');
  EXPECT_EQ(Call("sprintf", {destination, Text(longFormat.c_str())}), 5000u);
  EXPECT_EQ(ReadText(destination), std::string(4095, 'x'));
  // One conversion's output is cut to 511 characters.
  EXPECT_EQ(Call("sprintf", {destination, Text("%600d"), 1}), 511u);
}

// Random specs of flags, width and precision with every conversion: the glue gives what the host's
// snprintf gives for the same spec and value (the 'h' and 'l' modifiers dropped, as the glue drops them).
TEST_F(LibraryGlueTest, SprintfAgreesWithTheHostOnRandomSpecs) {
  // The fixed seed gives the same sequence of draws on each run, so a failing spec comes up again.
  std::mt19937 random(7);
  const char flags[] = " #+-0";
  const char conversions[] = "diuxXoceEfgGs";
  unsigned int destination = Block(1100);
  unsigned int text = Text("text");
  for (int round = 0; round < 600; ++round) {
    std::string spec = "%";
    // Zero to two flags, which may repeat or contradict each other, such as '-' with '0'; the
    // host's answer is taken as right for those too.
    for (int k = static_cast<int>(random() % 3); k > 0; --k)
      spec.push_back(flags[random() % 5]);
    // Width (0 to 29) and precision (0 to 11) each appear in about half of the specs. A width of 0
    // reads as one more '0' flag, for both sides alike.
    if (random() % 2 != 0) spec += std::to_string(random() % 30);
    if (random() % 2 != 0) spec += "." + std::to_string(random() % 12);
    char conversion = conversions[random() % 13];
    // Only the ARM format gets the 'l'. An ARM long is one 32-bit word, while on the host the same
    // modifier may ask for a wider integer, or for wide characters with c and s, and the values
    // passed would no longer fit the format.
    std::string armSpec = spec + (random() % 3 == 0 ? "l" : "") + conversion;
    spec.push_back(conversion);
    std::string format = "<" + armSpec + ">";
    std::string hostFormat = "<" + spec + ">";
    char host[1024];
    unsigned int length = 0;
    if (std::strchr("eEfgG", conversion) != nullptr) {
      // Spreads the values from about -2147483648 to 2147483647, with fractions from the division,
      // so that %f output stays far below the 511 characters at which one conversion is cut.
      double value =
          (static_cast<double>(random()) - 2147483648.0) / static_cast<double>(1 + random() % 1000);
      // Takes the double's bits unchanged and passes them as two words, high word first, as the
      // glue reads a double.
      uint64_t bits = 0;
      std::memcpy(&bits, &value, sizeof bits);
      length = Call("sprintf", {destination, Text(format.c_str()), static_cast<unsigned int>(bits >> 32),
                                static_cast<unsigned int>(bits)});
      std::snprintf(host, sizeof host, hostFormat.c_str(), value);
    } else if (conversion == 's') {
      length = Call("sprintf", {destination, Text(format.c_str()), text});
      std::snprintf(host, sizeof host, hostFormat.c_str(), "text");
    } else {
      unsigned int word = static_cast<unsigned int>(random());
      // Keeps %c to the letters a to z. A zero byte would end the text early, and the strlen
      // comparison below would no longer match the count.
      if (conversion == 'c') word = 'a' + word % 26;
      length = Call("sprintf", {destination, Text(format.c_str()), word});
      // The host must get the type its conversion expects: signed for d, i and c, unsigned for u,
      // x, X and o. The word 0xFFFFFFFF is -1 to %d but 4294967295 to %u.
      if (std::strchr("di", conversion) != nullptr || conversion == 'c')
        std::snprintf(host, sizeof host, hostFormat.c_str(), static_cast<int32_t>(word));
      else
        std::snprintf(host, sizeof host, hostFormat.c_str(), word);
    }
    EXPECT_EQ(ReadText(destination), host) << format;
    EXPECT_EQ(length, std::strlen(host)) << format;
  }
}

// Each call makes one prefixed line on stderr. A newline is added only where the text does not
// already end in one, and the answer counts the formatted text alone: 3 for "ok\n" but 2 for "ok",
// though both print the same line.
TEST_F(LibraryGlueTest, PrintfEndsItsLine) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(Call("printf", {Text("ok\n")}), 3u);
  EXPECT_EQ(Call("printf", {Text("ok")}), 2u);
  EXPECT_EQ(Call("printf", {Text("")}), 0u);
  EXPECT_EQ(Call("printf", {Text("n=%d"), 5}), 3u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[armcpu] printf: ok\n[armcpu] printf: ok\n[armcpu] printf: \n[armcpu] printf: n=5\n");
}

// The division glue takes the divisor in r0 and the dividend in r1, and answers the quotient in r0
// and the remainder in r1. Signed division rounds toward zero and the remainder takes the
// dividend's sign: -7 by 3 gives -2 and -1, and -27 by 10 gives -2 and -7. The lowest integer
// divided by -1 overflows and comes back as 0x80000000 with remainder 0.
TEST_F(LibraryGlueTest, Arithmetic) {
  struct Case {
    const char* name;
    std::initializer_list<unsigned int> args;
    unsigned int r0, r1;
  };
  const Case cases[] = {
      {"signed division", {0xFFFFFFFF, 0x80000000}, 0x80000000, 0},
      {"signed division", {3, 0xFFFFFFF9}, 0xFFFFFFFE, 0xFFFFFFFF},
      {"unsigned division", {3, 0xFFFFFFF9}, 0x55555553, 0},
      {"signed division by 10", {0xFFFFFFE5}, 0xFFFFFFFE, 0xFFFFFFF9},
      {"unsigned division by 10", {1234}, 123, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.name, c.args), c.r0) << c.name;
    // Call answers only r0, so the remainder is read from the CPU, before another call overwrites
    // it.
    EXPECT_EQ(fCPU->regs[1], c.r1) << c.name;
  }
  // Only the low 32 bits are kept: 0x10000 times 0x10001 is 0x100010000, which leaves 0x10000.
  EXPECT_EQ(Call("multiplication", {0x10000, 0x10001}), 0x10000u);
  // The arguments are low bound, value, high bound. Signed, 0xFFFFFF00 is -256 and is raised to
  // the low bound -10; unsigned, in the next line, the same word is huge and is lowered to 10.
  EXPECT_EQ(Call("MinMax", {0xFFFFFFF6, 0xFFFFFF00, 10}), 0xFFFFFFF6u);
  EXPECT_EQ(Call("UMinMax", {5, 0xFFFFFF00, 10}), 10u);
  // The divisor comes first, so {0, 5} is 5 divided by 0, which throws instead of answering.
  for (const char* name : {"signed division", "unsigned division"}) {
    TExceptionHandler handler;
    Exception* e = CallThrowing(handler, name, {0, 5});
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(ExceptionMessage(e), "armcpu: division by zero");
  }
}

TEST_F(LibraryGlueTest, HeapBlocks) {
  // Sizes are rounded up to a multiple of 8: 10 bytes give 16, and further down 4 bytes and even 0
  // bytes give 8. GetPtrSize answers 0 for an address that is no live heap block, which the test
  // uses to see whether a block was freed.
  unsigned int block = Call("malloc", {10});
  ASSERT_NE(block, 0u);
  EXPECT_EQ(Call("GetPtrSize", {block}), 16u);
  EXPECT_EQ(Word(block - 4), 0x41524D68u);
  EXPECT_EQ(Call("GetPtrSize", {0x30000000}), 0u);
  for (unsigned int k = 0; k < 16; ++k)
    fWorld->Write8(block + k, static_cast<unsigned char>(k + 1));
  // Shrinking moves the data to a new block: the first four bytes come along, and the old address
  // is dead afterwards. The later request for 0x7FFFFFFF bytes cannot be met, so it answers 0 and
  // the block stays valid and must still be freed.
  unsigned int smaller = Call("realloc", {block, 4});
  ASSERT_NE(smaller, 0u);
  EXPECT_EQ(Word(smaller), 0x01020304u);
  EXPECT_EQ(Call("GetPtrSize", {block}), 0u);  // freed
  EXPECT_EQ(Call("realloc", {smaller, 0x7FFFFFFF}), 0u);
  EXPECT_EQ(Call("GetPtrSize", {smaller}), 8u);  // left untouched
  EXPECT_EQ(Call("free", {smaller}), 0u);
  // A request for no bytes still yields a real block, which has to be deleted; deleting 0 is
  // accepted and does nothing.
  unsigned int one = Call("operator new", {0});
  EXPECT_EQ(Call("GetPtrSize", {one}), 8u);
  EXPECT_EQ(Call("operator delete", {one}), 0u);
  EXPECT_EQ(Call("operator delete", {0}), 0u);
  unsigned int clear = Call("NewPtrClear", {12});
  EXPECT_EQ(Word(clear + 8), 0u);
  Call("DisposPtr", {clear});
  // Placement new ignores the size and hands back the address it was given. It does not touch the
  // memory, so any number will do here.
  EXPECT_EQ(Call("placement operator new", {8, 0x1234}), 0x1234u);
  // errno is one word, made once.
  unsigned int errnoWord = Call("errno location", {});
  EXPECT_NE(errnoWord, 0u);
  EXPECT_EQ(Call("errno location", {}), errnoWord);
}

TEST_F(LibraryGlueTest, ArraysOfObjectsConstructAndDestroyInOrder) {
  // Array construction takes a place (0 to allocate one), a count, an element size and a
  // constructor. The refused request is 0x20000000 elements of 16 bytes, or 0x200000000 bytes,
  // whose low 32 bits are 0; without the overflow check it would look like an empty array.
  unsigned int constructor = ARMHostTrap(RecordCall, nullptr, "test constructor");
  gCalls.clear();
  // An element count whose bytes pass 32 bits gets no block and no constructor call.
  EXPECT_EQ(Call("array construction", {0, 0x20000000, 16, constructor}), 0u);
  EXPECT_TRUE(gCalls.empty());
  unsigned int array = Call("array construction", {0, 3, 8, constructor});
  ASSERT_NE(array, 0u);
  EXPECT_EQ(gCalls, (std::vector<unsigned int>{array, array + 8, array + 16}));
  gCalls.clear();
  // A count of -1: as many as the block holds (24 bytes of 8-byte elements), the last first.
  Call("array destruction", {array, 0xFFFFFFFF, 8, constructor, 1});
  EXPECT_EQ(gCalls, (std::vector<unsigned int>{array + 16, array + 8, array}));
  // The fifth argument of the destruction, 1, asks for the block to be freed as well, so the heap
  // no longer knows its size.
  EXPECT_EQ(ARMSharedHeap().BlockSize(array), 0u);
  gCalls.clear();
  // With a place given, the elements are built there and the same address comes back. Destroying
  // an array at 0 answers 0.
  unsigned int place = Block(16);
  EXPECT_EQ(Call("array construction", {place, 2, 8, constructor}), place);
  EXPECT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(Call("array destruction", {0, 2, 8, constructor, 1}), 0u);
}

// The ranges overlap both ways, so a copy in the wrong direction would overwrite bytes before
// reading them. From "abcdefgh", memmove up by 2 gives "ababcdef", and memcpy down by 2 gives
// "abcdefef". BlockMove takes the source first, unlike the other two: 3 bytes moved up by 1 give
// "aabcefef".
TEST_F(LibraryGlueTest, MemoryMovesInTheRightDirection) {
  unsigned int block = Block(16);
  for (unsigned int k = 0; k < 8; ++k)
    fWorld->Write8(block + k, static_cast<unsigned char>('a' + k));
  EXPECT_EQ(Call("memmove", {block + 2, block, 6}), block + 2);
  EXPECT_EQ(ReadText(block), "ababcdef");
  EXPECT_EQ(Call("memcpy", {block, block + 2, 6}), block);
  EXPECT_EQ(ReadText(block), "abcdefef");
  EXPECT_EQ(Call("BlockMove", {block, block + 1, 3}), 0u);
  EXPECT_EQ(ReadText(block), "aabcefef");
  // The two fills take value and count in opposite order: memset is address, value, count, and
  // SetMemory is address, count, value.
  EXPECT_EQ(Call("memset", {block, 'z', 2}), block);
  EXPECT_EQ(Call("SetMemory", {block + 2, 2, 'y'}), 0u);
  EXPECT_EQ(ReadText(block), "zzyyefef");
}

TEST_F(LibraryGlueTest, CStrings) {
  unsigned int buffer = Block(64);
  EXPECT_EQ(Call("strlen", {Text("hello")}), 5u);
  EXPECT_EQ(Call("strlen", {0x2FFFFFFF}), 0u);  // unreadable: no throw
  // The count of 6 exceeds the text, so bytes 4 and 5 must be zero as well as the terminator. With
  // a count of 0 nothing is written, not even a terminator, so the 'q' survives.
  Call("strncpy", {buffer, Text("abc"), 6});
  EXPECT_EQ(ReadText(buffer), "abc");
  EXPECT_EQ(Word(buffer + 4) >> 16, 0u);
  fWorld->Write8(buffer + 8, 'q');
  Call("strncpy", {buffer + 8, Text("abc"), 0});
  EXPECT_EQ(ReadText(buffer + 8), "q");
  EXPECT_EQ(Call("strcat", {buffer, Text("de")}), buffer);
  EXPECT_EQ(Call("strncat", {buffer, Text("fgh"), 2}), buffer);
  EXPECT_EQ(ReadText(buffer), "abcdefg");
  // The answer is the difference of the first unequal bytes, not just a sign, and the bytes count
  // as unsigned: 0xFF against the terminator gives 255, where signed characters would give -1.
  EXPECT_EQ(Call("strcmp", {Text("abc"), Text("abd")}), static_cast<unsigned int>(-1));
  EXPECT_EQ(Call("strcmp", {Text("a\xff"), Text("a")}), 0xFFu);
  EXPECT_EQ(Call("strncmp", {Text("abc"), Text("abd"), 2}), 0u);
  EXPECT_EQ(Call("strncmp", {Text("x"), Text("y"), 0}), 0u);
  unsigned int s = Text("hello");
  EXPECT_EQ(Call("strchr", {s, 'l'}), s + 2);
  // The terminator counts as part of the string, so searching for 0 finds the address just past
  // the last letter.
  EXPECT_EQ(Call("strchr", {s, 0}), s + 5);
  EXPECT_EQ(Call("strchr", {s, 'z'}), 0u);
  EXPECT_EQ(Call("strpbrk", {s, Text("ol")}), s + 2);
  EXPECT_EQ(Call("strstr", {s, Text("llo")}), s + 2);
  EXPECT_EQ(Call("strstr", {s, Text("")}), s);
  EXPECT_EQ(Call("strstr", {s, Text("lx")}), 0u);
  // Leading blanks and tabs are skipped and the first character that is no digit ends the number.
  // The next line wraps at 32 bits: 4294967297 is 2^32 + 1 and gives 1.
  EXPECT_EQ(Call("atoi", {Text(" \t-123x")}), static_cast<unsigned int>(-123));
  EXPECT_EQ(Call("atol", {Text("+4294967297")}), 1u);
  // strtok keeps one position for every call.
  unsigned int line = Text(",,one,two;;three");
  unsigned int delimiters = Text(",;");
  // Runs of delimiters count as one and those at the start are skipped, so the tokens lie at
  // offsets 2, 6 and 11. A terminator is written over the delimiter after each token, which is why
  // "one" reads back alone. Once the text is used up, further calls keep answering 0.
  EXPECT_EQ(Call("strtok", {line, delimiters}), line + 2);
  EXPECT_EQ(ReadText(line + 2), "one");
  EXPECT_EQ(Call("strtok", {0, delimiters}), line + 6);
  EXPECT_EQ(Call("strtok", {0, delimiters}), line + 11);
  EXPECT_EQ(Call("strtok", {0, delimiters}), 0u);
  EXPECT_EQ(Call("strtok", {0, delimiters}), 0u);
  TExceptionHandler handler;
  // Unlike strlen, which answers 0 for the same unreadable address, strcmp throws.
  Exception* e = CallThrowing(handler, "strcmp", {0x2FFFFFFF, s});
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(ExceptionMessage(e), "armcpu: a C string out of the ARM world's memory");
}

TEST_F(LibraryGlueTest, SixteenBitText) {
  unsigned int text = Block(64);
  const char* letters = "aB3";
  for (unsigned int k = 0; k < 3; ++k)
    fWorld->Write16(text + 2 * k, static_cast<unsigned short>(letters[k]));
  EXPECT_EQ(Call("Ustrlen", {text}), 3u);
  EXPECT_EQ(Call("HasDigits", {text}), 1u);
  // The count of 2 is in characters, not bytes. The text is changed in place, and 0 comes back
  // rather than its address.
  EXPECT_EQ(Call("UppercaseText", {text, 2}), 0u);
  unsigned short c = 0;
  fWorld->Read16(text, &c);
  EXPECT_EQ(c, 'A');
  unsigned int more = Block(16);
  fWorld->Write16(more, 'x');
  fWorld->Write16(more + 2, 'y');
  // Only 'x' of "xy" is appended, and the result is terminated, so the length grows from 3 to 4.
  EXPECT_EQ(Call("Ustrncat", {text, more, 1}), text);
  EXPECT_EQ(Call("Ustrlen", {text}), 4u);
  unsigned int unicode = Block(32);
  // Fills the first character with something other than zero, so that the conversion with a count
  // of 0 can be seen to write a terminator there.
  fWorld->Write16(unicode, 0xFFFF);
  EXPECT_EQ(Call("ConvertToUnicode", {Text("hi"), unicode, 0, 0}), 0u);
  fWorld->Read16(unicode, &c);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(Call("ConvertToUnicode", {Text("hello"), unicode, 0, 3}), 0u);
  EXPECT_EQ(Call("Ustrlen", {unicode}), 3u);
  unsigned int bytes = Block(32);
  // A count of -1 yields empty text. A count of 8, more than the three characters there are, stops
  // at the terminator and gives "hel".
  EXPECT_EQ(Call("ConvertFromUnicode", {unicode, bytes, 0, 0xFFFFFFFF}), 0u);
  EXPECT_EQ(ReadText(bytes), "");
  EXPECT_EQ(Call("ConvertFromUnicode", {unicode, bytes, 0, 8}), 0u);
  EXPECT_EQ(ReadText(bytes), "hel");
}

// A buffer list as ARM code has it: a virtual table with Seek at byte 56 and Get at byte 16.
std::vector<int> gListBytes;
size_t gListPosition = 0;
bool ListSeek(void*, ARMTrapContext& trap) {
  gListPosition = 0;
  trap.Return(0);
  return true;
}
// Answers the next byte and moves on, or 0xFFFFFFFF at the end, again on each further call. No
// byte value from 0 to 255 can be mistaken for that end mark.
bool ListGet(void*, ARMTrapContext& trap) {
  trap.Return(gListPosition < gListBytes.size() ? static_cast<unsigned int>(gListBytes[gListPosition++])
                                                : 0xFFFFFFFFu);
  return true;
}

TEST_F(LibraryGlueTest, CRC16OverABufferList) {
  // The glue finds the members as ARM code would: the object's first word points to the table, and
  // the table's entries are addresses to call, here host traps.
  unsigned int table = Block(64);
  fWorld->Write32(table + 56, ARMHostTrap(ListSeek, nullptr, "test Seek"));
  fWorld->Write32(table + 16, ARMHostTrap(ListGet, nullptr, "test Get"));
  unsigned int list = Block(8);
  fWorld->Write32(list, table);
  unsigned int crc = Block(8);
  gListBytes = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // Starts in the middle of the list on purpose: the sum comes out right only if the glue seeks to
  // the start before it reads.
  gListPosition = 5;
  EXPECT_EQ(Call("TCRC16 ComputeCRC of a buffer list", {crc, list}), 0u);
  EXPECT_EQ(Word(crc + 4), 0xBB3Du);  // CRC-16/ARC of "123456789"
}

TEST_F(LibraryGlueTest, TaskTableQueues) {
  // A table is 20 bytes followed by 32 pairs of head and tail words. The keys here fit a queue
  // number of (key >> 4) mod 32: 0x25 gives 2, 0x225 gives 34 and so 2, and 0x1025 gives 258 and
  // so 2. That puts all of them at table + 20 + 2 * 8.
  unsigned int table = Block(20 + 8 * 32);
  unsigned int a = Block(160), b = Block(160), c = Block(160);
  unsigned int key = 0x25;  // queue 2
  unsigned int head = table + 20 + 16, tail = head + 4;
  EXPECT_EQ(Call("TUCTTable Remove of a key", {table, key}), 0u);
  Call("TUCTTable Add", {table, a, key});
  EXPECT_EQ(Word(head), a);
  // A queued task carries its links itself: the next task at byte 148 and the previous one at 152,
  // where the first task holds the address of the queue's head instead. Byte 144 holds the table,
  // and the word at 108 is 0x4000 while the task is queued and 0 once it is removed.
  EXPECT_EQ(Word(a + 152), head);
  EXPECT_EQ(Word(a + 108), 0x4000u);
  EXPECT_EQ(Word(a + 144), table);
  EXPECT_EQ(Call("TUCTTable Remove of a key", {table, key}), a);
  EXPECT_EQ(Word(head), 0u);
  EXPECT_EQ(Word(tail), 0u);
  EXPECT_EQ(Word(a + 108), 0u);
  Call("TUCTTable Add", {table, a, key});
  Call("TUCTTable Add", {table, b, key});
  Call("TUCTTable Add", {table, c, key + 0x200});  // the same queue, another key
  EXPECT_EQ(Word(tail), c);
  EXPECT_EQ(Call("TUCTTable HeldBy", {table, b, key}), 1u);
  // Taking b out of the middle must join its neighbours in both directions, a to c and c back to
  // a.
  EXPECT_EQ(Call("TUCTTable Remove of a task", {table, b}), table);
  EXPECT_EQ(Word(a + 148), c);
  EXPECT_EQ(Word(c + 152), a);
  // Removal by key passes over tasks of the same queue with another key: a comes first but has key
  // 0x25, so c is taken and the tail falls back to a.
  EXPECT_EQ(Call("TUCTTable Remove of a key", {table, key + 0x200}), c);
  EXPECT_EQ(Word(tail), a);
  // A queue that ARM memory turned into a ring: the walk ends.
  fWorld->Write32(a + 148, a);
  // The key 0x1025 matches no task, so the walk cannot end by finding one, and with a linked to
  // itself it never meets a zero link either.
  EXPECT_EQ(Call("TUCTTable Remove of a key", {table, 0x1025}), 0u);
}

TEST_F(LibraryGlueTest, SmallSystemMembers) {
  unsigned int bounds = Block(8);
  EXPECT_EQ(Call("ROMSoupBounds", {bounds, bounds + 4}), 0u);
  EXPECT_EQ(Word(bounds), 0x003AFDA8u);
  EXPECT_EQ(Word(bounds + 4), 0x002CFC98u);
  // The member answers the first word of the object it is given, so the block that holds the
  // bounds can serve as the object.
  EXPECT_EQ(Call("TAppWorldState GetError", {bounds}), 0x003AFDA8u);
  EXPECT_EQ(Call("TView DoCommand", {77, 1, 2}), 77u);
  // Given 0 for its address, the constructor allocates the object itself. The destructor's second
  // argument, 1, has the block freed, after which its size reads as 0.
  unsigned int gestalt = Call("TUGestalt constructor", {0});
  EXPECT_EQ(Call("GetPtrSize", {gestalt}), 8u);
  EXPECT_EQ(Call("TUObject destructor", {gestalt, 1}), 0u);
  EXPECT_EQ(Call("GetPtrSize", {gestalt}), 0u);
}

// The interpreter and exceptions.

TEST_F(LibraryGlueTest, StackStateTokensAreNeverReused) {
  // Tokens rise by 0x10 and go on from the last one even after a dispose: with the second one
  // gone, the next is 0x61000030, not 0x61000010. A stale token therefore cannot reach a newer
  // state, and reset and dispose of a dead or made-up token do nothing.
  unsigned int first = Call("GetStackStateBlock", {});
  unsigned int second = Call("GetStackStateBlock", {});
  unsigned int third = Call("GetStackStateBlock", {});
  EXPECT_EQ(first, 0x61000000u);
  EXPECT_EQ(second, 0x61000010u);
  EXPECT_EQ(third, 0x61000020u);
  Call("DisposeStackStateBlock", {second});
  EXPECT_EQ(fWorld->StackStateOf(second), nullptr);
  Call("ResetStackStateBlock", {second});
  Call("DisposeStackStateBlock", {second});
  Call("ResetStackStateBlock", {0x61000004});
  EXPECT_EQ(Call("GetStackStateBlock", {}), 0x61000030u);
  for (unsigned int token : {first, third, 0x61000030u})
    Call("DisposeStackStateBlock", {token});
  // This fixed word stands for the interpreter on the ARM side; the other tests pass it as the
  // object of TInterpreter members.
  EXPECT_EQ(Call("GetGInterpreter", {}), 0x60000000u);
}

TEST_F(LibraryGlueTest, JumpBuffers) {
  // The buffer is ten words: r4 to r11 from byte 0, so r11 is at byte 28, and the return address
  // from r14 at byte 36. The test traps directly because Call would set r13, r14 and r15 itself.
  unsigned int buffer = Block(40);
  for (unsigned int r = 4; r < 12; ++r)
    fCPU->regs[r] = 0x100 + r;
  fCPU->regs[13] = kStack;
  fCPU->regs[14] = 0x20000040;
  fCPU->regs[0] = buffer;
  fCPU->regs[15] = 0;
  ASSERT_TRUE(fWorld->Trap(fCPU.get(), SlotOf("setjmp")));
  EXPECT_EQ(fCPU->regs[0], 0u);
  EXPECT_EQ(Word(buffer + 28), 0x10Bu);
  EXPECT_EQ(Word(buffer + 36), 0x20000040u);
  // Clears the registers, so that the values found after longjmp can only have come from the
  // buffer.
  for (unsigned int r = 4; r < 12; ++r)
    fCPU->regs[r] = 0;
  fCPU->regs[0] = buffer;
  fCPU->regs[1] = 0;
  ASSERT_TRUE(fWorld->Trap(fCPU.get(), SlotOf("longjmp")));
  EXPECT_EQ(fCPU->regs[0], 1u);  // a value of 0 comes back as 1
  EXPECT_EQ(fCPU->regs[15], 0x20000040u);
  EXPECT_EQ(fCPU->regs[13], kStack);
  EXPECT_EQ(fCPU->regs[7], 0x107u);
}

TEST_F(LibraryGlueTest, ThrowingAndTranslating) {
  // An unreadable name throws "evt.ex"; an exit of a record never added empties the stack.
  {
    TExceptionHandler handler;
    Exception* e = CallThrowing(handler, "Throw", {0x2FFFFFFF, 5, 0});
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "evt.ex");
  }
  // Two handlers are on the stack and the record at 0x30003000 is neither, so the exit finds no
  // match on its way down and both are gone.
  fWorld->PushHandler(0x30001000);
  fWorld->PushHandler(0x30002000);
  Call("ExitHandler", {0x30003000});
  EXPECT_EQ(fWorld->HandlerCount(), 0u);
  // Subexception cuts at an unreadable byte.
  EXPECT_EQ(Call("Subexception", {Text("evt.ex.fr.intrp"), Text("evt.ex.fr")}), 1u);
  EXPECT_EQ(Call("Subexception", {Text("evt.ex"), Text("evt.ex.fr")}), 0u);
  // A 300-character message keeps its first 255 characters.
  std::string message(300, 'm');
  // An exception record is two words: the address of the name, then the data. What the data is
  // depends on the name, so the same record is filled in again below with another kind of data.
  unsigned int record = Block(8);
  fWorld->Write32(record, Text("evt.ex.msg"));
  fWorld->Write32(record + 4, Text(message.c_str()));
  RefVar frame(fWorld->ToHost(Call("TInterpreter TranslateException", {0x60000000, record})));
  RefVar text(GetFrameSlotRef(frame.Get(), Intern("message")));
  // Characters take two bytes each in the string object, so 256 of them make 512 bytes.
  EXPECT_EQ(Length(text), 2 * 256);  // 255 characters and the terminator
  // A "type.ref" exception's data is a RefVar.
  fWorld->Write32(record, Text("evt.ex.fr.type.ref;type.ref.x"));
  fWorld->Write32(record + 4, V(MAKEINT(12)));
  frame = fWorld->ToHost(Call("TInterpreter TranslateException", {0x60000000, record}));
  EXPECT_EQ(GetFrameSlotRef(frame.Get(), Intern("data")), MAKEINT(12));
  // ThrowRefException hands the value over as a RefVar of the world.
  TExceptionHandler handler;
  Exception* e =
      CallThrowing(handler, "ThrowRefException", {Text("evt.ex.test;type.ref.test"), V(MAKEINT(3))});
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "evt.ex.test;type.ref.test");
  EXPECT_EQ(static_cast<RefStruct*>(e->data)->Get(), MAKEINT(3));
}

// The first parameter is the receiver. It is not counted as an argument, so MakeCFunction is told
// 1.
Ref Twice(const RefVar&, const RefVar& value) {
  return MAKEINT(2 * RINT(value.Get()));
}

TEST_F(LibraryGlueTest, NativeEntriesOfFunctionObjects) {
  RefVar native(MakeCFunction(Twice, 1, nullptr));
  // Starts the out cell at 9, so that the NIL written by the call shows. An out address of 0 is
  // allowed and leaves that write out.
  unsigned int out = V(MAKEINT(9));
  unsigned int entry = Call("NativeEntry", {V(native), 1, out});
  EXPECT_GE(entry, 0x70000000u);
  // Asking again for the same function gives the same entry address, so ARM code may keep it.
  EXPECT_EQ(Call("NativeEntry", {V(native), 1, 0}), entry);
  EXPECT_EQ(fWorld->ArgRef(out), NILREF);
  // Another argument count.
  {
    TExceptionHandler handler;
    Exception* e = CallThrowing(handler, "NativeEntry", {V(native), 2, 0});
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "evt.ex.fr.intrp");
    EXPECT_EQ(reinterpret_cast<intptr_t>(e->data), -48803);
  }
  // A script can build an array of the native class with any word in slot 1: refused.
  RefVar forged(MakeArray(3));
  // The slots of such an array are its class, the function word and the argument count. The count
  // of 1 matches the call below, so the refusal can only come from the function word, an address
  // that was never registered as a native.
  SetArraySlotRef(forged, 0, kPlainCFunctionClass);
  SetArraySlotRef(forged, 1, HostFunctionWord(reinterpret_cast<void*>(0x7F0012345678)));
  SetArraySlotRef(forged, 2, MAKEINT(1));
  {
    TExceptionHandler handler;
    Exception* e = CallThrowing(handler, "NativeEntry", {V(forged), 1, 0});
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "evt.ex.fr.intrp");
    EXPECT_EQ(reinterpret_cast<intptr_t>(e->data), -48803);
  }
  // A ROM native id that nothing is bound to.
  SetArraySlotRef(forged, 1, 0x1FFFFF0);
  {
    TExceptionHandler handler;
    Exception* e = CallThrowing(handler, "NativeEntry", {V(forged), 1, 0});
    ASSERT_NE(e, nullptr);
    // An unbound ROM id has its own error, -48899, apart from the -48803 for a wrong argument
    // count or a forged function word.
    EXPECT_EQ(reinterpret_cast<intptr_t>(e->data), -48899);
  }
  // Neither class: 0, and NIL in the out cell.
  out = V(MAKEINT(9));
  EXPECT_EQ(Call("NativeEntry", {V(AllocateFrame()), 1, out}), 0u);
  EXPECT_EQ(fWorld->ArgRef(out), NILREF);
}

TEST_F(LibraryGlueTest, TheInterpretersValueStack) {
  // Compared relative to the depth at the start, because the interpreter's stack need not be empty
  // here.
  long before = gInterpreter->ValuePosition();
  Call("TInterpreter PushValue", {0x60000000, V(MAKEINT(4))});
  EXPECT_EQ(gInterpreter->ValuePosition(), before + 1);
  EXPECT_EQ(fWorld->ToHost(Call("TInterpreter PopValue", {0x60000000})), MAKEINT(4));
  RefVar frame(AllocateFrame());
  SetFrameSlot(frame, RefVar(Intern("v")), RefVar(MAKEINT(8)));
  unsigned int found = Block(4);
  // The third argument is the address of a word that is set to 1 when the variable is found, which
  // tells a missing variable from one whose value is NIL.
  EXPECT_EQ(fWorld->ToHost(Call("GetVariable", {V(frame), V(Intern("v")), found, 0})), MAKEINT(8));
  EXPECT_EQ(Word(found), 1u);
  // The frame has no slot "w" yet; setting the variable adds it and answers 1.
  EXPECT_EQ(Call("SetVariable", {V(frame), V(Intern("w")), V(MAKEINT(1))}), 1u);
  EXPECT_EQ(GetFrameSlotRef(frame.Get(), Intern("w")), MAKEINT(1));
  EXPECT_EQ(fWorld->ToHost(Call("GetGFunctionFrame", {})), gFunctionFrame);
}

// The end-to-end case package-native-glue carries its natives as bytes: they must be what the cross
// tools make of package-native-case.s against today's glue slots.
TEST(PackageNativeCase, CarriesTheAssembledNatives) {
#ifdef VELTOR_GLUE_PROGRAMS_DIR
  // The directory comes from the build as a string literal and is joined to the file name at
  // compile time.
  std::ifstream assembled(VELTOR_GLUE_PROGRAMS_DIR "/package-native-case.bin", std::ios::binary);
  ASSERT_TRUE(assembled.good());
  std::vector<int> expected;
  for (std::istreambuf_iterator<char> it(assembled), end; it != end; ++it)
    expected.push_back(static_cast<unsigned char>(*it));
  std::string here = __FILE__;
  // Finds the case from this source file's own path by replacing everything from
  // "packages/native/" on, so the tests directory has to keep its layout and be reachable when the
  // test runs.
  std::string casePath = here.substr(0, here.rfind("packages/native/")) + "tool/cases/package-native-glue.vs";
  std::ifstream caseFile(casePath);
  ASSERT_TRUE(caseFile.good()) << casePath;
  std::stringstream text;
  text << caseFile.rdbuf();
  std::string script = text.str();
  size_t from = script.find("bytes := [");
  ASSERT_NE(from, std::string::npos);
  size_t to = script.find(']', from);
  // The text "bytes := [" is 10 characters long, so the list starts at from + 10 and runs up to
  // the first ']'. Its items must be plain decimal numbers: std::stoi skips spaces and line breaks
  // before a number but throws on an item without digits.
  std::stringstream list(script.substr(from + 10, to - from - 10));
  std::vector<int> carried;
  for (std::string item; std::getline(list, item, ',');)
    carried.push_back(std::stoi(item));
  EXPECT_EQ(carried, expected) << "assemble tests/packages/native/package-native-case.s again into the case";
#else
  GTEST_SKIP() << "the ARM cross tools are not installed";
#endif
}

}  // namespace library_glue_test
