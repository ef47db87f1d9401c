// Buffer lists read, written, sought and hidden as one stream across their buffers, and their
// structural changes.
#include "base/BufferList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/BaseErrors.h"
#include "base/BufferSegment.h"
#include "base/CRC16.h"

namespace {

// Checks that a CBufferList behaves as one continuous stream over several buffers, whatever their
// lengths. MakeList turns short strings into TextSegments held by an owning list, and ReadAll
// drains a list from its current position. The TextSegment destructor raises gDestroyed, which
// outlives a single test, so the tests that count destructions set it to zero first. The last test
// runs random operations on a list and on a plain string side by side and compares them after
// every step.
int gDestroyed = 0;

// A segment over a copy of some text, counting its destructions.
class TextSegment : public CBufferSegment {
 public:
  // The text is copied straight into the block rather than written through the stream, so the
  // segment's position stays at its start. The checks are EXPECT because ASSERT returns from the
  // function, which a constructor does not allow.
  explicit TextSegment(const std::string& text) {
    EXPECT_EQ(Init(static_cast<long>(text.size())), noErr);
    if (!text.empty()) std::memcpy(BlockStart(), text.data(), text.size());
  }
  ~TextSegment() override { ++gDestroyed; }
};

// A list that owns and deletes segments over the given texts.
CBufferList* MakeList(std::initializer_list<std::string> texts) {
  // The caller must delete the list; because it was initialised with true, that also deletes the
  // segments created here.
  auto* list = new CBufferList;
  EXPECT_EQ(list->Init(true), noErr);
  for (const std::string& text : texts)
    EXPECT_EQ(list->Insert(new TextSegment(text)), noErr);
  return list;
}

// Reading starts at the current position and leaves the list at its end, so callers seek back
// first when they want the whole text. The byte stays an int until it has been compared with
// kEndOfData.
std::string ReadAll(CBufferList& list) {
  std::string text;
  for (int byte = list.Get(); byte != kEndOfData; byte = list.Get())
    text += static_cast<char>(byte);
  return text;
}

TEST(BufferListTest, TwoSegmentsReadAsOneStream) {
  CBufferList* list = MakeList({"abcd", "efgh"});
  EXPECT_EQ(list->GetSize(), 8);
  // Offset 4 is both the end of the first buffer and the start of the second. The list settles on
  // the earlier one, so buffer 0 is current and at its end.
  EXPECT_EQ(list->Seek(4, kSeekFromStart), 4);
  EXPECT_EQ(list->CurrentIndex(), 0);
  EXPECT_TRUE(list->CurrentBuffer()->AtEOF());
  EXPECT_EQ(list->Position(), 4);
  list->Seek(0, kSeekFromStart);
  unsigned char out[6];
  // Six bytes take all four of the first buffer and two of the second in one call.
  EXPECT_EQ(list->Getn(out, 6), 6);
  EXPECT_EQ(std::memcmp(out, "abcdef", 6), 0);
  EXPECT_EQ(list->Position(), 6);
  list->Seek(3, kSeekFromStart);
  EXPECT_EQ(list->Peek(), 'd');
  // Next steps first and then reads, so from 'd' it answers 'e', across the boundary. Get reads
  // first and then steps.
  EXPECT_EQ(list->Next(), 'e');
  EXPECT_EQ(list->Next(), 'f');
  list->Seek(0, kSeekFromStart);
  EXPECT_EQ(ReadAll(*list), "abcdefgh");
  EXPECT_TRUE(list->AtEOF());
  EXPECT_EQ(list->Next(), kEndOfData);
  delete list;
}

TEST(BufferListTest, SeekAcrossBuffersClampsAndLandsOnBoundariesAtTheEarlierEnd) {
  CBufferList* list = MakeList({"abc", "de", "fghi"});
  // The stream is "abcdefghi" with boundaries at 3 and 5. An offset from the end counts backwards,
  // so 2 gives 9 - 2 = 7, which is 'h'. Targets outside the stream are held to 0 or 9, and an
  // unknown whence such as 5 leaves the position at 4.
  struct Case {
    long from;
    long offset;
    int whence;
    long result;
    long index;
    int peek;
  } cases[] = {
      {0, 0, kSeekFromEnd, 9, 2, kEndOfData},
      {0, 3, kSeekFromStart, 3, 0, 'd'},
      {0, 5, kSeekFromStart, 5, 1, 'f'},
      {0, 4, kSeekFromStart, 4, 1, 'e'},
      {6, -2, kSeekFromCurrent, 4, 1, 'e'},
      {2, 2, kSeekFromEnd, 7, 2, 'h'},
      {4, -20, kSeekFromCurrent, 0, 0, 'a'},
      {4, 20, kSeekFromCurrent, 9, 2, kEndOfData},
      {4, 0, 5, 4, 1, 'e'},
      {4, 7, 5, 4, 1, 'e'},
  };
  for (const Case& c : cases) {
    list->Seek(c.from, kSeekFromStart);
    EXPECT_EQ(list->Seek(c.offset, c.whence), c.result) << c.from << " " << c.offset << " " << c.whence;
    EXPECT_EQ(list->Position(), c.result);
    EXPECT_EQ(list->Peek(), c.peek) << c.from << " " << c.offset;
    (void)c.index;
  }
  list->Seek(3, kSeekFromStart);
  EXPECT_EQ(list->CurrentIndex(), 0);  // a boundary is the end of the earlier buffer
  delete list;
}

TEST(BufferListTest, CopyOutReportsTheEndAndWhatWasLeft) {
  CBufferList* list = MakeList({"abc", "def"});
  unsigned char out[10];
  // The count goes in as the bytes wanted and comes back as the bytes not moved: 10 wanted and 6
  // held leaves 4.
  long n = 10;
  EXPECT_EQ(list->CopyOut(out, n), kEndOfData);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(std::memcmp(out, "abcdef", 6), 0);
  list->Seek(0, kSeekFromStart);
  n = 3;
  EXPECT_EQ(list->CopyOut(out, n), 0);
  EXPECT_EQ(n, 0);
  list->Seek(0, kSeekFromStart);
  n = 5;
  EXPECT_EQ(list->CopyIn(reinterpret_cast<const unsigned char*>("ABCDE"), n), 0);
  EXPECT_EQ(n, 0);
  // The five bytes copied in leave room for one more. Put fills it and then refuses 'G', since
  // writing replaces bytes and does not lengthen the list.
  EXPECT_EQ(list->Put('F'), 'F');
  EXPECT_EQ(list->Put('G'), kEndOfData);
  list->Seek(0, kSeekFromStart);
  EXPECT_EQ(ReadAll(*list), "ABCDEF");
  delete list;
}

TEST(BufferListTest, EmptyBuffersDoNotCutTheStream) {
  CBufferList* list = MakeList({"ab", "", "", "cd"});
  EXPECT_EQ(ReadAll(*list), "abcd");
  list->Seek(0, kSeekFromStart);
  EXPECT_EQ(list->Skip(), 0);
  EXPECT_EQ(list->Skip(), 0);
  // After two skips the position is at the end of "ab", and Peek has to look past both empty
  // buffers to find 'c'.
  EXPECT_EQ(list->Peek(), 'c');
  EXPECT_EQ(list->Seek(2, kSeekFromStart), 2);
  EXPECT_EQ(list->Get(), 'c');
  delete list;
}

TEST(BufferListTest, StructuralChangesResetTheWindowAndPosition) {
  gDestroyed = 0;
  CBufferList* list = MakeList({"abc", "def"});
  // Moving off the start first makes the reset to position 0 visible after the insertion.
  list->Seek(4, kSeekFromStart);
  auto* extra = new TextSegment("xy");
  ASSERT_EQ(list->InsertFirst(extra), noErr);
  EXPECT_EQ(list->Position(), 0);
  EXPECT_EQ(list->CurrentIndex(), 0);
  EXPECT_EQ(list->LastIndex(), 2);
  EXPECT_EQ(list->GetIndex(extra), 0);
  EXPECT_EQ(ReadAll(*list), "xyabcdef");
  TextSegment stranger("zz");
  // Removing or deleting something the list does not hold reports an error and leaves all three
  // buffers in place.
  EXPECT_EQ(list->Remove(&stranger), kListErrItemNotFound);
  EXPECT_EQ(list->Delete(&stranger), kListErrItemNotFound);
  EXPECT_EQ(list->RemoveAt(7), kListErrItemNotFound);
  EXPECT_EQ(list->Count(), 3);
  // Remove only detaches a buffer, so extra is still alive and can be inserted again. The Delete
  // calls below also destroy what they take out, which gDestroyed confirms.
  ASSERT_EQ(list->Remove(extra), noErr);
  EXPECT_EQ(list->Count(), 2);
  ASSERT_EQ(list->InsertAt(1, extra), noErr);
  EXPECT_EQ(list->At(1), extra);
  ASSERT_EQ(list->DeleteAt(1), noErr);
  EXPECT_EQ(gDestroyed, 1);
  ASSERT_EQ(list->DeleteLast(), noErr);
  EXPECT_EQ(gDestroyed, 2);
  EXPECT_EQ(ReadAll(*list), "abc");
  // The pointer is kept because RemoveFirst does not destroy the segment, even in an owning list;
  // the test has to delete it itself.
  CBuffer* first = list->First();
  ASSERT_EQ(list->RemoveFirst(), noErr);
  EXPECT_EQ(list->Count(), 0);
  // An empty list has no current buffer, reads as ended and answers 0 to seeks and hides.
  EXPECT_EQ(list->CurrentBuffer(), nullptr);
  EXPECT_EQ(list->Get(), kEndOfData);
  EXPECT_EQ(list->Seek(2, kSeekFromStart), 0);
  EXPECT_EQ(list->Hide(2, kHideStart), 0);
  EXPECT_EQ(list->GetSize(), 0);
  EXPECT_TRUE(list->AtEOF());
  EXPECT_EQ(list->RemoveFirst(), kListErrItemNotFound);
  delete first;
  EXPECT_EQ(gDestroyed, 3);
  delete list;
  EXPECT_EQ(gDestroyed, 3);  // the list was empty; the stranger is still alive
}

TEST(BufferListTest, OwnershipDecidesWhatDestructionDestroys) {
  gDestroyed = 0;
  {
    CBufferList list;
    // With false the list leaves its buffers alone, which a segment on the stack depends on.
    list.Init(false);
    TextSegment kept("abc");
    list.Insert(&kept);
  }
  EXPECT_EQ(gDestroyed, 1);  // only the stack segment itself
  gDestroyed = 0;
  CList callerList;
  auto* a = new TextSegment("a");
  auto* b = new TextSegment("b");
  callerList.Insert(a);
  {
    CBufferList list;
    // The list works directly on the caller's CList: it starts with a already counted, and b ends
    // up in callerList too. The true flag does not make it destroy buffers held in a caller's
    // list.
    list.Init(&callerList, true);
    EXPECT_EQ(list.Count(), 1);
    list.Insert(b);
  }
  EXPECT_EQ(gDestroyed, 0);  // a caller's list keeps its buffers
  EXPECT_EQ(callerList.Count(), 2);
  {
    CBufferList list;
    list.Init(&callerList, false);
    // DeleteAll is an explicit request, so it destroys both segments despite the false flag and
    // empties the caller's list as well.
    EXPECT_EQ(list.DeleteAll(), noErr);
  }
  EXPECT_EQ(gDestroyed, 2);
  EXPECT_EQ(callerList.Count(), 0);
}

TEST(BufferListTest, SegmentsAreSelectedOneByOne) {
  CBufferList* list = MakeList({"ab", "cd", "ef"});
  list->SelectSegment(1);
  EXPECT_EQ(list->Get(), 'c');
  // NextSegment goes to the start of the following buffer even though 'd' is still unread, and
  // answers false once the last buffer is current.
  EXPECT_TRUE(list->NextSegment());
  EXPECT_EQ(list->Get(), 'e');
  EXPECT_FALSE(list->NextSegment());
  list->SelectSegment(9);
  // An index past the end leaves the last segment current.
  EXPECT_EQ(list->CurrentIndex(), 2);
  list->Seek(0, kSeekFromEnd);
  list->ResetMark();
  EXPECT_EQ(list->Get(), 'a');
  delete list;
}

TEST(BufferListTest, HideShrinksAndWidensAcrossBuffers) {
  CBufferList* list = MakeList({"abcd", "efgh", "ijkl"});
  // Six bytes cover all of "abcd" and half of "efgh", so the window opens in buffer 1 at 'g'.
  // Sizes and positions are then counted from there.
  EXPECT_EQ(list->Hide(6, kHideStart), 6);
  EXPECT_EQ(list->FirstIndex(), 1);
  EXPECT_EQ(list->GetSize(), 6);
  EXPECT_EQ(list->Position(), 0);
  EXPECT_EQ(ReadAll(*list), "ghijkl");
  EXPECT_EQ(list->Hide(3, kHideEnd), 3);
  // Hiding "jkl" leaves 'i' visible, so buffer 2 is still the last one.
  EXPECT_EQ(list->LastIndex(), 2);
  EXPECT_EQ(list->GetSize(), 3);
  EXPECT_TRUE(list->AtEOF());
  list->Seek(0, kSeekFromStart);
  EXPECT_EQ(ReadAll(*list), "ghi");
  // A negative count uncovers bytes: two in "efgh" and then four in "abcd".
  EXPECT_EQ(list->Hide(-6, kHideStart), -6);
  EXPECT_EQ(list->FirstIndex(), 0);
  EXPECT_EQ(list->Hide(-3, kHideEnd), -3);
  list->Seek(0, kSeekFromStart);
  EXPECT_EQ(ReadAll(*list), "abcdefghijkl");
  EXPECT_EQ(list->Hide(-2, kHideStart), 0);  // nothing lies before the first buffer's block
  // 3 names neither end, so nothing moves.
  EXPECT_EQ(list->Hide(5, 3), 0);
  EXPECT_EQ(list->Hide(0, kHideEnd), 0);
  EXPECT_EQ(list->Hide(8, kHideEnd), 8);  // a whole buffer and half of another
  // The eight bytes are all of "ijkl" and all of "efgh". The emptied second buffer stays the last
  // one, so the index is 1 although the visible text lies in buffer 0.
  EXPECT_EQ(list->LastIndex(), 1);
  list->Seek(0, kSeekFromStart);
  EXPECT_EQ(ReadAll(*list), "abcd");
  list->Reset();
  EXPECT_EQ(list->GetSize(), 12);
  delete list;
}

TEST(BufferListTest, TheCheckSequenceRunsOverTheWholeList) {
  CBufferList* list = MakeList({"1234", "", "56789"});
  // The starting position must not matter: the checksum covers the bytes before it too, and the
  // empty buffer adds nothing.
  list->Seek(3, kSeekFromStart);
  TCRC16 overList, overBytes;
  EXPECT_EQ(overList.ComputeCRC(*list), kEndOfData);
  overBytes.ComputeCRC(reinterpret_cast<const unsigned char*>("123456789"), 9);
  EXPECT_EQ(overList.value, overBytes.value);
  delete list;
}

// Random positioning and transfers over random segments agree with a flat model of the stream.
TEST(BufferListTest, RandomOperationsMatchAFlatModel) {
  // A fixed seed makes every run repeat the same operations, so a failing round and step can be
  // reproduced.
  std::mt19937 random(2024);
  for (int round = 0; round < 50; ++round) {
    std::string model;
    auto* list = new CBufferList;
    list->Init(true);
    int segments = 1 + static_cast<int>(random() % 5);
    // Segments hold 0 to 5 bytes, so empty buffers turn up anywhere and a whole list may be empty.
    for (int i = 0; i < segments; ++i) {
      std::string text;
      int length = static_cast<int>(random() % 6);
      for (int k = 0; k < length; ++k)
        text += static_cast<char>('a' + random() % 26);
      model += text;
      list->Insert(new TextSegment(text));
    }
    long position = 0;
    long size = static_cast<long>(model.size());
    for (int step = 0; step < 200; ++step) {
      switch (random() % 5) {
        case 0: {
          long offset = static_cast<long>(random() % 21) - 10;
          if (offset == 0) offset = 1;
          int whence = static_cast<int>(random() % 3) - 1;
          // From the end, the offset is subtracted. With a size of 6, an offset of 2 gives 4,
          // while -4 gives 10 and is held to 6.
          long target = whence == kSeekFromStart     ? offset
                        : whence == kSeekFromCurrent ? position + offset
                                                     : size - offset;
          position = std::clamp(target, 0L, size);
          ASSERT_EQ(list->Seek(offset, whence), position) << "round " << round;
          break;
        }
        case 1: {
          int byte = list->Get();
          ASSERT_EQ(byte, position < size ? static_cast<unsigned char>(model[position]) : kEndOfData);
          if (position < size) ++position;
          break;
        }
        case 2: {
          unsigned char out[16];
          long n = static_cast<long>(random() % 16);
          long moved = list->Getn(out, n);
          ASSERT_EQ(moved, std::min(n, size - position));
          ASSERT_EQ(std::string(reinterpret_cast<char*>(out), moved), model.substr(position, moved));
          position += moved;
          break;
        }
        case 3: {
          // Written bytes are capitals and the initial text is lower case, so a misplaced write
          // stands out.
          char byte = static_cast<char>('A' + random() % 26);
          int result = list->Put(byte);
          if (position < size) {
            ASSERT_EQ(result, byte);
            model[position++] = byte;
          } else {
            ASSERT_EQ(result, kEndOfData);
          }
          break;
        }
        default: {
          int byte = list->Next();
          // The model steps before it reads, as Next does. From the last byte this reaches the
          // end, so the expected answer is kEndOfData.
          if (position < size) ++position;
          ASSERT_EQ(byte, position < size ? static_cast<unsigned char>(model[position]) : kEndOfData);
          break;
        }
      }
      // Comparing after every step reports a drift at the operation that caused it.
      ASSERT_EQ(list->Position(), position) << "round " << round << " step " << step;
      ASSERT_EQ(list->AtEOF(), position == size);
    }
    delete list;
  }
}

}  // namespace
