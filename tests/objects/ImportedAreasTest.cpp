// Converting runs of the handheld's objects into host objects: sizes, malformed runs, ref translation,
// byte order by class, and frames parts with their removal and declawing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objects/HostByteOrder.h"
#include "objects/ImportedAreas.h"
#include "objects/ObjectFiles.h"
#include "tests/objects/ObjectTestSupport.h"
#include "tests/support/ObjectFileWriter.h"

// Builds runs in the handheld's 32-bit layout, imports them and inspects the resulting host
// objects. The first tests use a lone area and look objects up by their old addresses, while the
// later ones import frames parts, which join a global list and may refer to ROM objects. The
// writer hands out references, which are addresses plus 1, so the tests subtract 1 before a lookup
// by address. Parts, ROM objects, the allocator hook and the inheritance frame are global state,
// which the fixture resets after each test.
extern Ref gInheritanceFrame;

namespace {

class ImportedAreasTest : public ObjectHeapTest {
 protected:
  // Removing a part changes references in the heap, so the parts go before the base class's
  // teardown. The allocator is put back because the out-of-memory test replaces it, and a failed
  // assertion may have ended a test before its own cleanup.
  void TearDown() override {
    while (gFramesParts != nullptr)
      RemoveFramesPart(gFramesParts);
    DisposeROMObjects();
    gImportAlloc = std::malloc;
    gInheritanceFrame = NILREF;
    ObjectHeapTest::TearDown();
  }
  // Imports a run as if it had stood at base on the handheld. The same area may be passed again:
  // its earlier contents are given up, also when the new import fails.
  long Import(TImportedObjectArea& area, const Bytes& run, uint32_t base, long align = 4) {
    return area.Import(run.data(), base, static_cast<uint32_t>(run.size()), nullptr, nullptr, align);
  }
  static ObjHeader* At(Ref r) { return PointerRefAddress(r); }
};

TEST_F(ImportedAreasTest, ABinaryGrowsByTheHostHeaderAndIsIndexedByItsAddress) {
  Bytes run;
  // A header word holds the size in its upper 24 bits and the flags in the lower 8. The size 13 is
  // the 12-byte header and one data byte.
  PutBig32(run, 13 << 8 | 0x40);
  PutBig32(run, 0);
  PutBig32(run, kRunNil);
  run.insert(run.end(), {0xAB, 0, 0, 0});  // one data byte, then padding to the alignment
  TImportedObjectArea area;
  ASSERT_EQ(Import(area, run, 0x1000), 0);
  ASSERT_EQ(area.count, 1);
  EXPECT_EQ(area.index[0].address, 0x1000u);
  ObjHeader* object = area.ObjectAt(0x1000);
  ASSERT_NE(object, nullptr);
  // The host header takes 24 bytes where the handheld's takes 12, so 12 + 1 becomes 24 + 1. In the
  // area the object is rounded up to 32.
  EXPECT_EQ(object->Size(), 25u);
  EXPECT_EQ(object->Flags(), 0x40u);
  EXPECT_EQ(area.end - area.start, 32);
  EXPECT_EQ(static_cast<unsigned char>(object->Data()[0]), 0xAB);
  EXPECT_EQ(object->objClass, NILREF);
  // An address inside an object finds nothing; only its start is indexed.
  EXPECT_EQ(area.ObjectAt(0x1004), nullptr);

  // Without its padding the run is 13 bytes long, but the object rounded to the alignment of 4
  // ends at 16.
  Bytes cut(run.begin(), run.begin() + 13);
  EXPECT_EQ(Import(area, cut, 0x1000), kImportErrMalformed);
  EXPECT_EQ(area.count, 0);
}

TEST_F(ImportedAreasTest, SlottedObjectsDoubleAndTheirRefsAreTranslated) {
  TObjectRunWriter writer(0x2000);
  uint32_t target = writer.AddBinary(kRunNil, {1, 2, 3, 4});
  uint32_t array = writer.AddArray(kRunNil, {target, RunInt(-5)});
  // The slots are a pointer into the middle of an object, a pointer outside the run and the
  // immediate for true. The class is a magic pointer, which is rebuilt in the host's form instead
  // of being looked up.
  uint32_t other = writer.AddArray(RunMagic(0, 3), {target + 4, 0x7777771, 0x1A});
  TImportedObjectArea area;
  ASSERT_EQ(Import(area, writer.Run(), 0x2000), 0);
  ObjHeader* host = area.ObjectAt(array - 1);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->Size(), 40u);  // a class and two slots: 20 bytes there, 40 here
  EXPECT_EQ(host->Slots()[0], AddressPointerRef(area.ObjectAt(target - 1)));
  EXPECT_EQ(RINT(host->Slots()[1]), -5);
  ObjHeader* second = area.ObjectAt(other - 1);
  EXPECT_EQ(second->objClass, MAKEMAGICPTR(0, 3));
  // Pointers to no object of the run never become host pointers.
  EXPECT_EQ(second->Slots()[0], kDeclawedRef);
  EXPECT_EQ(second->Slots()[1], kDeclawedRef);
  EXPECT_EQ(second->Slots()[2], TRUEREF);
  EXPECT_EQ(area.TranslateRef(array), AddressPointerRef(host));
  EXPECT_EQ(area.TranslateRef(0x2A), Ref{0x2A});
  // Immediates are sign-extended: the 32-bit word 0xFFFFFFFC becomes the 64-bit ref -4, not
  // 4294967292.
  EXPECT_EQ(area.TranslateRef(0xFFFFFFFC), Ref{-4});
}

TEST_F(ImportedAreasTest, MalformedRunsAreRefused) {
  // Writes one object whose stated size need not match its payload, so that a header can lie about
  // its length.
  auto object = [](uint32_t size, uint8_t flags, uint32_t objClass, Bytes payload) {
    Bytes out;
    PutBig32(out, size << 8 | flags);
    PutBig32(out, 0);
    PutBig32(out, objClass);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
  };
  Bytes good = object(16, 0x40, kRunNil, {0, 0, 0, 0});
  Bytes endsEarly = good;
  endsEarly.insert(endsEarly.end(), 4, 0);  // the last object ends 4 bytes before the run does
  struct Case {
    const char* what;
    Bytes run;
  } cases[] = {
      {"size below 12", object(8, 0x40, kRunNil, {0, 0, 0, 0})},
      {"object crossing the end", object(20, 0x40, kRunNil, {0, 0, 0, 0})},
      {"indirect binary", object(16, 0x42, kRunNil, {0, 0, 0, 0})},
      {"slots that are no whole refs", object(14, 0x41, kRunNil, {0, 0})},
      {"symbol without its hash", object(14, 0x40, kRunSymbolClass, {0, 0})},
      {"symbol name without its end", object(20, 0x40, kRunSymbolClass, {0, 0, 0, 0, 'a', 'b', 'c', 'd'})},
      {"walk past the end", endsEarly},
      {"header cut short", Bytes(good.begin(), good.begin() + 8)},
  };
  // Each run breaks one rule. For instance, a size of 14 leaves 2 bytes after the 12-byte header,
  // too few for a 4-byte slot or a symbol's hash, and the symbol of 20 bytes has its hash and four
  // letters but no closing zero.
  for (const Case& c : cases) {
    TImportedObjectArea area;
    EXPECT_EQ(Import(area, c.run, 0x1000), kImportErrMalformed) << c.what;
    EXPECT_EQ(area.start, nullptr) << c.what;
  }
  // A frame whose map is a binary, or names no object at all, would have its slots read through bytes.
  for (bool mapIsBinary : {true, false}) {
    TObjectRunWriter writer(0x1000);
    // 0x7001 has the tag of a pointer but lies outside the run, whose objects start at 0x1000.
    uint32_t map = mapIsBinary ? writer.AddBinary(kRunNil, {0, 0, 0, 0, 0, 0, 0, 0}) : 0x7001;
    writer.AddFrame(map, {RunInt(1)});
    TImportedObjectArea area;
    EXPECT_EQ(Import(area, writer.Run(), writer.Base()), kImportErrMalformed) << mapIsBinary;
    EXPECT_EQ(area.start, nullptr);
  }
  TImportedObjectArea area;
  // The run is 16 bytes long, so from 0xFFFFFFF0 it ends exactly at 2^32, which is still allowed.
  EXPECT_EQ(Import(area, good, 0xFFFFFFF0), 0);
  EXPECT_EQ(Import(area, good, 0xFFFFFFF4), kImportErrMalformed);  // addresses would wrap past 2^32
  // A refused run does not spoil the area for the next one.
  EXPECT_EQ(Import(area, good, 0x1000), 0);
  EXPECT_EQ(Import(area, {}, 0x1000), 0);  // an empty run is a run of no objects
  EXPECT_EQ(area.count, 0);
}

TEST_F(ImportedAreasTest, BinariesAreBroughtToHostOrderByTheirClass) {
  TObjectRunWriter writer(0x3000);
  // The capital S shows that class names are matched without regard to case. The hash is given so
  // that its byte order can be checked below.
  uint32_t stringSymbol = writer.AddSymbol("String", 0x01020304);
  uint32_t realSymbol = writer.AddSymbol("real");
  uint32_t soundSymbol = writer.AddSymbol("sound");
  uint32_t text = writer.AddString(stringSymbol, u"Hi");
  // These are the bytes of the double 1.0, highest first.
  uint32_t real = writer.AddBinary(realSymbol, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0});
  // Ten bytes are no whole real. The import leaves them as they are, whereas SwapHostOrder, given
  // a longer real, still reverses the first 8 bytes.
  uint32_t longReal = writer.AddBinary(realSymbol, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  uint32_t sound = writer.AddBinary(soundSymbol, {1, 2, 3, 4});
  TImportedObjectArea area;
  ASSERT_EQ(Import(area, writer.Run(), 0x3000), 0);

  ObjHeader* symbol = area.ObjectAt(stringSymbol - 1);
  EXPECT_EQ(symbol->objClass, kSymbolClass);
  // The hash is a number and arrives in host order, while the name is a string of single bytes and
  // keeps its order.
  EXPECT_EQ(SymbolHash(AddressPointerRef(symbol)), 0x01020304u);
  EXPECT_STREQ(SymbolName(AddressPointerRef(symbol)), "String");
  const char16_t* characters = reinterpret_cast<const char16_t*>(area.ObjectAt(text - 1)->Data());
  EXPECT_EQ(characters[0], u'H');
  EXPECT_EQ(characters[1], u'i');
  double value;
  std::memcpy(&value, area.ObjectAt(real - 1)->Data(), sizeof value);
  EXPECT_EQ(value, 1.0);
  EXPECT_EQ(area.ObjectAt(longReal - 1)->Data()[0], 1);  // a real that is not 8 bytes keeps its bytes
  // Sound has no host order of its own, so its data stay as they were on the handheld.
  EXPECT_EQ(area.ObjectAt(sound - 1)->Data()[0], 1);
  EXPECT_EQ(HostOrderOf(AddressPointerRef(area.ObjectAt(text - 1))), kHostOrderText);
}

TEST_F(ImportedAreasTest, HostCodeReadsImportedFramesThroughTheirMaps) {
  TObjectRunWriter writer(0x4000);
  uint32_t name = writer.AddSymbol("name");
  uint32_t size = writer.AddSymbol("size");
  // The map lists the tags in slot order, so name finds the first value and size the second.
  uint32_t map = writer.AddMap({name, size});
  uint32_t frame = writer.AddFrame(map, {RunInt(1), RunInt(2)});
  TImportedObjectArea area;
  ASSERT_EQ(Import(area, writer.Run(), 0x4000), 0);
  RefVar host(area.TranslateRef(frame));
  EXPECT_TRUE(IsFrame(host));
  EXPECT_EQ(Length(host), 2);
  // Tags are found without regard to case, and a tag the map lacks answers NILREF.
  EXPECT_EQ(SlotNamed(host, "SIZE"), MAKEINT(2));
  EXPECT_EQ(SlotNamed(host, "name"), MAKEINT(1));
  EXPECT_EQ(SlotNamed(host, "other"), NILREF);
}

TEST_F(ImportedAreasTest, OutOfMemoryLeavesTheAreaEmpty) {
  TObjectRunWriter writer(0x1000);
  writer.AddArray(kRunNil, {RunInt(1)});
  // Every request fails, so the import must report the error and leave neither memory nor index
  // entries behind.
  gImportAlloc = [](size_t) -> void* { return nullptr; };
  TImportedObjectArea area;
  EXPECT_EQ(Import(area, writer.Run(), 0x1000), kImportErrNoMemory);
  EXPECT_EQ(area.start, nullptr);
  EXPECT_EQ(area.count, 0);
}

// Adds a small ROM and frames parts to the fixture. The bytes are members, so they outlive
// TearDown, which removes the parts and the ROM objects made from them.
class FramesPartsTest : public ImportedAreasTest {
 protected:
  // A ROM of one symbol and one array, imported from a built-objects file.
  void ImportSmallROM() {
    TObjectRunWriter rom(0x100000);
    fROMSymbol = rom.AddSymbol("string");
    fROMArray = rom.AddArray(kRunNil, {RunInt(9)});
    BuiltObjectsContents contents;
    contents.base = 0x100000;
    contents.run = rom.Run();
    // A block of plain bytes beside the objects, for testing a reference to an address that is in
    // the ROM file but is no object.
    contents.blocks.push_back({0x200000, Bytes(16, 0xEE)});
    fROMFile = WriteBuiltObjects(contents);
    ASSERT_EQ(ImportBuiltObjects(fROMFile.data(), fROMFile.size()), 0);
  }
  TFramesPart* ImportPart(const TObjectRunWriter& writer) {
    // The run is copied into the fixture because tests go on using the part's source addresses
    // after this returns. They reserve room in fParts beforehand, so that adding a part does not
    // move the earlier elements.
    fParts.push_back(writer.Run());
    const Bytes& run = fParts.back();
    return ImportFramesPart(run.data(), run.size(), writer.Base(), 4);
  }
  uint32_t fROMSymbol = 0;
  uint32_t fROMArray = 0;
  Bytes fROMFile;
  std::vector<Bytes> fParts;
};

TEST_F(FramesPartsTest, RefsLeavingAPartReachTheROMOrNothing) {
  ImportSmallROM();
  TObjectRunWriter writer(0x10000);
  // One reference for each outcome: a ROM object, a built block that holds no object, and an
  // address that belongs to nothing.
  uint32_t top = writer.AddArray(kRunNil, {fROMArray, 0x200001, 0x300001});
  uint32_t text = writer.AddString(fROMSymbol, u"ok");
  fParts.reserve(4);
  TFramesPart* part = ImportPart(writer);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(gFramesParts, part);
  ObjHeader* array = part->ObjectAt(top - 1);
  EXPECT_EQ(array->Slots()[0], TranslateROMRef(fROMArray));
  EXPECT_TRUE(InROMObjectArea(array->Slots()[0]));
  EXPECT_EQ(array->Slots()[1], kDeclawedRef);  // a built block's address is no object
  EXPECT_EQ(array->Slots()[2], kDeclawedRef);
  // The class symbol lives in the ROM, so its name decides the byte order.
  EXPECT_EQ(reinterpret_cast<const char16_t*>(part->ObjectAt(text - 1)->Data())[0], u'o');

  Ref topRef = AddressPointerRef(array);
  // The array is the part's first object, and its first slot holds the top-level frame.
  EXPECT_EQ(FramePartToplevelFrame(part->start), array->Slots()[0]);
  EXPECT_EQ(FramesPartSource(topRef), part->source);
  uint32_t address = 0;
  // An object is traced back to its bytes in the source by its offset from the base 0x10000, and
  // its old address is answered along with it.
  EXPECT_EQ(FramesPartObjectSource(AddressPointerRef(part->ObjectAt(text - 1)), &address),
            part->source + (text - 1 - 0x10000));
  EXPECT_EQ(address, text - 1);
  EXPECT_TRUE(InFramesPartArea(topRef));
  EXPECT_EQ(FindFramesPart(part->source), part);
  // The ROM file's bytes belong to no part, so the search answers null.
  EXPECT_EQ(FindFramesPart(fROMFile.data()), nullptr);

  TFramesPart stray;
  RemoveFramesPart(&stray);  // not listed: nothing happens
  EXPECT_EQ(gFramesParts, part);
}

TEST_F(FramesPartsTest, WithoutROMObjectsEveryOutsideRefIsDeclawed) {
  TObjectRunWriter writer(0x10000);
  // With the small ROM imported this address would be its first object; here there is nothing to
  // resolve it against.
  uint32_t top = writer.AddArray(kRunNil, {0x100001});
  fParts.reserve(1);
  TFramesPart* part = ImportPart(writer);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->ObjectAt(top - 1)->Slots()[0], kDeclawedRef);
  // Four bytes cannot hold a 12-byte header. The failed import answers null and must leave the
  // list of parts as it was.
  Bytes bad = {0, 0, 8, 0};
  EXPECT_EQ(ImportFramesPart(bad.data(), bad.size(), 0, 4), nullptr);
  EXPECT_EQ(gFramesParts, part);
}

TEST_F(FramesPartsTest, RemovingAPartDeclawsTheHeapsRefsIntoIt) {
  TObjectRunWriter writer(0x10000);
  uint32_t top = writer.AddArray(kRunNil, {RunInt(1)});
  fParts.reserve(2);
  TFramesPart* part = ImportPart(writer);
  ASSERT_NE(part, nullptr);
  // The part is referred to from a slot of a heap object and from a handle, as both must be
  // declawed when it goes.
  RefVar holder(AllocateArray(NILREF, 1));
  Slots(holder)[0] = part->TranslateRef(top);
  RefVar held(part->TranslateRef(top));
  RemoveFramesPart(part);
  EXPECT_EQ(gFramesParts, nullptr);
  EXPECT_EQ(Slots(holder)[0], kDeclawedRef);
  EXPECT_EQ(held.Get(), kDeclawedRef);
  // Using a declawed reference throws instead of reading the memory of the removed part.
  CaughtError caught = CatchError([&] { Length(held); });
  EXPECT_TRUE(caught.thrown);
}

TEST_F(FramesPartsTest, ProvisionalPartsGoAtOnceOrWhenTheCollectionEnds) {
  TObjectRunWriter first(0x10000);
  uint32_t top = first.AddArray(kRunNil, {RunInt(1)});
  TObjectRunWriter second(0x20000);
  second.AddArray(kRunNil, {RunInt(2)});
  fParts.reserve(4);
  TFramesPart* a = ImportPart(first);
  TFramesPart* b = ImportPart(second);
  SetFramesPartProvisional(a, true);
  // Outside the parts' sources nothing goes; a part that is not provisional stays too.
  RemoveProvisionalFramesParts(nullptr, a->source);
  RemoveProvisionalFramesParts(b->source, b->source + 1);
  // New parts are put at the head of the list, so b comes before a.
  EXPECT_EQ(gFramesParts, b);
  EXPECT_EQ(b->next, a);
  RemoveProvisionalFramesParts(a->source, a->source + 1);
  EXPECT_EQ(gFramesParts, b);
  EXPECT_EQ(b->next, nullptr);

  // From inside a collection the part is doomed, declawed by that collection and destroyed after it.
  TFramesPart* c = ImportPart(first);
  SetFramesPartProvisional(c, true);
  RefVar held(c->TranslateRef(top));
  // The callback captures nothing, so the address it needs is in a static variable, whose own
  // address also identifies the registration.
  static const void* sSource;
  sSource = c->source;
  DIYGCRegister(
      &sSource, [](void*) { RemoveProvisionalFramesParts(sSource, static_cast<const char*>(sSource) + 1); },
      nullptr);
  GC();
  DIYGCUnregister(&sSource);
  // By the end of the collection the handle is declawed and the part is off the list, while b,
  // which is not provisional, stays.
  EXPECT_EQ(held.Get(), kDeclawedRef);
  EXPECT_EQ(FindFramesPart(sSource), nullptr);
  EXPECT_EQ(gFramesParts, b);
  GC();  // the post-collection procedure finds nothing more to destroy
  EXPECT_EQ(gFramesParts, b);
}

TEST_F(FramesPartsTest, ASubclassOfStringInTheInheritanceFrameIsSwapped) {
  // The frame is a root so that collections keep it alive and update the variable when they move
  // it.
  gInheritanceFrame = AllocateFrame();
  AddGCRoot(gInheritanceFrame);
  {
    RefVar frame(gInheritanceFrame);
    RefVar tag(Intern("note"));
    RefVar value(Intern("string"));
    SetFrameSlot(frame, tag, value);
  }
  // From here on each heap allocation collects, so the import has to cope with an inheritance
  // frame that moves.
  gHeap->SetCollectOnEveryAllocation(true);
  TObjectRunWriter writer(0x10000);
  uint32_t note = writer.AddSymbol("note");
  // The name note alone is no text class; only the slot note: string makes it one. Without that
  // slot the character would keep the handheld's byte order and the comparison below would fail.
  uint32_t text = writer.AddString(note, u"x");
  fParts.reserve(1);
  TFramesPart* part = ImportPart(writer);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(reinterpret_cast<const char16_t*>(part->ObjectAt(text - 1)->Data())[0], u'x');
  // The variable stops being a root before TearDown sets it to NILREF.
  RemoveGCRoot(gInheritanceFrame);
}

}  // namespace
