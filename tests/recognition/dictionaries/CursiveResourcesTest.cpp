// The cursive data resources: loading the headers from the ROM data, the variant numbering over the
// ROM and RAM prototype tables, the RAM replacements installed by reference and by copied parts, the
// checks that set unsound RAM data aside, the rules header, and the vocabulary handles.
#include <gtest/gtest.h>

#include "base/BigEndian.h"
#include "objects/ObjectSystem.h"
#include "recognition/cursive-trajectory/CursiveCharacters.h"
#include "tests/recognition/dictionaries/CursiveDataTestSupport.h"

namespace CursiveResourcesTest {

using namespace CursiveDataTestSupport;

// Checks how cursive recognition data reach the recognizer: the ROM tables are the base, and RAM
// data set through the script calls extend them or take their place. A test typically installs ROM
// prototypes, sets RAM data with SetRam, then loads a header and locks it, which is when the RAM
// source is looked up. The low four bits of a selector give the kind: 0 prototypes, 1 rules and 2
// triads copied into handles, 3, 4 and 5 the same three by reference. This state is global, so the
// fixture's TearDown clears it between tests.
class CursiveResources : public CursiveDataTest {};

TEST_F(CursiveResources, LoadingMakesTheHeadersFromTheROMData) {
  Handle dte = nullptr;
  Handle triads = nullptr;
  ASSERT_EQ(ReadDteResource("any", 0, &dte, &triads, true), 0);
  ASSERT_NE(dte, nullptr);
  ASSERT_NE(triads, nullptr);
  // The handle carries a name tag, so a prototype header can be told from other handles.
  EXPECT_EQ(GetHandleName(dte), kDTEHeaderTag);
  auto* dti = static_cast<DTIHeader*>(HWRMemoryLockHandle(dte));
  EXPECT_EQ(std::memcmp(dti->headerBlock, fHeader.data(), 140), 0);
  EXPECT_EQ(dti->mainTable, fMain.data());
  ASSERT_NE(dti->rulesHandle, nullptr);
  // The rules have a handle right after loading, but their pointers are read here only under
  // dti_lock.
  dti_lock(dti);
  ASSERT_NE(dti->rules, nullptr);
  EXPECT_EQ(dti->rules->root, fRules.data() + 16);
  // RulesContainer(2) puts its root at byte 16 and the constants table 48 bytes further, at 64.
  // Two constants of 2 bytes each then place the weights at 68.
  EXPECT_EQ(dti->rules->constants, fRules.data() + 64);
  EXPECT_EQ(dti->rules->weights, fRules.data() + 68);
  // Bytes 12 to 15 of the container read as one big-endian word, with the constants count in the
  // upper half: 00 02 00 00.
  EXPECT_EQ(dti->rules->countWord, 0x00020000u);
  dti_unlock(dti);
  auto* header = static_cast<TrigramHeader*>(HWRMemoryLockHandle(triads));
  EXPECT_EQ(header->data, fTrigrams.data());
  HWRMemoryUnlockHandle(triads);
  EXPECT_EQ(UnloadTrigram(&triads), 0);
  EXPECT_EQ(UnloadData(&dte), 0);
  EXPECT_EQ(dte, nullptr);
  // The first unload cleared the handle, and unloading a null handle reports 1 instead of
  // faulting.
  EXPECT_EQ(UnloadData(&dte), 1);
}

// A failed load must return 1, null both output handles and give back whatever blocks it had
// allocated on the way.
TEST_F(CursiveResources, MissingOrBrokenROMDataFailTheLoad) {
  struct Case {
    const char* what;
    long rulesSize;
    long trigramsSize;
    bool breakTable;
  };
  const Case cases[] = {{"no rules", 0, kTriadsTableSize, false},
                        {"short triads", 64, kTriadsTableSize - 1, false},
                        {"descriptor past the table", 64, kTriadsTableSize, true}};
  for (const Case& c : cases) {
    SetROMPrototypes({{'a', Variants(2)}});
    // The descriptor of 'a' starts at 1024, stored as 00 00 04 00. Setting the second byte makes
    // the offset 0x00100400, far past the 1260 bytes of the table.
    if (c.breakTable) fMain[4 * 'a' + 1] = 0x10;
    InstallROM();
    // The sizes are changed after InstallROM, because it refills fROM from the vectors. The loader
    // was given the address of fROM, so it sees these edits.
    fROM.rulesSize = c.rulesSize;
    fROM.trigramsSize = c.trigramsSize;
    // Both handles start with a non-null value, so the null checks below show that the failing
    // call itself cleared them.
    Handle dte = reinterpret_cast<Handle>(&fROM);
    Handle triads = dte;
    long before = HWRMemoryBlocksInUse();
    EXPECT_EQ(ReadDteResource(nullptr, 0, &dte, &triads, true), 1) << c.what;
    EXPECT_EQ(dte, nullptr) << c.what;
    EXPECT_EQ(triads, nullptr) << c.what;
    EXPECT_EQ(HWRMemoryBlocksInUse(), before) << c.what;
  }
  SetCursiveROMDataForTesting(nullptr);
  Handle dte = nullptr;
  // Without ROM data the load fails even when no triads are asked for.
  EXPECT_EQ(ReadDteResource(nullptr, 0, &dte, nullptr, false), 1);
}

// The variants of a code are numbered through its ROM descriptor and on into its RAM descriptor,
// as long as the two together hold no more than 16.
TEST_F(CursiveResources, VariantsAreNumberedOverROMThenRAM) {
  SetROMPrototypes({{'a', Variants(10)}, {'b', Variants(10)}, {'c', Variants(3)}});
  Bytes ram =
      WithHeader(PrototypeTable({{'a', Variants(7)}, {'b', Variants(6, 0, 3)}, {'d', Variants(2, 0, 5)}}));
  ASSERT_EQ(SetRam(&ram, 0), 0);
  LockedDTE dte;
  DTIHeader* dti = dte.dti();
  ASSERT_NE(dti->ramTable, nullptr);
  // 10 ROM and 7 RAM variants would make 17, so the RAM variants of 'a' are left out altogether
  // rather than cut to fit.
  EXPECT_EQ(GetNumVarsOfChar('a', dti), 10);
  // 10 and 6 make exactly 16, which is still accepted.
  EXPECT_EQ(GetNumVarsOfChar('b', dti), 16);
  EXPECT_EQ(GetNumVarsOfChar('c', dti), 3);
  EXPECT_EQ(GetNumVarsOfChar('d', dti), 2);
  EXPECT_EQ(GetNumVarsOfChar('e', dti), 0);
  const uint8_t* descriptor;
  EXPECT_EQ(GetSymDescriptor('b', 9, &descriptor, dti), 9);
  // The result is the index inside the descriptor that was chosen: variant 10 of 'b' is the first
  // RAM variant, so it gives 0, and variant 15 gives 5.
  EXPECT_EQ(GetSymDescriptor('b', 10, &descriptor, dti), 0);
  EXPECT_EQ(GetSymDescriptor('b', 15, &descriptor, dti), 5);
  EXPECT_EQ(GetSymDescriptor('b', 16, &descriptor, dti), -1);
  EXPECT_EQ(GetSymDescriptor('a', 10, &descriptor, dti), -1);
  EXPECT_EQ(GetVarGroup('b', 9, dti), 0);
  // The group is held in the flags above bit 0: group 3 makes the flags 0x20 | (3 << 1) = 0x26.
  EXPECT_EQ(GetVarGroup('b', 10, dti), 3);
  EXPECT_EQ(GetVarGroup('d', 1, dti), 5);
  EXPECT_EQ(GetVarGroup('b', 16, dti), -1);
  // Variant 12 is RAM variant 2 with flags 0x26. The upper four bits are the letter set mask, here
  // 2, so set 2 matches and set 4 does not.
  EXPECT_EQ(CheckVarActive('b', 12, 2, dti), 1);
  EXPECT_EQ(CheckVarActive('b', 12, 4, dti), 0);
  EXPECT_EQ(CheckVarActive('b', 16, 2, dti), 0);
  EXPECT_EQ(GetVarRewcapAllow('c', 0, dti), 1);
  // A variant past the end gives -1 here, but 0 from CheckVarActive, so the two must not be tested
  // for failure in the same way.
  EXPECT_EQ(GetVarRewcapAllow('c', 3, dti), -1);
}

TEST_F(CursiveResources, VariantFlagsAndPositionSizesLookInRAMFirst) {
  SDescriptor rom = Variants(3);
  rom.sizeClass = 2;
  rom.variants[1].flags = 0x81;  // keeps capitalization, letter set 8
  rom.variants[1].positionLow = 0x34;
  rom.variants[1].positionHigh = 0x12;
  SDescriptor ram = Variants(1);
  ram.variants[0].positionLow = 5;
  SetROMPrototypes({{'x', rom}, {'y', rom}});
  Bytes table = WithHeader(PrototypeTable({{'y', ram}}));
  ASSERT_EQ(SetRam(&table, 0), 0);
  LockedDTE dte;
  DTIHeader* dti = dte.dti();
  // Bit 0 of the flags 0x81 is set, which gives 0; a clear bit gives 1.
  EXPECT_EQ(GetVarRewcapAllow('x', 1, dti), 0);
  EXPECT_EQ(CheckVarActive('x', 1, 8, dti), 1);
  // The position bytes form the low 16 bits, 0x12 and 0x34 giving 0x1234, and size class 2 is
  // added above them, for 0x21234 in all.
  EXPECT_EQ(GetVarPosSize('x', 1, dti), 0x1234u + 2 * 65536u);
  // Variant 0 has zero position bytes, and the result is then plain 0 although the descriptor's
  // size class is 2.
  EXPECT_EQ(GetVarPosSize('x', 0, dti), 0u);
  EXPECT_EQ(GetVarPosSize('x', 3, dti), 0xFFFFFFFFu);
  // The RAM descriptor of 'y' answers alone, numbered from 0.
  EXPECT_EQ(GetVarPosSize('y', 0, dti), 5u);
  // The ROM descriptor of 'y' does have a variant 1, but it is not consulted once a RAM descriptor
  // exists. This differs from the joint numbering of GetNumVarsOfChar.
  EXPECT_EQ(GetVarPosSize('y', 1, dti), 0xFFFFFFFFu);
}

TEST_F(CursiveResources, CodesAbove126AreMappedToRecognizerCodes) {
  SetROMPrototypes({{0x81, Variants(4)}});
  LockedDTE dte;
  SetOsRecTableAndCharSet(1);
  EXPECT_EQ(GetNumVarsOfChar(0x8A, dte.dti()), 4);  // system 0x8A is recognizer 0x81
  EXPECT_EQ(GetNumVarsOfChar(0xFF, dte.dti()), 0);  // unmapped: code 0
  // The mapping takes no object and so outlasts the test; with setting 0, code 0x8A no longer
  // reaches the variants stored at 0x81.
  SetOsRecTableAndCharSet(0);
  EXPECT_EQ(GetNumVarsOfChar(0x8A, dte.dti()), 0);
}

TEST_F(CursiveResources, AHandleSourceLocksToTheSameBytesAsTheBinaryByReference) {
  Bytes table = WithHeader(PrototypeTable({{'q', Variants(2)}}));
  ASSERT_EQ(SetRam(&table, 0), 0);
  EXPECT_TRUE(IsQuilHandleSource(gQuilRamData.dteSource));
  // The bytes are copied out inside the scope, since the table pointer is meant for use only while
  // the header is locked.
  Bytes byHandle;
  {
    LockedDTE dte;
    ASSERT_NE(dte.dti()->ramTable, nullptr);
    byHandle.assign(dte.dti()->ramTable, dte.dti()->ramTable + dte.dti()->ramSize);
  }
  // Setting the same kind by reference replaces the copied source, as dteSource shows.
  ASSERT_EQ(SetRam(&table, 3), 0);
  EXPECT_EQ(gQuilRamData.dteSource, kQuilSourceDTEM);
  Bytes byReference;
  {
    LockedDTE dte;
    ASSERT_NE(dte.dti()->ramTable, nullptr);
    byReference.assign(dte.dti()->ramTable, dte.dti()->ramTable + dte.dti()->ramSize);
    EXPECT_EQ(GetNumVarsOfChar('q', dte.dti()), 2);
  }
  EXPECT_EQ(byHandle, byReference);
  // Either way the recognizer's table begins after the 4 header bytes of the installed data.
  EXPECT_EQ(byHandle, Bytes(table.begin() + 4, table.end()));
}

// Damages a sound table in one place per case and expects the ROM variants alone to be counted,
// for copied and referenced data alike.
TEST_F(CursiveResources, UnsoundRAMPrototypeTablesAreSetAsideAndTheROMServes) {
  SetROMPrototypes({{'a', Variants(3)}});
  struct Case {
    const char* what;
    Bytes table;
  };
  Bytes good = PrototypeTable({{'a', Variants(2)}});
  Bytes offsetPast = good;
  offsetPast[4 * 'a'] = 0x7F;
  Bytes seventeen = good;
  // Byte 1024 is the first after the 256 four-byte offsets, so it is the variant count of the only
  // descriptor. A descriptor has room for 16 variants.
  seventeen[1024] = 17;
  Bytes thirteen = good;
  thirteen[1024 + 4] = 13;
  Bytes elementsPast = good;
  // The sound table is 1024 + 84 + 2 * 76 = 1260 bytes, so dropping one byte leaves the last
  // element incomplete.
  elementsPast.resize(elementsPast.size() - 1);
  // The offsets alone need 1024 bytes.
  Bytes shortTable(1000, 0);
  const Case cases[] = {{"offset past the end", offsetPast},
                        {"17 variants", seventeen},
                        {"13 elements", thirteen},
                        {"elements past the end", elementsPast},
                        {"no room for every code", shortTable}};
  for (const Case& c : cases) {
    Bytes data = WithHeader(c.table);
    for (long selector : {0L, 3L}) {
      // Installing succeeds even for an unsound table; the check comes later, when the data are
      // put to use.
      ASSERT_EQ(SetRam(&data, selector), 0);
      LockedDTE dte;
      EXPECT_EQ(dte.dti()->ramTable, nullptr) << c.what;
      EXPECT_EQ(GetNumVarsOfChar('a', dte.dti()), 3) << c.what;
    }
  }
  Bytes data = WithHeader(good);
  ASSERT_EQ(SetRam(&data, 0), 0);
  LockedDTE dte;
  // The undamaged table is joined to the ROM one: 3 + 2 variants.
  EXPECT_EQ(GetNumVarsOfChar('a', dte.dti()), 5);
  EXPECT_TRUE(PrototypeTableIsSound(good.data(), static_cast<long>(good.size())));
}

TEST_F(CursiveResources, ReplacingRAMDataAfterLoadingLeavesNoStaleHandle) {
  Bytes table = WithHeader(PrototypeTable({{'a', Variants(2)}}));
  ASSERT_EQ(SetRam(&table, 0), 0);
  Handle dte = nullptr;
  ASSERT_EQ(ReadDteResource(nullptr, 0, &dte, nullptr, false), 0);
  // The handle the header was loaded with is freed.
  ASSERT_EQ(SetRam(nullptr, 0), 0);
  EXPECT_EQ(gQuilRamData.dteSource, kQuilSourceNone);
  auto* dti = static_cast<DTIHeader*>(HWRMemoryLockHandle(dte));
  // Locking looks up the current RAM source instead of one remembered from loading, so the freed
  // handle is not touched and the ROM serves alone.
  dti_lock(dti);
  EXPECT_EQ(dti->ramTable, nullptr);
  dti_unlock(dti);
  // New data installed later serve the next lock.
  ASSERT_EQ(SetRam(&table, 0), 0);
  dti_lock(dti);
  EXPECT_NE(dti->ramTable, nullptr);
  dti_unlock(dti);
  dti_unload(&dte);
}

TEST_F(CursiveResources, RAMTriadsServeOnlyWithTheTableSize) {
  Handle triads = nullptr;
  Handle dte = nullptr;
  Bytes good = WithHeader(Bytes(kTriadsTableSize, 9));
  Bytes small = WithHeader(Bytes(kTriadsTableSize - 1, 9));
  for (long selector : {2L, 5L}) {
    ASSERT_EQ(SetRam(&good, selector), 0);
    ASSERT_EQ(ReadDteResource(nullptr, 0, &dte, &triads, true), 0);
    auto* header = static_cast<TrigramHeader*>(HWRMemoryLockHandle(triads));
    triads_lock(header);
    ASSERT_NE(header->data, nullptr);
    EXPECT_NE(header->data, fTrigrams.data());
    // RAM triads are filled with 9 and follow 4 zero bytes, so a 9 at index 0 also shows that the
    // header was skipped.
    EXPECT_EQ(header->data[0], 9);
    triads_unlock(header);
    // Unlocking points the header back at the ROM table, so no pointer into RAM data outlives the
    // lock.
    EXPECT_EQ(header->data, fTrigrams.data());
    // The data are replaced between an unlock and the next lock, and the same header is used
    // again. A table one byte short installs without error but is passed over at the lock.
    ASSERT_EQ(SetRam(&small, selector), 0);
    triads_lock(header);
    EXPECT_EQ(header->data, fTrigrams.data());
    triads_unlock(header);
    triads_unload(&triads);
    dti_unload(&dte);
  }
}

TEST_F(CursiveResources, RAMRulesThatCannotBeLockedFallBackToTheROMRules) {
  Bytes rules = WithHeader(RulesContainer(3));
  ASSERT_EQ(SetRam(&rules, 1), 0);
  {
    // The scope unlocks and unloads this header before the RAM rules are replaced below.
    LockedDTE dte;
    ASSERT_NE(dte.dti()->rules, nullptr);
    EXPECT_NE(dte.dti()->rules->root, fRules.data() + 16);
    EXPECT_EQ(dte.dti()->rules->countWord, 0x00030000u);
  }
  // 20 bytes end before the field at byte 31 that holds the constants offset, so no rules header
  // can be made from them.
  Bytes broken = WithHeader(Bytes(20, 0));
  ASSERT_EQ(SetRam(&broken, 4), 0);
  LockedDTE dte;
  ASSERT_NE(dte.dti()->rules, nullptr);
  EXPECT_EQ(dte.dti()->rules->root, fRules.data() + 16);
  // The source that failed is also dropped from the header, leaving it on the ROM rules.
  EXPECT_EQ(dte.dti()->ramRulesSource, kQuilSourceNone);
}

TEST_F(CursiveResources, RulesHeaderPointsIntoTheContainer) {
  Bytes rules = RulesContainer(5);
  Handle handle = CreatePDFHeader(rules.data(), static_cast<long>(rules.size()));
  ASSERT_NE(handle, nullptr);
  auto* header = static_cast<PDFHeader*>(GetQuilPtr(handle));
  EXPECT_EQ(header->root, rules.data() + 16);
  EXPECT_EQ(header->constants, rules.data() + 64);
  // Five constants of 2 bytes from 64 end at 74, which is also the end of this container, so the
  // weights are empty here.
  EXPECT_EQ(header->weights, rules.data() + 74);
  bool locked = false;
  EXPECT_EQ(ARM_BRIX_PDFUnloadFile(&handle, &locked), 1);
  EXPECT_EQ(handle, nullptr);
  // A constants table past the data, or data too short for the fields, make no header.
  rules[31] = 200;
  EXPECT_EQ(CreatePDFHeader(rules.data(), static_cast<long>(rules.size())), nullptr);
  // The low byte of the constants offset is byte 31, so 31 bytes are one too few.
  EXPECT_EQ(CreatePDFHeader(rules.data(), 31), nullptr);
}

// A read selector packs three fields: the kind in the low four bits, the part index from bit 4 and
// the part size from bit 12. The part starts at index times size, whatever sizes the data were
// written in.
TEST_F(CursiveResources, PartsOfACopiedSourceAreReadBack) {
  Bytes data(10000);
  for (size_t k = 0; k < data.size(); ++k)
    data[k] = static_cast<uint8_t>(k * 7);
  Bytes first(data.begin(), data.begin() + 6000);
  Bytes second(data.begin() + 6000, data.end());
  ASSERT_EQ(SetRam(&first, 0), 0);
  ASSERT_EQ(SetRam(&second, 0x10), 0);  // part index 1: appended
  struct Case {
    long selector;
    long start;
    long count;  // -1: nil
  };
  // 16777232 is (4096 << 12) | 0x10, so part 1 starts at 4096. Part 2 starts at 8192 and is cut to
  // the 1808 bytes left, and part 3 would start at 12288, past the end, so it is nil. Selector 0
  // has no part size and reads the whole.
  const Case cases[] = {{16777232, 4096, 4096},
                        {(4096L << 12) | 0x20, 8192, 1808},
                        {(4096L << 12) | 0x30, 0, -1},
                        {0, 0, 10000},
                        {(1000L << 12) | 0x90, 9000, 1000}};
  for (const Case& c : cases) {
    Ref part = GetRam(c.selector);
    if (c.count < 0) {
      EXPECT_TRUE(ISNIL(part)) << c.selector;
      continue;
    }
    ASSERT_TRUE(IsBinary(part)) << c.selector;
    EXPECT_EQ(BytesOf(part), Bytes(data.begin() + c.start, data.begin() + c.start + c.count)) << c.selector;
  }
  // Triads and rules have no handle: nothing to read.
  EXPECT_TRUE(ISNIL(GetRam(1)));
  EXPECT_TRUE(ISNIL(GetRam(2)));
}

// Data set by reference are kept in slots of one global frame, which must exist just as long as a
// slot is in use.
TEST_F(CursiveResources, ReferencesLiveInTheGlobalFrame) {
  Bytes data = WithHeader(Bytes(8, 1));
  ASSERT_EQ(SetRam(&data, 3), 0);
  ASSERT_EQ(SetRam(&data, 5), 0);
  EXPECT_EQ(gQuilRamData.dteSource, kQuilSourceDTEM);
  EXPECT_EQ(gQuilRamData.triadsSource, kQuilSourceTRIA);
  // A script gets its binary back whole, with the 4 header bytes the recognizer skips.
  EXPECT_EQ(BytesOf(GetRam(3)), data);
  EXPECT_TRUE(ISNIL(GetRam(4)));
  // Kind 0 reads a copied source, and the prototypes are held by reference here, so there is
  // nothing to return.
  EXPECT_TRUE(ISNIL(GetRam(0)));
  RefVar globalTag(Intern("RamQuillmarkData:QUIL"));
  EXPECT_TRUE(IsFrame(GetFrameSlotRef(gVarFrame, globalTag.Get())));
  // Kind 3 with nil clears the slot and the source.
  ASSERT_EQ(SetRam(nullptr, 3), 0);
  EXPECT_EQ(gQuilRamData.dteSource, kQuilSourceNone);
  EXPECT_TRUE(ISNIL(GetGlobalQuilDataRef(QuilDataSlotName(0))));
  // The frame stays because the triads slot is still filled.
  EXPECT_TRUE(IsFrame(GetFrameSlotRef(gVarFrame, globalTag.Get())));
  // The last slot gone, the global goes too.
  ASSERT_EQ(SetRam(&data, 2), 0);  // copying removes the TRIA slot
  EXPECT_TRUE(IsQuilHandleSource(gQuilRamData.triadsSource));
  EXPECT_FALSE(FrameHasSlotRef(gVarFrame, globalTag.Get()));
}

TEST_F(CursiveResources, RefusedSelectors) {
  Bytes data(8, 1);
  // Kinds end at 5.
  EXPECT_EQ(SetRam(&data, 6), -1);
  EXPECT_EQ(SetRam(&data, 15), -1);
  // Appending needs a handle of that kind.
  EXPECT_EQ(SetRam(&data, 0x11), -1);
  ASSERT_EQ(SetRam(&data, 3), 0);
  // Prototypes are installed, but by reference, and a part can be appended only to a copied
  // source.
  EXPECT_EQ(SetRam(&data, 0x10), -1);
  RefVar self(NILREF);
  RefVar value(MakeBinary(data));
  RefVar nil(NILREF);
  EXPECT_EQ(RINT(FSetRamQuilData(self, value, nil)), -1);
  EXPECT_TRUE(ISNIL(FGetRamQuilData(self, nil)));
  // Copying needs a binary.
  RefVar frame(AllocateFrame());
  RefVar selector(MAKEINT(0));
  EXPECT_EQ(RINT(FSetRamQuilData(self, frame, selector)), -1);
}

TEST_F(CursiveResources, VocabularyHandles) {
  Handle vocs[kRCVocabularyCount];
  // Every entry starts non-null, as do the two chains below, to show that the load clears what it
  // does not fill.
  for (Handle& voc : vocs)
    voc = reinterpret_cast<Handle>(&vocs);
  Handle dte = nullptr;
  Handle triads = nullptr;
  void* mainChain = &dte;
  void* userChain = &dte;
  ASSERT_EQ(LoadVocAndData("a", "b", "c", vocs, &dte, &triads, &mainChain, &userChain), 0);
  ASSERT_NE(vocs[0], nullptr);
  for (int k = 1; k < kRCVocabularyCount; ++k)
    EXPECT_EQ(vocs[k], nullptr);
  EXPECT_EQ(mainChain, nullptr);
  EXPECT_EQ(userChain, nullptr);
  EXPECT_EQ(AdjustQuilSize(static_cast<long>(GetHandleSize(vocs[0]))), 240);
  // Plain ints are enough for chains here, since just their addresses are stored and compared.
  int a = 0;
  int b = 0;
  // Index 14 is the last chain slot and 15 is refused with 0, the opposite sense to the unload
  // calls, where 0 is success.
  EXPECT_EQ(SetUpVocAdders(&a, &b, &vocs[0], nullptr, 14), 1);
  EXPECT_EQ(SetUpVocAdders(&a, &b, &vocs[0], nullptr, 15), 0);
  auto* vocabulary = static_cast<SVocabulary*>(GetQuilPtr(vocs[0]));
  EXPECT_EQ(vocabulary->mainChains[14], &a);
  EXPECT_EQ(vocabulary->userChains[14], &b);
  EXPECT_EQ(vocabulary->mainChains[0], nullptr);
  // vocs[1] is null at this point, and adding chains to a null handle allocates the vocabulary
  // first.
  EXPECT_EQ(SetUpVocAdders(&a, &b, &vocs[1], nullptr, 0), 1);
  EXPECT_NE(vocs[1], nullptr);
  EXPECT_EQ(voc_unload(&vocs[0]), 0);
  EXPECT_EQ(UnloadVoc(&vocs[1]), 0);
  EXPECT_EQ(UnloadVoc(&vocs[1]), 1);
  UnloadTrigram(&triads);
  UnloadData(&dte);
  // Without the data the load fails.
  SetCursiveROMDataForTesting(nullptr);
  // Failure is -1 here, not the 1 that ReadDteResource returns.
  EXPECT_EQ(LoadVocAndData(nullptr, nullptr, nullptr, vocs, &dte, &triads, &mainChain, &userChain), -1);
}

}  // namespace CursiveResourcesTest
