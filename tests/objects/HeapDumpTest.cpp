// The heap dumps: the census lines and what they count, lock reports, maps and arrays printed on
// request, damaged blocks and handle lists reported as text, the dump to a file, and the summary of
// binaries by class with the text of every string.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/UnicodeText.h"
#include "objects/HeapDump.h"
#include "tests/objects/ObjectBuilders.h"

namespace {

// Each dump is captured as text in fOutput, so the tests compare lines of it with figures they
// work out from the heap itself. Lines in the captured text end with '\r', which is why the
// expected strings and the searches use that character.
class HeapDumpTest : public ObjectHeapTest {
 protected:
  void SetUp() override {
    ObjectHeapTest::SetUp();
    gREPout = &fOutput;
  }
  void TearDown() override {
    // The switches are globals, so a value set by one test would change the dumps of the tests
    // after it.
    gZododSaveOutput = 0;
    gZododROM = 0;
    gZododPrintArrays = 0;
    gPrintMaps = 0;
    ObjectHeapTest::TearDown();
  }
  // The census of the live objects.
  std::string Census() {
    // Collecting first keeps unreachable objects out of the figures. Clearing the text means the
    // result holds a single dump even when a test calls this twice.
    GC();
    fOutput.text.clear();
    gHeap->Zodod();
    return fOutput.text;
  }
  // The numbers of the census line that holds the needle, read from the line's start with format.
  template <typename... Numbers>
  static int Scan(const std::string& text, const char* needle, const char* format, Numbers*... numbers) {
    // The needle may stand in the middle of a line, so the search goes back to the '\r' before it
    // and the format is matched from there. In "total 5\rOT: 3 used", the needle "OT: " is found
    // at 8, the '\r' at 7, and scanning starts at 8. A missing needle gives 0, the same as a line
    // in which no number matched.
    size_t at = text.find(needle);
    if (at == std::string::npos) return 0;
    size_t start = text.rfind('\r', at);
    // The first line has no '\r' before it and starts at 0.
    start = start == std::string::npos ? 0 : start + 1;
    return std::sscanf(text.c_str() + start, format, numbers...);
  }

  TCapturingOutput fOutput;
};

// Runs the test body in a fresh temporary directory, for the dumps' files.
class TTemporaryDirectory {
 public:
  TTemporaryDirectory() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zodod-XXXXXX";
    fPath = mkdtemp(pattern);
    // With a null buffer getcwd allocates the result itself; the destructor releases it with free.
    fSaved = getcwd(nullptr, 0);
    EXPECT_EQ(chdir(fPath.c_str()), 0);
  }
  ~TTemporaryDirectory() {
    // The working directory is restored before the removal, so the process is not left in a
    // directory that no longer exists.
    EXPECT_EQ(chdir(fSaved), 0);
    std::free(fSaved);
    std::string command = "rm -rf '" + fPath + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  // The name is relative to the current directory, so a call must come while a TTemporaryDirectory
  // is alive. A file that cannot be opened gives an empty string.
  static std::string Read(const char* name) {
    std::ifstream file(name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  std::string fPath;
  char* fSaved = nullptr;
};

// A string object of the given 8-bit text, characters widened to 16 bits.
Ref MakeTestString(const char* text, const char* cls = "string") {
  RefVar stringClass(Intern(cls));
  long count = static_cast<long>(std::strlen(text));
  // The size includes a terminating zero character: "world" has 5 characters and takes 2 * 6 = 12
  // bytes. The loop below runs to k == count in order to copy it.
  RefVar string(AllocateBinary(stringClass, 2 * (count + 1)));
  // The address is taken after the allocation, and nothing in the loop allocates, so the object
  // cannot move while it is being filled. The cast to unsigned char there keeps characters from
  // 0x80 up from being sign-extended.
  auto* characters = reinterpret_cast<UniChar*>(BinaryData(string));
  for (long k = 0; k <= count; ++k)
    characters[k] = static_cast<unsigned char>(text[k]);
  return string;
}


TEST_F(HeapDumpTest, TheCensusAddsUpToTheHeap) {
  std::string text = Census();
  long total, free, largest, locked, intFrag, extFrag;
  ASSERT_EQ(Scan(text, "total ", "total %ld, free %ld, largest %ld, locked %ld, int frag %ld, ext frag %ld",
                 &total, &free, &largest, &locked, &intFrag, &extFrag),
            6);
  // The total is checked against the distance between the heap's two ends, so it has to cover free
  // blocks as well as objects.
  EXPECT_EQ(total, reinterpret_cast<char*>(gHeap->HeapEnd()) - reinterpret_cast<char*>(gHeap->HeapStart()));
  unsigned long heapFree, heapLargest;
  gHeap->Statistics(&heapFree, &heapLargest);
  EXPECT_EQ(free, static_cast<long>(heapFree));
  EXPECT_EQ(largest, static_cast<long>(heapLargest));
  EXPECT_EQ(locked, 0);
  // With nothing damaged or locked, neither the mismatch line nor a lock report may appear.
  EXPECT_EQ(text.find("*** total size"), std::string::npos);
  EXPECT_EQ(text.find("locked (count"), std::string::npos);
  long used, handles;
  ASSERT_EQ(Scan(text, "OT: ", "OT: %ld used, %ld handles", &used, &handles), 2);
  EXPECT_EQ(handles, gHeap->HandleCount());
  // The used count is checked through the free list: handles that are not on it must be the ones
  // in use.
  EXPECT_EQ(used, handles - FreeHandles());
  EXPECT_EQ(text.back(), '\r');
}

TEST_F(HeapDumpTest, ALockedObjectIsReportedAndCounted) {
  RefVar array(AllocateArray(NILREF, 5));
  GC();
  LockRef(array);
  std::string text = Census();
  char line[64];
  // The address is read after the census, which itself collects; the lock is held throughout, so
  // the report must name this same address.
  std::snprintf(line, sizeof line, "%08llX locked (count 1)\r",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ObjectPtr(array))));
  EXPECT_NE(text.find(line), std::string::npos) << text;
  long locked = 0;
  long skip;
  Scan(text, "total ", "total %ld, free %ld, largest %ld, locked %ld", &skip, &skip, &skip, &locked);
  // This array is the one object the test locks, so the locked bytes must equal its rounded size.
  EXPECT_EQ(locked, static_cast<long>(ObjectPtr(array)->RoundedSize()));
  UnlockRef(array);
}

TEST_F(HeapDumpTest, KindsScriptsAndContextFramesAreCounted) {
  std::string before = Census();
  // The heap may hold frames and arrays before the test adds its own, so the checks at the end
  // compare differences from these figures.
  long frameBytes0, frames0, arrayBytes0, arrays0, contextBytes0;
  Scan(before, "frames ", "frames %ld(%ld)", &frameBytes0, &frames0);
  Scan(before, "arrays ", "arrays %ld(%ld), contextframes %ld", &arrayBytes0, &arrays0, &contextBytes0);

  // A code block: class CodeBlock, an instructions binary, three literals.
  RefVar code(AllocateFrame());
  RefVar codeBlock(Intern("CodeBlock"));
  SetSlot(code, "class", codeBlock);
  RefVar instructions(AllocateBinary(NILREF, 40));
  SetSlot(code, "instructions", instructions);
  RefVar literalsClass(Intern("literals"));
  RefVar literals(AllocateArray(literalsClass, 3));
  SetSlot(code, "literals", literals);
  // A frame with a view's C object.
  RefVar view(AllocateFrame());
  // The integer 0 is enough as a value: the frame is expected to count as a context frame because
  // it has the slot.
  SetSlot(view, "viewCObject", MAKEINT(0));

  std::string after = Census();
  long scripts, scriptBytes, literalBytes, literalEstimate, grandTotal;
  ASSERT_EQ(Scan(after, " scripts: ", "%ld scripts: %ld bytecode, p:%ld/v:%ld literals, grand total %ld",
                 &scripts, &scriptBytes, &literalBytes, &literalEstimate, &grandTotal),
            5);
  long codeSize = static_cast<long>(ObjectPtr(code)->RoundedSize());
  long instructionsSize = static_cast<long>(ObjectPtr(instructions)->RoundedSize());
  long literalsSize = static_cast<long>(ObjectPtr(literals)->RoundedSize());
  // The code block is counted by its parts: the bytecode figure is the size of the frame, the p
  // figure is the size of the literals array, and the v figure is 12 for the three literals. The
  // instructions binary enters in the grand total alone.
  EXPECT_EQ(scripts, 1);
  EXPECT_EQ(scriptBytes, codeSize);
  EXPECT_EQ(literalBytes, literalsSize);
  EXPECT_EQ(literalEstimate, 12);
  EXPECT_EQ(grandTotal, codeSize + literalsSize + instructionsSize);

  long frameBytes, frames, arrayBytes, arrays, contextBytes;
  Scan(after, "frames ", "frames %ld(%ld)", &frameBytes, &frames);
  Scan(after, "arrays ", "arrays %ld(%ld), contextframes %ld", &arrayBytes, &arrays, &contextBytes);
  EXPECT_EQ(frames, frames0 + 2);
  // The code block and the view are both frames, but the view alone has the viewCObject slot, so
  // its size is added to the frame bytes and to the context frame bytes.
  EXPECT_EQ(frameBytes, frameBytes0 + codeSize + static_cast<long>(ObjectPtr(view)->RoundedSize()));
  EXPECT_EQ(arrays, arrays0 + 3);  // the literals and the two frames' maps
  EXPECT_EQ(contextBytes, contextBytes0 + static_cast<long>(ObjectPtr(view)->RoundedSize()));
}

TEST_F(HeapDumpTest, MapsAndArraysArePrintedOnRequest) {
  RefVar frame(AllocateFrame());
  SetSlot(frame, "alpha", MAKEINT(1));
  SetSlot(frame, "beta", MAKEINT(2));
  // A clone shares its source's map, so the map expected below belongs to two frames.
  RefVar clone(Clone(frame));
  RefVar fooClass(Intern("foo"));
  RefVar array(AllocateArray(fooClass, 1));
  // This array must stay out of the output even with array printing switched on, because of its
  // class.
  RefVar skipped(AllocateArray(Ref{0x22}, 1));
  gPrintMaps = 1;
  gZododPrintArrays = 1;
  std::string text = Census();
  char line[96];
  // The expected lines are built after the census, since its collection may move objects and the
  // lines contain addresses. The frame's map is reached through objClass, and its tags are listed
  // in the order in which they were added.
  std::snprintf(
      line, sizeof line, "MAP #%lX * sup #%lX alpha beta \r",
      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(ObjectPtr(ObjectPtr(frame)->objClass))),
      static_cast<unsigned long>(NILREF));
  EXPECT_NE(text.find(line), std::string::npos) << text;
  std::snprintf(line, sizeof line, "#%lX\r", static_cast<unsigned long>(array.Get()));
  EXPECT_NE(text.find(line), std::string::npos) << text;
  std::snprintf(line, sizeof line, "#%lX\r", static_cast<unsigned long>(skipped.Get()));
  EXPECT_EQ(text.find(line), std::string::npos) << text;
}

TEST_F(HeapDumpTest, DamageIsReportedAsText) {
  RefVar binary(AllocateBinary(NILREF, 16));
  GC();
  ObjHeader* block = ObjectPtr(binary);
  uint64_t saved = block->sizeAndFlags;
  // The flags are kept and the size bits cleared. Zodod is called directly, because Census would
  // first run a collection over the damaged block.
  block->sizeAndFlags = saved & kObjFlagsMask;  // size 0
  fOutput.text.clear();
  gHeap->Zodod();
  // The header is put back before any check, so a failed expectation cannot leave the damage
  // behind.
  block->sizeAndFlags = saved;
  char line[64];
  std::snprintf(line, sizeof line, "%08llX wacko size 0!\r",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(block)));
  EXPECT_NE(fOutput.text.find(line), std::string::npos) << fOutput.text;
  EXPECT_NE(fOutput.text.find("*** total size should be"), std::string::npos);

  // A free handle list that loops.
  long head = gHeap->fFreeHandleHead;
  ASSERT_GE(head, 0);
  RefHandle* entry = gHeap->HandleEntry(head);
  Ref next = entry->ref;
  // A free entry's ref holds the index of the next free entry as an integer. Storing the head's
  // own index makes the list a loop of one, which a walk without a limit would never leave.
  entry->ref = MAKEINT(head);
  fOutput.text.clear();
  gHeap->Zodod();
  entry->ref = next;
  EXPECT_NE(fOutput.text.find("***OT free list corrupted"), std::string::npos);
  long used, handles;
  size_t at = fOutput.text.find("OT: ");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(std::sscanf(fOutput.text.c_str() + at, "OT: %ld used, %ld handles", &used, &handles), 2);
  // With a corrupted free list no count of free handles can be had, and the line shows -1 as the
  // used count.
  EXPECT_EQ(used, -1);
}

TEST_F(HeapDumpTest, TheCensusCanGoToAFile) {
  TTemporaryDirectory directory;
  gZododSaveOutput = 1;
  gHeap->Zodod();
  // The dump must put the usual output back when it is done and must have written nothing to it.
  EXPECT_EQ(gREPout, &fOutput);
  EXPECT_EQ(fOutput.text, "");
  std::string saved = TTemporaryDirectory::Read("Zodod Output");
  EXPECT_EQ(saved.rfind("total ", 0), 0u) << saved;
  // The file has newlines where the captured text has '\r'.
  EXPECT_EQ(saved.find('\r'), std::string::npos);
  EXPECT_NE(saved.find("\nOT: "), std::string::npos);
}

TEST_F(HeapDumpTest, BinariesAreSummedByClassAndStringsWrittenWhole) {
  TTemporaryDirectory directory;
  RefVar hello(MakeTestString("Hello there"));
  RefVar world(MakeTestString("world", "string.note"));
  // This object has the same layout as the strings but another class, so it must be missing from
  // the file of strings. The class string.note has a summary line of its own and still counts as a
  // string.
  RefVar bytes(MakeTestString("not text", "bytes"));
  GC();
  fOutput.text.clear();
  gHeap->ZododBinaryObjects(true);
  EXPECT_EQ(fOutput.text.rfind("Summary of sizes of binary objects:\r", 0), 0u);
  char line[64];
  // The leading '\r' ties the match to the start of a line, so a longer class name ending in the
  // same word cannot satisfy it.
  std::snprintf(line, sizeof line, "\rstring: %d\r", static_cast<int>(ObjectPtr(hello)->RoundedSize()));
  EXPECT_NE(fOutput.text.find(line), std::string::npos) << fOutput.text;
  std::snprintf(line, sizeof line, "\rstring.note: %d\r", static_cast<int>(ObjectPtr(world)->RoundedSize()));
  EXPECT_NE(fOutput.text.find(line), std::string::npos) << fOutput.text;
  EXPECT_NE(fOutput.text.find("\rsymbol: "), std::string::npos);
  std::string strings = TTemporaryDirectory::Read("Zodod Strings");
  EXPECT_NE(strings.find("Hello there\r"), std::string::npos) << strings;
  EXPECT_NE(strings.find("world\r"), std::string::npos) << strings;
  EXPECT_EQ(strings.find("not text"), std::string::npos);
}

TEST_F(HeapDumpTest, ManyClassesAreListedInSymbolOrder) {
  for (int count : {19, 20}) {  // with `symbol`, 20 and 21 classes
    // A new heap drops the classes of the previous round, which would otherwise disturb the number
    // of classes.
    RemakeHeap(kDefaultHeapSize);
    gREPout = &fOutput;
    // The array keeps the binaries reachable through the collection below; without it they would
    // be missing from the summary.
    RefVar keep(AllocateArray(NILREF, count));
    for (int k = 0; k < count; ++k) {
      RefVar cls(Intern(("class" + std::to_string(k)).c_str()));
      RefVar binary(AllocateBinary(cls, 8));
      SetArraySlotRef(keep, k, binary);
    }
    GC();
    fOutput.text.clear();
    gHeap->ZododBinaryObjects(false);
    std::vector<std::string> order;
    std::istringstream lines(fOutput.text);
    std::string name;
    while (std::getline(lines, name, '\r')) {
      // The heading and the symbol line do not start with "class" and are skipped; the name is the
      // part before the colon.
      if (name.rfind("class", 0) == 0) order.push_back(name.substr(0, name.find(':')));
    }
    ASSERT_EQ(order.size(), static_cast<size_t>(count));
    bool sorted = true;
    for (size_t k = 1; k < order.size(); ++k) {
      RefVar a(Intern(order[k - 1].c_str()));
      RefVar b(Intern(order[k].c_str()));
      // The order is judged by SymbolCompare on neighbouring names, so the test does not presume
      // that it is alphabetical.
      if (SymbolCompare(a, b) > 0) sorted = false;
    }
    if (count == 20) {
      EXPECT_TRUE(sorted);
    } else {
      // Fewer classes keep the order in which the walk met them: the binaries' order in the heap.
      std::vector<std::pair<uintptr_t, std::string>> byAddress;
      for (int k = 0; k < count; ++k) {
        auto address = reinterpret_cast<uintptr_t>(ObjectPtr(GetArraySlotRef(keep, k)));
        byAddress.emplace_back(address, "class" + std::to_string(k));
      }
      std::sort(byAddress.begin(), byAddress.end());
      for (int k = 0; k < count; ++k)
        EXPECT_EQ(order[k], byAddress[k].second);
    }
  }
}

TEST_F(HeapDumpTest, BoundsOfTheHeapAndTheROMArea) {
  char* start = nullptr;
  char* end = nullptr;
  gHeap->HeapBounds(&start, &end);
  EXPECT_EQ(start, reinterpret_cast<char*>(gHeap->HeapStart()));
  EXPECT_EQ(end, reinterpret_cast<char*>(gHeap->HeapEnd()));
  // The length starts at 1, and start still holds the heap's address from the call above, so the
  // zero and the null must come from ROMSoupBounds.
  unsigned long length = 1;
  gHeap->ROMSoupBounds(&start, &length);
  EXPECT_EQ(start, nullptr);
  EXPECT_EQ(length, 0u);
}

TEST_F(HeapDumpTest, TheROMAreaCanBeMeasuredAndWalked) {
  TSmallROM rom;
  char* start = nullptr;
  char* end = nullptr;
  ROMObjectAreaBounds(&start, &end);
  char* soup = nullptr;
  unsigned long length = 0;
  gHeap->ROMSoupBounds(&soup, &length);
  EXPECT_EQ(soup, start);
  EXPECT_EQ(length, static_cast<unsigned long>(end - start));
  ASSERT_GT(length, 0u);

  // With this switch the walk covers the ROM area in place of the heap, so the total must equal
  // the length of that area.
  gZododROM = 1;
  fOutput.text.clear();
  gHeap->Zodod();
  long total = 0;
  Scan(fOutput.text, "total ", "total %ld", &total);
  EXPECT_EQ(total, static_cast<long>(length));
  EXPECT_EQ(fOutput.text.find("*** total size"), std::string::npos) << fOutput.text;
  long symbolBytes = 0, binaryBytes = 0, binaries = 0;
  Scan(fOutput.text, "symbols ", "symbols %ld, binaries %ld(%ld)", &symbolBytes, &binaryBytes, &binaries);
  EXPECT_EQ(binaries, 3);  // two symbols and a string

  TTemporaryDirectory directory;
  fOutput.text.clear();
  gHeap->ZododBinaryObjects(true);
  EXPECT_NE(fOutput.text.find("\rstring.note: "), std::string::npos) << fOutput.text;
  EXPECT_NE(fOutput.text.find("\rsymbol: "), std::string::npos) << fOutput.text;
  // The whole file is compared, so a string from anywhere but the ROM area would show up as a
  // difference.
  EXPECT_EQ(TTemporaryDirectory::Read("Zodod Strings"), "ROM text\r");
}

}  // namespace
