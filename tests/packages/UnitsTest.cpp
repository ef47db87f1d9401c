// Units between frames parts: exporters and importers installed in both orders, the references that
// resolve, turn to the marked value when the unit goes and resolve again when it returns, the dead
// imports, version matching, and the script functions that report on the registries.
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ImportedAreas.h"
#include "packages/Units.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/packages/FramesPartBuilder.h"

// Drives the unit registries from end to end: frames parts are built in memory with export and
// import lists and installed, and the importer's "refs" array is read back to see what each unit
// reference became. Install imports the bytes and passes the part's top-level frame to
// InstallAreaUnits; RemoveAreaUnits takes the units out again before RemoveFramesPart drops the
// part. The script functions declared here report on the same registries and get an empty RefVar
// as their receiver. The registries are global state, so they are disposed of after each test and
// between the version cases.
Ref FCurrentExports(const RefVar&);
Ref FCurrentImports(const RefVar&);
Ref FPendingImports(const RefVar&);
Ref FGetExportTableClients(const RefVar&, const RefVar&);
Ref FFulfillImportTable(const RefVar&, const RefVar&);
Ref FFlushImports(const RefVar&);

namespace units_test {

// The interned symbol is kept in a RefVar for the lookup. The answer is a bare Ref, so a caller
// that allocates before using a heap object must put it in a RefVar first.
Ref UnitSlot(Ref frame, const char* name) {
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame, tag);
}

class UnitsTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    // Spares reallocation for the first 16 runs. Past that, as in the version test with its 18
    // parts, the outer vector moves the inner ones, whose byte buffers keep their addresses, so
    // the pointers given to ImportFramesPart still hold.
    fRuns.reserve(16);
  }
  void TearDown() override {
    // The registries go while the parts whose units they list are still there. The loop below ends
    // because removing the head of gFramesParts moves the head on.
    DisposeUnitRegistries();
    while (gFramesParts != nullptr)
      RemoveFramesPart(gFramesParts);
    ObjectSystemTest::TearDown();
  }

  // The run is stored in fRuns before the import, so that the bytes outlive this call along with
  // the part made from them. A failed import is recorded here and answered as null.
  TFramesPart* Import(std::vector<uint8_t> run) {
    fRuns.push_back(std::move(run));
    TFramesPart* part = ImportFramesPart(fRuns.back().data(), fRuns.back().size(), 0, 4);
    EXPECT_NE(part, nullptr);
    return part;
  }
  // Imports and installs a part's units as its handler does.
  TFramesPart* Install(const std::vector<TestUnit>& exports, const std::vector<TestUnit>& imports,
                       const std::vector<uint32_t>& refs = {}) {
    TFramesPart* part = Import(UnitPart(exports, imports, refs));
    if (part == nullptr) return nullptr;
    RefVar top(FramePartToplevelFrame(part->start));
    InstallAreaUnits(part, top, false);
    return part;
  }
  // Fetches the top-level frame anew at each call, so it reads the array as it stands after the
  // last install or removal.
  static Ref UnitRefs(TFramesPart* part, long index) {
    RefVar refs(UnitSlot(FramePartToplevelFrame(part->start), "refs"));
    return GetArraySlotRef(refs, index);
  }

  std::vector<std::vector<uint8_t>> fRuns;
};

}  // namespace units_test

namespace {

using namespace units_test;

TEST_F(UnitsTest, ImporterResolvesInEitherOrderAndGoesMarkedWhileTheUnitIsAway) {
  // The second round starts from the registries as the first left them, so the removals at the end
  // of the loop matter to both.
  for (bool exporterFirst : {true, false}) {
    SCOPED_TRACE(exporterFirst ? "exporter first" : "importer first");
    TestUnit exported{"Unit", 1, 3, 2};
    // Differs from the exported name in case and asks for minor 2 where 3 is offered; both still
    // match.
    TestUnit wanted{"unit", 1, 2};
    // The export has two objects and the importer one import, so object 7 and import 1 are out of
    // range on purpose.
    std::vector<uint32_t> refs{UnitRef(0, 1), UnitRef(0, 0), UnitRef(0, 7), UnitRef(1, 0), 0x4003};
    TFramesPart* exporter = exporterFirst ? Install({exported}, {}) : nullptr;
    TFramesPart* importer = Install({}, {wanted}, refs);
    ASSERT_NE(importer, nullptr);
    if (!exporterFirst) {
      // With no exporter yet, the reference is already in its marked form and the import waits in
      // the pending list.
      EXPECT_EQ(UnitRefs(importer, 0), static_cast<Ref>(MarkedUnitRef(refs[0])));
      RefVar pending(FPendingImports(RefVar()));
      ASSERT_EQ(Length(pending), 1);
      exporter = Install({exported}, {});
    }
    ASSERT_NE(exporter, nullptr);
    // An exported object reads as its unit's minor version times 100 plus its index: object 1 of
    // minor 3 is 301.
    EXPECT_EQ(UnitRefs(importer, 0), MAKEINT(301));
    EXPECT_EQ(UnitRefs(importer, 1), MAKEINT(300));
    EXPECT_EQ(UnitRefs(importer, 2), static_cast<Ref>(MarkedUnitRef(refs[2])));  // past the unit's objects
    EXPECT_EQ(UnitRefs(importer, 3), static_cast<Ref>(MarkedUnitRef(refs[3])));  // past the import table
    EXPECT_EQ(UnitRefs(importer, 4), static_cast<Ref>(0x4003));  // the ROM's own tables are left alone
    // Pending is a matter of imports, not references: this import is satisfied although two of its
    // references stay marked.
    EXPECT_EQ(Length(RefVar(FPendingImports(RefVar()))), 0);

    RefVar exports(FCurrentExports(RefVar()));
    ASSERT_EQ(Length(exports), 1);
    RefVar item(GetArraySlotRef(exports, 0));
    // One importing part counts once, however many of its references lead to the unit.
    EXPECT_EQ(UnitSlot(item, "refCount"), MAKEINT(1));
    EXPECT_EQ(UnitSlot(item, "minor"), MAKEINT(3));
    RefVar table(UnitSlot(item, "ExportTable"));
    // The ExportTable object itself is the key by which the clients are found.
    RefVar clients(FGetExportTableClients(RefVar(), table));
    ASSERT_EQ(Length(clients), 1);
    EXPECT_EQ(UnitSlot(GetArraySlotRef(clients, 0), "client"), FramePartToplevelFrame(importer->start));
    // The client entry carries the minor that was asked for, 2, while the export entry above
    // carries the 3 on offer.
    EXPECT_EQ(UnitSlot(GetArraySlotRef(clients, 0), "minor"), MAKEINT(2));

    // The exporter goes: one dead import, the importer's references marked, its import pending again.
    RefVar dead(RemoveAreaUnits(exporter));
    // The units were withdrawn first, while the exporter was still present; only then does the
    // part itself go.
    RemoveFramesPart(exporter);
    ASSERT_EQ(Length(dead), 1);
    RefVar deadImport(GetArraySlotRef(dead, 0));
    EXPECT_EQ(UnitSlot(deadImport, "client"), FramePartToplevelFrame(importer->start));
    EXPECT_EQ(UnitSlot(deadImport, "major"), MAKEINT(1));
    EXPECT_EQ(UnitRefs(importer, 0), static_cast<Ref>(MarkedUnitRef(refs[0])));
    EXPECT_EQ(Length(RefVar(FPendingImports(RefVar()))), 1);

    // And comes back.
    exporter = Install({exported}, {});
    EXPECT_EQ(UnitRefs(importer, 0), MAKEINT(301));
    // The import kept its record while the unit was away, so the return adds no second one.
    EXPECT_EQ(Length(RefVar(FCurrentImports(RefVar()))), 1);

    // The importer leaves first, so the exporter then goes with no client left to turn into a dead
    // import.
    RemoveAreaUnits(importer);
    RemoveAreaUnits(exporter);
    RemoveFramesPart(importer);
    RemoveFramesPart(exporter);
    EXPECT_EQ(Length(RefVar(FCurrentImports(RefVar()))), 0);
    EXPECT_EQ(Length(RefVar(FCurrentExports(RefVar()))), 0);
    // With nothing waiting, the pending list pointer is null again.
    EXPECT_EQ(gMPPendingImports, nullptr);
  }
}

TEST_F(UnitsTest, VersionsMatchOnEqualMajorAndTheHighestSufficientMinor) {
  struct Case {
    std::vector<TestUnit> exports;
    TestUnit wanted;
    Ref expected;
  };
  // The major must be equal and the minor at least the one wanted. For a wanted 1.2, an export of
  // 1.1 or 2.5 leaves the reference marked, 1.2 is enough, and of 1.3 and 1.5 the latter wins in
  // either install order, giving 5 * 100 = 500.
  const std::vector<Case> cases = {
      {{{"U", 1, 1}}, {"U", 1, 2}, static_cast<Ref>(MarkedUnitRef(UnitRef(0, 0)))},
      {{{"U", 1, 5}}, {"U", 1, 2}, MAKEINT(500)},
      {{{"U", 1, 3}, {"U", 1, 5}}, {"U", 1, 2}, MAKEINT(500)},
      {{{"U", 1, 5}, {"U", 1, 3}}, {"U", 1, 2}, MAKEINT(500)},
      {{{"U", 2, 5}}, {"U", 1, 2}, static_cast<Ref>(MarkedUnitRef(UnitRef(0, 0)))},
      {{{"U", 1, 2}}, {"U", 1, 2}, MAKEINT(200)},
      {{{"V", 1, 5}}, {"U", 1, 2}, static_cast<Ref>(MarkedUnitRef(UnitRef(0, 0)))},
      {{{"mixedCase", 1, 4}}, {"MIXEDcase", 1, 0}, MAKEINT(400)},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE("case " + std::to_string(k));
    std::vector<TFramesPart*> exporters;
    for (const TestUnit& unit : cases[k].exports)
      exporters.push_back(Install({unit}, {}));
    // The importer comes last, so it chooses among all the case's exports at once.
    TFramesPart* importer = Install({}, {cases[k].wanted}, {UnitRef(0, 0)});
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(UnitRefs(importer, 0), cases[k].expected);
    // Without this, a "U" exported by one case could satisfy the import of the next.
    DisposeUnitRegistries();
    while (gFramesParts != nullptr)
      RemoveFramesPart(gFramesParts);
  }
}

TEST_F(UnitsTest, FulfillImportTableOffersOnlyToThatTable) {
  // Both parts want the same unit and nothing exports it, so both are waiting when the export
  // appears.
  TFramesPart* first = Install({}, {{"A", 1, 0}}, {UnitRef(0, 0)});
  TFramesPart* second = Install({}, {{"A", 1, 0}}, {UnitRef(0, 0)});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // An export put in the list without offering it to anyone.
  RefVar objects(MakeArray(1));
  SetArraySlotRef(objects, 0, RefVar(MAKEINT(42)));
  RefVar entry(AllocateFrame());
  RefVar tag(Intern("name"));
  SetFrameSlot(entry, tag, RefVar(Intern("A")));
  tag = Intern("major");
  SetFrameSlot(entry, tag, RefVar(MAKEINT(1)));
  tag = Intern("minor");
  SetFrameSlot(entry, tag, RefVar(MAKEINT(0)));
  tag = Intern("objects");
  SetFrameSlot(entry, tag, objects);
  auto* item = new MPExportItem;
  // Two bytes, for the letter and its terminator.
  item->name = static_cast<char*>(std::malloc(2));
  std::strcpy(item->name, "A");
  item->major = 1;
  item->objects = objects;
  // The item lives outside the object heap, so its array has to be registered as a root to survive
  // a collection.
  AddGCRoot(item->objects);
  item->count = 1;
  item->table = Slots(objects);
  item->installed = item->table;
  // Pushing the item directly skips the offer that an install makes, which leaves both importers
  // unresolved until the call below.
  gMPExportList->push_back(item);

  RefVar secondTable(UnitSlot(FramePartToplevelFrame(second->start), "_ImportTable"));
  EXPECT_EQ(FFulfillImportTable(RefVar(), secondTable), TRUEREF);
  EXPECT_EQ(UnitRefs(second, 0), MAKEINT(42));
  // The first importer matches just as well but was not named, so its reference is still marked.
  EXPECT_EQ(UnitRefs(first, 0), static_cast<Ref>(MarkedUnitRef(UnitRef(0, 0))));
  EXPECT_EQ(item->refCount, 1);
  EXPECT_EQ(FFlushImports(RefVar()), NILREF);
  // Flushing the imports leaves a reference that was already resolved as it is.
  EXPECT_EQ(UnitRefs(second, 0), MAKEINT(42));
}

TEST_F(UnitsTest, EmptyRegistriesAnswerEmptyArrays) {
  EXPECT_EQ(Length(RefVar(FCurrentExports(RefVar()))), 0);
  EXPECT_EQ(Length(RefVar(FCurrentImports(RefVar()))), 0);
  EXPECT_EQ(Length(RefVar(FPendingImports(RefVar()))), 0);
  RefVar table(MakeArray(0));
  EXPECT_EQ(Length(RefVar(FGetExportTableClients(RefVar(), table))), 0);
  // A table with no imports has nothing left to fulfil, so the answer is true.
  EXPECT_EQ(FFulfillImportTable(RefVar(), table), TRUEREF);
  EXPECT_EQ(CompareUnitNames("abc", "ABC"), 0);
  // The two bytes differ by 0x20, as "a" and "A" do, yet count as different names.
  EXPECT_NE(CompareUnitNames("\xE9", "\xC9"), 0);  // only a to z fold
}

}  // namespace
