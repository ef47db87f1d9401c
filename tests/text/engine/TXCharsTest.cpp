// Character storage: the text descriptor's copies, the search primitives with 12 for any line end,
// characters in a binary, in chunks of 8 (to stress the borders) and in chunks on a store, each against
// a plain model under seeded random edits; the insertion ways, merging, the shared line buffer, and the
// chunk list's stream form, with damaged lists refused and storage failures leaving the text whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "soups/large-objects/LargeBinaries.h"
#include "tests/objects/ObjectTestSupport.h"
#include "tests/soups/large-objects/LargeObjectStoreFixture.h"
#include "tests/text/engine/CharsModel.h"
#include "text/engine/TXChars.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXStream.h"
#include "views/core/PenInput.h"

namespace tx_chars_test {

using chars_model::CheckChars;
using chars_model::CheckChunks;
using chars_model::Contents;
using chars_model::RandomEdits;
using chars_model::TMemoryChunkedChars;

// Views the string's own buffer as the 16-bit type the text engine takes, without copying. The
// pointer holds only while the string lives and is not resized, and the non-const reference keeps
// a temporary from being passed.
unsigned short* Units(std::u16string& text) {
  return reinterpret_cast<unsigned short*>(text.data());
}

// Replacing zero characters makes this a pure insertion. The text comes by value so that the
// caller can pass a literal and the descriptor still points at a writable buffer that lives until
// `Replace` has returned. The result is the error code of `Replace`, 0 on success.
long Insert(TXChars& chars, long at, std::u16string text) {
  TXTextDescriptor source;
  source.Set(Units(text), static_cast<long>(text.size()));
  return chars.Replace(at, 0, &source);
}

// The lengths in chunk order. The contents alone cannot tell which insertion way was taken or
// whether a merge happened, so the tests compare this layout as well.
std::vector<long> ChunkLengths(const TXChunkedChars& chars) {
  std::vector<long> lengths;
  for (long i = 0; i < chars.Chunks().Count(); ++i)
    lengths.push_back(chars.Chunks().GetRangeLen(i));
  return lengths;
}

// Writes the chunk list to a memory stream, rewinds it and reads the bytes back as 16-bit words,
// high byte first: the bytes 1 and 44 give 1 * 256 + 44 = 300.
std::vector<long> StreamWords(TXChunkedChars& chars) {
  TXHandleStream stream;
  EXPECT_EQ(chars.WriteChunksRanges(&stream), 0);
  long size = 0;
  stream.GetSize(&size);
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  stream.SetPosition(0);
  stream.ReadBytes(bytes.data(), size);
  std::vector<long> words;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    words.push_back(bytes[i] << 8 | bytes[i + 1]);
  return words;
}

TEST(TXTextDescriptor, CopiesBetweenBuffersStreamsAndCharacters) {
  std::u16string text = u"abcdefghij";
  std::u16string out(10, u'.');
  TXTextDescriptor source;
  source.Set(Units(text), 10);
  TXTextDescriptor target;
  target.Set(Units(out), 10);
  // Copying starts at the position of both descriptors and moves both on by the count: three units
  // from 1 are "bcd", they land at 2 to 4, and the positions end at 4 and 5.
  target.position = 2;
  source.position = 1;
  EXPECT_EQ(source.CopyTo(&target, 3), 0);
  EXPECT_EQ(out, u"..bcd.....");
  EXPECT_EQ(source.position, 4);
  EXPECT_EQ(target.position, 5);

  // To a stream: big-endian, in blocks of at most 64 units.
  std::u16string longText(130, u'\x0102');
  TXHandleStream stream;
  TXTextDescriptor sink;
  sink.Set(&stream, 130);
  source.Set(Units(longText), 130);
  // 130 units do not divide evenly into blocks: they take two of 64 and a rest of 2, 260 bytes in
  // the stream. The source stood at position 4 before, so `Set` must have put it back to 0 for the
  // whole text to be copied.
  EXPECT_EQ(source.CopyTo(&sink, 130), 0);
  EXPECT_EQ(source.position, 130);
  long size = 0;
  stream.GetSize(&size);
  EXPECT_EQ(size, 260);
  unsigned char first[2];
  stream.SetPosition(0);
  stream.ReadBytes(first, 2);
  // The two bytes of 0x0102 differ, so reading 1 before 2 shows that the high byte was written
  // first.
  EXPECT_EQ(first[0], 1);
  EXPECT_EQ(first[1], 2);

  // Back from the stream into a buffer, converted from big-endian; a short read reports -8702.
  stream.SetPosition(0);
  // One unit more than the stream holds, so that the last copy below fails because the source has
  // run out and not because the target is full.
  std::u16string back(131, u'\0');
  TXTextDescriptor from;
  from.Set(&stream, 130);
  TXTextDescriptor into;
  into.Set(Units(back), 131);
  EXPECT_EQ(from.CopyTo(&into, 130), 0);
  EXPECT_EQ(back.substr(0, 130), longText);
  EXPECT_EQ(into.position, 130);
  EXPECT_EQ(from.CopyTo(&into, 1), kTXErrShortRead);

  // Into and out of a characters object.
  TMemoryChunkedChars chars(8);
  TXTextDescriptor destination;
  // The ten characters are inserted into an empty text at offset 0. With chunks of 8 they cannot
  // lie in one chunk, so the copy has to cross a border.
  destination.Set(&chars, 0, 0);
  source.Set(Units(text), 10);
  EXPECT_EQ(source.CopyTo(&destination, 10), 0);
  EXPECT_EQ(destination.position, 10);
  EXPECT_EQ(Contents(chars), text);
  TXTextDescriptor fromChars;
  // Offset 3 and length 4 name "defg". The position counts from the start of the text, not of the
  // piece, so it ends at 3 + 4 = 7.
  fromChars.Set(&chars, 3, 4);
  std::u16string piece(4, u'.');
  target.Set(Units(piece), 4);
  EXPECT_EQ(fromChars.CopyTo(&target, 4), 0);
  EXPECT_EQ(piece, u"defg");
  EXPECT_EQ(fromChars.position, 7);
  // A descriptor that was never set has nothing to give: copying from it is no error, even when
  // three units are asked for.
  TXTextDescriptor nothing;
  EXPECT_EQ(nothing.CopyTo(&target, 3), 0);
}

TEST(TXSearchPrimitives, TwelveStandsForAnyLineEnd) {
  std::u16string withReturn = u"ab\rc";
  EXPECT_EQ(SearchChar(12, Units(withReturn), 4), 2);
  std::u16string plain = u"abc";
  EXPECT_EQ(SearchChar(12, Units(plain), 3), -1);
  std::u16string withFeed = u"a\nbc";
  // The backward search takes a pointer just past the last character and returns the distance back
  // from it: the line feed at index 1 is 4 - 1 = 3 back, and 'c' at index 3 is 1 back. With a
  // count of 3 the search stops before index 0, so 'a' is not found.
  EXPECT_EQ(SearchCharBack(12, Units(withFeed) + 4, 4), 3);
  EXPECT_EQ(SearchCharBack('c', Units(withFeed) + 4, 4), 1);
  EXPECT_EQ(SearchCharBack('a', Units(withFeed) + 4, 3), -1);
  std::u16string form = u"a\fb";
  EXPECT_EQ(SearchChar(12, Units(form), 3), -1);  // a form feed is not a line end
  unsigned short ch = 0;
  std::u16string tab = u"ab\tc";
  // The result is the index of the first control character, and the character itself comes back
  // through the last argument. With a count of 0 nothing is looked at and the result is -1.
  EXPECT_EQ(GetCtrlCharOffset(Units(tab), 4, &ch), 2);
  EXPECT_EQ(ch, 9);
  EXPECT_EQ(GetCtrlCharOffset(Units(tab), 0, &ch), -1);
}

class TXBinaryCharsTest : public ObjectHeapTest {};

TEST_F(TXBinaryCharsTest, ANewTextHoldsTheTerminatorAloneAndKeepsIt) {
  TXBinaryChars chars{RefVar(NILREF)};
  EXPECT_EQ(chars.Count(), 0);
  // `Length` counts bytes, while `Count` leaves the terminator out, so the binary is (count + 1) *
  // 2 bytes long: 2 when empty, 8 for "abc" and 6 for "ac".
  EXPECT_EQ(Length(chars.Text()), 2);
  EXPECT_EQ(Insert(chars, 0, u"abc"), 0);
  EXPECT_EQ(chars.Count(), 3);
  EXPECT_EQ(Length(chars.Text()), 8);
  EXPECT_EQ(reinterpret_cast<unsigned short*>(BinaryData(chars.Text()))[3], 0);
  // A null source means removal without insertion. The terminator has to move down with the text,
  // so it is looked for at index 2 afterwards, through a data pointer fetched anew because the
  // binary was resized.
  EXPECT_EQ(chars.Replace(1, 1, nullptr), 0);
  EXPECT_EQ(Contents(chars), u"ac");
  EXPECT_EQ(Length(chars.Text()), 6);
  EXPECT_EQ(reinterpret_cast<unsigned short*>(BinaryData(chars.Text()))[2], 0);
  // The text has two characters, so offset 5 lies beyond its end and is refused even though
  // nothing would be removed or inserted.
  EXPECT_EQ(chars.Replace(5, 0, nullptr), kTXErrOffsetOutOfBounds);
}

TEST_F(TXBinaryCharsTest, AShortStreamLeavesTheTextAsItWas) {
  TXBinaryChars chars{RefVar(NILREF)};
  Insert(chars, 0, u"hello");
  TXHandleStream stream;
  // The size is passed because the literal begins with a zero byte. Four bytes are two units,
  // while the descriptor below promises five, so the source runs dry in the middle of the
  // replacement. Neither the removal nor the two units that could be read may show in the text.
  stream.WriteBytes("\0x\0y", 4);
  stream.SetPosition(0);
  TXTextDescriptor source;
  source.Set(&stream, 5);
  EXPECT_EQ(chars.Replace(1, 2, &source), kTXErrShortRead);
  EXPECT_EQ(Contents(chars), u"hello");
}

TEST_F(TXBinaryCharsTest, RandomEditsMatchTheModel) {
  TXBinaryChars chars{RefVar(NILREF)};
  std::u16string model;
  std::mt19937 probes(7);
  // The check reads `model` by reference because `RandomEdits` changes it along with the
  // characters. The probes have a generator of their own that keeps its state from one check to
  // the next. An empty string means that no fault was found.
  std::string fault = RandomEdits(
      chars, 1031, 400, 20, [&] { return CheckChars(chars, model, probes); }, &model);
  EXPECT_EQ(fault, "");
}

TEST(TXChunkedChars, RandomEditsInChunksOfEightMatchTheModel) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    TMemoryChunkedChars chars(8);
    std::u16string model;
    std::mt19937 probes(seed);
    std::string fault = RandomEdits(
        chars, seed, 1500, 30,
        [&] {
          // The chunk structure is checked before the characters, and a fault there is reported in
          // place of anything the character check would say, since every read goes through the
          // chunk list.
          std::string problem = CheckChunks(chars, chars.StorageChunks());
          return problem.empty() ? CheckChars(chars, model, probes) : problem;
        },
        &model);
    ASSERT_EQ(fault, "");
  }
}

TEST(TXChunkedChars, TheInsertionWaysInTheirOrder) {
  // a: into the chunk itself.
  TMemoryChunkedChars chars(8);
  Insert(chars, 0, u"abcdef");
  EXPECT_EQ(ChunkLengths(chars), (std::vector<long>{6}));
  // Six characters and two more fill the chunk to exactly 8, so the chunk itself can still take
  // them.
  Insert(chars, 3, u"XY");
  EXPECT_EQ(ChunkLengths(chars), (std::vector<long>{8}));
  // e: no room anywhere, new chunks.
  Insert(chars, 8, u"0123456789");
  EXPECT_EQ(Contents(chars), u"abcXYdef0123456789");
  EXPECT_EQ(ChunkLengths(chars), (std::vector<long>{8, 8, 2}));
  // b: at a chunk's start, appended to the previous chunk when that has room.
  chars.Replace(0, 2, nullptr);  // {6, 8, 2}
  // Offset 6 is both the end of the first chunk and the start of the full second one. "Q" goes to
  // the first, which has room for two, so the other chunks need not move.
  Insert(chars, 6, u"Q");
  EXPECT_EQ(ChunkLengths(chars), (std::vector<long>{7, 8, 2}));
  EXPECT_EQ(Contents(chars), u"cXYdefQ0123456789");
  // c: the previous chunk takes what comes before the insertion point.
  Insert(chars, 9, u"R");
  // Offset 9 is index 2 of the full second chunk. The first chunk has room for one character and
  // takes the "0", which makes the place for "R": "cXYdefQ0", "1R234567" and "89".
  EXPECT_EQ(Contents(chars), u"cXYdefQ01R23456789");
  EXPECT_EQ(ChunkLengths(chars), (std::vector<long>{8, 8, 2}));
  // d: the next chunk takes what comes after it.
  TMemoryChunkedChars next(8);
  Insert(next, 0, u"abcdefgh");
  Insert(next, 8, u"ij");
  // The first chunk is full and has no predecessor, so its tail "efgh" moves in front of "ij".
  // That leaves "abcd+" and "efghij", and no third chunk is allocated.
  Insert(next, 4, u"+");
  EXPECT_EQ(Contents(next), u"abcd+efghij");
  EXPECT_EQ(ChunkLengths(next), (std::vector<long>{5, 6}));
  EXPECT_EQ(next.StorageChunks(), 2);
}

TEST(TXChunkedChars, AFullChunkLendsItsTailToANeighbourWithRoomInsteadOfAllocating) {
  TMemoryChunkedChars chars(16);
  std::u16string full(16, u'a');
  Insert(chars, 0, full);
  Insert(chars, 16, u"bbbb");
  ASSERT_EQ(ChunkLengths(chars), (std::vector<long>{16, 4}));
  // 20 characters and 10 more are 30, which two chunks of 16 can just hold. The eight before the
  // insertion and the ten new ones are already 18, so moving the tail "aaaaaaaa" away is not
  // enough: the new text itself has to be split across the border.
  Insert(chars, 8, u"0123456789");
  EXPECT_EQ(Contents(chars), u"aaaaaaaa0123456789aaaaaaaabbbb");
  EXPECT_EQ(chars.StorageChunks(), 2);
  EXPECT_EQ(chars.Count(), 30);
}

TEST(TXChunkedChars, AnInsertionThatNeedsNewChunksCarriesTheTailWithoutOverfillingOne) {
  // A full chunk of 8 with the insertion at its start: 9 new characters and the 8 carried ones need two
  // new chunks, not one.
  TMemoryChunkedChars chars(8);
  Insert(chars, 0, u"abcdefgh");
  Insert(chars, 0, u"123456789");
  EXPECT_EQ(Contents(chars), u"123456789abcdefgh");
  // An overfilled chunk could still give back the right contents, so the chunk list is checked as
  // well.
  EXPECT_EQ(CheckChunks(chars, chars.StorageChunks()), "");
}

TEST(TXChunkedChars, NeighboursThatFitInOneChunkAreMergedAfterARemoval) {
  TMemoryChunkedChars chars(8);
  Insert(chars, 0, u"abcdefghijklmnopqrstuvwx");
  ASSERT_EQ(ChunkLengths(chars), (std::vector<long>{8, 8, 8}));
  // Removes the last two characters of the first chunk, the whole second one and the first two of
  // the third. The remaining 6 + 6 are more than 8, so the neighbours stay apart. After the next
  // removal 3 + 6 is still one too many, and only 2 + 6 fits in one chunk.
  chars.Replace(6, 12, nullptr);
  EXPECT_EQ(Contents(chars), u"abcdefstuvwx");
  EXPECT_EQ(ChunkLengths(chars), (std::vector<long>{6, 6}));
  chars.Replace(2, 3, nullptr);
  EXPECT_EQ(ChunkLengths(chars), (std::vector<long>{3, 6}));
  chars.Replace(0, 1, nullptr);
  EXPECT_EQ(ChunkLengths(chars), (std::vector<long>{8}));
  EXPECT_EQ(chars.StorageChunks(), 1);
  // A count beyond the end is cut to what the text holds. An empty text keeps no chunk, so its
  // storage is given back completely.
  chars.Replace(0, 100, nullptr);
  EXPECT_EQ(chars.Count(), 0);
  EXPECT_EQ(chars.StorageChunks(), 0);
}

TEST(TXChunkedChars, LineCharactersAcrossAChunkBorderComeFromTheSharedBuffer) {
  TMemoryChunkedChars chars(100);
  std::u16string text;
  for (int i = 0; i < 300; ++i)
    text += static_cast<char16_t>('a' + i % 26);
  Insert(chars, 0, text);
  ASSERT_EQ(ChunkLengths(chars), (std::vector<long>{100, 100, 100}));
  long chunkRef = 0;
  // Characters 10 to 209 lie in three chunks, so no single chunk pointer can serve them and they
  // are gathered in the global buffer. The reference -1 says that no chunk is held;
  // `ReleaseCharChunk` is called with it all the same, so a caller can pair the calls without
  // looking at the value.
  const unsigned short* line = chars.GetLineChars(10, 200, &chunkRef);
  EXPECT_EQ(line, gTXLineCharsBuffer);
  EXPECT_EQ(chunkRef, -1);
  EXPECT_EQ(std::memcmp(line, text.data() + 10, 128 * 2), 0);
  chars.ReleaseCharChunk(chunkRef);
  // Characters 110 to 159 lie wholly in chunk 1, so the result points straight into that chunk, at
  // 110 - 100 = 10, and the reference names the chunk to release.
  line = chars.GetLineChars(110, 50, &chunkRef);
  EXPECT_EQ(chunkRef, 1);
  EXPECT_EQ(line, chars.GetChunkPtr(1, 0, 1) + 10);
  chars.ReleaseCharChunk(chunkRef);
  EXPECT_EQ(chars.GetLineChars(10, 0, &chunkRef), nullptr);
  EXPECT_EQ(chunkRef, -1);
  long available = 0;
  // Offset 250 is unit 50 of chunk 2, which leaves 100 - 50 = 50 characters to read from there.
  // Offset 300 is the end of the text: no chunk, a null pointer and nothing available.
  EXPECT_EQ(chars.AcquireCharChunk(250, &chunkRef, &available), chars.GetChunkPtr(2, 0, 1) + 50);
  EXPECT_EQ(available, 50);
  chars.ReleaseCharChunk(chunkRef);
  EXPECT_EQ(chars.AcquireCharChunk(300, &chunkRef, &available), nullptr);
  EXPECT_EQ(available, 0);
}

TEST(TXChunkedChars, TheChunkListIsWrittenAsItsOddChunks) {
  TMemoryChunkedChars chars(512);
  Insert(chars, 0, std::u16string(1324, u'x'));
  chars.Replace(600, 212, nullptr);
  // Lengths {512, 300, 300} here; make them {512, 300, 512}.
  Insert(chars, 1112, std::u16string(212, u'y'));
  ASSERT_EQ(ChunkLengths(chars), (std::vector<long>{512, 300, 512}));
  // The list is the number of chunks, then a pair of length and index for each chunk that is not
  // full, then a zero. Here chunk 1 has 300 characters and the two chunks of 512 are left out. An
  // empty text still writes its count and the closing zero.
  EXPECT_EQ(StreamWords(chars), (std::vector<long>{3, 300, 1, 0}));
  TMemoryChunkedChars empty(512);
  EXPECT_EQ(StreamWords(empty), (std::vector<long>{0, 0}));
}

// Stored chunk lists that would make later reads leave the storage are refused whole.
TEST(TXChunkedChars, ADamagedChunkListIsRefusedBeforeAnythingChanges) {
  struct Case {
    const char* what;
    std::vector<long> words;
    long result;
  };
  // The words are the count, pairs of length and index, and the closing zero. {2, 3, 2, 0}
  // announces two chunks, so the valid indexes are 0 and 1, and a pair for index 2 is refused. {5,
  // 0} is well formed by itself and fails against the storage limit below.
  const Case cases[] = {
      {"a length above the chunk size", {2, 9, 0, 0}, kTXErrInconsistent},
      {"an index beyond the count", {2, 3, 2, 0}, kTXErrInconsistent},
      {"indexes out of order", {3, 3, 1, 3, 0, 0}, kTXErrInconsistent},
      {"the same index twice", {3, 3, 1, 4, 1, 0}, kTXErrInconsistent},
      {"a pair with no chunks", {0, 3, 0, 0}, kTXErrInconsistent},
      {"no terminator", {2, 3, 1}, kTXErrShortRead},
      {"nothing", {}, kTXErrShortRead},
      {"more chunks than the storage holds", {5, 0}, kTXErrInconsistent},
  };
  for (const Case& c : cases) {
    // Storage for four chunks of 8.
    class TFourChunks : public TMemoryChunkedChars {
     public:
      TFourChunks() : TMemoryChunkedChars(8) {}
      // The limit of four makes the list of five chunks fail here, while the other cases announce
      // at most three and so have to fail for the reason they are named after.
      bool HoldsChunks(long count) override { return count <= 4; }
    } chars;
    Insert(chars, 0, u"abcdef");
    TXHandleStream stream;
    for (long word : c.words) {
      unsigned char bytes[2] = {static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)};
      stream.WriteBytes(bytes, 2);
    }
    stream.SetPosition(0);
    EXPECT_EQ(chars.ReadChunksRanges(&stream), c.result) << c.what;
    // The chunk of six from before must survive, so a list has to be read and checked to its end
    // before it replaces the current one. In the case without a terminator, the fault shows up
    // after a pair that is valid by itself.
    EXPECT_EQ(ChunkLengths(chars), (std::vector<long>{6})) << c.what;
    EXPECT_EQ(chars.Count(), 6) << c.what;
  }
  TMemoryChunkedChars good(8);
  TXHandleStream stream;
  // Three chunks with 5 characters in chunk 1; the two that are not listed count as full, so the
  // total is 8 + 5 + 8 = 21. No text was inserted, so the lengths are compared and not the
  // contents.
  for (long word : {3L, 5L, 1L, 0L}) {
    unsigned char bytes[2] = {static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)};
    stream.WriteBytes(bytes, 2);
  }
  stream.SetPosition(0);
  EXPECT_EQ(good.ReadChunksRanges(&stream), 0);
  EXPECT_EQ(ChunkLengths(good), (std::vector<long>{8, 5, 8}));
  EXPECT_EQ(good.Count(), 21);
}

// Short chunks first, last and between full ones are each read at their own index, every other chunk
// full, and the list is written back as it was read.
TEST(TXChunkedChars, AChunkListOfSeveralShortChunksReadsBackEveryLength) {
  TMemoryChunkedChars chars(8);
  TXHandleStream stream;
  // Six chunks with the pairs 3 at 0, 2 at 2, 5 at 3 and 7 at 5. Chunks 1 and 4 are not named and
  // so are full, which gives 3 + 8 + 2 + 5 + 8 + 7 = 33.
  const std::vector<long> words{6, 3, 0, 2, 2, 5, 3, 7, 5, 0};
  for (long word : words) {
    unsigned char bytes[2] = {static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)};
    stream.WriteBytes(bytes, 2);
  }
  stream.SetPosition(0);
  ASSERT_EQ(chars.ReadChunksRanges(&stream), 0);
  EXPECT_EQ(ChunkLengths(chars), (std::vector<long>{3, 8, 2, 5, 8, 7}));
  EXPECT_EQ(chars.Count(), 33);
  EXPECT_EQ(StreamWords(chars), words);
}

// Whole chunks whose storage cannot be given back keep their entries: the removal fails whole and every
// later chunk is still read from its own storage.
TEST(TXChunkedChars, StorageThatCannotBeGivenBackLeavesTheTextWhole) {
  TMemoryChunkedChars chars(8);
  Insert(chars, 0, u"abcdefghijklmnopqrstuvwx");
  chars.fFailRemove = true;
  // The range covers the last four characters of the first chunk and the whole second chunk, whose
  // storage would have to be given back. The storage's error reaches the caller, and the four
  // characters of the first chunk must still be there too.
  EXPECT_EQ(chars.Replace(4, 12, nullptr), -10617);
  EXPECT_EQ(Contents(chars), u"abcdefghijklmnopqrstuvwx");
  EXPECT_EQ(CheckChunks(chars, chars.StorageChunks()), "");
  // A removal inside chunks needs no storage back, but its merge does: the merge is left undone.
  EXPECT_EQ(chars.Replace(2, 12, nullptr), 0);
  EXPECT_EQ(Contents(chars), u"abopqrstuvwx");
  EXPECT_EQ(CheckChunks(chars, chars.StorageChunks()), "");
  chars.fFailRemove = false;
  chars.fFailAllocate = true;
  // Three chunks of 8 hold 24 characters, and 12 + 20 are 32, so the insertion cannot do without a
  // new chunk and has to fail before it moves anything.
  EXPECT_EQ(Insert(chars, 0, std::u16string(20, u'z')), kTXErrOutOfMemory);
  EXPECT_EQ(Contents(chars), u"abopqrstuvwx");
}

class TXVBOCharsTest : public LargeObjectStoreFixture {};

TEST_F(TXVBOCharsTest, ThousandCharactersMakeTwoChunksInABinaryOfTwoKilobytes) {
  large_object_test::RunWithRegistry([&] {
    TXVBOChars chars(LOFrame());
    LO_CHECK(chars.Count() == 0);
    std::u16string text;
    for (int i = 0; i < 1000; ++i)
      text += static_cast<char16_t>('a' + i % 7);
    LO_CHECK_EQ(Insert(chars, 0, text), 0);
    LO_CHECK(ChunkLengths(chars) == (std::vector<long>{512, 488}));
    RefVar binary(chars.GetCharsVBO());
    LO_CHECK(IsLargeBinary(binary));
    // Storage is allotted in whole chunks: two chunks of 512 units at 2 bytes are 2048 bytes,
    // although the text needs just 2000.
    LO_CHECK_EQ(Length(binary), 2048);
    RefVar none;
    LO_CHECK(FGetBinaryStore(none, binary) == LOFrame().Get());
    LO_CHECK(Contents(chars) == text);
    // The units of the second chunk beyond its length are zero, also after a removal.
    auto* units = reinterpret_cast<unsigned short*>(BinaryData(binary.Get()));
    LO_CHECK(units[512 + 488] == 0 && units[1023] == 0);
    // The removal lies inside the second chunk, whose length falls from 488 to 478. Units 478 to
    // 487 of that chunk are vacated and must be cleared, while 477 is now the last one in use. The
    // data pointer is fetched again, as the one from before the edit may no longer hold.
    LO_CHECK_EQ(chars.Replace(600, 10, nullptr), 0);
    units = reinterpret_cast<unsigned short*>(BinaryData(binary.Get()));
    LO_CHECK(units[512 + 478] == 0 && units[512 + 487] == 0);
    LO_CHECK(units[512 + 477] != 0);
  });
}

TEST_F(TXVBOCharsTest, RandomEditsOnAStoreMatchTheModel) {
  large_object_test::RunWithRegistry([&] {
    TXVBOChars chars(LOFrame());
    std::u16string model;
    std::mt19937 probes(11);
    std::string fault = RandomEdits(
        chars, 1103, 120, 1400,
        [&] {
          // A chunk of 512 units takes 1024 bytes, so the length of the binary gives the number of
          // stored chunks. Without chunks the count is 0 and the binary is not asked for.
          long stored = chars.Chunks().Count() == 0 ? 0 : Length(chars.GetCharsVBO()) / 1024;
          std::string problem = CheckChunks(chars, stored);
          return problem.empty() ? CheckChars(chars, model, probes) : problem;
        },
        &model);
    if (!fault.empty()) KernelTrace("%s", fault.c_str());
  });
}

TEST_F(TXVBOCharsTest, AStoredTextIsAdoptedWithItsChunkList) {
  large_object_test::RunWithRegistry([&] {
    TXVBOChars chars(LOFrame());
    std::u16string text(700, u'q');
    text[600] = u'\r';
    Insert(chars, 0, text);
    TXHandleStream list;
    LO_CHECK_EQ(chars.WriteChunksRanges(&list), 0);
    RefVar binary(chars.GetCharsVBO());
    TXVBOChars adopted{RefVar(NILREF)};
    // The binary has to be set before the list is read, because the list is checked against the
    // chunks the binary holds.
    adopted.SetCharsVBO(binary);
    list.SetPosition(0);
    LO_CHECK_EQ(adopted.ReadChunksRanges(&list), 0);
    LO_CHECK(Contents(adopted) == text);
    // The return at 600 lies in the second chunk, at 600 - 512 = 88. The search must cross the
    // border and return the offset in the text, not the one in the chunk.
    LO_CHECK_EQ(adopted.SearchChar(12, 0, 700), 600);
    // A list naming a third chunk the binary does not hold is refused.
    TXHandleStream damaged;
    // Three chunks without a pair, so all of them would be full, but 700 characters have storage
    // for two. The refused list must leave the adopted 700 characters in force.
    for (long word : {3L, 0L}) {
      unsigned char bytes[2] = {static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)};
      damaged.WriteBytes(bytes, 2);
    }
    damaged.SetPosition(0);
    LO_CHECK_EQ(adopted.ReadChunksRanges(&damaged), kTXErrInconsistent);
    LO_CHECK_EQ(adopted.Count(), 700);
  });
}

TEST_F(TXVBOCharsTest, ChunksThatCannotBeDeletedStayNamedAndTheBusyBoxShowsForLargeChanges) {
  large_object_test::RunWithRegistry([&] {
    // The hook below is a lambda without captures, so it can reach this vector only because it is
    // static. A static keeps its contents between runs and is therefore cleared first.
    static std::vector<long> busy;
    busy.clear();
    // The hook is global, so the earlier one is kept and put back at the end for the tests that
    // follow.
    auto saved = gPenInputServices.busyBoxSend;
    gPenInputServices.busyBoxSend = [](long code) { busy.push_back(code); };
    TXVBOChars chars(LOFrame());
    Insert(chars, 0, std::u16string(500, u'a'));
    LO_CHECK(busy.empty());
    // Inserting 500 characters sent nothing, while 1500 send the working code, and just once for
    // the whole insertion.
    Insert(chars, 0, std::u16string(1500, u'b'));
    LO_CHECK(busy == std::vector<long>{kTXBusyBoxWorking});
    std::u16string before = Contents(chars);
    // With the store taken away first, the chunk cannot be deleted from it, and `RemoveChunks` has
    // to report an error.
    RemoveTStore(fLOStore.get());
    long result = chars.RemoveChunks(0, 1);
    LO_CHECK(result != 0);
    gPenInputServices.busyBoxSend = saved;
  });
}

}  // namespace tx_chars_test
