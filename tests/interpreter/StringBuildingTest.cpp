// The string building and editing functions called directly: ink words carried through every range
// edit, the in-place functions refusing read-only strings, the index checks of the single-character
// functions and the smart buffer, the host functions for host code, and the replacement and filter
// functions against plain models.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/CharEncoding.h"
#include "base/RomBugs.h"
#include "interpreter/StringBuilding.h"
#include "interpreter/StringParams.h"
#include "objects/StringNatives.h"
#include "objects/ArraySlots.h"
#include "tests/interpreter/NativeTestSupport.h"
#include "tests/objects/RichStringTestSupport.h"

namespace {

using namespace string_test;

// Strings are checked through `ParseObject`, whose `Parsed` holds the format (1 for a rich string,
// 0 for a plain one), the text, and the ink data in the order in which the ink words stand in the
// text. `Text` keeps only the middle part, for checks where format and ink do not matter.
class StringBuildingTest : public StringTest {
 protected:
  static Ref Sym(const char* name) { return Intern(name); }
  static UString Text(Ref str) { return ParseObject(str).text; }
  static long Error(const std::function<void()>& body) { return CatchError(body).error; }
};

// In these strings the character 0xF700 holds the place of an ink word, and the n-th such
// character belongs to the n-th block of data. An edit that moves, adds or removes one has to do
// the same to its data, or the later ink words would take the wrong blocks.
TEST_F(StringBuildingTest, RangeEditsCarryInkWordsWithTheirData) {
  const Bytes ink1 = {1, 2, 3};
  const Bytes ink2 = {9, 8, 7, 6, 5};
  // The literal is split after each 0xF700 because a hex escape takes every hex digit that
  // follows: written in one piece, the "b" would become part of the number.
  RefVar rich(MakeRich(U(u"a\xF700" u"b\xF700"), {ink1, ink2}));
  RefVar plain(MakePlain(u"xy"));

  RefVar joined(FStrConcat(NILREF, rich, plain));
  EXPECT_EQ(ParseObject(joined), (Parsed{1, U(u"a\xF700" u"b\xF700" u"xy"), {ink1, ink2}}));

  // Index 3 is the second ink word (a, ink, b, ink), so the answer must be an ink word object with
  // `ink2`, while index 2 is still the plain character between them.
  RefVar word(FGetChar(NILREF, rich, MAKEINT(3)));
  EXPECT_TRUE(HasClass(word, "inkWord"));
  EXPECT_EQ(ObjectBytes(word), ink2);
  EXPECT_EQ(FGetChar(NILREF, rich, MAKEINT(2)), MAKECHAR('b'));

  // An ink word stored over a plain character makes the string rich.
  RefVar inkWord(MakeInkWord({4, 4}));
  // The change is made in the object itself: `plain` is read again below, now with format 1 and
  // the new ink in place of "y".
  FSetChar(NILREF, plain, MAKEINT(1), inkWord);
  EXPECT_EQ(ParseObject(plain), (Parsed{1, U(u"x\xF700"), {Bytes{4, 4}}}));
  // A character stored over an ink word removes its data.
  FSetChar(NILREF, rich, MAKEINT(1), MAKECHAR('z'));
  // Only `ink2` is left, and it now belongs to the first ink word in the text; a block left behind
  // for index 1 would have been paired with it instead.
  EXPECT_EQ(ParseObject(rich), (Parsed{1, U(u"azb\xF700"), {ink2}}));
  // Any other value changes nothing.
  FSetChar(NILREF, rich, MAKEINT(0), MAKEINT(7));
  EXPECT_EQ(Text(rich), U(u"azb\xF700"));
}

TEST_F(StringBuildingTest, FiltersAndSubstitutionKeepRichStringsValid) {
  const Bytes ink1 = {1};
  const Bytes ink2 = {2, 2};
  RefVar characters(MakePlain(u" "));
  struct Case {
    const char* mode;
    Parsed result;
  };
  // The input is blank, ink1, blank, blank, "a", ink2, blank, and the set holds only the blank, so
  // ink words count as characters outside the set. "passAll" keeps the four blanks and, with no
  // ink left, gives a plain string. "passBeginning" starts keeping at the first blank, which is
  // the first character, so nothing goes. "passOne" shortens the double blank to one. "rejectOne"
  // shortens the run "a", ink2 to its first character, which drops ink2 and its data.
  const std::vector<Case> cases = {
      {"passAll", {0, U(u"    "), {}}},
      {"rejectAll", {1, U(u"\xF700" u"a\xF700"), {ink1, ink2}}},
      {"passBeginning", {1, U(u" \xF700  a\xF700 "), {ink1, ink2}}},
      {"rejectBeginning", {1, U(u"\xF700  a\xF700 "), {ink1, ink2}}},
      {"passOne", {1, U(u" \xF700 a\xF700 "), {ink1, ink2}}},
      {"rejectOne", {1, U(u" \xF700  a "), {ink1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    RefVar rich(MakeRich(U(u" \xF700  a\xF700 "), {ink1, ink2}));
    RefVar mode(Sym(c.mode));
    RefVar result(FStringFilter(NILREF, rich, characters, mode));
    EXPECT_EQ(ParseObject(result), c.result);
    // The parsed result shows the expected content; `Verify` looks at the layout of the object
    // itself and must answer false for the plain result as well as the rich ones.
    TRichString view(result);
    EXPECT_FALSE(view.Verify());
  }

  // Ink words are never replaced; the copy is made only when something is.
  RefVar rich(MakeRich(U(u"a\xF700"), {ink1}));
  // Both characters of the rich string are listed in `from`, so by position "a" would become "b"
  // and the ink word "c". Only the first happens, and the ink data stays with its word.
  RefVar from(MakePlain(u"a\xF700"));
  RefVar to(MakePlain(u"bc"));
  RefVar copy(FSubstituteChars(NILREF, rich, from, to));
  EXPECT_NE(copy.Get(), rich.Get());
  EXPECT_EQ(ParseObject(copy), (Parsed{1, U(u"b\xF700"), {ink1}}));
  RefVar none(MakePlain(u"xyz"));
  // No character of "xyz" is in `from`, so the answer is the very object passed in. A caller that
  // edits the result in place may therefore be editing its own argument.
  EXPECT_EQ(FSubstituteChars(NILREF, none, from, to), none.Get());
}

// Each entry is one function that writes into its argument, wrapped to take just the string, so
// that a single loop can put the same read-only string through them all.
TEST_F(StringBuildingTest, InPlaceFunctionsRefuseReadOnlyStringsBeforeChanging) {
  const std::vector<std::pair<const char*, std::function<void(const RefVar&)>>> edits = {
      {"TrimString", [](const RefVar& s) { TrimString(s); }},
      {"StrReplace",
       [](const RefVar& s) {
         RefVar sub(MakePlain(u"b"));
         RefVar repl(MakePlain(u"x"));
         // A count of -1 sets no limit on the replacements.
         StrReplace(s, sub, repl, -1);
       }},
      {"SetChar", [](const RefVar& s) { FSetChar(NILREF, s, MAKEINT(1), MAKECHAR('q')); }},
      {"Upcase", [](const RefVar& s) { StrUpcase(s); }},
      {"Downcase", [](const RefVar& s) { StrDowncase(s); }},
      {"Capitalize", [](const RefVar& s) { StrCapitalize(s); }},
      {"CapitalizeWords", [](const RefVar& s) { StrCapitalizeWords(s); }},
      {"StripDiacriticals", [](const RefVar& s) { FStripDiacriticals(NILREF, s); }},
      {"SmartConcat", [](const RefVar& s) { FSmartConcat(NILREF, s, MAKEINT(1), MAKECHAR('q')); }},
  };
  for (const auto& [name, edit] : edits) {
    SCOPED_TRACE(name);
    // The blanks at both ends, the letters in both cases and the "B" that a search for "b" finds
    // give most of the edits something to change. `FStripDiacriticals` has no accent to remove
    // here and must refuse all the same.
    RefVar str(MakePlain(u" aBc "));
    MakeReadOnly(str.Get());
    Bytes before = ObjectBytes(str);
    // The init-capture is needed because a structured binding could not be captured by a lambda
    // before C++20; it gives the lambda an ordinary reference instead.
    EXPECT_EQ(Error([&, &edit = edit] { edit(str); }), kFramesErrReadOnly);
    // The bytes are compared as well as the error, since a function that raised it only after its
    // first write would pass the check above.
    EXPECT_EQ(ObjectBytes(str), before);
  }
}

TEST_F(StringBuildingTest, SingleCharactersAndTheSmartBufferStayInsideTheString) {
  RefVar str(MakePlain(u"ab"));
  // Reading accepts an index equal to the length and answers the terminator, but writing there is
  // refused below: a character stored in that place would leave the string without its end.
  EXPECT_EQ(FGetChar(NILREF, str, MAKEINT(2)), MAKECHAR(0));  // the terminator's place
  EXPECT_EQ(Error([&] { FGetChar(NILREF, str, MAKEINT(3)); }), kFramesErrOutOfBounds);
  EXPECT_EQ(Error([&] { FGetChar(NILREF, str, MAKEINT(-1)); }), kFramesErrOutOfBounds);
  EXPECT_EQ(Error([&] { FSetChar(NILREF, str, MAKEINT(2), MAKECHAR('x')); }), kFramesErrOutOfBounds);
  EXPECT_EQ(Error([&] { FGetChar(NILREF, str, MAKECHAR('x')); }), kFramesErrNotAnInteger);
  EXPECT_EQ(Text(str), U(u"ab"));

  RefVar buffer(FSmartStart(NILREF, MAKEINT(4)));
  EXPECT_EQ(Error([&] { FSmartConcat(NILREF, buffer, MAKEINT(-1), MAKECHAR('a')); }), kFramesErrOutOfBounds);
  EXPECT_EQ(Error([&] { FSmartConcat(NILREF, buffer, MAKEINT(0), MAKECHAR(0)); }), kFramesErrNotACharacter);
  EXPECT_EQ(Error([&] { FSmartConcat(NILREF, buffer, MAKEINT(0), MAKEINT(3)); }), kFramesErrNotACharacter);
  // The size given to `FSmartStart` is in bytes, and none of the three refused calls has changed
  // it.
  EXPECT_EQ(Length(buffer), 4);
  // An index far beyond the room grows the buffer enough for the character and its terminator.
  EXPECT_EQ(FSmartConcat(NILREF, buffer, MAKEINT(500), MAKECHAR('z')), MAKEINT(501));
  // The answer 501 is the index after the stored character, ready to be passed as the next
  // position. Room for 501 characters and the terminator, two bytes each, makes 1004 bytes.
  EXPECT_GE(Length(buffer), 2 * 501 + 2);
  RefVar item(MakePlain(u"0123456789"));
  // A string item moves the position by its whole length: 1000 + 10 = 1010.
  EXPECT_EQ(FSmartConcat(NILREF, buffer, MAKEINT(1000), item), MAKEINT(1010));
  EXPECT_GE(Length(buffer), 2 * 1010 + 2);

  // A rich item makes the buffer rich: its text so far, then the item with its ink.
  RefVar smart(FSmartStart(NILREF, MAKEINT(16)));
  FSmartConcat(NILREF, smart, MAKEINT(0), MAKECHAR('a'));
  RefVar rich(MakeRich(U(u"\xF700"), {Bytes{5}}));
  EXPECT_EQ(FSmartConcat(NILREF, smart, MAKEINT(1), rich), MAKEINT(2));
  // Once the buffer is rich the index no longer places the character: 99 is far past the end, yet
  // "c" goes right after the ink word and the answer is 3. The plain buffer above took its index
  // of 500 literally.
  EXPECT_EQ(FSmartConcat(NILREF, smart, MAKEINT(99), MAKECHAR('c')), MAKEINT(3));
  EXPECT_EQ(ParseObject(smart), (Parsed{1, U(u"a\xF700" u"c"), {Bytes{5}}}));
  // All three characters stay, although the length passed is 1: a rich buffer is not cut to that
  // length.
  FSmartStop(NILREF, smart, MAKEINT(1));
  EXPECT_EQ(Text(smart), U(u"a\xF700" u"c"));
}

TEST_F(StringBuildingTest, HostFunctionsHandStringsToHostCode) {
  std::string longText(300, 'x');
  unsigned char pstring[256];
  CToPString(longText.c_str(), pstring);
  // The length of a Pascal string is its first byte, so 300 characters are cut to 255, which with
  // that byte just fill the 256 bytes of the array.
  EXPECT_EQ(pstring[0], 255);
  CToPString("abc", pstring);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pstring), 4), "\x03" "abc");

  const UniChar text[] = {'h', 'i', 0x263A};
  UniChar* pointer = MakeStringPtr(text, 3);
  ASSERT_NE(pointer, nullptr);
  // The pointer form holds the characters alone, 3 * 2 = 6 bytes, so its user has to know the
  // length. The handle form below adds a terminator and takes 8.
  EXPECT_EQ(GetPtrSize(reinterpret_cast<Ptr>(pointer)), 6u);
  EXPECT_EQ(pointer[2], 0x263A);
  DisposPtr(reinterpret_cast<Ptr>(pointer));
  Handle handle = MakeStringHandle(text, 3);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(GetHandleSize(handle), 8u);
  EXPECT_EQ(reinterpret_cast<UniChar*>(*handle)[3], 0);
  DisposHandle(handle);
  EXPECT_EQ(MakeStringPtr(text, -1), nullptr);
  // More than the heap holds: null, no exception.
  EXPECT_EQ(MakeStringHandle(text, 1L << 40), nullptr);

  RefVar str(MakePlain(u"ab\x263A"));
  char* ascii = NewASCIIString(str);
  ASSERT_NE(ascii, nullptr);
  // The character 0x263A has no 8-bit code and is replaced by `kNoByteForChar`, so the result
  // keeps one byte for each character.
  EXPECT_EQ(std::string(ascii), std::string("ab") + static_cast<char>(kNoByteForChar));
  DisposPtr(ascii);

  RefVar padded(MakePlain(u"  a b  "));
  RefVar blanks(MakePlain(u"   "));
  RefVar empty(MakePlain(u""));
  // The state is global and changes what `StringRightTrim` answers, so it is saved here and put
  // back before the first assertion that could leave the test early.
  int32_t saved = RomBugFixedState();
  RomBugFixedState() = 1;
  // The two answers bound the trimmed text as a half-open range: in "  a b  " it runs from 2 up to
  // 5, just past the "b".
  EXPECT_EQ(StringLeftTrim(padded), 2);
  EXPECT_EQ(StringRightTrim(padded), 5);
  // For a string of blanks the left answer 3 lies beyond the right answer 0, so right minus left
  // is negative and a caller has to treat that as empty.
  EXPECT_EQ(StringLeftTrim(blanks), 3);
  EXPECT_EQ(StringRightTrim(blanks), 0);
  EXPECT_EQ(StringLeftTrim(empty), 0);
  EXPECT_EQ(StringRightTrim(empty), 0);
  RomBugFixedState() = 0;
  // In state 0 the trailing blanks are not taken off: the answer is the full length, 7.
  EXPECT_EQ(StringRightTrim(padded), 7);
  // The words are the same either way, and text beyond the 8-bit set survives.
  RefVar words(SplitString(NILREF, MakePlain(u" caf\x00E9  \x263A ")));
  RomBugFixedState() = saved;
  ASSERT_EQ(Length(words), 2);
  EXPECT_EQ(Text(GetArraySlotRef(words, 0)), U(u"caf\x00E9"));
  EXPECT_EQ(Text(GetArraySlotRef(words, 1)), U(u"\x263A"));
}

// The two functions that walk a plain string against models written from their descriptions. The
// alphabet holds letters in both cases: the search of `StrReplace` ignores case.
TEST_F(StringBuildingTest, ReplaceAndFilterAgreeWithPlainModels) {
  // Each of the 500 rounds makes several objects, and a collection at every one of them would make
  // the test slow.
  gHeap->SetCollectOnEveryAllocation(false);
  // The fixed seed repeats the same rounds on every run, so the round number in the trace is
  // enough to find a failure again.
  std::mt19937 random(20261214);
  auto pick = [&](long low, long high) { return std::uniform_int_distribution<long>(low, high)(random); };
  const std::u16string alphabet = u"abAB ";
  // The length may be 0, so empty texts, searches, replacements and filter sets all turn up among
  // the rounds.
  auto randomText = [&](long most) {
    std::u16string text(static_cast<size_t>(pick(0, most)), u'a');
    for (char16_t& c : text)
      c = alphabet[static_cast<size_t>(pick(0, 4))];
    return text;
  };
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  // The caller makes sure that `b` fits into `a` at that place. An empty `b` matches everywhere.
  auto sameIgnoringCase = [&](const std::u16string& a, size_t at, const std::u16string& b) {
    for (size_t k = 0; k < b.size(); ++k)
      if (fold(a[at + k]) != fold(b[k])) return false;
    return true;
  };
  auto asObject = [](const std::u16string& text) { return MakePlain(text.c_str()); };

  for (int round = 0; round < 500; ++round) {
    std::u16string text = randomText(12);
    std::u16string sub = randomText(3);
    std::u16string repl = randomText(3);
    // The first draw makes -1, no limit, more frequent than the second alone would; 0 is also
    // possible and must replace nothing.
    long count = pick(0, 3) == 0 ? -1 : pick(-1, 4);
    // The model.
    std::u16string expected = text;
    // A search text that is not empty cannot be found more often than the text has characters, so
    // this limit never cuts it short. It matters for an empty one, which matches at every step
    // without using up any text: "ab" with "" replaced by "x" ends after 3 insertions as "xxxab".
    long limit = count == -1 ? static_cast<long>(text.size()) + 1 : count;
    long made = 0;
    size_t position = 0;
    while (made < limit && text.size() >= sub.size()) {
      size_t found = std::u16string::npos;
      for (size_t p = position; p + sub.size() <= expected.size(); ++p)
        if (sameIgnoringCase(expected, p, sub)) {
          found = p;
          break;
        }
      if (found == std::u16string::npos) break;
      expected.replace(found, sub.size(), repl);
      ++made;
      // The search goes on behind the inserted text, so a replacement that contains the search
      // text is not replaced again. With "a" replaced by "ba", "aAb" becomes "baAb", then "babab",
      // and two replacements are counted.
      position = found + repl.size();
      if (position > expected.size()) break;
    }
    SCOPED_TRACE("round " + std::to_string(round));
    RefVar str(asObject(text));
    RefVar subObject(asObject(sub));
    RefVar replObject(asObject(repl));
    EXPECT_EQ(StrReplace(str, subObject, replObject, count), made);
    EXPECT_EQ(Text(str), U(expected.c_str()));

    std::u16string set = randomText(2);
    // The order must match the case numbers of the switch below. "other" is no known mode and
    // falls to the default, which keeps every character.
    static const char* const kModes[] = {"passAll", "rejectAll", "passBeginning", "rejectBeginning",
                                         "passOne", "rejectOne", "other"};
    long modeIndex = pick(0, 6);
    auto in = [&](char16_t c) { return set.find(c) != std::u16string::npos; };
    std::u16string filtered;
    bool begun = false;
    for (size_t i = 0; i < text.size(); ++i) {
      char16_t c = text[i];
      bool keep = true;
      switch (modeIndex) {
        case 0: keep = in(c); break;
        case 1: keep = !in(c); break;
        // `begun` stays true once set, so everything from the first character of the set onwards
        // is kept, in the set or not.
        case 2: keep = begun = begun || in(c); break;
        case 3: keep = begun = begun || !in(c); break;
        // The neighbour is taken from the input, not from what was kept, so only the first
        // character of each run survives: with a blank in the set, "a  b" becomes "a b".
        case 4: keep = !(in(c) && i > 0 && in(text[i - 1])); break;
        case 5: keep = !(!in(c) && i > 0 && !in(text[i - 1])); break;
        default: break;
      }
      if (keep) filtered.push_back(c);
    }
    RefVar original(asObject(text));
    RefVar setObject(asObject(set));
    RefVar mode(Sym(kModes[modeIndex]));
    RefVar result(FStringFilter(NILREF, original, setObject, mode));
    EXPECT_EQ(Text(result), U(filtered.c_str())) << kModes[modeIndex];
    // The class must hold for an empty result too, as when the set is empty and the mode is
    // "passAll".
    EXPECT_TRUE(HasClass(result, "string"));
  }
}

}  // namespace

namespace {

using namespace string_test;

class StringParamsTest : public StringTest {
 protected:
  static UString Text(Ref str) { return ParseObject(str).text; }
  // The values wait as bare Refs while `MakeArray` allocates, and a collection there could move an
  // object without updating them. So only immediates may be passed; heap objects are stored into
  // the finished array afterwards.
  static Ref Params(std::initializer_list<Ref> immediates) {
    RefVar array(MakeArray(static_cast<long>(immediates.size())));
    long i = 0;
    for (Ref value : immediates)
      SetArraySlotRef(array.Get(), i++, value);
    return array;
  }
};

TEST_F(StringParamsTest, ParamStrCarriesRichParametersAndPrintsOthersThroughThePrinter) {
  ObjectTextProc saved = gObjectTextHook;
  // The hook reports the length through `length` and answers false for a value it has no text for.
  // A negative limit means none.
  gObjectTextHook = [](const RefVar& object, UniChar* buffer, long* length, long limit) {
    // A stand-in printer: integers as "#" and their value's last digit.
    if (!ISINT(object.Get())) {
      *length = 0;
      return false;
    }
    *length = limit >= 0 && limit < 2 ? limit : 2;
    // A null buffer asks only for the length. When there is one, the terminator goes behind the
    // counted characters, so the buffer needs one place more than the limit.
    if (buffer != nullptr && *length > 0) {
      buffer[0] = '#';
      if (*length > 1) buffer[1] = static_cast<UniChar>('0' + RINT(object.Get()) % 10);
      buffer[*length] = 0;
    }
    return true;
  };
  RefVar parameters(Params({NILREF, MAKEINT(7)}));
  RefVar rich(MakeRich(U(u"i\xF700"), {Bytes{3, 1}}));
  SetArraySlotRef(parameters.Get(), 0, rich.Get());
  RefVar text(MakePlain(u"<^0|^1>"));
  RefVar result(FParamStr(NILREF, text, parameters));
  // "^0" and "^1" pick parameters by index. The rich one brings its ink into the result, which
  // makes the whole string rich though the template is plain.
  EXPECT_EQ(ParseObject(result), (Parsed{1, U(u"<i\xF700|#7>"), {Bytes{3, 1}}}));
  EXPECT_EQ(Text(text), U(u"<^0|^1>"));  // the template is left as it was
  EXPECT_EQ(Text(FNumberStr(NILREF, MAKEINT(123456))), U(u"#6"));
  gObjectTextHook = nullptr;
  // Without a printer, other values have no text and numbers none either.
  EXPECT_EQ(Text(FParamStr(NILREF, text, parameters)), U(u"<i\xF700|>"));
  // With no printer the two functions differ: `FParamStr` puts nothing in place of the number,
  // while `FNumberStr` answers nil instead of an empty string.
  EXPECT_EQ(FNumberStr(NILREF, MAKEINT(5)), NILREF);
  gObjectTextHook = saved;
}

TEST_F(StringParamsTest, DumpsErrorTextsAndValidity) {
  RefVar bytes(MakeBinary(Bytes{0x0A, 0xFF, 0x00}, "binary"));
  // A blank follows each full group of the given number of bytes. Three bytes in groups of 2 end
  // with an unfinished group and no blank; in groups of 1 the last byte completes its group, so
  // the text ends with one.
  EXPECT_EQ(Text(FStrHexDump(NILREF, bytes, MAKEINT(2))), U(u"0AFF 00"));
  EXPECT_EQ(Text(FStrHexDump(NILREF, bytes, NILREF)), U(u"0AFF00"));
  EXPECT_EQ(Text(FStrHexDump(NILREF, bytes, MAKEINT(1))), U(u"0A FF 00 "));

  // The fallback is made once and kept; every answer is a copy of it.
  Ref constant = NILREF;
  RefVar first(ErrorString(constant, "Zahl zu gro\xDF"));
  RefVar second(ErrorString(constant, "ignored"));
  EXPECT_NE(first.Get(), second.Get());
  EXPECT_NE(first.Get(), constant);
  EXPECT_EQ(Text(first), U(u"Zahl zu gro\x00DF"));
  EXPECT_EQ(Text(second), Text(first));
  // `constant` is a local variable that the collector's root list now points to; left there, the
  // collector would go on using its address after the test returns.
  RemoveGCRoot(constant);

  struct Case {
    Bytes bytes;
    // A bare Ref can be kept here across the allocations of the loop because nil and true are
    // immediates, which a collection does not move.
    Ref expected;
  };
  const std::vector<Case> cases = {
      {PlainLayout(U(u"ab")), TRUEREF},
      {Bytes{'a', 0, 0x40, 0}, NILREF},   // format 0, but no terminator
      {Bytes{'a', 0, 0}, NILREF},         // odd length
      {RichLayout(U(u"\xF700"), {Bytes{1}}), TRUEREF},
  };
  for (const Case& c : cases) {
    RefVar str(MakeBinary(c.bytes));
    EXPECT_EQ(FIsValidString(NILREF, str), c.expected);
  }
  EXPECT_EQ(FIsRichString(NILREF, RefVar(MakeRich(U(u"\xF700"), {Bytes{1}}))), TRUEREF);
}

}  // namespace
