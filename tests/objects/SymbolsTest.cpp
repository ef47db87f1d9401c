// Symbols: hashing, name order, the built-in block, interning across case into the heap table with
// its sizing and tombstones, the ROM's table, equality by name, and the precedents list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "objects/MagicPointers.h"
#include "tests/objects/ObjectTestSupport.h"

namespace {

// Symbol objects laid out in host memory, as a frames part or the ROM's area holds them.
class TExternalSymbols {
 public:
  explicit TExternalSymbols(std::initializer_list<const char*> names) : fMemory(names.size() * 64 / 8 + 1) {
    uintptr_t place = reinterpret_cast<uintptr_t>(fMemory.data());
    for (const char* name : names) {
      long length = static_cast<long>(std::strlen(name));
      auto* object = reinterpret_cast<ObjHeader*>(place);
      object->sizeAndFlags = (static_cast<uint64_t>(29 + length) << 8) | kObjReadOnly;
      object->gc = 0;
      object->objClass = kSymbolClass;
      uint32_t hash = SymbolHashFunction(name);
      std::memcpy(object->Data(), &hash, 4);
      std::memcpy(object->Data() + 4, name, static_cast<size_t>(length) + 1);
      fSymbols.push_back(AddressPointerRef(object));
      place += 64;
    }
  }
  Ref operator[](size_t k) const { return fSymbols[k]; }
  uintptr_t Start() const { return reinterpret_cast<uintptr_t>(fMemory.data()); }
  uintptr_t End() const { return Start() + fMemory.size() * 8; }

 private:
  std::vector<uint64_t> fMemory;
  std::vector<Ref> fSymbols;
};

// A heap symbol of the stored hash given, never interned, put in a table of size entries where probing
// from the top bits (after shift) of probeHash finds it, as the ROM's table holds its symbols.
Ref PlaceUninternedSymbol(const RefVar& table, long size, unsigned long shift, const char* name,
                          uint32_t storedHash, uint32_t probeHash) {
  long length = static_cast<long>(std::strlen(name));
  RefVar symbol(AllocateBinary(kSymbolClass, length + 5));
  std::memcpy(ObjectPtr(symbol)->Data(), &storedHash, 4);
  std::memcpy(ObjectPtr(symbol)->Data() + 4, name, static_cast<size_t>(length) + 1);
  long index;
  EXPECT_FALSE(FindSymbol(ObjectPtr(table)->Slots(), size, shift, name, probeHash, storedHash, &index))
      << name;
  ObjectPtr(table)->Slots()[index] = symbol.Get();
  return symbol.Get();
}

}  // namespace

using SymbolsTest = ObjectHeapTest;

TEST(SymbolHashing, SumsUpperCasedBytesTimesTheGoldenRatio) {
  static_assert(SymbolHashFunction("frame") == 0x58A99953);
  struct Case {
    const char* name;
    uint32_t hash;
  } cases[] = {{"*", 0xF519F85A},
               {"array", 0xB4FF1BC7},
               {"frame", 0x58A99953},
               {"Frame", 0x58A99953},
               {"FRAME", 0x58A99953},
               {"", 0},
               {"\xE9", 0xE9u * 0x9E3779B9u}};
  for (const Case& c : cases)
    EXPECT_EQ(SymbolHashFunction(c.name), c.hash) << c.name;
}

// The ROM builder lays the ROM's symbol table out by the same values (tools/veltor-rom/analysis).
TEST(SymbolHashing, TheTableHashMixesTheFoldedBytesAndTellsApartNamesOfOneSum) {
  struct Case {
    const char* name;
    uint32_t hash;
  } cases[] = {{"array", 0x69348323}, {"frame", 0x972AFA45}, {"FRAME", 0x972AFA45}, {"", 0xAB3E7C0B},
               {"s19", 0x97A918A6},   {"s28", 0xA06A12C8},   {"\xE9", 0xBAF79669}};
  for (const Case& c : cases)
    EXPECT_EQ(SymbolTableHash(c.name), c.hash) << c.name;
  EXPECT_EQ(SymbolHashFunction("s19"), SymbolHashFunction("s28"));
}

// The table hash worked out when the program is compiled is the run-time one, for every built-in
// record and for names of every kind of byte.
TEST(SymbolHashing, TheCompiledTableHashIsTheRunTimeOneForEveryBuiltInName) {
  static_assert(SymbolTableHashFunction("frame") == 0x972AFA45);
  for (const char* name : {"array", "FRAME", "", "s19", "\xE9", "a_B9~"})
    EXPECT_EQ(SymbolTableHashFunction(name), SymbolTableHash(name)) << name;
  for (long k = 0; k < gRSSymbolCount; ++k) {
    const RSSymbolEntry& entry = gRSSymbolEntries[k];
    EXPECT_EQ(entry.tableHash, SymbolTableHash(entry.name)) << entry.name;
    EXPECT_EQ(entry.hash, SymbolHashFunction(entry.name)) << entry.name;
  }
}

TEST(SymbolHashing, NamesCompareIgnoringAsciiCase) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {{"abc", "ABC", 0}, {"ab", "abc", -1}, {"abc", "ab", 1}, {"b", "A", 1}, {"", "", 0},
               {"", "a", -1},     {"_", "a", 1},     {"@", "a", -1},   {"[", "a", 1}, {"\xE9", "\xC9", 1}};
  for (const Case& c : cases)
    EXPECT_EQ(symcmp(c.a, c.b), c.order) << c.a << " " << c.b;
}

TEST_F(SymbolsTest, TheBuiltInBlockHoldsEveryRecordOnceAndInternFindsItThere) {
  std::set<std::string> folded;
  for (long k = 0; k < gRSSymbolCount; ++k) {
    const RSSymbolEntry& entry = gRSSymbolEntries[k];
    std::string upper(entry.name);
    for (char& c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(folded.insert(upper).second) << entry.name << " twice";
    EXPECT_EQ(entry.hash, SymbolHashFunction(entry.name));
    Ref symbol = *entry.global;
    ASSERT_TRUE(IsSymbol(symbol)) << entry.name;
    EXPECT_TRUE(InROMSymbolSpace(symbol));
    EXPECT_FALSE(gHeap->ContainsRef(symbol));
    EXPECT_STREQ(SymbolName(symbol), entry.name);
    EXPECT_EQ(SymbolHash(symbol), entry.hash);
    ObjHeader* object = Object(symbol);
    EXPECT_EQ(object->Size(), 29 + std::strlen(entry.name));
    EXPECT_TRUE(object->Is(kObjReadOnly));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 8, 0u);
    EXPECT_EQ(Intern(upper.c_str()), symbol) << entry.name;
  }
  EXPECT_EQ(RSSYMarray, Intern("Array"));
  // Nothing was made in the heap: the heap table is still the first one, and empty.
  EXPECT_EQ(gNumSymbols, 0);
  EXPECT_EQ(gSymbolTableSize, 128);
  EXPECT_GE(gROMSymbolTableSize, 2 * gRSSymbolCount);
  EXPECT_EQ(gROMSymbolTableSize & (gROMSymbolTableSize - 1), 0);
}

TEST_F(SymbolsTest, InterningMakesOneHeapSymbolPerNameWithTheFirstSpelling) {
  RefVar gadget(Intern("GadGet"));
  EXPECT_TRUE(gHeap->ContainsRef(gadget));
  EXPECT_FALSE(InROMSymbolSpace(gadget));
  EXPECT_EQ(Intern("gadget"), gadget.Get());
  EXPECT_EQ(Intern("GADGET"), gadget.Get());
  EXPECT_EQ(MakeSymbol("gAdGeT"), gadget.Get());
  EXPECT_STREQ(SymbolName(gadget), "GadGet");
  EXPECT_EQ(SymbolHash(gadget), SymbolHashFunction("gadget"));
  EXPECT_EQ(Object(gadget)->Size(), static_cast<uint64_t>(29 + 6));
  EXPECT_EQ(Object(gadget)->objClass, kSymbolClass);
  EXPECT_EQ(gNumSymbols, 1);
  // The first interning with few symbols shrinks the table to its smallest size.
  EXPECT_EQ(gSymbolTableSize, 32);
  EXPECT_EQ(gSymbolTableHashShift, 27u);

  const UniChar wide[] = {'g', 'A', 'd', 'g', 'e', 't', 0};
  EXPECT_EQ(Intern(wide), gadget.Get());
  const UniChar other[] = {'W', 'i', 'd', 'g', 'e', 't', 0};
  RefVar widget(Intern(other));
  EXPECT_STREQ(SymbolName(widget), "Widget");
  EXPECT_TRUE(IsSymbol(widget));
  EXPECT_FALSE(IsSymbol(MAKEINT(1)));
  EXPECT_FALSE(IsSymbol(NILREF));
  RefVar string(MakeString("gadget"));
  EXPECT_FALSE(IsSymbol(string));
  ExpectSoundHeap();
}

// A new symbol takes the block at the heap's rover, bytes a dead binary left there, or whatever block
// the general allocation finds (every allocation collecting): either way it has its size, no flags,
// a clear collector word, the symbol class, its hash and name, and zeros after the name to its last
// word; the rest of the block is left free.
TEST_F(SymbolsTest, ANewSymbolIsLaidOutAlikeWhereverItsBlockComesFrom) {
  for (bool collecting : {false, true}) {
    for (long length = 1; length <= 17; ++length) {
      SCOPED_TRACE((collecting ? "collecting, length " : "length ") + std::to_string(length));
      std::string name = std::string(collecting ? "c" : "r") + std::string(static_cast<size_t>(length - 1), 'x');
      ObjHeader* place = DeadBinaryAtRover(200, 0xAB);
      gHeap->SetCollectOnEveryAllocation(collecting);
      RefVar symbol(Intern(name.c_str()));
      gHeap->SetCollectOnEveryAllocation(false);
      ObjHeader* object = Object(symbol);
      if (!collecting) {
        EXPECT_EQ(object, place);
      }
      EXPECT_EQ(object->Size(), static_cast<uint64_t>(29 + length));
      EXPECT_EQ(object->Flags(), kBinaryObject);
      EXPECT_EQ(object->gc, 0u);
      EXPECT_EQ(object->objClass, kSymbolClass);
      EXPECT_EQ(SymbolHash(symbol), SymbolHashFunction(name.c_str()));
      EXPECT_EQ(std::string(SymbolName(symbol)), name);
      const auto* bytes = reinterpret_cast<const unsigned char*>(object->Data());
      for (long b = 4 + length; b < RoundToObjectAlignment(29 + length) - kObjHeaderSize; ++b)
        EXPECT_EQ(bytes[b], 0) << b;
      EXPECT_EQ(Intern(name.c_str()), symbol.Get());
      ExpectSoundHeap();
    }
  }
}

// Every byte folds as a-z to A-Z and no other: in the stored hash, the table hash, the interning and
// the comparison of names.
TEST_F(SymbolsTest, EveryByteInternsAsItsAsciiUpperCaseAndNoOtherByte) {
  auto nameWith = [](int c) { return std::string{'q', static_cast<char>(c), 'z'}; };
  auto upper = [](int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
  for (int c = 1; c < 256; ++c) {
    std::string name = nameWith(c);
    std::string folded = nameWith(upper(c));
    RefVar symbol(Intern(name.c_str()));
    EXPECT_EQ(SymbolHash(symbol), SymbolHashFunction(name.c_str())) << c;
    EXPECT_EQ(SymbolTableHash(name.c_str()), SymbolTableHash(folded.c_str())) << c;
    EXPECT_EQ(Intern(folded.c_str()), symbol.Get()) << c;
    EXPECT_EQ(symcmp(name.c_str(), folded.c_str()), 0) << c;
    // The byte that differs only in the case bit is another name unless both are letters.
    int other = c ^ 0x20;
    if (other == 0 || upper(other) == upper(c)) continue;
    std::string otherName = nameWith(other);
    EXPECT_NE(SymbolTableHash(otherName.c_str()), SymbolTableHash(name.c_str())) << c;
    EXPECT_NE(Intern(otherName.c_str()), symbol.Get()) << c;
    EXPECT_EQ(symcmp(name.c_str(), otherName.c_str()), upper(c) < upper(other) ? -1 : 1) << c;
  }
  ExpectSoundHeap();
}

TEST_F(SymbolsTest, TheHeapTableGrowsWithItsSymbolsAndShrinksWhenTheyDie) {
  RefVar first(Intern("first"));
  RefVar keep(AllocateArray(NILREF, 300));
  for (long k = 0; k < 300; ++k) {
    std::string name = "symbol" + std::to_string(k);
    Ref symbol = Intern(name.c_str());
    Object(keep)->Slots()[k] = symbol;
    EXPECT_LE(gNumSlotsTaken, gSymbolTableSize * 85 / 100 + 1);  // checked before each insertion
  }
  EXPECT_EQ(gNumSymbols, 301);
  EXPECT_EQ(gSymbolTableSize, 512);
  EXPECT_EQ(gSymbolTableHashShift, 23u);
  for (long k = 0; k < 300; ++k) {
    std::string name = "SYMBOL" + std::to_string(k);
    EXPECT_EQ(Intern(name.c_str()), Object(keep)->Slots()[k]) << name;
  }
  GC();
  EXPECT_EQ(gNumSymbols, 301);
  keep = NILREF;
  GC();
  EXPECT_EQ(gNumSymbols, 1);
  EXPECT_EQ(gNumSlotsTaken, 301);  // the dead ones are tombstones now
  RefVar again(Intern("again"));
  EXPECT_EQ(gSymbolTableSize, 32);  // few symbols left: back to the smallest table
  EXPECT_EQ(gNumSlotsTaken, gNumSymbols);
  EXPECT_EQ(Intern("FIRST"), first.Get());
  ExpectSoundHeap();
}

// A batch interned under a reservation ends in the table that interning it name by name gives, whether
// all, some or none of its names are new (start-up's natives reserve room for all their names, some of
// which are already symbols).
TEST_F(SymbolsTest, AReservedBatchEndsInTheTableThatInterningItNameByNameGives) {
  struct STable {
    long size;
    unsigned long shift;
    long symbols;
    bool operator==(const STable&) const = default;
  };
  auto run = [&](long known, long fresh, bool reserved) {
    DestroyHeap();
    MakeHeap(kDefaultHeapSize);
    RefVar keep(AllocateArray(NILREF, known + fresh));
    for (long k = 0; k < known; ++k)
      Object(keep)->Slots()[k] = Intern(("known" + std::to_string(k)).c_str());
    if (reserved) ReserveSymbols(known + fresh);
    for (long k = 0; k < known; ++k)
      EXPECT_EQ(Intern(("KNOWN" + std::to_string(k)).c_str()), Object(keep)->Slots()[k]);
    for (long k = 0; k < fresh; ++k)
      Object(keep)->Slots()[known + k] = Intern(("fresh" + std::to_string(k)).c_str());
    if (reserved) EndSymbolReservation();
    for (long k = 0; k < known + fresh; ++k)
      EXPECT_EQ(Intern(SymbolName(Object(keep)->Slots()[k])), Object(keep)->Slots()[k]);
    ExpectSoundHeap();
    return STable{gSymbolTableSize, gSymbolTableHashShift, gNumSymbols};
  };
  struct SCase {
    long known;
    long fresh;
  };
  for (SCase c :
       {SCase{0, 300}, SCase{180, 120}, SCase{300, 0}, SCase{10, 1000}, SCase{0, 5}, SCase{40, 3}}) {
    STable plain = run(c.known, c.fresh, false);
    STable batched = run(c.known, c.fresh, true);
    EXPECT_EQ(batched, plain) << c.known << " known, " << c.fresh << " new: " << batched.size << " against "
                              << plain.size;
  }
}

// A start that tells how many symbols it will make holds the table through its batches' own
// reservations and names interned one at a time, and ends in the table that interning every name one
// at a time gives, whether the count it told was right, too small or too large; a batch's reservation
// inside it leaves the table held (not made smaller at its end).
TEST_F(SymbolsTest, AStartReservationHoldsTheTableThroughItsBatchesAndEndsAsNameByName) {
  struct STable {
    long size;
    unsigned long shift;
    long symbols;
    long taken;
    bool operator==(const STable&) const = default;
  };
  // once: whether the table made at the start is the one the start ends with (never rebuilt).
  auto run = [&](long told, long single, long batch, long after, bool once) {
    DestroyHeap();
    gStartSymbolCount = told;
    MakeHeap(4 * kDefaultHeapSize);
    gStartSymbolCount = 0;
    const Ref made0 = gSymbolTable;
    const long total = single + batch + after;
    RefVar keep(AllocateArray(NILREF, total));
    long made = 0;
    auto intern = [&](const char* stem, long count) {
      for (long k = 0; k < count; ++k, ++made)
        Object(keep)->Slots()[made] = Intern((stem + std::to_string(k)).c_str());
    };
    intern("single", single);
    long sizeInside = 0;
    {
      ReserveSymbols(batch);
      intern("batch", batch);
      EndSymbolReservation();
      sizeInside = gSymbolTableSize;
    }
    intern("after", after);
    // While the start's reservation holds, nothing since its start made the table smaller.
    if (told > 0) {
      EXPECT_GE(gSymbolTableSize, sizeInside) << told;
    }
    EndStartSymbolReservation();
    if (once) {
      EXPECT_EQ(gSymbolTable, made0) << told << " told: the table was rebuilt";
    }
    EndStartSymbolReservation();  // a second end, or one without a start's reservation, does nothing
    for (long k = 0; k < total; ++k)
      EXPECT_EQ(Intern(SymbolName(Object(keep)->Slots()[k])), Object(keep)->Slots()[k]);
    ExpectSoundHeap();
    return STable{gSymbolTableSize, gSymbolTableHashShift, gNumSymbols, gNumSlotsTaken};
  };
  struct SCase {
    long told;
    long single;
    long batch;
    long after;
    bool once;
  };
  for (SCase c : {SCase{1400, 300, 1000, 100, true}, SCase{1500, 300, 1000, 100, true},
                  SCase{100, 300, 1000, 100, false}, SCase{5000, 300, 1000, 100, false},
                  SCase{30, 20, 5, 3, false}, SCase{3, 1, 0, 0, false}, SCase{900, 0, 900, 0, true},
                  SCase{2000, 40, 3, 1, false}, SCase{1400, 0, 5, 1395, true}}) {
    STable plain = run(0, c.single, c.batch, c.after, false);
    STable held = run(c.told, c.single, c.batch, c.after, c.once);
    EXPECT_EQ(held, plain) << c.told << " told, " << c.single << " + " << c.batch << " + " << c.after << ": "
                           << held.size << " against " << plain.size;
  }
}

// Names of the built-in block are found in it, whatever their case; a name of the same stored hash
// that the block lacks (its letters in another order) is made in the heap, once.
TEST_F(SymbolsTest, TheBuiltinBlockFindsItsNamesAndNotOthersOfTheirHash) {
  ASSERT_EQ(gROMSymbolTable != nullptr, true);
  for (long k = 0; k < gRSSymbolCount; k += 7) {
    const RSSymbolEntry& entry = gRSSymbolEntries[k];
    std::string name = entry.name;
    std::string upper = name;
    for (char& c : upper)
      c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    EXPECT_EQ(Intern(name.c_str()), *entry.global) << name;
    EXPECT_EQ(Intern(upper.c_str()), *entry.global) << name;
    EXPECT_EQ(InternHashed(upper.c_str(), entry.hash), *entry.global) << name;
    std::string turned(name.rbegin(), name.rend());
    if (symcmp(turned.c_str(), name.c_str()) == 0) continue;
    bool builtin = false;
    for (long n = 0; n < gRSSymbolCount; ++n)
      builtin = builtin || symcmp(gRSSymbolEntries[n].name, turned.c_str()) == 0;
    if (builtin) continue;
    RefVar made(Intern(turned.c_str()));
    EXPECT_NE(made.Get(), *entry.global) << name;
    EXPECT_EQ(SymbolHash(made.Get()), entry.hash) << name;
    EXPECT_STREQ(SymbolName(made), turned.c_str());
    EXPECT_EQ(Intern(turned.c_str()), made.Get()) << name;
  }
  // Names whose probe passes a block entry of their stored hash before ending (two letters of a
  // built-in name swapped) are made in the heap all the same.
  long passing = 0;
  const unsigned long mask = static_cast<unsigned long>(gROMSymbolTableSize - 1);
  for (long k = 0; k < gRSSymbolCount && passing < 20; ++k) {
    std::string name = gRSSymbolEntries[k].name;
    for (size_t a = 0; a < name.size(); ++a) {
      for (size_t b = a + 1; b < name.size(); ++b) {
        std::string swapped = name;
        std::swap(swapped[a], swapped[b]);
        uint32_t hash = SymbolHashFunction(swapped.c_str());
        unsigned long probe = (SymbolTableHash(swapped.c_str()) >> gROMSymbolTableHashShift) & mask;
        const unsigned long step = 1 | ((probe & 7) * 2);
        bool passes = false;
        bool found = false;
        for (; gROMSymbolTable[probe] != NILREF; probe = (probe + step) & mask) {
          if (symcmp(SymbolName(gROMSymbolTable[probe]), swapped.c_str()) == 0) found = true;
          if (SymbolHash(gROMSymbolTable[probe]) == hash) passes = true;
        }
        if (!passes || found) continue;
        ++passing;
        RefVar made(Intern(swapped.c_str()));
        EXPECT_TRUE(gHeap->ContainsRef(made.Get())) << swapped;
        EXPECT_STREQ(SymbolName(made), swapped.c_str());
      }
    }
  }
  EXPECT_GT(passing, 0);
  ExpectSoundHeap();
}

// A symbol just made is held through every rebuild of the table that its interning sets off (the
// table doubled, rebuilt without its tombstones, made smaller, and grown inside a reservation), with
// a collection at every allocation: each comes back whole, as the one symbol of its name.
TEST_F(SymbolsTest, ASymbolJustMadeSurvivesTheTableRebuildsItsInterningSetsOff) {
  RefVar keep(AllocateArray(NILREF, 400));
  gHeap->SetCollectOnEveryAllocation(true);
  auto internAll = [&](const char* stem, long from, long to) {
    for (long k = from; k < to; ++k) {
      std::string name = stem + std::to_string(k);
      Ref symbol = Intern(name.c_str());
      ASSERT_TRUE(IsSymbol(symbol)) << name;
      ASSERT_STREQ(SymbolName(symbol), name.c_str());
      Object(keep)->Slots()[k] = symbol;
    }
  };
  internAll("grown", 0, 200);  // doubling from the smallest table
  for (long k = 0; k < 200; k += 2)
    Object(keep)->Slots()[k] = NILREF;
  GC();  // half of them tombstones now
  internAll("after", 200, 400);  // the tombstones' rebuilds, then doubling again
  for (long k = 0; k < 400; ++k)
    Object(keep)->Slots()[k] = k >= 390 ? Object(keep)->Slots()[k] : NILREF;
  GC();
  internAll("sparse", 0, 3);  // few symbols left: the table made smaller
  ReserveSymbols(1);
  internAll("reserved", 3, 100);
  EndSymbolReservation();
  gHeap->SetCollectOnEveryAllocation(false);
  for (long k = 0; k < 100; ++k)
    EXPECT_EQ(Intern(SymbolName(Object(keep)->Slots()[k])), Object(keep)->Slots()[k]) << k;
  ExpectSoundHeap();
}

TEST_F(SymbolsTest, ADroppedSymbolLeavesATombstoneThatTheNextInterningReuses) {
  RefVar keep(Intern("keeper"));
  Intern("fleeting");
  long index;
  ASSERT_TRUE(FindSymbol(Object(gSymbolTable)->Slots(), gSymbolTableSize, gSymbolTableHashShift, "fleeting",
                         SymbolTableHash("fleeting"), &index));
  GC();
  EXPECT_EQ(gNumSymbols, 1);
  EXPECT_EQ(gNumSlotsTaken, 2);
  EXPECT_EQ(Object(gSymbolTable)->Slots()[index], MAKEINT(0));
  EXPECT_FALSE(FindSymbol(Object(gSymbolTable)->Slots(), gSymbolTableSize, gSymbolTableHashShift, "fleeting",
                          SymbolTableHash("fleeting"), &index));
  RefVar again(Intern("FLEETING"));
  EXPECT_EQ(Object(gSymbolTable)->Slots()[index], again.Get());
  EXPECT_STREQ(SymbolName(again), "FLEETING");
  EXPECT_EQ(gNumSymbols, 2);
}

TEST_F(SymbolsTest, ANameInsideTheHeapSurvivesTheCollectionThatInterningRuns) {
  RefVar string(MakeString("MovingName"));
  RefVar ascii(ASCIIString(string));
  gHeap->SetCollectOnEveryAllocation(true);
  RefVar symbol(Intern(BinaryData(ascii)));
  RefVar second(MakeString(BinaryData(ascii)));
  gHeap->SetCollectOnEveryAllocation(false);
  EXPECT_STREQ(SymbolName(symbol), "MovingName");
  EXPECT_EQ(Length(second), 22);
  EXPECT_EQ(GetCString(second)[0], 'M');
  ExpectSoundHeap();
}

TEST_F(SymbolsTest, AFailedInterningLeavesTheTableAsItWas) {
  RemakeHeap(32 * 1024);
  RefVar before(Intern("before"));
  long symbols = gNumSymbols;
  long size = gSymbolTableSize;
  RefVar filler(FillHeap());
  CaughtError caught = CatchError([] { Intern("a-name-that-needs-room"); });
  EXPECT_EQ(caught.name, exOutOfMemory);
  EXPECT_EQ(gNumSymbols, symbols);
  EXPECT_EQ(gSymbolTableSize, size);
  EXPECT_EQ(Intern("BEFORE"), before.Get());
  filler = NILREF;
  RefVar after(Intern("a-name-that-needs-room"));
  EXPECT_TRUE(IsSymbol(after));
}

TEST_F(SymbolsTest, SymbolOrderIsByHashThenNameAndLexicalOrderIsByName) {
  RefVar a(Intern("alpha"));
  RefVar b(Intern("beta"));
  EXPECT_EQ(SymbolCompare(a, a), 0);
  int byHash = SymbolHash(a) < SymbolHash(b) ? -1 : 1;
  EXPECT_EQ(SymbolCompare(a, b), byHash);
  EXPECT_EQ(SymbolCompare(b, a), -byHash);
  EXPECT_EQ(SymbolCompareLexRef(a, b), -1);
  EXPECT_EQ(SymbolCompareLexRef(b, a), 1);
  TExternalSymbols external({"ALPHA"});
  EXPECT_EQ(SymbolCompare(a, external[0]), 0);
  EXPECT_EQ(SymbolCompareLexRef(external[0], a), 0);

  CaughtError caught = CatchError([&] { SymbolCompareLexRef(MAKEINT(4), MAKEINT(5)); });
  EXPECT_EQ(caught.name, exBadTypeWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrNotASymbol);
  EXPECT_EQ(caught.value, MAKEINT(4));
  caught = CatchError([&] { SymbolCompareLexRef(a, NILREF); });
  EXPECT_EQ(caught.value, NILREF);
  EXPECT_EQ(caught.error, kFramesErrNotASymbol);
}

TEST_F(SymbolsTest, EqualityIsIdentityOrEqualNamesOutsideTheRomSymbolSpace) {
  RefVar heap(Intern("shared-name"));
  TExternalSymbols part({"SHARED-NAME", "other", "frame"});
  struct Case {
    Ref a;
    Ref b;
    bool equal;
  } cases[] = {
      {heap, heap, true},
      {heap, part[0], true},
      {part[0], heap, true},
      {heap, part[1], false},
      {RSSYMframe, part[2], true},
      {MAKEINT(3), MAKEINT(3), true},
      {MAKEINT(3), MAKEINT(4), false},
      {NILREF, NILREF, true},
      {NILREF, heap, false},
      {heap, MAKECHAR('s'), false},
      {MAKEMAGICPTR(9, 4000), heap, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EQRef(c.a, c.b), c.equal) << std::hex << c.a << " " << c.b;
    // The form with the second object resolved by its caller answers the same.
    EXPECT_EQ(EQRefResolved(c.a, c.b, QuietObjectPtr(c.b)), c.equal) << std::hex << c.a << " " << c.b;
  }
  EXPECT_TRUE(UnsafeSymbolEqual(part[0], heap, SymbolHash(heap)));
  EXPECT_FALSE(UnsafeSymbolEqual(part[1], heap, SymbolHash(heap)));
  CaughtError caught = CatchError([&] { UnsafeSymbolEqual(kDeclawedRef, heap, 0); });
  EXPECT_EQ(caught.name, exFrames);
  EXPECT_EQ(caught.error, kFramesErrDeclawedRef);
  // Even compared with itself.
  caught = CatchError([&] { UnsafeSymbolEqual(kDeclawedRef, kDeclawedRef, 0); });
  EXPECT_EQ(caught.error, kFramesErrDeclawedRef);

  // A magic pointer is the object it names.
  Ref table[] = {heap.Get()};
  gMagicPointerTables[0] = table;
  gMagicPointerTableCounts[0] = 1;
  EXPECT_TRUE(EQRef(MAKEMAGICPTR(0, 0), part[0]));
  EXPECT_TRUE(IsSymbol(MAKEMAGICPTR(0, 0)));
  EXPECT_FALSE(IsSymbol(MAKEMAGICPTR(0, 1)));
  gMagicPointerTables[0] = nullptr;
  gMagicPointerTableCounts[0] = 0;

  // Symbols of the ROM symbol space are unique by name: two of them are never equal.
  TExternalSymbols rom({"twin", "TWIN"});
  uintptr_t start = gROMSymbolSpaceStart, end = gROMSymbolSpaceEnd;
  gROMSymbolSpaceStart = rom.Start();
  gROMSymbolSpaceEnd = rom.End();
  EXPECT_FALSE(EQRef(rom[0], rom[1]));
  EXPECT_FALSE(EQRefResolved(rom[0], rom[1], QuietObjectPtr(rom[1])));
  EXPECT_FALSE(UnsafeSymbolEqual(rom[0], rom[1], SymbolHash(rom[1])));
  EXPECT_TRUE(EQRef(rom[0], rom[0]));
  gROMSymbolSpaceStart = start;
  gROMSymbolSpaceEnd = end;
  EXPECT_TRUE(EQRef(rom[0], rom[1]));
  EXPECT_TRUE(EQRefResolved(rom[0], rom[1], QuietObjectPtr(rom[1])));
}

TEST_F(SymbolsTest, TheRomTableComesFromTheRomsSymbolArrayWhenThereIsOne) {
  // A stand-in for the ROM's symbol table: a locked array of four entries holding symbols that were
  // never interned, placed where probing finds them.
  const char* names[] = {"gizmo", "array"};
  RefVar table(AllocateArray(NILREF, 4));
  for (const char* name : names)
    PlaceUninternedSymbol(table, 4, 30, name, SymbolHashFunction(name), SymbolTableHash(name));
  LockRef(table);
  gROMSymbolTableRef = table;
  RemoveGCRoot(gSymbolTable);
  InitSymbols();
  EXPECT_EQ(gROMSymbolTableSize, 4);
  EXPECT_EQ(gROMSymbolTableHashShift, 30u);
  long heapSymbols = gNumSymbols;
  Ref gizmo = Intern("GIZMO");
  EXPECT_STREQ(SymbolName(gizmo), "gizmo");
  EXPECT_EQ(gNumSymbols, heapSymbols);
  EXPECT_STREQ(SymbolName(RSSYMarray), "array");
  EXPECT_EQ(Intern("array"), RSSYMarray);
  // A well-known name that the ROM lacks is made in the heap, and its global keeps it alive.
  EXPECT_TRUE(gHeap->ContainsRef(RSSYMframe));
  GC();
  EXPECT_STREQ(SymbolName(RSSYMframe), "frame");
  EXPECT_EQ(Intern("Frame"), RSSYMframe);
  gROMSymbolTableRef = NILREF;
  UnlockRef(table);
}

long sCollections = 0;

TEST_F(SymbolsTest, TheWellKnownNamesTheRomLacksOutliveACollectionWhileTheyAreMade) {
  // Each round leaves a little more room before the first collection, which so falls before, among
  // and after the names made in the heap.
  for (unsigned long room = 1024; room <= 4096; room += 48) {
    SCOPED_TRACE(room);
    RemakeHeap(64 * 1024);
    // A stand-in for the ROM's symbol table that holds none of the names: each is made in the heap.
    RefVar table(AllocateArray(NILREF, 4));
    LockRef(table);
    gROMSymbolTableRef = table;
    RemoveGCRoot(gSymbolTable);
    static char counter[] = "counter";
    sCollections = 0;
    GCRegister(counter, [](void*) { ++sCollections; });
    // Live objects fill the heap up to the room; every fourth is then let go, for the collection to
    // free.
    RefVar kept(AllocateArray(NILREF, 2048));
    unsigned long free = 0;
    unsigned long largest = 0;
    gHeap->Statistics(&free, &largest);
    long count = 0;
    while (largest > room && count < 2048) {
      Ref filler = AllocateBinary(NILREF, 40);
      ObjectPtr(kept)->Slots()[count++] = filler;
      gHeap->Statistics(&free, &largest);
    }
    ASSERT_EQ(sCollections, 0);
    for (long k = 0; k < count; k += 4)
      ObjectPtr(kept)->Slots()[k] = NILREF;
    InitSymbols();
    long roots = static_cast<long>(GetHandleSize(gGCRoots) / sizeof(Ref*));
    Ref** records = reinterpret_cast<Ref**>(*gGCRoots);
    for (int round = 0; round < 2; ++round) {
      for (long k = 0; k < gRSSymbolCount; ++k) {
        const RSSymbolEntry& entry = gRSSymbolEntries[k];
        ASSERT_TRUE(gHeap->ContainsRef(*entry.global)) << entry.name;
        ASSERT_TRUE(IsSymbol(*entry.global)) << entry.name;
        ASSERT_STREQ(SymbolName(*entry.global), entry.name);
        EXPECT_EQ(Intern(entry.name), *entry.global) << entry.name;
        EXPECT_EQ(std::count(records, records + roots, entry.global), 1) << entry.name;
      }
      GC();
    }
    EXPECT_GT(sCollections, 1);
    ExpectSoundHeap(true);
    GCUnregister(counter);
    gROMSymbolTableRef = NILREF;
    UnlockRef(table);
  }
}

// The walk of a table of symbols: a tombstone on the way is the place a missing name would take, a
// name past it is still found, and a symbol that moved is found where it now lies.
TEST_F(SymbolsTest, TheWalkKeepsTheTombstoneForAMissingNameAndFollowsAMovedSymbol) {
  constexpr long kSize = 8;
  constexpr unsigned long kShift = 29;
  RefVar table(AllocateArray(NILREF, kSize));
  auto slots = [&] { return ObjectPtr(table)->Slots(); };
  auto find = [&](const char* name, long* index) {
    return FindSymbol(slots(), kSize, kShift, name, SymbolTableHash(name), SymbolHashFunction(name), index);
  };
  const char* name = "gamma";
  unsigned long first = (SymbolTableHash(name) >> kShift) & (kSize - 1);
  unsigned long step = 1 | ((first & 7) * 2);
  slots()[first] = MAKEINT(0);
  long index = -1;
  EXPECT_FALSE(find(name, &index));
  EXPECT_EQ(index, static_cast<long>(first));
  unsigned long next = (first + step) & (kSize - 1);
  RefVar beyond(AllocateBinary(kSymbolClass, static_cast<long>(std::strlen(name)) + 5));
  uint32_t hash = SymbolHashFunction(name);
  std::memcpy(ObjectPtr(beyond)->Data(), &hash, 4);
  std::memcpy(ObjectPtr(beyond)->Data() + 4, name, std::strlen(name) + 1);
  slots()[next] = beyond.Get();
  EXPECT_TRUE(find("GAMMA", &index));
  EXPECT_EQ(index, static_cast<long>(next));

  RefVar other(AllocateArray(NILREF, kSize));
  RefVar moved(PlaceUninternedSymbol(other, kSize, kShift, "delta", SymbolHashFunction("delta"),
                                     SymbolTableHash("delta")));
  long placed = -1;
  ASSERT_TRUE(FindSymbol(ObjectPtr(other)->Slots(), kSize, kShift, "delta", SymbolTableHash("delta"),
                         SymbolHashFunction("delta"), &placed));
  RefVar replacement(AllocateBinary(kSymbolClass, 10));
  std::memcpy(ObjectPtr(replacement)->Data(), ObjectPtr(moved)->Data(), 10);
  gHeap->ReplaceObject(moved.Get(), replacement.Get());
  long found = -1;
  EXPECT_TRUE(FindSymbol(ObjectPtr(other)->Slots(), kSize, kShift, "Delta", SymbolTableHash("Delta"),
                         SymbolHashFunction("Delta"), &found));
  EXPECT_EQ(found, placed);
  EXPECT_EQ(QuietObjectPtr(ObjectPtr(other)->Slots()[found]), ObjectPtr(replacement));
}

TEST_F(SymbolsTest, NamesOfOneStoredHashAreToldApartInTheRomTableAndInTheHeapTable) {
  // Digits of one sum give one stored hash: the ROM stand-in holds two of them, the heap the others.
  const char* romNames[] = {"s19", "s37", "s55"};
  const char* heapNames[] = {"s28", "s46", "s64", "s73"};
  for (const char* name : heapNames)
    ASSERT_EQ(SymbolHashFunction(name), SymbolHashFunction("s19")) << name;
  RefVar table(AllocateArray(NILREF, 8));
  std::vector<RefVar> romSymbols;
  for (const char* name : romNames)
    romSymbols.emplace_back(
        PlaceUninternedSymbol(table, 8, 29, name, SymbolHashFunction(name), SymbolTableHash(name)));
  LockRef(table);
  gROMSymbolTableRef = table;
  RemoveGCRoot(gSymbolTable);
  InitSymbols();
  std::set<Ref> seen;
  for (size_t k = 0; k < romSymbols.size(); ++k) {
    const char* name = romNames[k];
    Ref symbol = Intern(name);
    EXPECT_EQ(symbol, romSymbols[k].Get()) << name;
    std::string upper(name);
    upper[0] = 'S';
    EXPECT_EQ(Intern(upper.c_str()), symbol) << name;
    EXPECT_TRUE(seen.insert(symbol).second) << name;
  }
  long heapSymbols = gNumSymbols;
  std::vector<RefVar> made;
  for (const char* name : heapNames) {
    made.emplace_back(Intern(name));
    EXPECT_STREQ(SymbolName(made.back()), name);
    EXPECT_TRUE(seen.insert(made.back().Get()).second) << name;
  }
  EXPECT_EQ(gNumSymbols, heapSymbols + 4);
  for (size_t k = 0; k < made.size(); ++k) {
    std::string upper(heapNames[k]);
    upper[0] = 'S';
    EXPECT_EQ(Intern(upper.c_str()), made[k].Get()) << heapNames[k];
    EXPECT_EQ(InternHashed(heapNames[k], SymbolHashFunction(heapNames[k])), made[k].Get()) << heapNames[k];
  }
  EXPECT_EQ(gNumSymbols, heapSymbols + 4);
  gROMSymbolTableRef = NILREF;
  UnlockRef(table);
}

// A raw ROM image's table is laid out by the stored hash: names of one stored hash share a home there,
// and a sparse table keeps each far from the home the table hash would give it.
TEST_F(SymbolsTest, ARawImagesTableIsProbedByTheStoredHash) {
  const char* names[] = {"s19", "s28", "gizmo"};
  RefVar table(AllocateArray(NILREF, 64));
  std::vector<RefVar> placed;
  for (const char* name : names)
    placed.emplace_back(
        PlaceUninternedSymbol(table, 64, 26, name, SymbolHashFunction(name), SymbolHashFunction(name)));
  LockRef(table);
  gROMSymbolTableRef = table;
  gROMSymbolTableByStoredHash = true;
  RemoveGCRoot(gSymbolTable);
  InitSymbols();
  for (size_t k = 0; k < placed.size(); ++k) {
    EXPECT_EQ(Intern(names[k]), placed[k].Get()) << names[k];
    EXPECT_EQ(InternHashed(names[k], SymbolHashFunction(names[k])), placed[k].Get()) << names[k];
  }
  gROMSymbolTableByStoredHash = false;
  gROMSymbolTableRef = NILREF;
  UnlockRef(table);
}

// The probe compares an entry's stored hash before its name: an entry stored under another name's
// hash is not that name's, whatever its text.
TEST_F(SymbolsTest, AnEntryIsTheNamesOnlyWhereItsStoredHashIsTheNames) {
  RefVar table(AllocateArray(NILREF, 4));
  uint32_t wrong = SymbolHashFunction("gizmo") + 1;
  RefVar symbol(PlaceUninternedSymbol(table, 4, 30, "gizmo", wrong, SymbolTableHash("gizmo")));
  long index;
  ASSERT_TRUE(FindSymbol(Object(table)->Slots(), 4, 30, "GIZMO", SymbolTableHash("gizmo"), wrong, &index));
  EXPECT_EQ(Object(table)->Slots()[index], symbol.Get());
  long again;
  EXPECT_FALSE(FindSymbol(Object(table)->Slots(), 4, 30, "gizmo", SymbolTableHash("gizmo"), &again));
  EXPECT_NE(again, index);
}

// A model check of the heap table: random names (many of one stored hash, in random case) interned
// in random order, under nested reservations, with symbols dropped and collected (also by the
// collections a full heap runs by itself), some interned while every allocation collects. Every symbol kept is found again by every spelling of its name and keeps
// the spelling it was made with; the table holds every symbol it counts, each once, no two of one name.
TEST_F(SymbolsTest, RandomInterningKeepsOneSymbolPerNameThroughReservationsAndCollections) {
  std::mt19937 random(20261221);
  auto below = [&](long n) { return static_cast<long>(random() % static_cast<unsigned long>(n)); };
  // Names of a few letters and digits: names of one sum of bytes, so of one stored hash, abound.
  auto randomName = [&] {
    static const char kLetters[] = "abcAB12";
    std::string name = "q_";
    for (long length = 1 + below(5); length > 0; --length)
      name += kLetters[below(7)];
    return name;
  };
  auto folded = [](std::string name) {
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
  };
  auto recased = [&](std::string name) {
    for (char& c : name) {
      if (below(2) == 0) continue;
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
  };
  constexpr long kKept = 1200;
  RefVar keep(AllocateArray(NILREF, kKept));
  struct SModel {
    std::string spelling;
    long slot;      // where `keep` holds the symbol, -1 once dropped
  };
  std::map<std::string, SModel> model;  // by the folded name: the names the table may hold
  std::vector<long> freeSlots;
  for (long k = kKept - 1; k >= 0; --k)
    freeSlots.push_back(k);
  long openReservations = 0;
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    ObjHeader* table = Object(RefVar(gSymbolTable));
    ASSERT_EQ(UnsafeArrayLength(table), gSymbolTableSize);
    std::set<std::string> names;
    long symbols = 0;
    long taken = 0;
    for (long k = 0; k < gSymbolTableSize; ++k) {
      Ref entry = table->Slots()[k];
      if (entry == NILREF) continue;
      ++taken;
      if (!IsSymbol(entry)) continue;
      ++symbols;
      EXPECT_TRUE(names.insert(folded(SymbolName(entry))).second) << SymbolName(entry);
    }
    EXPECT_EQ(symbols, gNumSymbols);
    EXPECT_EQ(taken, gNumSlotsTaken);
    for (const auto& [name, entry] : model) {
      if (entry.slot < 0) continue;
      Ref kept = Object(keep)->Slots()[entry.slot];
      EXPECT_EQ(SymbolName(kept), entry.spelling);
      EXPECT_EQ(names.count(name), 1u) << name;
      EXPECT_EQ(Intern(recased(entry.spelling).c_str()), Object(keep)->Slots()[entry.slot]) << entry.spelling;
    }
  };
  for (long step = 0; step < 20000; ++step) {
    long choice = below(100);
    if (choice < 70 && !freeSlots.empty()) {
      std::string name = choice < 10 && !model.empty() ? recased(std::next(model.begin(), below(static_cast<long>(model.size())))->second.spelling)
                                                       : randomName();
      bool collecting = below(40) == 0;
      gHeap->SetCollectOnEveryAllocation(collecting);
      Ref symbol = Intern(name.c_str());
      gHeap->SetCollectOnEveryAllocation(false);
      ASSERT_TRUE(IsSymbol(symbol)) << name;
      ASSERT_EQ(symcmp(SymbolName(symbol), name.c_str()), 0) << name;
      auto found = model.find(folded(name));
      if (found == model.end()) {
        EXPECT_EQ(std::string(SymbolName(symbol)), name);
        found = model.emplace(folded(name), SModel{name, -1}).first;
      } else if (found->second.slot >= 0) {
        EXPECT_EQ(std::string(SymbolName(symbol)), found->second.spelling) << name;
        EXPECT_EQ(symbol, Object(keep)->Slots()[found->second.slot]) << name;
      } else if (std::string(SymbolName(symbol)) != found->second.spelling) {
        // A dropped symbol that a collection the heap ran by itself took: the name is made anew.
        EXPECT_EQ(std::string(SymbolName(symbol)), name);
        found->second.spelling = name;
      }
      if (found->second.slot < 0) {
        found->second.slot = freeSlots.back();
        freeSlots.pop_back();
        Object(keep)->Slots()[found->second.slot] = symbol;
      }
    } else if (choice < 85 && !model.empty()) {
      auto dropped = std::next(model.begin(), below(static_cast<long>(model.size())));
      if (dropped->second.slot >= 0) {
        Object(keep)->Slots()[dropped->second.slot] = NILREF;
        freeSlots.push_back(dropped->second.slot);
        dropped->second.slot = -1;
      }
    } else if (choice < 90) {
      GC();
      // The dropped symbols are gone: a name interned again is made with its new spelling.
      for (auto it = model.begin(); it != model.end();)
        it = it->second.slot < 0 ? model.erase(it) : std::next(it);
    } else if (choice < 95 && openReservations < 2) {
      ReserveSymbols(1 + below(300));
      ++openReservations;
    } else if (openReservations > 0) {
      EndSymbolReservation();
      --openReservations;
    }
    if (step % 1000 == 999) check(("step " + std::to_string(step)).c_str());
  }
  while (openReservations-- > 0)
    EndSymbolReservation();
  check("at the end");
  ExpectSoundHeap();
}

TEST_F(SymbolsTest, PrecedentsFindElementsByIdentityAndSymbolsByName) {
  TPrecedentsVar precedents;
  RefVar arrays(AllocateArray(NILREF, 40));
  gHeap->SetCollectOnEveryAllocation(true);
  for (long k = 0; k < 40; ++k) {
    RefVar element(AllocateArray(NILREF, 1));
    Object(arrays)->Slots()[k] = element;
    precedents.Append(element);
  }
  RefVar symbol(Intern("precedent"));
  precedents.Append(symbol);
  gHeap->SetCollectOnEveryAllocation(false);
  EXPECT_EQ(precedents.Count(), 41);
  for (long k = 0; k < 40; ++k) {
    RefVar element(Object(arrays)->Slots()[k]);
    EXPECT_EQ(precedents.Find(element), k);
    EXPECT_EQ(precedents.Get(k), element.Get());
  }
  TExternalSymbols part({"PRECEDENT"});
  EXPECT_EQ(precedents.Find(part[0]), 40);
  RefVar absent(AllocateArray(NILREF, 1));
  EXPECT_EQ(precedents.Find(absent), -1);
  EXPECT_EQ(precedents.Find(MAKEINT(0)), -1);
  ExpectSoundHeap();
}
