// The rich-string view: layouts read and written, ink items walked, ranges replaced with their ink
// data, paragraph slots, ink comparison and the refusal of malformed input.
#include <gtest/gtest.h>

#include "tests/objects/RichStringTestSupport.h"

namespace {

using namespace string_test;

using RichStrings = StringTest;

// The three lengths are chosen to differ in padding: with the 16-bit length in front and rounding
// up to 4, the items take 8, 8 and 4 bytes. The offsets expected in the tests below follow from
// these sizes.
const Bytes kInkA = {1, 2, 3};
const Bytes kInkB = {9, 8, 7, 6, 5};
const Bytes kInkC = {0xFF};

// ---------------------------------------------------------------------------------------------------
// Reading layouts

TEST_F(RichStrings, ReadsPlainAndRichLayouts) {
  RefVar plain(MakePlain(u"hello"));
  TRichString p(plain);
  EXPECT_EQ(p.Format(), kPlainStringFormat);
  EXPECT_EQ(p.Length(), 5);
  // Five characters and the terminator at 2 bytes each.
  EXPECT_EQ(p.ByteLength(), 12);
  EXPECT_EQ(p.InkSize(), 0);
  EXPECT_EQ(p.GetChar(1), 'e');
  // Reading at the index just past the text gives 0 instead of an error; SetChar at that index
  // throws.
  EXPECT_EQ(p.GetChar(5), 0);
  EXPECT_EQ(p.NumInkWords(), 0);

  RefVar rich(MakeRich(U(u"ab\uF700c"), {kInkA}));
  TRichString r(rich);
  EXPECT_EQ(r.Format(), kRichStringFormat);
  EXPECT_EQ(r.Length(), 4);
  EXPECT_EQ(r.InkOffset(), 12);  // (2 x 4 + 5) & ~3
  EXPECT_EQ(r.InkSize(), 8);     // (3 + 5) & ~3
  EXPECT_EQ(r.ByteLength(), 12 + 8 + 4);
  EXPECT_EQ(r.NumInkWords(), 1);
  // Verify returns true when the layout is malformed, so false is the good result here.
  EXPECT_FALSE(r.Verify());
  EXPECT_FALSE(p.Verify());
}

// 4096 is the first length whose word needs its high half: 4096 << 4 | 1 is 0x10001, stored as the
// units 1 and 1. A reader that took only the low half would see no characters at all.
TEST_F(RichStrings, TheLengthWordOfFourThousandAndNinetySixCharacters) {
  UString text(4096, 'x');
  text[10] = kInk;
  RefVar rich(MakeRich(text, {kInkA}));
  Bytes bytes = ObjectBytes(rich);
  EXPECT_EQ(Get16(bytes.data(), bytes.size() - 4), 1);
  EXPECT_EQ(Get16(bytes.data(), bytes.size() - 2), 1);
  TRichString r(rich);
  EXPECT_EQ(r.Length(), 4096);
  EXPECT_EQ(r.NumInkWords(), 1);
}

TEST_F(RichStrings, BuffersAndTheEmptyView) {
  UniChar text[] = {'a', 'b', 0};
  // Given only a pointer, the view finds the length from the 0 terminator: two characters, 6 bytes
  // with the terminator.
  TRichString c(text);
  EXPECT_EQ(c.Length(), 2);
  EXPECT_EQ(c.ByteLength(), 6);
  // A view over a buffer has no object behind it, so String gives NILREF.
  EXPECT_EQ(Ref(c.String()), NILREF);
  TRichString empty;
  // A view over nothing reads as empty and well formed, unlike a view on a binary of 0 bytes,
  // which Verify reports as malformed.
  EXPECT_EQ(empty.Length(), 0);
  EXPECT_EQ(empty.GetChar(0), 0);
  EXPECT_FALSE(empty.Verify());
  Bytes layout = RichLayout(U(u"\uF700"), {kInkB});
  // With a byte size given, the format comes from the end of the buffer, so a rich layout can be
  // read without a heap object. The view works on the caller's bytes, which must outlive it.
  TRichString b(reinterpret_cast<UniChar*>(layout.data()), static_cast<long>(layout.size()));
  EXPECT_EQ(b.Format(), kRichStringFormat);
  EXPECT_EQ(b.InkWordNoAtOffset(0), 0);
  // A null pointer set with 1 gives length -1, which a caller can tell from the length 0 of the
  // empty view.
  b.SetFormatAndLength(nullptr, 1);
  EXPECT_EQ(b.Length(), -1);
  EXPECT_EQ(b.Format(), kPlainStringFormat);
}

TEST_F(RichStrings, ANonStringIsRefused) {
  RefVar ink(MakeInkWord(kInkA));
  CaughtError caught = CatchError([&] { TRichString r(ink); });
  EXPECT_EQ(caught.error, kFramesErrNotAString);
  // The exception carries the refused object as its value, not just the error code.
  EXPECT_EQ(caught.value, ink.Get());
  // An integer is not a pointer to an object, so it has to be refused before any class is looked
  // up.
  caught = CatchError([&] { TRichString r(RefVar(MAKEINT(3))); });
  EXPECT_EQ(caught.error, kFramesErrNotAString);
  // A dotted subclass of string is a string.
  RefVar hinted(MakeBinary(PlainLayout(U(u"x")), "string.nohint"));
  TRichString r(hinted);
  EXPECT_EQ(r.Length(), 1);
}

// Each malformed shape, and what the view makes of it: a layout that lies inside the object.
TEST_F(RichStrings, VerifyReportsEachMalformedShape) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool malformed;
  };
  Bytes overlong = RichLayout(U(u"ab"), {kInkA});
  // The low half becomes 200 << 4 | 1 while the high half stays 0. The text would need 400 bytes,
  // but the whole object has 8 + 8 + 4 = 20.
  Put16(overlong, overlong.size() - 2, static_cast<uint16_t>(200 << 4 | 1));  // n = 200
  Bytes negative = RichLayout(U(u"ab"), {kInkA});
  // This sets the top bit of the length word, which makes the length negative when the word is
  // read as signed.
  Put16(negative, negative.size() - 4, 0x8000);
  Bytes format2 = PlainLayout(U(u"ab"));
  // Offset 4 is the terminator of "ab". The low two bits of the last unit are the format, so 2
  // here is neither plain (0) nor rich (1).
  Put16(format2, 4, 0x0002);
  Bytes notTerminated = PlainLayout(U(u"ab"));
  // The low two bits of 0x0040 are 0, so the string still counts as plain, but its last unit is no
  // terminator.
  Put16(notTerminated, 4, 0x0040);
  Bytes odd = PlainLayout(U(u"ab"));
  odd.push_back(0);
  // Two entries are too short for what they claim: the empty binary has no last unit to take a
  // format from, and the 2-byte one is marked rich without room for the 4-byte length word.
  const Case cases[] = {
      {"plain", PlainLayout(U(u"ab")), false},
      {"rich", RichLayout(U(u"a\uF700"), {kInkA}), false},
      {"empty binary", Bytes{}, true},
      {"one byte", Bytes{0}, true},
      {"odd length", odd, true},
      {"last unit not 0", notTerminated, true},
      {"format 2", format2, true},
      {"rich mark on 2 bytes", Bytes{1, 0}, true},
      {"text longer than the object", overlong, true},
      {"negative text length", negative, true},
  };
  for (const Case& c : cases) {
    RefVar str(MakeBinary(c.bytes));
    TRichString r(str);
    EXPECT_EQ(r.Verify(), c.malformed) << c.what;
    // Whatever the shape, the layout read lies inside the object.
    EXPECT_LE(2 * r.TextCount(), r.ByteLength()) << c.what;
    // Holds for malformed input too: the view cuts what the length word claims to what the object
    // has, so callers can walk text and ink without checking Verify first.
    EXPECT_LE(r.InkOffset() + r.InkSize(), r.ByteLength()) << c.what;
    EXPECT_GE(r.InkSize(), 0) << c.what;
  }
}

TEST_F(RichStrings, AStaleViewReadsTheNewLayout) {
  RefVar str(MakeRich(U(u"abc\uF700"), {kInkA}));
  TRichString r(str);
  // The object shrinks from 24 bytes to 4 behind the view's back. The view must take size and
  // layout from the object again, since a remembered length of 4 characters would lead it past the
  // end; 4 bytes hold at most two units.
  SetLength(str, 4);
  EXPECT_EQ(r.GetChar(0), 'a');
  EXPECT_EQ(r.ByteLength(), 4);
  EXPECT_LE(r.TextCount(), 2);
}

// ---------------------------------------------------------------------------------------------------
// Walking ink words

TEST_F(RichStrings, InkWordNumbersAndItems) {
  RefVar str(MakeRich(U(u"\uF700a\uF700b\uF700"), {kInkA, kInkB, kInkC}));
  TRichString r(str);
  // Ink words are numbered from 0 in text order. A text character or an offset past the end has no
  // number and gives -1.
  EXPECT_EQ(r.InkWordNoAtOffset(1), -1);
  EXPECT_EQ(r.InkWordNoAtOffset(4), 2);
  EXPECT_EQ(r.InkWordNoAtOffset(99), -1);
  long inkOffset = r.InkOffset();
  // These offsets count from the start of the string data. 0 can stand for "no such item" because
  // the text area before the ink takes at least 4 bytes.
  EXPECT_EQ(r.GetInkWordNoInfoOffset(0), inkOffset);
  EXPECT_EQ(r.GetInkWordNoInfoOffset(1), inkOffset + 8);
  EXPECT_EQ(r.GetInkWordNoInfoOffset(2), inkOffset + 8 + 8);
  EXPECT_EQ(r.GetInkWordNoInfoOffset(3), 0);
  // Characters 1 to 3 are a, ink, b. The second call shows a count beyond the text being cut to
  // it.
  EXPECT_EQ(r.NumInkWordsInRange(1, 3), 1);
  EXPECT_EQ(r.NumInkWordsInRange(0, 100), 3);

  // Here offsets count from the start of the ink data, not of the string. A range without ink gets
  // size 0 and the place where its ink would go: {1, 1} covers only the a, after the first item,
  // so offset 8. {2, 3} covers the second and third items, 8 + 4 = 12 bytes.
  struct Case {
    long start, count, offset, size;
  } cases[] = {{0, 1, 0, 8}, {1, 1, 8, 0}, {1, 2, 8, 8}, {2, 3, 8, 12}, {5, 0, 20, 0}, {0, 5, 0, 20}};
  for (const Case& c : cases) {
    long offset = -1, size = -1;
    r.GetInkData(c.start, c.count, &offset, &size);
    EXPECT_EQ(offset, c.offset) << c.start << "+" << c.count;
    EXPECT_EQ(size, c.size) << c.start << "+" << c.count;
  }

  // The clone holds only the data, 5 bytes, without the length in front or the padding behind.
  RefVar ink(r.CloneInkWordNo(1));
  EXPECT_TRUE(IsInkWord(ink));
  EXPECT_EQ(ObjectBytes(ink), kInkB);
  // A number with no item gives an empty ink word instead of an error.
  RefVar none(r.CloneInkWordNo(7));
  EXPECT_EQ(Length(none), 0);
}

TEST_F(RichStrings, RunsOfTextAndInk) {
  RefVar str(MakeRich(U(u"ab\uF700\uF700cde"), {kInkA, kInkB}));
  TRichString r(str);
  // Neighbouring text characters form one run, but each ink word is a run of its own: ab, ink,
  // ink, cde.
  EXPECT_EQ(r.NumInkAndTextRunsInRange(0, 7), 4);
  EXPECT_EQ(r.NumInkAndTextRunsInRange(1, 100), 4);
  EXPECT_EQ(r.NumInkAndTextRunsInRange(3, 2), 2);
  EXPECT_EQ(r.NumInkAndTextRunsInRange(7, 1), 0);
  int16_t lengths[4];
  const uint8_t* data[4];
  // The range starts inside the first text run, so that run has length 1. Text runs get a null
  // address, while ink runs get the address of their item, with the length at 0 and the data from
  // 2. These are raw addresses into the object, so they are used before anything else is allocated
  // in the heap.
  r.GetLengthsAndDataInRange(1, 6, lengths, data);
  EXPECT_EQ(lengths[0], 1);
  EXPECT_EQ(data[0], nullptr);
  EXPECT_EQ(lengths[1], 1);
  ASSERT_NE(data[1], nullptr);
  EXPECT_EQ(Get16(data[1], 0), kInkA.size());
  EXPECT_EQ(lengths[2], 1);
  ASSERT_NE(data[2], nullptr);
  EXPECT_EQ(data[2][2], kInkB[0]);
  EXPECT_EQ(lengths[3], 3);
  EXPECT_EQ(data[3], nullptr);
}

TEST_F(RichStrings, ALongTextRunIsSplitWhereSixteenBitsEnd) {
  UString text(40000, 'x');
  RefVar str(MakeBinary(PlainLayout(text)));
  TRichString r(str);
  // Run lengths are stored as int16_t, so 40000 characters become 32767 + 7233. The counting
  // method has to split in the same way as the filling one, because callers size their arrays by
  // the count.
  ASSERT_EQ(r.NumInkAndTextRunsInRange(0, 40000), 2);
  int16_t lengths[2];
  const uint8_t* data[2];
  r.GetLengthsAndDataInRange(0, 40000, lengths, data);
  EXPECT_EQ(lengths[0], 32767);
  EXPECT_EQ(lengths[1], 40000 - 32767);
}

TEST_F(RichStrings, DoStringerStuffCopiesTextAndInk) {
  RefVar str(MakeRich(U(u"a\uF700"), {kInkA}));
  TRichString r(str);
  UniChar text[2];
  uint8_t ink[8];
  long textBytes = 0, inkBytes = 0;
  // The text is copied without its terminator, so two units are enough. The ink is copied as
  // stored: 2 bytes of length, 3 of data and 3 of padding.
  r.DoStringerStuff(text, &textBytes, ink, &inkBytes);
  EXPECT_EQ(textBytes, 4);
  EXPECT_EQ(inkBytes, 8);
  EXPECT_EQ(text[1], kInk);
  EXPECT_EQ(Get16(ink, 0), 3);
  // Null buffers are allowed: nothing is copied, and the sizes are still reported.
  r.DoStringerStuff(nullptr, &textBytes, nullptr, &inkBytes);
  EXPECT_EQ(textBytes, 4);
}

// ---------------------------------------------------------------------------------------------------
// Editing

TEST_F(RichStrings, InsertingAnInkWordMakesAPlainStringRich) {
  RefVar plain(MakePlain(u"xyz"));
  RefVar rich(MakeRich(U(u"\uF700"), {kInkB}));
  TRichString p(plain);
  TRichString r(rich);
  // The arguments are source, source start, source count and the insertion index. The object grows
  // from 8 to 24 bytes, and the view p goes on working on it.
  p.InsertRange(&r, 0, 1, 1);
  EXPECT_EQ(p.Format(), kRichStringFormat);
  Bytes bytes = ObjectBytes(plain);
  EXPECT_EQ(bytes, RichLayout(U(u"x\uF700yz"), {kInkB}));
  EXPECT_EQ(Get16(bytes.data(), bytes.size() - 2) & 3, 1);
  EXPECT_EQ(p.Length(), 4);
}

TEST_F(RichStrings, DeletingTheOnlyInkWordMakesItPlain) {
  RefVar str(MakeRich(U(u"ab\uF700c"), {kInkA}));
  TRichString r(str);
  r.DeleteRange(2, 1);
  EXPECT_EQ(r.Format(), kPlainStringFormat);
  // Without ink, the padding and the length word go as well, leaving three characters and a
  // terminator.
  EXPECT_EQ(Length(str), 2 * 3 + 2);
  EXPECT_EQ(ObjectBytes(str), PlainLayout(U(u"abc")));
}

TEST_F(RichStrings, SetCharOnAnInkWordRemovesOnlyItsItem) {
  RefVar str(MakeRich(U(u"\uF700-\uF700-\uF700"), {kInkA, kInkB, kInkC}));
  TRichString r(str);
  // Character 2 is the second ink word, so kInkB must go from the middle of the ink data. If it
  // stayed, the last ink character would be paired with the wrong item.
  r.SetChar(2, 'q');
  EXPECT_EQ(ParseObject(str), (Parsed{1, U(u"\uF700-q-\uF700"), {kInkA, kInkC}}));
  r.SetChar(1, 'z');  // a text character: stored in place
  EXPECT_EQ(ParseObject(str), (Parsed{1, U(u"\uF700zq-\uF700"), {kInkA, kInkC}}));
  // Writing the ink character itself gives an ink word without data, keeping one item per word.
  r.SetChar(3, kInk);
  EXPECT_EQ(ParseObject(str), (Parsed{1, U(u"\uF700zq\uF700\uF700"), {kInkA, {}, kInkC}}));
  // The text has 5 characters, so 5 is the first index refused. SetChar never extends the string.
  CaughtError caught = CatchError([&] { r.SetChar(5, 'x'); });
  EXPECT_EQ(caught.error, kFramesErrOutOfBounds);
}

TEST_F(RichStrings, MungeRangeMovesInkBothWays) {
  RefVar a(MakeRich(U(u"A\uF700B\uF700C"), {kInkA, kInkB}));
  RefVar b(MakeRich(U(u"x\uF700y"), {kInkC}));
  TRichString ra(a);
  TRichString rb(b);
  // Replace "\uF700B" with the whole of b.
  ra.MungeRange(1, 2, &rb, 0, 3);
  EXPECT_EQ(ParseObject(a), (Parsed{1, U(u"Ax\uF700y\uF700C"), {kInkC, kInkB}}));
  EXPECT_FALSE(ra.Verify());
  // Insert parts of a string into itself.
  ra.InsertRange(&ra, 0, 2, 0);
  EXPECT_EQ(ParseObject(a), (Parsed{1, U(u"AxAx\uF700y\uF700C"), {kInkC, kInkB}}));
  // In AxAx, ink, y, ink, C, index 6 is the second ink word, so a copy of kInkB goes to the front.
  ra.InsertRange(&ra, 6, 1, 0);
  EXPECT_EQ(ParseObject(a), (Parsed{1, U(u"\uF700AxAx\uF700y\uF700C"), {kInkB, kInkC, kInkB}}));
  // The text has 9 characters, so the insertion index 10 is cut to 9 and the range, ink and y, is
  // appended.
  ra.InsertRange(&ra, 5, 2, 10);
  EXPECT_EQ(ParseObject(a), (Parsed{1, U(u"\uF700AxAx\uF700y\uF700C\uF700y"), {kInkB, kInkC, kInkB, kInkC}}));
  // Indexes beyond the text are cut to it.
  ra.DeleteRange(8, 100);
  EXPECT_EQ(ParseObject(a), (Parsed{1, U(u"\uF700AxAx\uF700y\uF700"), {kInkB, kInkC, kInkB}}));
  ra.DeleteRange(0, 100);
  EXPECT_EQ(ObjectBytes(a), PlainLayout(U(u"")));
}

TEST_F(RichStrings, APlainInkCharacterGetsAnEmptyItemInARichString) {
  RefVar rich(MakeRich(U(u"\uF700"), {kInkA}));
  RefVar plain(MakePlain(u"\uF700!"));
  TRichString r(rich);
  TRichString p(plain);
  // A rich string needs one item for each ink character. The incoming one has no data, so it gets
  // an item of length 0, which still takes 4 bytes.
  r.InsertRange(&p, 0, 2, 0);
  EXPECT_EQ(ParseObject(rich), (Parsed{1, U(u"\uF700!\uF700"), {{}, kInkA}}));
  // The plain string's own character has no data and it stays plain when nothing rich comes in.
  p.InsertRange(&p, 0, 1, 2);
  EXPECT_EQ(ObjectBytes(plain), PlainLayout(U(u"\uF700!\uF700")));
}

TEST_F(RichStrings, ReadOnlyStringsAndBuffersAreNotOverrun) {
  RefVar str(MakePlain(u"abc"));
  // The flag is set directly in the object header, and cleared again once both kinds of edit have
  // been refused.
  ObjectPtr(str)->sizeAndFlags |= kObjReadOnly;
  TRichString r(str);
  EXPECT_EQ(CatchError([&] { r.SetChar(0, 'x'); }).error, kFramesErrReadOnly);
  EXPECT_EQ(CatchError([&] { r.DeleteRange(0, 1); }).error, kFramesErrReadOnly);
  ObjectPtr(str)->sizeAndFlags &= ~kObjReadOnly;

  UniChar buffer[4] = {'a', 'b', 'c', 0};
  TRichString b(buffer);
  // A buffer is edited in place and cannot grow. The insertion below would make five characters
  // and a terminator, 12 bytes, where the array has 8, so it throws instead of writing past the
  // end.
  b.DeleteRange(0, 1);
  EXPECT_EQ(b.Length(), 2);
  EXPECT_EQ(buffer[0], 'b');
  UniChar more[] = {'x', 'y', 'z', 0};
  TRichString m(more);
  EXPECT_EQ(CatchError([&] { b.InsertRange(&m, 0, 3, 0); }).error, kFramesErrSizeTooLarge);
}

TEST_F(RichStrings, GrabPtrLocksUntilReleased) {
  RefVar str(MakePlain(u"abc"));
  TRichString r(str);
  // The lock belongs to the object and is counted, so each GrabPtr needs its ReleasePtr.
  UniChar* data = r.GrabPtr();
  EXPECT_EQ(data[0], 'a');
  EXPECT_EQ(ObjectPtr(str)->LockCount(), 1u);
  r.ReleasePtr();
  EXPECT_EQ(ObjectPtr(str)->LockCount(), 0u);
}

// ---------------------------------------------------------------------------------------------------
// Paragraph slots and MakeRichString

TEST_F(RichStrings, ParagraphSlots) {
  RefVar style(Intern("bold"));
  RefVar str(MakeRich(U(u"ab\uF700c"), {kInkA}));
  TRichString r(str);
  RefVar text(r.MakeParagraphTextSlot());
  // In paragraph text, 0xF701 stands where the rich string has its ink character 0xF700; the data
  // moves to the styles array.
  EXPECT_EQ(ObjectBytes(text), PlainLayout(U(u"ab\uF701c")));
  RefVar styles(r.MakeParagraphStylesSlot(style));
  // The array holds pairs of run length and style, with the ink word itself in the style's place.
  // The lengths 2 + 1 + 1 add up to the four characters of the text.
  ASSERT_EQ(Length(styles), 6);
  EXPECT_TRUE(HasClass(styles, "styles"));
  // A raw pointer into the array, good only until the next heap allocation; it is not used after
  // the checks that follow.
  Ref* slots = Slots(styles);
  EXPECT_EQ(slots[0], MAKEINT(2));
  EXPECT_EQ(slots[1], style.Get());
  EXPECT_EQ(slots[2], MAKEINT(1));
  EXPECT_TRUE(IsInkWord(slots[3]));
  EXPECT_EQ(ObjectBytes(slots[3]), kInkA);
  EXPECT_EQ(slots[4], MAKEINT(1));
  EXPECT_EQ(slots[5], style.Get());

  RefVar plain(MakePlain(u"hello"));
  TRichString p(plain);
  RefVar plainStyles(p.MakeParagraphStylesSlot(style));
  ASSERT_EQ(Length(plainStyles), 2);
  EXPECT_EQ(Slots(plainStyles)[0], MAKEINT(5));
  EXPECT_EQ(Slots(plainStyles)[1], style.Get());

  // And back again: the same bytes.
  RefVar back(MakeRichString(text, styles));
  EXPECT_EQ(ObjectBytes(back), ObjectBytes(str));
}

TEST_F(RichStrings, MakeRichStringWithoutInkCopiesTheText) {
  RefVar text(MakePlain(u"abc"));
  // Nil, an array without ink words and a value that is no array all mean "no ink". In each case
  // the result is a new object, so editing it leaves the paragraph's text alone.
  RefVar copy(MakeRichString(text, RefVar(NILREF)));
  EXPECT_NE(copy.Get(), text.Get());
  EXPECT_EQ(ObjectBytes(copy), ObjectBytes(text));
  RefVar stylesClass(Intern("styles"));
  RefVar styles(AllocateArray(stylesClass, 2));
  RefVar plainStyle(Intern("plain"));
  Slots(styles)[0] = MAKEINT(3);
  Slots(styles)[1] = plainStyle;
  RefVar copy2(MakeRichString(text, styles));
  EXPECT_NE(copy2.Get(), text.Get());
  EXPECT_EQ(ObjectBytes(copy2), ObjectBytes(text));
  RefVar copy3(MakeRichString(text, RefVar(MAKEINT(4))));
  EXPECT_EQ(ObjectBytes(copy3), ObjectBytes(text));
}

TEST_F(RichStrings, MakeRichStringRefusesInkWordsBeyondSixteenBits) {
  // One placeholder character, matched below by one run of length 1 whose style is the ink word.
  RefVar text(MakePlain(u"\uF701"));
  // An item stores its length in 16 bits, so a longer ink word has to be refused rather than have
  // its length cut. The error value names the ink word, not the text or the styles.
  RefVar big(MakeInkWord(Bytes(kMaxInkWordLength + 1, 7)));
  RefVar styles(AllocateArray(RefVar(Intern("styles")), 2));
  Slots(styles)[0] = MAKEINT(1);
  Slots(styles)[1] = big;
  CaughtError caught = CatchError([&] { MakeRichString(text, styles); });
  EXPECT_EQ(caught.error, kFramesErrSizeTooLarge);
  EXPECT_EQ(caught.value, big.Get());
  // The largest that fits is taken.
  RefVar largest(MakeInkWord(Bytes(kMaxInkWordLength, 7)));
  Slots(styles)[1] = largest;
  RefVar made(MakeRichString(text, styles));
  Parsed parsed = ParseObject(made);
  ASSERT_EQ(parsed.inks.size(), 1u);
  EXPECT_EQ(parsed.inks[0].size(), static_cast<size_t>(kMaxInkWordLength));
}

// ---------------------------------------------------------------------------------------------------
// Comparison

TEST_F(RichStrings, InkWordsCompareByTheirData) {
  // Bytes compare as unsigned, so 0x80 comes after 0x7F, and data that is the beginning of longer
  // data comes first.
  struct Case {
    Bytes a, b;
    int sign;
  } cases[] = {
      {{1, 2, 3}, {1, 2, 3}, 0},
      {{1, 2}, {1, 2, 3}, -1},
      {{1, 2, 3}, {1, 2}, 1},
      {{0x80}, {0x7F}, 1},
      {{}, {}, 0},
      {{}, {0}, -1},
  };
  for (const Case& c : cases) {
    RefVar a(MakeRich(U(u"x\uF700"), {c.a}));
    RefVar b(MakeRich(U(u"x\uF700"), {c.b}));
    TRichString ra(a);
    TRichString rb(b);
    // Both arguments are character offsets: the ink character follows the x in each string. Only
    // the sign of the result is checked, not its size.
    long order = ra.CompareInk(&rb, 1, 1);
    EXPECT_EQ((order > 0) - (order < 0), c.sign);
    // A count of -1 means up to the end. The x is equal on both sides, so the ink decides the
    // whole comparison.
    int32_t whole = ra.CompareSubStringCommon(&rb, 0, -1, false);
    EXPECT_EQ((whole > 0) - (whole < 0), c.sign);
  }
}

TEST_F(RichStrings, CompareSubStringCommonTakesARangeOfTheFirst) {
  RefVar a(MakePlain(u"Hello World"));
  RefVar b(MakePlain(u"world"));
  TRichString ra(a);
  TRichString rb(b);
  // Start and count select World from the first string, while the second is taken whole. The last
  // argument asks for case to matter: without it World equals world, with it they differ.
  EXPECT_EQ(ra.CompareSubStringCommon(&rb, 6, 5, false), 0);
  EXPECT_NE(ra.CompareSubStringCommon(&rb, 6, 5, true), 0);
  EXPECT_EQ(ra.CompareSubStringCommon(&rb, 6, -1, false), 0);
  // Only Worl is taken, and as the beginning of world it sorts before it.
  EXPECT_LT(ra.CompareSubStringCommon(&rb, 6, 4, false), 0);
  // Ink against text: the ink side sorts after.
  RefVar ink(MakeRich(U(u"\uF700"), {kInkA}));
  RefVar x(MakePlain(u"x"));
  TRichString ri(ink);
  TRichString rx(x);
  EXPECT_EQ(ri.CompareSubStringCommon(&rx, 0, -1, false), 1);
  EXPECT_EQ(rx.CompareSubStringCommon(&ri, 0, -1, false), -1);
}

}  // namespace
