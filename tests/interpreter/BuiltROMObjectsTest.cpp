// Start-up from the build's own ROM objects (romsrc-objects.bin, built from the ROM source tree romsrc/):
// the prototypes are the ROM's, and the script globals take the tree's templates and global functions.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interpreter/ScriptCalls.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace {

std::vector<uint8_t> ReadFileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(ObjectSystemTest, TheBuiltROMObjectsGiveStartUpItsPrototypesTemplatesAndFunctions) {
  static std::vector<uint8_t> file;  // the ROM state points into it while imported
  file = ReadFileBytes(VELTOR_ROMSRC_OBJECTS_FILE);
  ASSERT_FALSE(file.empty()) << VELTOR_ROMSRC_OBJECTS_FILE;
  ASSERT_EQ(ImportBuiltObjects(file.data(), file.size()), 0);
  for (Ref constant : {Rcanonicalfakecontext, Rcodeblockprototype, Rcfunctionprototype, Rvarsmapstarter,
                       Rinitialinheritanceframe, Rgfunky, Rcanonicaldate, Rerrnotanumber})
    EXPECT_TRUE(InROMObjectArea(constant));

  InitObjects();
  EXPECT_EQ(gCFunctionPrototype, Rcfunctionprototype);
  EXPECT_EQ(gCodeBlockPrototype, Rcodeblockprototype);
  EXPECT_EQ(gDebugCodeBlockPrototype, Rdebugcodeblockprototype);
  // The tree has no built-in functions frame, so the host's natives are the global functions.
  EXPECT_EQ(gROMBuiltinFunctions, NILREF);
  ASSERT_TRUE(IsNativeFunction(SlotNamed(gFunctionFrame, "abs")));

  InitScriptGlobals();
  EXPECT_FALSE(InROMObjectArea(gVarFrame));
  EXPECT_EQ(SlotNamed(gVarFrame, "functions"), gFunctionFrame);
  EXPECT_EQ(SlotNamed(gVarFrame, "classes"), gInheritanceFrame);
  EXPECT_EQ(Length(gInheritanceFrame), 0);
  // The tree's functions, reached through table 0 from its frame of global functions.
  RefVar exists(SlotNamed(gFunctionFrame, "GlobalFnExists"));
  RefVar undefine(SlotNamed(gFunctionFrame, "UnDefGlobalFn"));
  ASSERT_TRUE(IsFunction(exists));
  ASSERT_TRUE(IsFunction(undefine));
  RefVar abs(Intern("abs"));
  EXPECT_EQ(VSCall(exists, abs), TRUEREF);
  EXPECT_EQ(VSCall(undefine, abs), NILREF);
  EXPECT_FALSE(HasSlotNamed(gFunctionFrame, "abs"));
  EXPECT_EQ(VSCall(exists, abs), NILREF);
}

// The ROM builder lays the symbol table out where interning probes for each name: every name of the
// built table interns, in any case, to the table's own symbol; a name it lacks is made in the heap.
TEST_F(ObjectSystemTest, EveryNameOfTheBuiltROMsSymbolTableInternsToItsOwnSymbol) {
  static std::vector<uint8_t> file;  // the ROM state points into it while imported
  file = ReadFileBytes(VELTOR_ROMSRC_OBJECTS_FILE);
  ASSERT_FALSE(file.empty()) << VELTOR_ROMSRC_OBJECTS_FILE;
  ASSERT_EQ(ImportBuiltObjects(file.data(), file.size()), 0);
  InitObjects();
  ASSERT_GT(gROMSymbolTableSize, 0);
  long names = 0;
  for (long k = 0; k < gROMSymbolTableSize; ++k) {
    Ref entry = gROMSymbolTable[k];
    if (!IsSymbol(entry)) continue;
    ++names;
    std::string name(SymbolName(entry));
    EXPECT_EQ(Intern(name.c_str()), entry) << name;
    for (char& c : name)
      c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    EXPECT_EQ(Intern(name.c_str()), entry) << name;
  }
  EXPECT_GT(names, 1000);
  Ref missing = Intern("aNameNoROMHolds");
  EXPECT_TRUE(gHeap->ContainsRef(missing));
  EXPECT_FALSE(InROMObjectArea(missing));
}
