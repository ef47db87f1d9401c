// The book text search over books built in VeltorScript on the view test host: the five-bit table
// value for value, trigram codes and hint checks with bitmaps made by an encoder written here from the
// table, the word-start matcher, previews, search and munge scripts (cleared per book), and the
// reader's content functions, page turning and ink marks.
#include "system/books/BookSearch.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/RomBugs.h"
#include "interpreter/Instructions.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "tests/support/views/ViewTestHost.h"

namespace book_search_test {
namespace {

// The table as written down for books' encoders: byte ranges and their values.
uint8_t TableValue(uint8_t c) {
  // Both cases of a letter get 1 to 26. The digits 0 to 4 take the five codes left over, 27 to 31,
  // and the other digits share a code with a letter: 5 has 10 like J, and 9 has 26 like Z.
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c - 'A' + 1);
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 1);
  const uint8_t digits[] = {27, 28, 29, 30, 31, 10, 17, 22, 24, 26};
  if (c >= '0' && c <= '9') return digits[c - '0'];
  struct Group {
    std::vector<int> bytes;
    uint8_t value;
  };
  // The list is static because this function runs three times for each trigram of a hint text; it
  // is built on the first call that gets past the letters and digits.
  static const std::vector<Group> groups = {
      {{0x80, 0x81, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0xAE, 0xBB, 0xBE, 0xCB, 0xCC, 0xE5, 0xE7}, 1},
      {{0x82, 0x8D}, 3},
      {{0x83, 0x8E, 0x8F, 0x90, 0x91, 0xE6, 0xE8, 0xE9, 0xEA}, 5},
      {{0x92, 0x93, 0x94, 0x95, 0xEB, 0xEC, 0xED}, 9},
      {{0x84, 0x96}, 14},
      {{0x85, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0xAF, 0xBC, 0xBF, 0xCD, 0xCE, 0xCF, 0xEE, 0xEF, 0xF1}, 15},
      {{0x86, 0x9C, 0x9D, 0x9E, 0x9F, 0xF2, 0xF3, 0xF4}, 21},
      {{0xD8, 0xD9}, 25},
  };
  for (const Group& g : groups)
    for (int b : g.bytes)
      if (b == c) return g.value;
  // Bytes outside the ranges, such as a blank or a hyphen, have no code. HintBitmap leaves out a
  // trigram that contains one, so no hint spans two words.
  return 0;
}

// A book's hint bitmap for an ASCII text: every trigram's bit set.
std::vector<uint8_t> HintBitmap(const std::string& text) {
  // 128 bytes give 1024 bits, one for each possible code: the first value reaches at most 31 << 5
  // = 992 and the other two stay within the low eight bits, so the largest code is 1023.
  std::vector<uint8_t> bitmap(128, 0);
  // Adding to k rather than subtracting from the size keeps texts shorter than three characters
  // out of the loop; size() - 2 is unsigned and would wrap for a text of one character.
  for (size_t k = 0; k + 2 < text.size(); ++k) {
    const uint8_t t0 = TableValue(static_cast<uint8_t>(text[k]));
    const uint8_t t1 = TableValue(static_cast<uint8_t>(text[k + 1]));
    const uint8_t t2 = TableValue(static_cast<uint8_t>(text[k + 2]));
    if (t0 == 0 || t1 == 0 || t2 == 0) continue;
    // The shifted values overlap, so different trigrams can share a code: a clear bit proves that
    // a trigram is absent, a set bit only that it may be there. For "cat" the code is 96 ^ 8 ^ 20
    // = 124, which is bit 4 of byte 15.
    const unsigned code = (t0 << 5) ^ (t1 << 3) ^ t2;
    bitmap[code >> 3] |= static_cast<uint8_t>(1u << (code & 7));
  }
  return bitmap;
}

// The object printer's Stringer, for the strings that the search gives it: their characters in order.
Ref TestStringer(const RefVar&, const RefVar& array) {
  // The pieces are joined in array order with nothing between them. Elements that are not strings
  // add nothing, and an empty array gives an empty string.
  std::u16string text;
  for (long k = 0; k < Length(array); ++k) {
    RefVar piece(GetArraySlotRef(array, k));
    if (IsString(piece)) text += reinterpret_cast<const char16_t*>(GetCString(piece));
  }
  return MakeString(reinterpret_cast<const UniChar*>(text.c_str()));
}

// Drives the search through scripts: a test puts its books in vars.library and vars.books, Hits
// runs CuFind over them, and the receiver gathers the status messages in vars.status.
class BookSearchTest : public ViewTest {
 protected:
  // Evaluates source; an exception fails the test with its name and error number.
  static Ref Evaluate(const char* source) {
    // The lambda writes its value here by reference, since Run itself answers only whether an
    // exception came out.
    Ref result = NILREF;
    TExceptionHandler handler;
    // A failure is recorded without ending the test, so the caller goes on with NIL as the value
    // of the script.
    if (Exception* e = handler.Run([&] { result = ViewTest::Evaluate(source); })) {
      ADD_FAILURE() << e->name << " " << GetExceptionErr(e) << " in " << source;
      ClearRefHandles();
      return NILREF;
    }
    // The books a test puts in vars.library are the librarian's library.
    RefVar globals(gVarFrame);
    // This runs after every successful evaluation, so a test that assigns a new vars.library needs
    // no further step. The comparison leaves the librarian alone while the frame is still the same
    // one.
    RefVar library(Slot(globals, "library"));
    if (IsFrame(library) && library.Get() != Librarian()->LibraryFrame())
      Librarian()->SetLibraryFrame(library);
    return result;
  }
  void SetUp() override {
    ViewTest::SetUp();
    RegisterSearchNatives();
    RegisterNativeFunction("FFramesStringer", TestStringer, 1);
    InstallHostNatives();
    InitFreqFuncs();
    RefVar globals(gVarFrame);
    // The global frame gets a slot that refers to itself, so vars.x in a script and the global x
    // are the same slot. It has to be in place before the first script that says vars.
    SetSlot(globals, "vars", globals);
    Evaluate("vars.status := []; vars.receiver := {setstatus: func(s) AddArraySlot(vars.status, s)}");
  }
  static std::vector<long> Ints(Ref array) {
    RefVar a(array);
    // Anything but an array gives an empty list, so a script that answered NIL shows up as a
    // failed comparison and not as an exception.
    std::vector<long> out;
    for (long k = 0; IsArray(a) && k < Length(a); ++k)
      out.push_back(Int(GetArraySlotRef(a, k)));
    return out;
  }
  void TearDown() override {
    // The hook and the librarian are globals that would outlive the test; clearing them keeps one
    // test's page hook and library out of the next.
    gPageTurnToSpreadHook = nullptr;
    delete gLibrarian;
    gLibrarian = nullptr;
    ViewTest::TearDown();
  }
  // Adds a hint binary of class `data` as vars.hint<k>.
  void Hint(const char* name, const std::string& text, long length = 128) {
    // The bitmap is always made whole and then cut: a length of 20 keeps the bits of codes 0 to
    // 159 and drops the rest.
    std::vector<uint8_t> bitmap = HintBitmap(text);
    bitmap.resize(static_cast<size_t>(length));
    RefVar binary(ToObject(RefVar(Intern("data")), bitmap.data(), length));
    RefVar globals(gVarFrame);
    SetSlot(globals, name, binary);
  }
  // The search's hits as "title|char" strings (script hits show their title only).
  std::vector<std::string> Hits(const char* searchText, const char* books = "vars.books") {
    // The results start empty on each call, so hits of an earlier search do not mix in. The search
    // text goes between the quotes as it is and must hold no quote or backslash.
    std::string source = std::string("vars.results := []; CuFind(\"") + searchText +
                         "\", 'me, vars.results, nil, vars.receiver, " + books + ")";
    Evaluate(source.c_str());
    // The script flattens the hits to title, position, title, position. Only NIL is false in the
    // language, so a hit at character 0 keeps its 0, and -1 stands for a hit without a position.
    RefVar lines(
        Evaluate("begin local out := []; foreach b in vars.results do foreach h in b.items do begin "
                 "AddArraySlot(out, h.title); "
                 "AddArraySlot(out, if IsFrame(h.found) and h.found.char then h.found.char else -1) end; "
                 "out end"));
    std::vector<std::string> out;
    for (long k = 0; k + 1 < Length(lines); k += 2) {
      RefVar s(GetArraySlotRef(lines, k));
      std::string text;
      // Characters from 128 up print as '~', which lets the expected lists stay plain ASCII. A
      // position of -1 prints as "s" further down.
      for (const UniChar* c = GetCString(s); *c != 0; ++c)
        text += *c < 128 ? static_cast<char>(*c) : '~';
      const long at = Int(GetArraySlotRef(lines, k + 1));
      out.push_back(text + "|" + (at >= 0 ? std::to_string(at) : std::string("s")));
    }
    return out;
  }
};

TEST_F(BookSearchTest, TheFiveBitTableMatchesTheBooksEncoderValueForValue) {
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(FiveBitValue(static_cast<uint8_t>(c)), TableValue(static_cast<uint8_t>(c))) << c;
  EXPECT_EQ(FiveBitValue(0xEA), 5);
  // The code starts with a value that neither call should leave: the first must write 124 and the
  // second 0.
  uint16_t code = 1;
  const uint8_t cat[] = {'c', 'A', 't'};
  EXPECT_TRUE(TLibrarian::Encode(cat, &code));
  EXPECT_EQ(code, (3 << 5) ^ (1 << 3) ^ 20);
  // A blank has the value 0, so there is no trigram: Encode answers false and also clears the 124
  // left from the call before.
  const uint8_t blank[] = {'c', ' ', 't'};
  EXPECT_FALSE(TLibrarian::Encode(blank, &code));
  EXPECT_EQ(code, 0);
}

TEST_F(BookSearchTest, CheckHintsSkipsZeroCodesAndPassesACountOfZero) {
  const std::vector<uint8_t> bitmap = HintBitmap("cat");
  const uint16_t cat = (3 << 5) ^ (1 << 3) ^ 20;
  const uint16_t dog = (4 << 5) ^ (15 << 3) ^ 7;
  // Code 0 would be bit 0 of the bitmap, which is clear here because "cat" sets bit 124 alone. The
  // check can pass only if zero codes are passed over.
  const uint16_t codes[] = {0, cat, 0};
  EXPECT_TRUE(TLibrarian::CheckHints(codes, bitmap.data(), 3));
  // The code of "dog" is 128 ^ 120 ^ 7 = 255, a clear bit, and one missing code is enough to fail.
  // With a count of 0 the same list passes because no code is looked at.
  const uint16_t missing[] = {cat, dog};
  EXPECT_FALSE(TLibrarian::CheckHints(missing, bitmap.data(), 2));
  EXPECT_TRUE(TLibrarian::CheckHints(missing, bitmap.data(), 0));
}

TEST_F(BookSearchTest, TheMatcherFindsWordStartsFoldingOnlyAToZ) {
  struct Case {
    const char16_t* pattern;  // upper-cased
    const char16_t* text;
    long match;  // -1: none
  };
  // A hyphen ends a word, so "x-cat" matches at 2, while a digit belongs to the word and "x9cat"
  // has no match. The text of one character checks a pattern longer than the text.
  const Case cases[] = {
      {u"CAT", u"Category", 0},
      {u"CAT", u"scat", -1},
      {u"CAT", u"a cat", 2},
      {u"CAT", u"x-cat", 2},
      {u"CAT", u"x9cat", -1},
      {u"CA", u"c", -1},
      {u"\u00C9T", u"\u00E9t\u00E9", -1},  // accented letters are not folded
      {u"\u00C9T", u"\u00C9t\u00E9", 0},
  };
  for (const Case& c : cases) {
    const std::u16string pattern(c.pattern), text(c.text);
    // position is both input and output: the search starts from it and moves it on. start is
    // written for a hit, and -1 stands for none in the table.
    long position = 0, start = -1;
    const bool found = TLibrarian::TextSearch(
        reinterpret_cast<const UniChar*>(pattern.c_str()), static_cast<long>(pattern.size()),
        reinterpret_cast<const UniChar*>(text.c_str()), &position, static_cast<long>(text.size()), &start);
    EXPECT_EQ(found ? start : -1, c.match) << std::string(text.begin(), text.end());
    // After a hit the position is just behind the match, so "a cat" gives start 2 and position 5;
    // after a miss it is at the end of the text. Calls that keep the same variable therefore walk
    // from hit to hit.
    const long after = found ? start + static_cast<long>(pattern.size()) : static_cast<long>(text.size());
    EXPECT_EQ(position, after);
  }
}

TEST_F(BookSearchTest, HitsShowAWordBeforeAndAfterInPreviewsOfAtMost34Characters) {
  // The bitmap covers the first item only. The second item's hint is true, which is no bitmap, so
  // that item is searched without a filter.
  Hint("hint0", "the quick brown fox jumps over the lazy dog");
  Evaluate(
      "vars.library := {b1: {book: {title: \"Book one\", "
      "contents: [{type: 'text, data: \"the quick brown fox jumps over the lazy dog\"}, "
      "{type: 'text, data: \"foxes\\nfox trot and more words here\"}], hints: [vars.hint0, true]}}};"
      "vars.books := [{isbn: \"b1\"}]");
  // Byte 0xC9 is the ellipsis in the Mac character set. The '~' in the expected previews depends
  // on its converted value lying above 127, so this is checked first.
  const UniChar e = ConvertToUnicode(static_cast<char>(0xC9));
  ASSERT_GT(e, 127);
  // The ellipsis shows as '~' here.
  EXPECT_EQ(Hits("fox"),
            (std::vector<std::string>{"~ brown fox jumps~|16", "foxes\rfox~|0", "~\rfox trot and~|6"}));
  // The hit at 0 has nothing before it and so no leading ellipsis; the one at 31 shows "over"
  // before it and "lazy" after it.
  EXPECT_EQ(Hits("the"), (std::vector<std::string>{"the quick~|0", "~ over the lazy~|31"}));
  RefVar status(Evaluate("vars.status[0]"));
  // Length of a string counts bytes with the closing null: "Book one" is 8 characters and the
  // null, 9 in all, at two bytes each.
  EXPECT_EQ(Length(status), 2 * 9);  // only the title without the ROM's texts
}

TEST_F(BookSearchTest, HintsExcludeItemsOnlyWhenTheyAreWholeBitmaps) {
  Hint("catHint", "the cat sat");
  Hint("dogHint", "a dog ran");
  Hint("shortHint", "a dog ran", 20);  // shorter than 128 bytes: searched unfiltered
  Evaluate(
      "vars.library := {b: {book: {title: \"B\", contents: ["
      "{type: 'text, data: \"cat one\"}, {type: 'text, data: \"cat two\"}, {type: 'text, data: \"cat "
      "three\"}, "
      "{type: 'text, data: \"cat four\"}, {type: 'text, data: 42}], "
      "hints: [vars.catHint, vars.dogHint, nil, vars.shortHint, true]}}}; vars.books := [{isbn: \"b\"}]");
  // The dog bitmap excludes "cat two" and the NIL hint excludes "cat three". The short hint has no
  // bit for "cat" either, so "cat four" would be lost if that hint were consulted. The data 42 is
  // no text and gives no hit.
  EXPECT_EQ(Hits("cat"), (std::vector<std::string>{"cat one~|0", "cat four~|0"}));
  // Two characters make no trigram: every item whose hint is not NIL is searched.
  EXPECT_EQ(Hits("ca"), (std::vector<std::string>{"cat one~|0", "cat two~|0", "cat four~|0"}));
  EXPECT_EQ(Hits(""), std::vector<std::string>{});
}

TEST_F(BookSearchTest, SearchAndMungeScriptsBelongToTheirBookOnly) {
  Evaluate(
      "vars.library := {"
      "a: {book: {title: \"A\", contents: [{type: 'text, data: \"apple pie\"}, {type: 'text, data: \"apple "
      "tart\"}], scripts: ['booksearchscript, func(text, n, item, data, book) "
      "if StrEqual(item.data, \"apple tart\") then {title: \"script \" & text} "
      "else if StrEqual(item.data, \"x\") then true else nil, 'mungecontentscript, func(item) item]}},"
      "b: {book: {title: \"B\", contents: [{type: 'text, data: \"apple tart\"}]}},"
      "c: {book: {title: \"C\"}}};"
      "vars.books := [{isbn: \"a\"}, {isbn: \"b\"}, {isbn: \"c\"}]");
  // For "apple pie" the script answers NIL and the ordinary search goes ahead; for "apple tart"
  // its frame takes the place of the ordinary hit. The script sees the search text in upper case.
  // Book B has the same data and no script, so a script kept from book A would show here as a
  // second "script APPLE".
  EXPECT_EQ(Hits("apple"), (std::vector<std::string>{"apple pie~|0", "script APPLE|s", "apple tart~|0"}));
  // Every book got its status message, the one without contents too.
  EXPECT_EQ(Length(RefVar(Evaluate("vars.status"))), 3);
  // A hit refers back to its content item, and a hit made by a script still has the book in its
  // found frame.
  EXPECT_EQ(Evaluate("StrEqual(vars.results[1].items[0].found.item.data, \"apple tart\") and "
                     "StrEqual(vars.results[0].items[1].found.booksoup.title, \"A\") and "
                     "vars.results[0].appsymbol = 'ferrowick"),
            TRUEREF);
}

TEST_F(BookSearchTest, UnderTheRomsBehaviourScriptsCarryOverAndBooksWithoutHintsAreSkipped) {
  Evaluate(
      "vars.library := {"
      "a: {book: {title: \"A\", contents: [{type: 'text, data: \"apple\"}], hints: [true], "
      "scripts: ['booksearchscript, func(text, n, item, data, book) {title: \"kept\"}]}},"
      "b: {book: {title: \"B\", contents: [{type: 'text, data: \"apple\"}], hints: [true]}},"
      "c: {book: {title: \"C\", contents: [{type: 'text, data: \"apple\"}]}}};"
      "vars.books := [{isbn: \"a\"}, {isbn: \"b\"}, {isbn: \"c\"}]");
  EXPECT_EQ(Hits("apple"), (std::vector<std::string>{"kept|s", "apple~|0", "apple~|0"}));
  setenv("VELTOR_ROM_BUGS", "1", 1);
  // The state is put back to -1 after each change of the variable, so that the setting is worked
  // out anew and not taken from an earlier answer.
  RomBugFixedState() = -1;
  // Book B now gets the script of book A, and book C, which has no hints, gives no hit at all.
  EXPECT_EQ(Hits("apple"), (std::vector<std::string>{"kept|s", "kept|s"}));
  unsetenv("VELTOR_ROM_BUGS");
  // Without this second reset the ROM's behaviour could carry over into the tests that run after
  // this one.
  RomBugFixedState() = -1;
}

TEST_F(BookSearchTest, FormsAreSearchedByTheirTextOrTheirFormSearchScript) {
  Evaluate(
      "vars.library := {f: {book: {title: \"F\", contents: ["
      "{type: 'form, text: \"form text\", data: \"not searched\"},"
      "{type: 'form, data: {formsearchscript: func(text, n) {title: if n = 4 then \"from form 4\" else "
      "\"from form\"}}},"
      "{type: 'form, data: {}}]}}}; vars.books := [{isbn: \"f\"}]");
  // The first form is found by its text slot. The second gets the length of the search text as n,
  // 4 for "form", and the third has neither text nor script and gives nothing.
  EXPECT_EQ(Hits("form"), (std::vector<std::string>{"form text~|0", "from form 4|s"}));
  // The form search script answers for any text.
  EXPECT_EQ(Hits("searched"), std::vector<std::string>{"from form|s"});
}

TEST_F(BookSearchTest, FindContentBySlotTakesOneSlotOrAllOfAnArray) {
  Evaluate(
      "vars.library := {k: {book: {title: \"K\", contents: [{a: 1}, {a: 2, b: 3}, {b: 4}]}}};"
      "vars.ctx := {isbn: \"k\", currendering: 0}");
  // Each call answers an array of items, of which only the length is compared.
  auto count = [&](const char* call) { return Length(RefVar(Evaluate(call))); };
  EXPECT_EQ(count("call func() FindContentBySlot('a, nil) with ()"), 0);  // no isbn in this context
  // The function is stored in the context and called as a message to it, so that the native finds
  // isbn and currendering there. The later calls use the same slot.
  EXPECT_EQ(count("vars.ctx.f := func(s, sel) FindContentBySlot(s, sel); vars.ctx:f('a, nil)"), 2);
  // With an array an item must have every slot named: only {a: 2, b: 3} has both. An empty array
  // asks for nothing, so all three items qualify.
  EXPECT_EQ(count("vars.ctx:f(['a, 'b], nil)"), 1);
  EXPECT_EQ(count("vars.ctx:f([], nil)"), 3);
  // True as the last argument stops at the first match, while a book frame in its place still
  // gives all the matches.
  EXPECT_EQ(count("vars.ctx:f([], true)"), 1);
  EXPECT_EQ(count("vars.ctx:f('b, vars.library.k.book)"), 2);
}

TEST_F(BookSearchTest, FindPageByValueSkipsLaidOutItemsAndTurnsToTheFirstPage) {
  Evaluate(
      "vars.library := {p: {book: {title: \"P\", rendering: [{contents: [['s1, 's2]], pages: ["
      "{blocks: [{item: {topic: \"x\"}}]},"
      "{blocks: [{item: {topic: \"y\", layout: 2048}}, {item: {topic: \"y\", n: 2}}, {item: {topic: \"y\", "
      "n: 2}}]},"
      "{blocks: [{item: {topic: \"Y\", layout: 16384}}, {item: {topic: 2.0}}]}]}]}}};"
      "vars.ctx := {isbn: \"p\", currendering: 0, "
      "f: func(s, v, sel) FindPageByValue(s, v, sel), t: func(s, v) TurnToContent(s, v),"
      "subject: func(n) FindPageBySubject(n)}");
  // The answer has one page number for each matching item, counted from 1, so two items on page 2
  // give 2 twice. The "y" item with a layout on that page is left out.
  EXPECT_EQ(Ints(Evaluate("vars.ctx:f('topic, \"y\", nil)")), (std::vector<long>{2, 2}));
  // Arrays of slots and values are compared pair by pair, and true again keeps the first match
  // only.
  EXPECT_EQ(Length(RefVar(Evaluate("vars.ctx:f(['topic, 'n], [\"y\", 2], true)"))), 1);
  // The integer 2 matches the real 2.0 on page 3, so numbers are compared by value and not by
  // type.
  EXPECT_EQ(Ints(Evaluate("vars.ctx:f('topic, 2, nil)")), (std::vector<long>{3}));
  EXPECT_EQ(Length(RefVar(Evaluate("vars.ctx:f('topic, \"y\", vars.library.p.book)"))), 2);
  // A static variable can be written by the lambda without a capture.
  static long turnedTo = 0;
  gPageTurnToSpreadHook = [](const RefVar&, long page) { turnedTo = page; };
  EXPECT_EQ(Evaluate("vars.ctx:t('topic, \"y\")"), TRUEREF);
  EXPECT_EQ(turnedTo, 2);
  EXPECT_EQ(Evaluate("vars.ctx:t('topic, \"none\")"), NILREF);
  // Subjects count from 1: number 2 is the second entry of the rendering's first contents list.
  EXPECT_EQ(Evaluate("vars.ctx:subject(2)"), Evaluate("'s2"));
}

TEST_F(BookSearchTest, AddInkMarksReplacesRemovesOrAppendsThePairOfAKey) {
  // The reader application answers its library entry from the root view.
  RefVar root(gRootView->context.Get());
  Evaluate(
      "vars.entry := {inkmarks: [[3, [1]]]}; vars.reader := {getlibraryentry: func(isbn) vars.entry, "
      "creategetsoup: func() nil}");
  RefVar reader(Evaluate("vars.reader"));
  // The reader must be in the root view before the first AddInkMarks, which gets the library entry
  // through it.
  SetSlot(root, "ferrowick", reader);
  Evaluate("vars.ctx := {isbn: \"p\", currendering: 0, m: func(k, marks) AddInkMarks(k, marks)}");
  EXPECT_EQ(Evaluate("vars.ctx:m(5, [])"), TRUEREF);  // absent and empty: nothing
  // The marks of a rendering are one flat list of key, marks, key, marks, so a length of 2 is one
  // pair and 4 is two.
  EXPECT_EQ(Length(RefVar(Evaluate("vars.entry.inkmarks[0]"))), 2);
  Evaluate("vars.ctx:m(5, [9])");
  EXPECT_EQ(Length(RefVar(Evaluate("vars.entry.inkmarks[0]"))), 4);
  // Key 3 is present, so its marks [1] are replaced by two marks and no third pair appears.
  Evaluate("vars.ctx:m(3, [7, 8])");
  EXPECT_EQ(Evaluate("Length(vars.entry.inkmarks[0][1])"), MAKEINT(2));
  // An empty array for a key that is present removes both its slots, so the pair of key 5 moves to
  // the front.
  Evaluate("vars.ctx:m(3, [])");
  EXPECT_EQ(Evaluate("vars.entry.inkmarks[0][0]"), MAKEINT(5));
  EXPECT_EQ(Length(RefVar(Evaluate("vars.entry.inkmarks[0]"))), 2);
}

}  // namespace
}  // namespace book_search_test
