// The ROM's named constants and what the importers install through `SetROMConstants`, and the text
// tables that `InitUnicode` takes from a ROM `unicode` frame: installed once, copied out of the heap,
// refused without harm when malformed, and released again by `ShutDownUnicode`.
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "objects/MagicPointers.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMConstants.h"
#include "tests/base/UnicodeTestTables.h"
#include "tests/objects/ObjectTestSupport.h"
#include "tests/objects/SortTableFixture.h"
#include "tests/support/ObjectFileWriter.h"

TEST(ROMConstantsTest, NamesAreFoundIgnoringCase) {
  const ROMConstantEntry* rect = FindROMConstant("CanonicalRect");
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->global, &Rcanonicalrect);
  EXPECT_EQ(FindROMConstant("varsmapstarter")->global, &Rvarsmapstarter);
  EXPECT_EQ(FindROMConstant("noSuchConstant"), nullptr);
}

TEST(ROMConstantsTest, EachRowHasItsOwnLowerCaseNameAndGlobal) {
  std::set<std::string> names;
  std::set<Ref*> globals;
  for (long k = 0; k < gROMConstantCount; ++k) {
    std::string name = gROMConstantEntries[k].name;
    for (char c : name)
      EXPECT_FALSE(c >= 'A' && c <= 'Z') << name;
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_TRUE(globals.insert(gROMConstantEntries[k].global).second) << name;
  }
}

class SetROMConstantsTest : public ObjectHeapTest {
 protected:
  void TearDown() override {
    DisposeROMObjects();
    ObjectHeapTest::TearDown();
  }
  static inline Bytes sFile;  // the ROM state points into it while imported
};

// An import installs table 0 and finds the ROM's symbol table at its handheld address; disposing of
// the ROM's objects takes all of it back.
TEST_F(SetROMConstantsTest, AnImportInstallsTableZeroAndTheROMSymbolTable) {
  TObjectRunWriter run(kROMSymbolTableROMRef - 1);
  uint32_t symbolTable = run.AddArray(kRunNil, {kRunNil, kRunNil});
  ASSERT_EQ(symbolTable, kROMSymbolTableROMRef);
  uint32_t frame = run.AddFrame(run.AddMap({}), {});
  BuiltObjectsContents contents;
  contents.base = run.Base();
  contents.run = run.Run();
  contents.constants = {frame, RunInt(7)};
  sFile = WriteBuiltObjects(contents);
  ASSERT_EQ(ImportBuiltObjects(sFile.data(), sFile.size()), 0);

  EXPECT_EQ(gMagicPointerTableCounts[0], 2);
  EXPECT_TRUE(InROMObjectArea(gMagicPointerTables[0][0]));
  EXPECT_EQ(gMagicPointerTables[0][1], MAKEINT(7));
  ASSERT_TRUE(IsArray(gROMSymbolTableRef));
  EXPECT_TRUE(InROMObjectArea(gROMSymbolTableRef));
  // Constants whose place in the handheld's ROM is unknown stay as they were.
  EXPECT_EQ(Rcanonicalrect, NILREF);
  EXPECT_EQ(gROMBuiltinFunctions, NILREF);

  DisposeROMObjects();
  EXPECT_EQ(gROMSymbolTableRef, NILREF);
  EXPECT_EQ(gMagicPointerTables[0], nullptr);
  EXPECT_EQ(gMagicPointerTableCounts[0], 0);
}

TEST_F(SetROMConstantsTest, ClearingSetsEveryNamedReferenceToNil) {
  Rgfunky = MAKEINT(1);
  gROMBuiltinFunctions = MAKEINT(2);
  ClearROMConstants();
  EXPECT_EQ(Rgfunky, NILREF);
  EXPECT_EQ(gROMBuiltinFunctions, NILREF);
}

// ---------------------------------------------------------------------------------------------------

namespace {

using unicode_test::CharTables;

Ref TableBinary(const void* bytes, size_t length) {
  return ToObject(RSSYMbinary, bytes, static_cast<long>(length));
}
template <typename T>
Ref TableBinary(const std::vector<T>& bytes) {
  return TableBinary(bytes.data(), bytes.size());
}

void SetNamed(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

// A fresh object heap with a ROM-like `unicode` frame in `Runicode`: the test encoding as encoding 1,
// the character tables, and optionally a sort table and a break table.
class TextTablesTest : public ObjectHeapTest {
 protected:
  void SetUp() override {
    ObjectHeapTest::SetUp();
    unicode_test::ResetUnicode();
    AddGCRoot(Runicode);
    AddGCRoot(Rsorttables);
    AddGCRoot(Rasciibreak);
    gHeap->SetCollectOnEveryAllocation(true);
  }
  void TearDown() override {
    ShutDownUnicode();
    // The sort tables that the cache took over.
    for (long id : fSortTableIds)
      gSortTables.Unsubscribe(id);
    Runicode = NILREF;
    Rsorttables = NILREF;
    Rasciibreak = NILREF;
    unicode_test::ResetUnicode();
    ObjectHeapTest::TearDown();
  }

  // The encoding element {encodingID, mapFromUnicode, mapToUnicode}.
  static Ref MakeEncoding(const RefVar& id, const std::vector<uint8_t>& from,
                          const std::vector<uint8_t>& to) {
    RefVar encoding(AllocateFrame());
    SetNamed(encoding, "encodingID", id);
    RefVar fromTable(TableBinary(from));
    SetNamed(encoding, "mapFromUnicode", fromTable);
    RefVar toTable(TableBinary(to));
    SetNamed(encoding, "mapToUnicode", toTable);
    return encoding;
  }
  static Ref TestEncoding() {
    RefVar id(MAKEINT(kSystemEncoding));
    return MakeEncoding(id, unicode_test::FromUnicodeTable(), unicode_test::ToUnicodeTable());
  }

  // The unicode frame with the given encodings and the test's character tables.
  void MakeUnicodeFrame(const RefVar& encodings) {
    RefVar unicode(AllocateFrame());
    SetNamed(unicode, "charEncodings", encodings);
    SetTable(unicode, "charClass", fTables.charClass);
    SetTable(unicode, "typelist", fTables.typeList);
    SetTable(unicode, "upperList", fTables.upper);
    SetTable(unicode, "lowerList", fTables.lower);
    SetTable(unicode, "upperNoMarkList", fTables.upperNoMark);
    SetTable(unicode, "noMarkList", fTables.noMark);
    Runicode = unicode;
  }
  template <typename T>
  static void SetTable(const RefVar& unicode, const char* name, const std::vector<T>& bytes) {
    RefVar table(TableBinary(bytes));
    SetNamed(unicode, name, table);
  }
  static Ref OneElementArray(const RefVar& element) {
    RefVar array(MakeArray(1));
    Slots(array)[0] = element;
    return array;
  }
  void MakeStandardUnicodeFrame() {
    RefVar encoding(TestEncoding());
    RefVar encodings(OneElementArray(encoding));
    MakeUnicodeFrame(encodings);
  }

  CharTables fTables;
  std::vector<long> fSortTableIds;
};

bool InHeap(const void* p) {
  return gHeap->Contains(p);
}

TEST_F(TextTablesTest, WithoutROMObjectsNothingIsInstalled) {
  InitUnicode();
  EXPECT_EQ(gUnicodeInited, 0);
  EXPECT_EQ(gEncodingCount, 0u);
  EXPECT_EQ(gCharClass, nullptr);
}

TEST_F(TextTablesTest, TheROMsTablesAreInstalledFromCopiesOutsideTheHeap) {
  MakeStandardUnicodeFrame();
  Rasciibreak = TableBinary(fTables.asciiBreak);
  std::vector<uint8_t> sortTable = sort_test::LatinTable(5);
  {
    RefVar table(TableBinary(sortTable));
    Rsorttables = OneElementArray(table);
  }
  InitUnicode();
  fSortTableIds.push_back(5);

  EXPECT_EQ(gUnicodeInited, 1);
  EXPECT_EQ(gEncodingCount, 1u);
  ASSERT_NE(gUnicode[kSystemEncoding].fromConverter, nullptr);
  ASSERT_NE(gUnicode[kSystemEncoding].toConverter, nullptr);
  ASSERT_NE(gCharClass, nullptr);
  EXPECT_FALSE(InHeap(gCharClass));
  EXPECT_FALSE(InHeap(gUnicode[kSystemEncoding].fromMap->table));
  EXPECT_EQ(gCharClass[static_cast<unsigned char>('a')], 1);
  ASSERT_NE(gASCIIBreakTable, nullptr);
  EXPECT_EQ(gASCIIBreakTable[static_cast<unsigned char>(' ')], 1);
  EXPECT_NE(gSortTables.GetSortTable(5, nullptr), nullptr);

  // The conversions now go through the ROM's tables, wherever the heap moves its objects.
  GC();
  UniChar converted[2];
  const char byte[] = "\x8A";
  ConvertToUnicode(byte, converted, kSystemEncoding, 1);
  EXPECT_EQ(converted[0], 0x00E4);
  EXPECT_EQ(A_CONST_CHAR(0x00C9), 0x83);
}

TEST_F(TextTablesTest, ASecondInitialisationInstallsNothingMore) {
  MakeStandardUnicodeFrame();
  InitUnicode();
  const TEncodingMap* fromMap = gUnicode[kSystemEncoding].fromMap;
  const uint8_t* charClass = gCharClass;
  Size ptrs = gPtrsUsed;
  InitUnicode();
  EXPECT_EQ(gEncodingCount, 1u);
  EXPECT_EQ(gUnicode[kSystemEncoding].fromMap, fromMap);
  EXPECT_EQ(gCharClass, charClass);
  EXPECT_EQ(gPtrsUsed, ptrs);
}

TEST_F(TextTablesTest, ShutDownReleasesEverythingAndAllowsAnotherStart) {
  MakeStandardUnicodeFrame();
  InitUnicode();
  ShutDownUnicode();
  EXPECT_EQ(gUnicodeInited, 0);
  EXPECT_EQ(gHasUnicode, 0);
  EXPECT_EQ(gEncodingCount, 0u);
  EXPECT_EQ(gUnicode[kSystemEncoding].fromConverter, nullptr);
  EXPECT_EQ(gCharClass, nullptr);
  EXPECT_EQ(gASCIIBreakTable, nullptr);
  // Conversion falls back on the rules for uninstalled tables.
  EXPECT_EQ(A_CONST_CHAR(0x00C9), kNoByteForChar);

  InitUnicode();
  EXPECT_EQ(gUnicodeInited, 1);
  EXPECT_EQ(gEncodingCount, 1u);
}

// Malformed tables from the ROM's objects are refused without a crash and without keeping memory (the
// fixture checks that every block came back).
TEST_F(TextTablesTest, AnEncodingNumberThatIsNoIntegerIsRefused) {
  RefVar id(RSSYMsymbol);
  RefVar encoding(MakeEncoding(id, unicode_test::FromUnicodeTable(), unicode_test::ToUnicodeTable()));
  RefVar encodings(OneElementArray(encoding));
  MakeUnicodeFrame(encodings);
  CaughtError caught = CatchError([] { InitUnicode(); });
  EXPECT_EQ(caught.error, kFramesErrNotAnInteger);
  EXPECT_EQ(gEncodingCount, 0u);
  EXPECT_EQ(gUnicodeInited, 0);
}

TEST_F(TextTablesTest, UnusableEncodingsAndTablesAreLeftOut) {
  struct Case {
    const char* name;
    long encodingID;
    std::vector<uint8_t> from;
    std::vector<uint8_t> to;
  };
  std::vector<uint8_t> shortTable = {0, 0, 0, 0};
  const Case cases[] = {
      {"an encoding number out of range", 5, unicode_test::FromUnicodeTable(),
       unicode_test::ToUnicodeTable()},
      {"a from-Unicode table cut short", 1, shortTable, unicode_test::ToUnicodeTable()},
      {"a to-Unicode table cut short", 1, unicode_test::FromUnicodeTable(), shortTable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefVar id(MAKEINT(c.encodingID));
    RefVar encoding(MakeEncoding(id, c.from, c.to));
    RefVar encodings(OneElementArray(encoding));
    MakeUnicodeFrame(encodings);
    InitUnicode();
    EXPECT_EQ(gEncodingCount, 0u);
    for (const SUnicodeEncoding& entry : gUnicode)
      EXPECT_EQ(entry.fromConverter, nullptr);
    ShutDownUnicode();
  }
}

TEST_F(TextTablesTest, CharacterTablesThatAreNotBinariesAreNotInstalled) {
  MakeStandardUnicodeFrame();
  {
    RefVar unicode(Runicode);
    SetNamed(unicode, "charClass", gNoRef);
  }
  InitUnicode();
  EXPECT_EQ(gUnicodeInited, 0);
  EXPECT_EQ(gCharClass, nullptr);
  // The encodings are installed all the same, and released at shut-down.
  EXPECT_EQ(gEncodingCount, 1u);
  ShutDownUnicode();
  EXPECT_EQ(gEncodingCount, 0u);
}

TEST_F(TextTablesTest, GetUnicodeSlotReadsTheUnicodeFrame) {
  EXPECT_EQ(GetUnicodeSlot("charClass"), NILREF);
  MakeStandardUnicodeFrame();
  EXPECT_TRUE(IsBinary(GetUnicodeSlot("charClass")));
  EXPECT_TRUE(IsArray(GetUnicodeSlot("charEncodings")));
  EXPECT_EQ(GetUnicodeSlot("noSuchSlot"), NILREF);
}

}  // namespace

// Each entry of the names' table reads the name and index of its line of the manifest, in order, and
// the look-up by name finds it.
TEST(ROMMagicPointerNames, EveryEntryReadsItsManifestLine) {
  std::ifstream manifest(VELTOR_MAGIC_POINTER_MANIFEST);
  ASSERT_TRUE(manifest.good());
  std::string line;
  long k = 0;
  while (std::getline(manifest, line)) {
    std::istringstream words(line);
    long index = -1;
    std::string name;
    if (line.empty() || line[0] == '#' || !(words >> index >> name) || name == "-") continue;
    ASSERT_LT(k, gROMMagicPointerCount) << line;
    EXPECT_STREQ(gROMMagicPointerEntries[k].Name(), name.c_str()) << k;
    EXPECT_EQ(gROMMagicPointerEntries[k].index, index) << name;
    EXPECT_EQ(ROMMagicPointerIndex(name.c_str()), index) << name;
    ++k;
  }
  EXPECT_EQ(k, gROMMagicPointerCount);
  EXPECT_GT(k, 300);
}

// The order by name holds each entry once, as symbol names compare; a name is found whatever the case
// of its letters, and a name the table lacks (one that begins a name or extends one) is not.
TEST(ROMMagicPointerNames, TheOrderByNameFindsEveryNameAndNoOther) {
  auto lowered = [](const char* name) {
    std::string text(name);
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  };
  std::vector<bool> seen(gROMMagicPointerCount, false);
  for (long k = 0; k < gROMMagicPointerCount; ++k) {
    long place = gROMMagicPointersByName[k];
    ASSERT_LT(place, gROMMagicPointerCount);
    EXPECT_FALSE(seen[place]) << place;
    seen[place] = true;
    if (k > 0) {
      EXPECT_LE(symcmp(gROMMagicPointerEntries[gROMMagicPointersByName[k - 1]].Name(),
                       gROMMagicPointerEntries[place].Name()),
                0)
          << k;
    }
  }
  auto named = [&](const std::string& name) {
    for (long j = 0; j < gROMMagicPointerCount; ++j) {
      if (lowered(gROMMagicPointerEntries[j].Name()) == lowered(name.c_str())) return true;
    }
    return false;
  };
  for (long k = 0; k < gROMMagicPointerCount; ++k) {
    const ROMMagicPointerEntry& entry = gROMMagicPointerEntries[k];
    std::string upper(entry.Name());
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    EXPECT_EQ(ROMMagicPointerIndex(upper.c_str()), entry.index) << upper;
    EXPECT_EQ(ROMMagicPointerIndex(lowered(entry.Name()).c_str()), entry.index) << upper;
    std::string name(entry.Name());
    for (const std::string& other : {name + "~", name + "0", name + "_", name.substr(0, name.size() - 1)}) {
      if (!named(other)) {
        EXPECT_EQ(ROMMagicPointerIndex(other.c_str()), -1) << other;
      }
    }
  }
  EXPECT_EQ(ROMMagicPointerIndex(""), -1);
  EXPECT_EQ(ROMMagicPointerIndex("~"), -1);
  EXPECT_EQ(ROMMagicPointerIndex("HostFunctions"), ROMMagicPointerIndex("hostfunctions"));
  EXPECT_GE(ROMMagicPointerIndex("hostfunctions"), 0);
}

// Each ROM constant's index, worked out when the program was compiled, is the one the search by name
// finds, for the names the manifest holds and those it lacks; a row out of range has none.
TEST(ROMMagicPointerNames, EachConstantsIndexIsTheOneItsNameFinds) {
  long held = 0;
  for (long k = 0; k < gROMConstantCount; ++k) {
    const char* name = gROMConstantEntries[k].name;
    EXPECT_EQ(ROMConstantMagicPointerIndex(k), ROMMagicPointerIndex(name)) << name;
    if (ROMMagicPointerIndex(name) >= 0) ++held;
  }
  EXPECT_GT(held, 10);
  EXPECT_EQ(ROMConstantMagicPointerIndex(-1), -1);
  EXPECT_EQ(ROMConstantMagicPointerIndex(gROMConstantCount), -1);
}

// The constants that the ROM source tree's manifest numbers take their entries of table 0; a constant
// whose index lies beyond the table stays as it was.
TEST_F(SetROMConstantsTest, TheManifestNumbersNamedConstantsInTableZero) {
  long fakeContext = ROMMagicPointerIndex("CanonicalFakeContext");
  long rect = ROMMagicPointerIndex("canonicalrect");
  ASSERT_GE(fakeContext, 0);
  ASSERT_GE(rect, 0);
  EXPECT_EQ(ROMMagicPointerIndex("nosuchconstant"), -1);

  TObjectRunWriter run(0x100000);
  // The table ends with the fake context's entry.
  std::vector<uint32_t> constants(static_cast<size_t>(fakeContext + 1), kRunNil);
  constants[static_cast<size_t>(fakeContext)] = run.AddFrame(run.AddMap({}), {});
  if (rect < fakeContext) constants[static_cast<size_t>(rect)] = RunInt(5);
  BuiltObjectsContents contents;
  contents.base = run.Base();
  contents.run = run.Run();
  contents.constants = constants;
  sFile = WriteBuiltObjects(contents);
  ASSERT_EQ(ImportBuiltObjects(sFile.data(), sFile.size()), 0);

  EXPECT_TRUE(InROMObjectArea(Rcanonicalfakecontext));
  EXPECT_EQ(Rcanonicalfakecontext, gMagicPointerTables[0][fakeContext]);
  EXPECT_EQ(Rcanonicalrect, rect < fakeContext ? MAKEINT(5) : NILREF);
}
