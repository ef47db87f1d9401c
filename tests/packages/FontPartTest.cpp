// Font parts installed and removed through the package manager in a booted world: the font loader's
// handler adds the families that are not installed yet to the global font tables and takes exactly
// those away again.
#include <functional>
#include <string>
#include <vector>

#include "kernel/AppWorld.h"
#include "kernel/Boot.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "packages/FontPart.h"
#include "packages/PackageClient.h"
#include "soups/SoupSlots.h"
#include "soups/large-objects/PackageHooks.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/packages/FramesPartBuilder.h"
#include "tests/packages/PackageBuilder.h"
#include "tests/support/TaskBodies.h"

namespace font_part_test {

// The world whose task serves the font part handler, made by the font loader.
class TFontWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TFontWorld); }
  long MainConstructor() override {
    if (long result = TAppWorld::MainConstructor()) return result;
    InitFontLoader();
    return gFontPartHandler != nullptr ? 0 : -1;
  }
};

// A package of one font part whose top frame holds a screen font, a printer font and a value that is
// no font frame.
std::vector<uint8_t> FontPackage(const std::u16string& name, const char* screenFamily,
                                 const char* printerFamily) {
  auto run = [&](uint32_t base) {
    TFramesPartBuilder builder;
    int screen = builder.Frame({{"screenSym", Obj(builder.Symbol(screenFamily))}});
    int printer = builder.Frame({{"psSym", Obj(builder.Symbol(printerFamily))}});
    int top = builder.Frame({{"a", Obj(screen)}, {"b", Obj(printer)}, {"c", Lit(4 << 2)}});
    builder.SetTop(top);
    return builder.Build(base);
  };
  TestPackage package;
  package.name = name;
  TestPart part;
  part.type = kFontPartType;
  part.flags = 0x80 | 1;
  part.data = run(0);
  package.parts.push_back(part);
  BuiltPackage first = BuildPackage(package);
  package.parts[0].data = run(static_cast<uint32_t>(first.directorySize + first.partOffsets[0]));
  return BuildPackage(package).bytes;
}

Ref Table(const char* name) {
  RefVar vars(gVarFrame);
  return GetSlot(vars, name);
}

bool Has(const char* table, const char* family) {
  RefVar frame(Table(table));
  return IsFrame(frame) && NOTNIL(GetSlot(frame, family));
}

class FontPartTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    fStart = gPackageManagerStart;
    fInstall = gInstallPackageProc;
    fDeinstall = gDeinstallPackageProc;
    fSize = gPackageSizeProc;
    InstallPackageHooks();
    InitObjects();
  }
  void TearDown() override {
    gPackageManagerStart = fStart;
    gInstallPackageProc = fInstall;
    gDeinstallPackageProc = fDeinstall;
    gPackageSizeProc = fSize;
    ObjectSystemTest::TearDown();
  }

  long (*fStart)(unsigned long) = nullptr;
  InstallPackageProc fInstall = nullptr;
  DeinstallPackageProc fDeinstall = nullptr;
  PackageSizeProc fSize = nullptr;
};

}  // namespace font_part_test

namespace {

using namespace font_part_test;

TEST_F(FontPartTest, FontPartsAddNewFamiliesAndRemoveExactlyThose) {
  KernelWorldResult result = RunBootedTest([] {
    TFontWorld world;
    ASSERT_EQ(world.Init(TestCode("font"), 1, 6000), 0);
    // A screen family that is installed already stays as it was.
    RefVar vars(gVarFrame);
    RefVar fonts(AllocateFrame());
    RefVar installed(AllocateFrame());
    SetSlot(fonts, "kept", installed);
    SetSlot(vars, "fonts", fonts);
    std::vector<uint8_t> image = FontPackage(u"fonts:TEST", "kept", "printed");
    unsigned long id = 0;
    ASSERT_EQ(InstallPackage(reinterpret_cast<char*>(image.data()), SourceType{1, 0}, &id, nullptr, nullptr),
              0);
    EXPECT_EQ(GetSlot(fonts, "kept"), installed.Get());
    EXPECT_TRUE(Has("psFonts", "printed"));
    std::vector<uint8_t> image2 = FontPackage(u"more fonts:TEST", "added", "printed2");
    unsigned long id2 = 0;
    ASSERT_EQ(
        InstallPackage(reinterpret_cast<char*>(image2.data()), SourceType{1, 0}, &id2, nullptr, nullptr), 0);
    EXPECT_TRUE(Has("fonts", "added"));
    EXPECT_EQ(DeinstallPackage(id), 0);
    EXPECT_EQ(GetSlot(fonts, "kept"), installed.Get());
    EXPECT_FALSE(Has("psFonts", "printed"));
    EXPECT_TRUE(Has("fonts", "added"));
    EXPECT_TRUE(Has("psFonts", "printed2"));
    EXPECT_EQ(DeinstallPackage(id2), 0);
    EXPECT_FALSE(Has("fonts", "added"));
    EXPECT_FALSE(Has("psFonts", "printed2"));
  });
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.failures, std::vector<std::string>{});
}

}  // namespace
