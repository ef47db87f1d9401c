// The first install's read of the ROM's functions frame, carried by a baked image as a record: a start
// that adopts the image as its own takes the record's counts, which are those a read of the frame
// gives; a record made for another table, frame or setting, or an image imported the checked way, has
// the frame read again, so that a start over a frame the record no longer describes installs as from
// every row.
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/BigEndian.h"
#include "compiler/CompilerEntry.h"
#include "interpreter/Instructions.h"
#include "interpreter/NativeBinding.h"
#include "objects/BakedImages.h"
#include "objects/Cloning.h"
#include "objects/ObjectFiles.h"
#include "objects/ROMExtensionHeaders.h"
#include "objects/ROMConstants.h"
#include "packages/ROMExtensions.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/tool/BoundNativesTestSupport.h"
#include "tool/ObjectsFile.h"
#include "tool/Pending.h"

namespace start_frame_record_test {

// Where the record keeps what it was made for (see `MakeStartFrameRecord`).
constexpr long kRecordKey = 8;
constexpr long kRecordFrame = 16;
constexpr long kRecordDocStrings = 24;
constexpr long kRecordRowCount = 28;

// An address where nothing is mapped now, and where the allocators will not soon map anything.
unsigned long FreeAddress(unsigned long size) {
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  munmap(p, size);
  return reinterpret_cast<unsigned long>(p) - (1ul << 40);
}

const ROMNativeEntry* GlobalRowNamed(const char* name, long* index) {
  for (long k = 0; k < gROMNativeCount; ++k) {
    if (strcasecmp(gROMNativeEntries[k].name, name) == 0) {
      *index = k;
      return &gROMNativeEntries[k];
    }
  }
  return nullptr;
}

// Where the record keeps the ROM's regions it describes: after the counts, behind the part and its
// answer.
long RecordRegionCount() {
  return 32 + gROMNativeCount * static_cast<long>(sizeof(Ref)) + 16;
}

// The extension number and region offset of the header a bake plants (see `PlantHeaderAndMakeRecord`).
constexpr unsigned long kPlantedNumber = 2;
constexpr unsigned long kPlantedOffset = 24;

// A maker of the program's record that first writes an extension header of no entries into the
// largest of the ROM's regions, as a ROM that carries an extension would hold.
const void* PlantHeaderAndMakeRecord(unsigned long* length) {
  long largest = -1;
  unsigned long most = 0;
  for (long r = 0; r < ROMRegionCount(); ++r) {
    unsigned long length = 0;
    if (ROMRegion(r, nullptr, &length) != nullptr && length > most) {
      largest = r;
      most = length;
    }
  }
  if (largest >= 0 && most >= kPlantedOffset + kRExHeaderScanBytes) {
    auto* at = static_cast<unsigned char*>(ROMRegion(largest, nullptr, nullptr)) + kPlantedOffset;
    std::memset(at, 0, kRExHeaderScanBytes);
    WriteBig32(at, 0x52457842);
    WriteBig32(at + 4, 0x6C6F636B);
    WriteBig32(at + 28, kPlantedNumber);
  }
  return MakeStartFrameRecord(length);
}

class StartFrameRecordTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    gObjectHeapSize = 2 * 1024 * 1024;
    gParseStringHook = ParseString;
    HostInstallObjectMappers();
    fBaked = ::testing::TempDir() + "start-frame-record-" + std::to_string(getpid()) + ".baked";
  }
  void TearDown() override {
    if (fStarted) {
      DoneDictionaries();
      RemoveDictionaryHooks();
    }
    // The start frame may point into the image: forgotten before the image goes.
    SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
    ObjectSystemTest::TearDown();
    SetHostMappers(nullptr, nullptr);
    if (fMapped != nullptr) munmap(fMapped, fMappedSize);
    if (gArena != nullptr) munmap(gArena, static_cast<size_t>(gArenaEnd - gArena));
    gArena = gArenaNext = gArenaEnd = nullptr;
    unlink(fBaked.c_str());
  }

  // Bakes the build's objects as the program's build does, with the record, at an address free here;
  // the baking process's ROM state and arena are then forgotten.
  void Bake(BakedRecordMakerProc maker = MakeStartFrameRecord) {
    struct stat built;
    ASSERT_EQ(stat(VELTOR_ROMSRC_OBJECTS_FILE, &built), 0);
    unsigned long size = static_cast<unsigned long>(built.st_size) * 4 + (1ul << 24);
    SetBakedRecordMaker(maker);
    long result = BakeBuiltObjectsFile(VELTOR_ROMSRC_OBJECTS_FILE, fBaked.c_str(), FreeAddress(size), size);
    SetBakedRecordMaker(nullptr);
    ASSERT_EQ(result, 0);
    DisposeROMObjects();
    munmap(gArena, static_cast<size_t>(gArenaEnd - gArena));
    gArena = gArenaNext = gArenaEnd = nullptr;
  }
  // Maps the image back, as the program adopts its own (own) or as a named file is imported.
  void Adopt(bool own) {
    ASSERT_EQ(own ? AdoptProgramBakedObjects(fBaked.c_str()) : ImportBakedObjectsFromFile(fBaked.c_str()), 0);
    unsigned char header[32];
    std::FILE* file = std::fopen(fBaked.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fread(header, 1, sizeof header, file), sizeof header);
    std::fclose(file);
    uint64_t base = 0;
    std::memcpy(&base, header + 16, sizeof base);
    std::memcpy(&fMappedSize, header + 24, sizeof fMappedSize);
    fMapped = reinterpret_cast<void*>(base);
  }
  // The adopted image's record, writable (the image is a private mapping).
  static unsigned char* Record() {
    unsigned long length = 0;
    return static_cast<unsigned char*>(const_cast<void*>(ProgramBakedRecord(&length)));
  }
  void Start() {
    InitObjects();
    RegisterAllNatives();
    fStarted = true;
  }
  // Gives the ROM frame's native for the row of that name another count, as a frame other than the
  // one the record was made from would hold; answers the row's bound count.
  static long ChangeFramesCount(const char* name) {
    long index = 0;
    const ROMNativeEntry* row = GlobalRowNamed(name, &index);
    EXPECT_NE(row, nullptr);
    if (row == nullptr) return 0;
    ObjHeader* frame = ObjectPtr(Rhostfunctions);
    ObjHeader* map = ObjectPtr(frame->objClass);
    for (long k = 0; k < UnsafeArrayLength(frame); ++k) {
      if (strcasecmp(SymbolName(map->Slots()[1 + k]), name) != 0) continue;
      ObjHeader* native = ObjectPtr(frame->Slots()[k]);
      long count = RINT(native->Slots()[kCFunctionNumArgsSlot]);
      native->Slots()[kCFunctionNumArgsSlot] = MAKEINT(static_cast<int32_t>(count + 1));
      return count;
    }
    ADD_FAILURE() << name << " is not in the frame";
    return 0;
  }

  std::string fBaked;
  void* fMapped = nullptr;
  uint64_t fMappedSize = 0;
  bool fStarted = false;
};

TEST_F(StartFrameRecordTest, TheRecordHoldsTheFramesReadAndAStartAdoptingTheImageTakesIt) {
  ASSERT_NO_FATAL_FAILURE(Bake());
  ASSERT_NO_FATAL_FAILURE(Adopt(true));
  std::vector<Ref> recorded(static_cast<size_t>(gROMNativeCount), MAKEINT(-1));
  std::vector<Ref> read(static_cast<size_t>(gROMNativeCount), MAKEINT(-2));
  ASSERT_TRUE(RecordedStartFrameCounts(Rhostfunctions, recorded.data()));
  ASSERT_TRUE(ReadStartFrameCounts(Rhostfunctions, read.data()));
  EXPECT_EQ(recorded, read);
  long held = 0;
  for (Ref count : read)
    held += ISINT(count) ? 1 : 0;
  EXPECT_GT(held, 1000);
  EXPECT_FALSE(RecordedStartFrameCounts(Rhostnatives, recorded.data())) << "made for hostfunctions only";

  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_TRUE(StartFrameTakenFromRecord());
  EXPECT_GT(ExpectEveryBoundRowHeld(), 1000);
}

TEST_F(StartFrameRecordTest, ARecordMadeForAnotherTableFrameOrSettingIsNotTaken) {
  ASSERT_NO_FATAL_FAILURE(Bake());
  ASSERT_NO_FATAL_FAILURE(Adopt(true));
  unsigned char* record = Record();
  ASSERT_NE(record, nullptr);
  std::vector<Ref> counts(static_cast<size_t>(gROMNativeCount));
  struct Damage {
    const char* what;
    long offset;
    unsigned char flip;
  } damages[] = {
      {"another magic", 0, 0x01},
      {"another table's key", kRecordKey, 0x40},
      {"another frame", kRecordFrame + 1, 0x01},
      {"another documentation-strings setting", kRecordDocStrings, 0x01},
      {"another row count", kRecordRowCount, 0x01},
  };
  for (const Damage& damage : damages) {
    record[damage.offset] ^= damage.flip;
    EXPECT_FALSE(RecordedStartFrameCounts(Rhostfunctions, counts.data())) << damage.what;
    record[damage.offset] ^= damage.flip;
  }
  gUseCFunctionDocStrings = true;
  EXPECT_FALSE(RecordedStartFrameCounts(Rhostfunctions, counts.data())) << "documentation strings on";
  gUseCFunctionDocStrings = false;
  EXPECT_TRUE(RecordedStartFrameCounts(Rhostfunctions, counts.data()));
  // The frame's map must still be read-only.
  ObjHeader* map = ObjectPtr(ObjectPtr(Rhostfunctions)->objClass);
  uint64_t flags = map->Flags();
  map->SetFlags(flags & ~kObjReadOnly);
  EXPECT_FALSE(RecordedStartFrameCounts(Rhostfunctions, counts.data())) << "a map that may change";
  map->SetFlags(flags);
  EXPECT_TRUE(RecordedStartFrameCounts(Rhostfunctions, counts.data()));
}

// The frame holds another count for a row than the record says; a record that is not taken leaves
// the install to find it, and the row is installed over.
TEST_F(StartFrameRecordTest, AStartOverARecordOfAnotherTableReadsTheFrameAndInstallsOverIt) {
  ASSERT_NO_FATAL_FAILURE(Bake());
  ASSERT_NO_FATAL_FAILURE(Adopt(true));
  unsigned char* record = Record();
  ASSERT_NE(record, nullptr);
  record[kRecordKey] ^= 0x01;
  long count = ChangeFramesCount("Abs");
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_FALSE(StartFrameTakenFromRecord());
  ExpectEveryBoundRowHeld();
  long index = 0;
  const ROMNativeEntry* row = GlobalRowNamed("Abs", &index);
  ASSERT_NE(row, nullptr);
  long bound = -1;
  ASSERT_NE(ResolveNativeFunction(row->identifier, &bound), nullptr);
  EXPECT_EQ(bound, count);
  RefVar functions(gFunctionFrame);
  EXPECT_NE(SlotNamed(functions, "Abs"), GetFrameSlotRef(RefVar(Rhostfunctions), RefVar(Intern("Abs"))));
}

TEST_F(StartFrameRecordTest, AnImageImportedTheCheckedWayHasItsFrameRead) {
  ASSERT_NO_FATAL_FAILURE(Bake());
  ASSERT_NO_FATAL_FAILURE(Adopt(false));
  EXPECT_EQ(Record(), nullptr);
  ChangeFramesCount("Abs");
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_FALSE(StartFrameTakenFromRecord());
  ExpectEveryBoundRowHeld();
}

// The record also says whether the frame holds every slot of the script functions' part (`gfunky`),
// which the install of those functions asks at every start; it is taken only for that frame and part,
// while both are still read-only.
TEST_F(StartFrameRecordTest, TheRecordSaysWhetherTheFrameHoldsTheScriptFunctionsAsAReadDoes) {
  ASSERT_NO_FATAL_FAILURE(Bake());
  ASSERT_NO_FATAL_FAILURE(Adopt(true));
  ASSERT_TRUE(ISREALPTR(Rgfunky) && ObjectPtr(Rgfunky)->IsFrame());
  bool holds = false;
  ASSERT_TRUE(RecordedFrameHoldsSlotsOf(Rhostfunctions, Rgfunky, &holds));
  EXPECT_TRUE(holds);
  EXPECT_EQ(holds, HoldsSlotsOf(Rhostfunctions, Rgfunky));

  EXPECT_FALSE(RecordedFrameHoldsSlotsOf(Rhostnatives, Rgfunky, &holds)) << "made for hostfunctions only";
  EXPECT_FALSE(RecordedFrameHoldsSlotsOf(Rhostfunctions, Rhostnatives, &holds)) << "made for gfunky only";
  EXPECT_FALSE(RecordedFrameHoldsSlotsOf(Rhostfunctions, MAKEINT(3), &holds)) << "not a frame";
  ObjHeader* part = ObjectPtr(Rgfunky);
  uint64_t flags = part->Flags();
  part->SetFlags(flags & ~kObjReadOnly);
  EXPECT_FALSE(RecordedFrameHoldsSlotsOf(Rhostfunctions, Rgfunky, &holds)) << "a part that may change";
  part->SetFlags(flags);
  ObjHeader* map = ObjectPtr(part->objClass);
  flags = map->Flags();
  map->SetFlags(flags & ~kObjReadOnly);
  EXPECT_FALSE(RecordedFrameHoldsSlotsOf(Rhostfunctions, Rgfunky, &holds)) << "a part's map that may change";
  map->SetFlags(flags);
  unsigned char* record = Record();
  ASSERT_NE(record, nullptr);
  record[kRecordKey] ^= 0x01;
  EXPECT_FALSE(RecordedFrameHoldsSlotsOf(Rhostfunctions, Rgfunky, &holds)) << "another table's key";
  record[kRecordKey] ^= 0x01;
  holds = false;
  EXPECT_TRUE(RecordedFrameHoldsSlotsOf(Rhostfunctions, Rgfunky, &holds));
  EXPECT_TRUE(holds);
}

// The part holds another value for a slot than the frame: with the record not taken, the start reads
// both frames, finds that the frame no longer holds the part, and the functions frame takes the part's
// value.
TEST_F(StartFrameRecordTest, AStartOverAPartTheRecordNoLongerDescribesTakesThePartsSlots) {
  ASSERT_NO_FATAL_FAILURE(Bake());
  ASSERT_NO_FATAL_FAILURE(Adopt(true));
  unsigned char* record = Record();
  ASSERT_NE(record, nullptr);
  record[kRecordKey] ^= 0x01;
  ObjHeader* part = ObjectPtr(Rgfunky);
  ASSERT_GT(UnsafeArrayLength(part), 0);
  ObjHeader* map = ObjectPtr(part->objClass);
  ASSERT_TRUE(ISNIL(map->Slots()[0])) << "a map of one piece";
  Ref tag = map->Slots()[1];
  part->Slots()[0] = MAKEINT(4321);
  ASSERT_NO_FATAL_FAILURE(Start());
  RefVar functions(gFunctionFrame);
  EXPECT_EQ(GetFrameSlotRef(functions, RefVar(tag)), MAKEINT(4321)) << SymbolName(tag);
}

// The record also holds the frequent functions' names and where the frame's map holds them: over a
// clone of the frame that keeps its map, they are the symbols interning gives and the frame's global
// functions of those names; a frame of another map, a record not taken or a ROM of its own built-in
// functions frame has them found by name.
TEST_F(StartFrameRecordTest, TheRecordHoldsTheFrequentFunctionsAsTheirLookUpsFindThem) {
  ASSERT_NO_FATAL_FAILURE(Bake());
  ASSERT_NO_FATAL_FAILURE(Adopt(true));
  InitObjects();
  RefVar clone(Clone(RefVar(Rhostfunctions)));
  Ref names[kFreqFuncCount];
  Ref functions[kFreqFuncCount];
  ASSERT_TRUE(RecordedFreqFuncs(clone.Get(), names, functions));
  long defined = 0;
  for (long k = 0; k < kFreqFuncCount; ++k) {
    RefVar name(Intern(gFreqFuncInfo[k].name));
    EXPECT_EQ(names[k], name.Get()) << gFreqFuncInfo[k].name;
    EXPECT_EQ(functions[k], GetFrameSlotRef(clone, name)) << gFreqFuncInfo[k].name;
    defined += NOTNIL(functions[k]) ? 1 : 0;
    // The set-up's table, made over the functions frame before anything was added to it.
    EXPECT_EQ(GetArraySlotRef(gFreqFuncs, k), GetFrameSlotRef(RefVar(gFunctionFrame), name)) << k;
  }
  EXPECT_GT(defined, 20);

  RefVar grown(Clone(clone));
  SetFrameSlot(grown, RefVar(Intern("aNameNoFrameHas")), RefVar(MAKEINT(1)));
  EXPECT_FALSE(RecordedFreqFuncs(grown.Get(), names, functions)) << "another map";
  EXPECT_FALSE(RecordedFreqFuncs(MAKEINT(3), names, functions)) << "not a frame";
  unsigned char* record = Record();
  ASSERT_NE(record, nullptr);
  record[kRecordKey] ^= 0x01;
  EXPECT_FALSE(RecordedFreqFuncs(clone.Get(), names, functions)) << "another table's key";
  record[kRecordKey] ^= 0x01;
  gROMBuiltinFunctions = Rhostnatives;
  EXPECT_FALSE(RecordedFreqFuncs(clone.Get(), names, functions)) << "a built-in functions frame";
  gROMBuiltinFunctions = NILREF;
  EXPECT_TRUE(RecordedFreqFuncs(clone.Get(), names, functions));
}

// A start whose record is not taken interns the frequent functions' names and finds them: the table
// it makes is the record's.
TEST_F(StartFrameRecordTest, AStartNotTakingTheRecordMakesTheFrequentFunctionsTheRecordHolds) {
  ASSERT_NO_FATAL_FAILURE(Bake());
  ASSERT_NO_FATAL_FAILURE(Adopt(true));
  unsigned char* record = Record();
  ASSERT_NE(record, nullptr);
  record[kRecordKey] ^= 0x01;
  InitObjects();
  record[kRecordKey] ^= 0x01;
  RefVar clone(Clone(RefVar(Rhostfunctions)));
  Ref names[kFreqFuncCount];
  Ref functions[kFreqFuncCount];
  ASSERT_TRUE(RecordedFreqFuncs(clone.Get(), names, functions));
  for (long k = 0; k < kFreqFuncCount; ++k)
    EXPECT_EQ(GetArraySlotRef(gFreqFuncs, k), functions[k]) << gFreqFuncInfo[k].name;
}

// The record also says where the ROM extensions' headers lie, as looking through the ROM's regions
// finds them; it is taken only for the regions it was made over.
TEST_F(StartFrameRecordTest, TheRecordSaysWhereTheExtensionHeadersLieAsTheScanFindsThem) {
  ASSERT_NO_FATAL_FAILURE(Bake(PlantHeaderAndMakeRecord));
  ASSERT_NO_FATAL_FAILURE(Adopt(true));
  RExHeaderPlace scanned[kRExCount];
  ScanForRExHeaders(scanned);
  ASSERT_GE(scanned[kPlantedNumber].region, 0) << "the planted header";
  EXPECT_EQ(scanned[kPlantedNumber].offset, kPlantedOffset);
  RExHeaderPlace recorded[kRExCount];
  ASSERT_TRUE(RecordedRExHeaders(recorded));
  for (unsigned long n = 0; n < kRExCount; ++n) {
    EXPECT_EQ(recorded[n].region, scanned[n].region) << n;
    EXPECT_EQ(recorded[n].offset, scanned[n].offset) << n;
  }
  FlushRExCache();
  unsigned long bytes = 0;
  const unsigned char* header = RExHeader(kPlantedNumber, &bytes);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header, static_cast<unsigned char*>(ROMRegion(scanned[kPlantedNumber].region, nullptr, nullptr)) +
                        kPlantedOffset);
  EXPECT_EQ(RExHeader(kPlantedNumber == 0 ? 1 : 0), nullptr);

  unsigned char* record = Record();
  ASSERT_NE(record, nullptr);
  record[RecordRegionCount()] ^= 0x01;
  EXPECT_FALSE(RecordedRExHeaders(recorded)) << "other regions";
  record[RecordRegionCount()] ^= 0x01;
  record[RecordRegionCount() + 8] ^= 0x08;
  EXPECT_FALSE(RecordedRExHeaders(recorded)) << "another first region";
  record[RecordRegionCount() + 8] ^= 0x08;
  record[RecordRegionCount() + 24 + 8 * kPlantedNumber] = 0x7F;
  EXPECT_FALSE(RecordedRExHeaders(recorded)) << "a region that is not there";
}

// A record that is not taken leaves the headers to be found in the regions: here the one planted after
// the bake, which the record does not know.
TEST_F(StartFrameRecordTest, AStartOverARecordNotTakenFindsTheHeadersInTheRegions) {
  ASSERT_NO_FATAL_FAILURE(Bake());
  ASSERT_NO_FATAL_FAILURE(Adopt(true));
  RExHeaderPlace recorded[kRExCount];
  ASSERT_TRUE(RecordedRExHeaders(recorded));
  for (const RExHeaderPlace& place : recorded)
    EXPECT_LT(place.region, 0) << "the build's ROM has no extensions";
  unsigned long bytes = 0;
  PlantHeaderAndMakeRecord(&bytes);
  unsigned char* record = Record();
  ASSERT_NE(record, nullptr);
  record[kRecordKey] ^= 0x01;
  FlushRExCache();
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_NE(RExAddress(kPlantedNumber), 0u);
  EXPECT_NE(RExHeader(kPlantedNumber), nullptr);
}

}  // namespace start_frame_record_test
