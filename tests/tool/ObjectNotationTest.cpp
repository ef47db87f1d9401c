// The object notation of "--compile-records", one row of its table at a time, each form of binary,
// the names that need bars, and the depth limit. A ROM image builder reads this text byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interpreter/Functions.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "tests/tool/ToolTestSupport.h"
#include "tool/ObjectNotation.h"

namespace {

// Builds values in the object heap, writes them as notation and compares the text, or the error
// that refuses them, with what is expected. Written runs a writer against a memory stream, and
// Notation and Name pass WriteNotation and WriteName through it; Binary and Array make values of a
// chosen class. Refusals are taken with CatchError, and where the reason matters the test calls
// NotationText, which also sets a refusal text. The last test swaps the table of native functions,
// which outlives the test, and so has to put the system's table back.
class ObjectNotationTest : public ToolTest {
 protected:
  // The text and its size are dependable only after the memory stream is flushed or closed, so the
  // stream is closed before the string is made. The buffer belongs to the caller of open_memstream
  // and is freed by the destructor, after the result has been copied out of it.
  template <typename Write>
  static std::string Written(Write write) {
    // The stream and its buffer go also when the write throws (the cyclic values' tests).
    struct Stream {
      // Members are initialised in the order of their declaration. The buffer and size must come
      // before the file, because open_memstream keeps their addresses and their own initialisers
      // would otherwise overwrite what it stored.
      char* buffer = nullptr;
      size_t size = 0;
      std::FILE* file = open_memstream(&buffer, &size);
      ~Stream() {
        if (file != nullptr) std::fclose(file);
        std::free(buffer);
      }
    } stream;
    write(stream.file);
    std::fclose(stream.file);
    // Clearing the pointer keeps the destructor from closing the same stream a second time.
    stream.file = nullptr;
    return std::string(stream.buffer, stream.size);
  }
  static std::string Notation(const RefVar& object) {
    return Written([&](std::FILE* stream) { WriteNotation(stream, object, 0); });
  }
  static std::string Name(const char* name) {
    return Written([&](std::FILE* stream) { WriteName(stream, name); });
  }
  static Ref Binary(const char* className, const void* bytes, long length) {
    RefVar objectClass(Intern(className));
    return ToObject(objectClass, bytes, length);
  }
  // The array gets its full length before the loop, so each element goes to a slot that exists. An
  // empty list gives an array without slots.
  static Ref Array(const RefVar& objectClass, std::initializer_list<Ref> elements) {
    RefVar array(AllocateArray(objectClass, static_cast<long>(elements.size())));
    long k = 0;
    for (Ref element : elements)
      ObjectPtr(array)->Slots()[k++] = element;
    return array;
  }
};

TEST_F(ObjectNotationTest, Immediates) {
  // Characters take four hexadecimal digits, even 'a'. A magic pointer is written as one number,
  // its table times 4096 plus its index: table 1, index 2 gives 4098. Immediates without a form of
  // their own, such as the two class constants, show the bits of the Ref in hexadecimal after '#'.
  struct Case {
    Ref value;
    const char* written;
  } cases[] = {
      {MAKEINT(0), "0"},
      {MAKEINT(-536870912), "-536870912"},
      {MAKEINT(42), "42"},
      {TRUEREF, "true"},
      {NILREF, "nil"},
      {MAKECHAR('a'), "$\\u0061"},
      {MAKECHAR(0x263A), "$\\u263a"},
      {MAKEMAGICPTR(0, 123), "@123"},
      {MAKEMAGICPTR(1, 2), "@4098"},
      {kPlainCodeBlockClass, "#32"},
      {kSymbolClass, "#55552"},
  };
  for (const Case& c : cases) {
    RefVar value(c.value);
    EXPECT_EQ(Notation(value), c.written) << c.written;
  }
}

TEST_F(ObjectNotationTest, NamesAreBareOnlyWhenTheyAreIdentifiersAndNotReserved) {
  // Reserved words are matched whole and without regard to case, so TRUE needs bars and nils does
  // not. A leading digit, a space, a dot or an empty name also calls for bars, and inside them a
  // bar or backslash gets a backslash before it.
  struct Case {
    const char* name;
    const char* written;
  } cases[] = {
      {"viewBounds", "viewBounds"},
      {"_parent", "_parent"},
      {"a1_b", "a1_b"},
      {"nil", "|nil|"},
      {"TRUE", "|TRUE|"},
      {"Real", "|Real|"},
      {"string", "|string|"},
      {"binary", "|binary|"},
      {"ARRAY", "|ARRAY|"},
      {"map", "|map|"},
      {"bytes", "|bytes|"},
      {"nils", "nils"},
      {"1st", "|1st|"},
      {"a b", "|a b|"},
      {"", "||"},
      {"a|b\\c", "|a\\|b\\\\c|"},
      {"string.nohint", "|string.nohint|"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Name(c.name), c.written) << c.name;
  // A symbol that stands as a value follows the same rule, with the quote mark in front of the
  // bars.
  RefVar symbol(Intern("a.b"));
  EXPECT_EQ(Notation(symbol), "'|a.b|");
}

TEST_F(ObjectNotationTest, FramesAndArrays) {
  RefVar frame(MakeFrame({{"a", MAKEINT(1)}, {"nil", NILREF}, {"b c", TRUEREF}}));
  EXPECT_EQ(Notation(frame), "{a: 1, |nil|: nil, |b c|: true}");
  RefVar empty(AllocateFrame());
  EXPECT_EQ(Notation(empty), "{}");

  // The class is written even for an ordinary array, and since `array` is a reserved word it comes
  // out in bars.
  RefVar arrayClass(Intern("array"));
  RefVar plain(Array(arrayClass, {MAKEINT(1), MAKEINT(2)}));
  EXPECT_EQ(Notation(plain), "[|array|: 1, 2]");
  RefVar named(Intern("viewChildren"));
  RefVar noElements(Array(named, {}));
  EXPECT_EQ(Notation(noElements), "[viewChildren: ]");

  // The bracket form needs a symbol as the class. With any other class, here the integer 7, the
  // array is written as a call whose first argument is the class; without elements no comma
  // follows it.
  RefVar integerClass(MAKEINT(7));
  RefVar odd(Array(integerClass, {NILREF, MAKECHAR('x')}));
  EXPECT_EQ(Notation(odd), "array(7, nil, $\\u0078)");
  RefVar oddEmpty(Array(integerClass, {}));
  EXPECT_EQ(Notation(oddEmpty), "array(7)");

  SetSlot(frame, "kids", plain);
  EXPECT_EQ(Notation(frame), "{a: 1, |nil|: nil, |b c|: true, kids: [|array|: 1, 2]}");
}

TEST_F(ObjectNotationTest, Strings) {
  // The units lie on both sides of each limit: 0x7F and 0x9F are escaped but 0xA0 is written as
  // UTF-8, the surrogates 0xD800 and 0xDFFF are escaped, and 0xFFFD is written while 0xFFFE is
  // escaped. The array's own closing 0 unit is part of sizeof text; it marks the binary as a
  // string and is not written.
  const char16_t text[] = u"a\"b\\c ~\x7f\x9f\xa0\xe9\x263a\xd800\xdfff\xfffd\xfffe\x01";
  RefVar string(Binary("string", text, sizeof text));
  EXPECT_EQ(Notation(string),
            "string('|string|, \"a\\\"b\\\\c ~\\u007f\\u009f\xc2\xa0\xc3\xa9\xe2\x98\xba\\ud800\\udfff"
            "\xef\xbf\xbd\\ufffe\\u0001\")");
  // A subclass of string keeps its class name.
  const char16_t hint[] = u"x";
  RefVar subclass(Binary("string.nohint", hint, sizeof hint));
  EXPECT_EQ(Notation(subclass), "string('|string.nohint|, \"x\")");
  // Without the terminating 0 unit, or of odd length, a string is only bytes.
  const char unterminated[] = {'a', 0, 'b', 0};
  // Four bytes are two units, 'a' and 'b', and the last is not 0. The digits follow memory order,
  // so on this little-endian layout 'a' reads 6100.
  RefVar bytes(Binary("string", unterminated, 4));
  EXPECT_EQ(Notation(bytes), "bytes('|string|, \"61006200\")");
  RefVar oddLength(Binary("string", "\0\0\0", 3));
  EXPECT_EQ(Notation(oddLength), "bytes('|string|, \"000000\")");
  // The same bytes as the hint above, ending in a 0 unit, but the class does not descend from
  // string, so the contents do not matter.
  RefVar notAString(Binary("symbolic", hint, sizeof hint));
  EXPECT_EQ(Notation(notAString), "bytes('symbolic, \"78000000\")");
}

TEST_F(ObjectNotationTest, RealsAndOtherBinaries) {
  // Seventeen significant digits are enough for any double to read back as the same value, which
  // is why 0.1 shows its rounding. Trailing zeros are dropped: 2.5 stays 2.5.
  RefVar tenth(MakeReal(0.1));
  EXPECT_EQ(Notation(tenth), "real('|real|, 0.10000000000000001)");
  RefVar big(MakeReal(-1e300));
  EXPECT_EQ(Notation(big), "real('|real|, -1.0000000000000001e+300)");
  double value = 2.5;
  // Symbols are one per name whatever the case, so the class keeps the case it was first made with.
  RefVar upper(Binary("REAL", &value, sizeof value));
  EXPECT_EQ(Notation(upper), "real('|real|, 2.5)");
  // One byte short of a double, so it cannot be read as a real. The seven bytes are the low end of
  // 2.5 in little-endian order, without the last byte, 0x40.
  RefVar short7(Binary("real", &value, 7));
  EXPECT_EQ(Notation(short7), "bytes('|real|, \"00000000000004\")");

  const unsigned char data[] = {0x00, 0x01, 0xAB, 0xFF};
  RefVar instructions(Binary("instructions", data, 4));
  EXPECT_EQ(Notation(instructions), "bytes('instructions, \"0001abff\")");
  RefVar empty(Binary("instructions", data, 0));
  EXPECT_EQ(Notation(empty), "bytes('instructions, \"\")");
  // Binary takes a class name, so the integer class has to be put in afterwards.
  RefVar classless(Binary("x", data, 2));
  SetClass(classless, RefVar(MAKEINT(3)));
  EXPECT_EQ(Notation(classless), "bytes(3, \"0001\")");
}

TEST_F(ObjectNotationTest, ShapesAreWrittenBigEndian) {
  const unsigned char data[] = {0x01, 0x02, 0x03, 0x04};
  for (const char* shape : {"boundsRect", "rectangle", "OVAL", "roundRectangle", "line", "polygonShape",
                            "polygonData", "regionData"}) {
    // The contents are taken as 16-bit units and each pair of bytes is swapped: 01 02 03 04
    // becomes 02 01 04 03. An odd length cannot be divided into units, and those bytes keep their
    // order.
    RefVar even(Binary(shape, data, 4));
    std::string written = Notation(even);
    EXPECT_NE(written.find("\"02010403\""), std::string::npos) << written;
    RefVar odd(Binary(shape, data, 3));
    written = Notation(odd);
    EXPECT_NE(written.find("\"010203\""), std::string::npos) << written;
  }
  RefVar other(Binary("picture", data, 4));
  EXPECT_EQ(Notation(other), "bytes('picture, \"01020304\")");
}

TEST_F(ObjectNotationTest, AValueAtDepth65IsRefused) {
  RefVar arrayClass(Intern("array"));
  RefVar nested(MAKEINT(1));
  for (int k = 0; k < 64; ++k)
    nested = Array(arrayClass, {nested.Get()});
  // 64 arrays: the innermost integer is at depth 64.
  std::string written = Notation(nested);
  // Each level opens with the ten characters "[|array|: ", so 22 characters cover two levels and
  // the start of a third. A level adds 11 in all with its closing bracket, giving 64 * 11 + 1 =
  // 705 with the digit.
  EXPECT_EQ(written.substr(0, 22), "[|array|: [|array|: [|");
  EXPECT_EQ(written.size(), 64 * std::strlen("[|array|: ]") + 1);
  // One more array moves the integer to depth 65. The error carries that integer, the value found
  // too deep, and not the outermost array.
  nested = Array(arrayClass, {nested.Get()});
  CaughtError caught = CatchError([&] { Notation(nested); });
  EXPECT_EQ(caught.name, "evt.ex.fr;type.ref.frame");
  EXPECT_EQ(caught.error, -48219);
  EXPECT_EQ(caught.value, MAKEINT(1));
}

TEST_F(ObjectNotationTest, ACyclicValueIsRefusedWhereItIsMetAgain) {
  RefVar arrayClass(Intern("array"));
  // A frame reached again through an array of its own.
  RefVar inner(Array(arrayClass, {MAKEINT(2)}));
  // The frame does not exist yet when the inner array is made, so the array starts with a
  // placeholder that is replaced by the frame below.
  RefVar frame(MakeFrame({{"a", MAKEINT(1)}, {"b", inner.Get()}}));
  SetArraySlotRef(inner.Get(), 0, frame.Get());
  // An array that holds itself.
  RefVar selfish(Array(arrayClass, {MAKEINT(1)}));
  AddArraySlot(selfish, selfish);
  // A binary whose class is a frame that holds the binary.
  const unsigned char data[] = {1, 2};
  RefVar bytes(Binary("x", data, 2));
  // Here the cycle runs through the class and not through the contents, so the class must be
  // followed as well.
  RefVar binaryClass(MakeFrame({{"of", bytes.Get()}}));
  SetClass(bytes, binaryClass);
  for (const RefVar* cyclic : {&frame, &selfish, &bytes}) {
    CaughtError caught = CatchError([&] { Notation(*cyclic); });
    EXPECT_EQ(caught.name, "evt.ex.fr;type.ref.frame");
    EXPECT_EQ(caught.error, -48219);
    EXPECT_EQ(caught.value, cyclic->Get());
    // The error number is the same as for a value nested too deep; the refusal text is what tells
    // the two apart.
    const char* refusal = nullptr;
    caught = CatchError([&] { NotationText(*cyclic, &refusal); });
    EXPECT_EQ(caught.error, -48219);
    EXPECT_STREQ(refusal, "the value is cyclic");
  }
}

TEST_F(ObjectNotationTest, AnObjectReachedTwiceIsWrittenTwice) {
  RefVar arrayClass(Intern("array"));
  // Sharing is not a cycle: an object counts as met again only inside itself. The array is reached
  // four times here, by two slots in each of two appearances of the frame, and is written in full
  // each time.
  RefVar shared(Array(arrayClass, {MAKEINT(1)}));
  RefVar frame(MakeFrame({{"x", shared.Get()}, {"y", shared.Get()}}));
  RefVar outer(Array(arrayClass, {frame.Get(), frame.Get()}));
  EXPECT_EQ(Notation(outer),
            "[|array|: {x: [|array|: 1], y: [|array|: 1]}, {x: [|array|: 1], y: [|array|: 1]}]");
  // Starting from a text shows that success sets the refusal to null, and does not merely leave it
  // alone.
  const char* refusal = "unset";
  EXPECT_EQ(NotationText(outer, &refusal), Notation(outer));
  EXPECT_EQ(refusal, nullptr);
}

TEST_F(ObjectNotationTest, NotationTextSaysWhyAValueTooDeepIsRefused) {
  RefVar arrayClass(Intern("array"));
  RefVar nested(MAKEINT(1));
  for (int k = 0; k < 65; ++k)
    nested = Array(arrayClass, {nested.Get()});
  const char* refusal = nullptr;
  CaughtError caught = CatchError([&] { NotationText(nested, &refusal); });
  EXPECT_EQ(caught.error, -48219);
  EXPECT_STREQ(refusal, "the value is nested deeper than 64");
}

Ref HostBound(const RefVar&, const RefVar& x) {
  return x;
}

// Its body matches HostBound, but no row names it, so a native function made from it has no
// identifier to be written by.
Ref HostUnbound(const RefVar&, const RefVar& x) {
  return x;
}

// The identifier already has the form of an integer Ref: its notation is the number shifted right
// by two bits, and the same value can be put into a slot as it stands.
constexpr uint32_t kBoundId = NativeIdentifier(100, 1);
const ROMNativeEntry kNotationGlobals[] = {{"bound", kBoundId, 0, 1, "FBound"}};

TEST_F(ObjectNotationTest, APlainNativeNamesItsHostFunctionByItsRowsIdentifier) {
  SetROMNativeTable(kNotationGlobals, 1, nullptr, 0);
  // The row names its host function only by the text "FBound"; this call ties that text to the
  // address, which lets the writer get from the function pointer back to the row.
  RegisterNativeFunction("FBound", HostBound, 1);
  const std::string identifier = std::to_string(kBoundId >> 2);
  RefVar bound(MakeCFunction(HostBound, 1, nullptr));
  // The slots are taken before writing and compared afterwards, so that a writer that put the
  // identifier into the object itself would be noticed.
  const Ref slots[] = {GetArraySlotRef(bound, 0), GetArraySlotRef(bound, 1), GetArraySlotRef(bound, 2)};
  EXPECT_EQ(Notation(bound), "array(nil, #132, " + identifier + ", 1)");
  // The object keeps its host function.
  for (long k = 0; k < 3; ++k)
    EXPECT_EQ(GetArraySlotRef(bound, k), slots[k]);
  // One that holds the identifier already is written as it is.
  RefVar identified(Clone(bound));
  SetArraySlotRef(identified.Get(), kCFunctionPtrSlot, static_cast<Ref>(kBoundId));
  EXPECT_EQ(Notation(identified), "array(nil, #132, " + identifier + ", 1)");
  // A host function bound to no row, or to its row for another count, cannot be written.
  RefVar unbound(MakeCFunction(HostUnbound, 1, nullptr));
  // The right host function, but with two arguments where its row states one. The holder then
  // shows that a refusal deep inside a value refuses the whole.
  RefVar otherCount(MakeCFunction(HostBound, 2, nullptr));
  RefVar arrayClass(Intern("array"));
  RefVar holder(Array(arrayClass, {MAKEINT(1), unbound.Get()}));
  for (const RefVar* refused : {&unbound, &otherCount, &holder}) {
    const char* refusal = nullptr;
    CaughtError caught = CatchError([&] { NotationText(*refused, &refusal); });
    EXPECT_EQ(caught.error, -48219);
    EXPECT_STREQ(refusal, "the value holds a native function bound to no row");
  }
  // The table stays set after the test ends, so the system's rows go back for whatever runs next.
  SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
}

}  // namespace
