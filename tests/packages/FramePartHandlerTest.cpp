// Frames parts installed and removed through the package manager in a booted world, with the ROM's
// stand-in InstallPart and RemovePart: units between an exporting and an importing package in both
// orders, removal and reinstallation, failing installs that leave nothing behind, "streamed" parts,
// 'comm' configurations, and the search for a part's package.
#include <functional>
#include <string>
#include <vector>

#include "kernel/AppWorld.h"
#include "kernel/Boot.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "packages/FramePartHandler.h"
#include "packages/PackageClient.h"
#include "packages/PackageErrors.h"
#include "packages/PackageNatives.h"
#include "packages/Units.h"
#include "soups/large-objects/PackageHooks.h"
#include "stores/StreamedObjects.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/packages/FramesPartBuilder.h"
#include "tests/packages/PackageBuilder.h"
#include "tests/packages/PartHandlerWorld.h"
#include "tests/stores/StreamedBytes.h"
#include "tests/support/TaskBodies.h"

namespace frame_part_handler_test {

// Looks a slot up by its name as a C string, interning the name as the symbol that tags the slot.
Ref PartSlot(Ref frame, const char* name) {
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame, tag);
}

// A package of frames parts whose runs are made for the offsets at which they land.
std::vector<uint8_t> FramesPackage(const std::u16string& name, unsigned long type,
                                   const std::vector<std::function<std::vector<uint8_t>(uint32_t)>>& runs,
                                   char formatVersion = '1') {
  // Builds the package twice. Where a part lands is known only after the layout, and the layout
  // needs the lengths of the parts, so the first build uses runs made for base 0 and the second
  // uses runs made for their real offsets. This holds as long as a run has the same length for
  // every base.
  TestPackage package;
  package.name = name;
  package.formatVersion = formatVersion;
  for (const auto& run : runs) {
    TestPart part;
    part.type = type;
    part.flags = 0x80 | 1;
    part.data = run(0);
    package.parts.push_back(part);
  }
  BuiltPackage first = BuildPackage(package);
  for (size_t k = 0; k < runs.size(); ++k) {
    // The offset from the package's start: a directory of 200 bytes, 16 bytes of relocation data
    // and a part offset of 32 would give a base of 248.
    auto base = static_cast<uint32_t>(first.directorySize + first.relocationSize + first.partOffsets[k]);
    package.parts[k].data = runs[k](base);
  }
  return BuildPackage(package).bytes;
}

// The frames part imported from bytes of the image.
TFramesPart* PartIn(const std::vector<uint8_t>& image) {
  // A part remembers where in the image it was read from, so the part whose source lies within the
  // vector's bytes is the one wanted. The end is exclusive. After the package is removed the
  // answer is nullptr, which the tests use to see that the part has gone.
  for (TFramesPart* part = gFramesParts; part != nullptr; part = part->next) {
    if (part->source >= image.data() && part->source < image.data() + image.size()) return part;
  }
  return nullptr;
}

// Reads element `index` of the "refs" array in the part's top frame. It goes through part->start,
// the objects in use, and not through the image bytes, so it shows how a unit reference stands at
// the moment of the call.
Ref PartRefs(TFramesPart* part, long index) {
  RefVar refs(PartSlot(FramePartToplevelFrame(part->start), "refs"));
  return GetArraySlotRef(refs, index);
}

// Gives each test the package hooks, the ROM's built objects and the global `vars`, and takes down
// whatever units and parts a test left, so that a failed test does not disturb the next one.
class FramePartHandlerTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    // The hooks are saved before InstallPackageHooks replaces them and before the ASSERT below can
    // leave SetUp early, because TearDown runs even then and puts these values back.
    fStart = gPackageManagerStart;
    fInstall = gInstallPackageProc;
    fDeinstall = gDeinstallPackageProc;
    fSize = gPackageSizeProc;
    InstallPackageHooks();
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
    // Scripts reach the global variables as `vars`, as the system world's start-up sets it.
    RefVar globals(gVarFrame);
    RefVar tag(Intern("vars"));
    // The global frame gets a slot that refers to the frame itself, so `vars` in a script and
    // gVarFrame in C++ are the same object.
    SetFrameSlot(globals, tag, globals);
  }
  void TearDown() override {
    // The unit registries and the remaining parts go while the object system is still up; the base
    // class's TearDown comes last.
    DisposeUnitRegistries();
    // Takes the head of the list until none is left, so it depends on RemoveFramesPart unlinking
    // the part it is given.
    while (gFramesParts != nullptr)
      RemoveFramesPart(gFramesParts);
    gPackageManagerStart = fStart;
    gInstallPackageProc = fInstall;
    gDeinstallPackageProc = fDeinstall;
    gPackageSizeProc = fSize;
    ObjectSystemTest::TearDown();
  }

  // These four hold the hooks as SetUp found them.
  long (*fStart)(unsigned long) = nullptr;
  InstallPackageProc fInstall = nullptr;
  DeinstallPackageProc fDeinstall = nullptr;
  PackageSizeProc fSize = nullptr;
};

// Takes the image by reference because an installed part keeps pointing into its bytes, as PartIn
// relies on; a copy would be gone on return. The caller has to keep the vector alive and unchanged
// until the package is removed. A result other than `expected` is recorded as a failure and the
// test goes on.
unsigned long Install(std::vector<uint8_t>& image, long expected = 0) {
  unsigned long id = 0;
  EXPECT_EQ(InstallPackage(reinterpret_cast<char*>(image.data()), SourceType{1, 0}, &id, nullptr, nullptr),
            expected);
  return id;
}

// The streamed form of a frame {n: value}.
std::vector<uint8_t> StreamedFrame(long value) {
  RefVar frame(AllocateFrame());
  RefVar tag(Intern("n"));
  SetFrameSlot(frame, tag, RefVar(MAKEINT(value)));
  return StreamedBytes(frame);
}

}  // namespace frame_part_handler_test

namespace {

using namespace frame_part_handler_test;

constexpr unsigned long kForm = TestCode("form");

// Follows one reference in the importer through the comings and goings of the exporter. It must
// read 301 while the exporter is installed and be the marked unit reference while it is not,
// without the importer being installed again.
TEST_F(FramePartHandlerTest, UnitsFollowTheExporterThroughInstallRemoveAndReinstall) {
  KernelWorldResult result = RunBootedTest([] {
    part_handler_world::StartHandlerWorld<TFormPartHandler>("hfrm", kForm);
    std::vector<uint32_t> refs{UnitRef(0, 1)};
    std::vector<uint8_t> exporter = FramesPackage(u"exporter:TEST", kForm, {[](uint32_t base) {
                                                    return UnitPart({{"U", 1, 3, 2}}, {}, {}, base);
                                                  }});
    // The import asks for "u" with 1, 2 while the export offers "U" with 1, 3. The two are still
    // expected to be joined, so neither the case of the name nor the differing last number
    // prevents it.
    std::vector<uint8_t> importer = FramesPackage(u"importer:TEST", kForm, {[&](uint32_t base) {
                                                    return UnitPart({}, {{"u", 1, 2}}, refs, base);
                                                  }});
    // Both rounds use the same two images, and the checks at the end of the round make sure that
    // the second starts with no parts and no units.
    for (bool exporterFirst : {true, false}) {
      SCOPED_TRACE(exporterFirst ? "exporter first" : "importer first");
      unsigned long exporterId = exporterFirst ? Install(exporter) : 0;
      unsigned long importerId = Install(importer);
      TFramesPart* importerPart = PartIn(importer);
      ASSERT_NE(importerPart, nullptr);
      if (!exporterFirst) {
        // With no exporter yet, the importer installs all the same and its reference is left in
        // the marked form.
        EXPECT_EQ(PartRefs(importerPart, 0), static_cast<Ref>(MarkedUnitRef(refs[0])));
        exporterId = Install(exporter);
      }
      // In the second round this is the slot that was marked a moment ago, so installing the
      // exporter has to have resolved it in place.
      EXPECT_EQ(PartRefs(importerPart, 0), MAKEINT(301));
      // The stand-in answers the part frame as the remove cookie.
      ASSERT_NE(PartIn(exporter), nullptr);

      EXPECT_EQ(DeinstallPackage(exporterId), 0);
      EXPECT_EQ(PartIn(exporter), nullptr);
      // The importer stays installed when its exporter goes, and its reference returns to the
      // marked form, from which the next install can resolve it again.
      EXPECT_EQ(PartRefs(importerPart, 0), static_cast<Ref>(MarkedUnitRef(refs[0])));
      exporterId = Install(exporter);
      EXPECT_EQ(PartRefs(importerPart, 0), MAKEINT(301));

      // The importer goes first here, so the exporter is removed with nothing importing from it.
      EXPECT_EQ(DeinstallPackage(importerId), 0);
      EXPECT_EQ(DeinstallPackage(exporterId), 0);
      EXPECT_EQ(gFramesParts, nullptr);
      // A registry that was not made and one that has been emptied both count as nothing left.
      EXPECT_TRUE(gMPExportList == nullptr || gMPExportList->empty());
      EXPECT_TRUE(gMPImportList == nullptr || gMPImportList->empty());
      EXPECT_EQ(gMPPendingImports, nullptr);
    }
  });
  EXPECT_TRUE(WorldPassed(result));
}

TEST_F(FramePartHandlerTest, AFailingInstallLeavesNoUnitsOrAreas) {
  KernelWorldResult result = RunBootedTest([] {
    part_handler_world::StartHandlerWorld<TFormPartHandler>("hfrm", kForm);
    // Without the global InstallPart the install fails with its error, and nothing stays.
    RefVar name(Intern("InstallPart"));
    RefVar functions(gFunctionFrame);
    // Kept so that the function can be put back after the failing install.
    RefVar installPart(GetFrameSlotRef(functions, name));
    RemoveSlot(functions, name);
    std::vector<uint8_t> exporter =
        FramesPackage(u"exporter:TEST", kForm, {[](uint32_t base) {
                        // The part exports one unit and imports another, "W", that no package here
                        // exports. The failing install thus has exports, imports and pending
                        // imports to undo, and the checks below look at each of them.
                        return UnitPart({{"U", 1, 3, 2}}, {{"W", 1, 0}}, {UnitRef(0, 0)}, base);
                      }});
    Install(exporter, -48808);
    EXPECT_EQ(gFramesParts, nullptr);
    EXPECT_TRUE(gMPExportList == nullptr || gMPExportList->empty());
    EXPECT_TRUE(gMPImportList == nullptr || gMPImportList->empty());
    EXPECT_EQ(gMPPendingImports, nullptr);
    // Put back before the next installs, so that these fail for what their parts contain and not
    // for the absent function.
    SetFrameSlot(functions, name, installPart);

    // A part that is no run of objects, and one whose top object is not a frame.
    std::vector<uint8_t> garbage = FramesPackage(
        u"garbage:TEST", kForm, {[](uint32_t) { return std::vector<uint8_t>{0, 0, 8, 0, 1, 2, 3, 4}; }});
    Install(garbage, kPackageErrBadPackage);
    std::vector<uint8_t> notFrame = FramesPackage(u"array:TEST", kForm, {[](uint32_t base) {
                                                    TFramesPartBuilder builder;
                                                    // Unlike the garbage above, this is a well-formed
                                                    // run; just its top object, an array holding the
                                                    // integer 1, is of the wrong kind.
                                                    builder.SetTop(builder.Array({Lit(4)}));
                                                    return builder.Build(base);
                                                  }});
    Install(notFrame, kPackageErrBadPackage);
    EXPECT_EQ(gFramesParts, nullptr);
  });
  EXPECT_TRUE(WorldPassed(result));
}

TEST_F(FramePartHandlerTest, StreamedPartsInstallWithoutAreasAndDeadImportsAreReported) {
  KernelWorldResult result = RunBootedTest([] {
    part_handler_world::StartHandlerWorld<TFormPartHandler>("hfrm", kForm);
    TestPackage package;
    package.name = u"streamed:TEST";
    TestPart part;
    part.type = kForm;
    // 0x40 is added to the flags of the other parts here, together with the name of the
    // compressor.
    part.flags = 0x80 | 0x40 | 1;
    part.compressor = "streamed";
    part.data = StreamedFrame(5);
    package.parts = {part};
    std::vector<uint8_t> streamed = BuildPackage(package).bytes;
    unsigned long id = Install(streamed);
    // The streamed part installs without an entry in the list of frames parts, so PartIn could not
    // find it.
    EXPECT_EQ(gFramesParts, nullptr);
    EXPECT_TRUE(gMPImportList == nullptr || gMPImportList->empty());
    EXPECT_EQ(DeinstallPackage(id), 0);
    // Bytes that are no streamed object.
    package.parts[0].data = {2, 99, 99, 99};
    std::vector<uint8_t> broken = BuildPackage(package).bytes;
    Install(broken, kPackageErrBadPackage);

    // Removing an exporter whose unit is imported reports the dead import when the global function
    // is defined; the report's exception is ignored.
    std::vector<uint8_t> exporter = FramesPackage(u"exporter:TEST", kForm, {[](uint32_t base) {
                                                    return UnitPart({{"U", 1, 3, 2}}, {}, {}, base);
                                                  }});
    std::vector<uint8_t> importer = FramesPackage(u"importer:TEST", kForm, {[](uint32_t base) {
                                                    return UnitPart({}, {{"U", 1, 2}}, {UnitRef(0, 0)}, base);
                                                  }});
    unsigned long exporterId = Install(exporter);
    unsigned long importerId = Install(importer);
    RefVar functions(gFunctionFrame);
    RefVar report(Intern("ReportDeadUnitImports"));
    EXPECT_EQ(DeinstallPackage(exporterId), 0);  // no report function: silently
    // Installing the exporter again joins the importer to it once more, so the next removal has a
    // dead import to report.
    exporterId = Install(exporter);
    SetFrameSlot(functions, report, RefVar(GetFrameSlotRef(functions, RefVar(Intern("Array")))));
    EXPECT_EQ(DeinstallPackage(exporterId), 0);  // Array(dead) throws: ignored
    // The borrowed function is taken out again before the importer is removed.
    RemoveSlot(functions, report);
    EXPECT_EQ(DeinstallPackage(importerId), 0);
    EXPECT_EQ(gFramesParts, nullptr);
  });
  EXPECT_TRUE(WorldPassed(result));
}

// Installs the same part in a package of format '0' with an 8-aligned and a 4-aligned run. Both
// have to be read correctly.
TEST_F(FramePartHandlerTest, PartsOfFormatZeroPackagesAreEightAligned) {
  KernelWorldResult result = RunBootedTest([] {
    part_handler_world::StartHandlerWorld<TFormPartHandler>("hfrm", kForm);
    for (uint32_t align : {8u, 4u}) {
      SCOPED_TRACE(align);
      std::vector<uint8_t> image = FramesPackage(
          u"zero:TEST", kForm, {[align](uint32_t base) {
            TFramesPartBuilder builder;
            builder.SetTop(builder.Frame({{"odd", Obj(builder.Array({Lit(4), Lit(8), Lit(12)}))}}));
            std::vector<uint8_t> run = builder.Build(base, align);
            // An 8-aligned run says nothing of its alignment in its first object.
            if (align == 8) run[7] = 0;
            return run;
          }},
          '0');
      unsigned long id = Install(image);
      TFramesPart* part = PartIn(image);
      ASSERT_NE(part, nullptr);
      RefVar odd(PartSlot(FramePartToplevelFrame(part->start), "odd"));
      ASSERT_TRUE(IsArray(odd));
      // The literal 12 is the integer 3, since integers are stored shifted left by two bits.
      // Reaching the last element from the top frame shows that the objects were found where the
      // run's alignment put them.
      EXPECT_EQ(GetArraySlotRef(odd, 2), MAKEINT(3));
      EXPECT_EQ(DeinstallPackage(id), 0);
    }
  });
  EXPECT_TRUE(WorldPassed(result));
}

TEST_F(FramePartHandlerTest, ScriptsListInstalledPackagesAndFindThemById) {
  KernelWorldResult result = RunBootedTest([] {
    part_handler_world::StartHandlerWorld<TFormPartHandler>("hfrm", kForm);
    std::vector<uint8_t> image =
        FramesPackage(u"listed:TEST", kForm, {[](uint32_t base) { return UnitPart({}, {}, {}, base); }});
    // Nothing is installed at the start, so the single package listed below is the one this test
    // adds.
    EXPECT_EQ(Length(RefVar(FGetPackages(RefVar()))), 0);
    unsigned long id = Install(image);
    RefVar packages(FGetPackages(RefVar()));
    ASSERT_EQ(Length(packages), 1);
    RefVar listed(GetArraySlotRef(packages, 0));
    EXPECT_EQ(PartSlot(listed, "id"), MAKEINT(static_cast<long>(id)));
    // The size is that of the whole package image, directory included, and not of its part.
    EXPECT_EQ(PartSlot(listed, "size"), MAKEINT(static_cast<long>(image.size())));
    EXPECT_EQ(PartSlot(listed, "version"), MAKEINT(1));
    EXPECT_EQ(PartSlot(listed, "timestamp"), MAKEINT(0xB0000001L));
    RefVar title(PartSlot(listed, "title"));
    EXPECT_TRUE(IsString(title));
    RefVar storeTag(Intern("store"));
    EXPECT_FALSE(FrameHasSlotRef(listed, storeTag));  // a package in memory has no store
    RefVar found(FPidToPackage(RefVar(), RefVar(MAKEINT(static_cast<long>(id)))));
    EXPECT_EQ(PartSlot(found, "id"), MAKEINT(static_cast<long>(id)));
    // An id that no installed package has gives NIL.
    EXPECT_EQ(FPidToPackage(RefVar(), RefVar(MAKEINT(static_cast<long>(id + 1)))), NILREF);
    EXPECT_EQ(FGetPackageStores(RefVar()), gPackageStores);
    EXPECT_EQ(DeinstallPackage(id), 0);
    // The same id that was found before the removal now gives NIL, so the search follows what is
    // installed.
    EXPECT_EQ(FPidToPackage(RefVar(), RefVar(MAKEINT(static_cast<long>(id)))), NILREF);
  });
  EXPECT_TRUE(WorldPassed(result));
}

TEST_F(FramePartHandlerTest, CommPartsRegisterTheirConfigurationsUntilRemoved) {
  KernelWorldResult result = RunBootedTest([] {
    constexpr unsigned long kComm = TestCode("comm");
    part_handler_world::StartHandlerWorld<TCommPartHandler>("hcom", kComm);
    std::vector<uint8_t> comm =
        FramesPackage(u"comm:TEST", kComm, {[](uint32_t base) {
                        TFramesPartBuilder builder;
                        // One configuration is enough to see it counted: the part's array has one
                        // element, and so must the global array after the install.
                        int configuration = builder.Frame({{"n", Lit(7 << 2)}});
                        int configurations = builder.Array({Obj(configuration)});
                        builder.SetTop(builder.Frame({{"configurations", Obj(configurations)}}));
                        return builder.Build(base);
                      }});
    unsigned long id = Install(comm);
    RefVar vars(gVarFrame);
    RefVar tag(Intern("commConfigurations"));
    // Holds the array itself and not the slot. The length of 0 after the removal therefore shows
    // that the configuration was taken out of this same array, and not that a new array was put in
    // its place.
    RefVar kept(GetFrameSlotRef(vars, tag));
    ASSERT_TRUE(IsArray(kept));
    EXPECT_EQ(Length(kept), 1);
    EXPECT_EQ(DeinstallPackage(id), 0);
    EXPECT_EQ(Length(kept), 0);
  });
  EXPECT_TRUE(WorldPassed(result));
}

}  // namespace
