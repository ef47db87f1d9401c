// The string and sort-table natives are bound to the system's native table under their host names,
// with the argument counts that the table gives them.
#include <gtest/gtest.h>

#include <cstring>

#include "interpreter/NativeBinding.h"
#include "interpreter/StringNativesRegistration.h"
#include "objects/StringNatives.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace {

// The row that carries a host name (global rows first), or null.
const ROMNativeEntry* RowNamed(const char* hostName) {
  // A host name found in both tables gives the global row; the method rows are searched only when
  // no global row has it.
  for (long k = 0; k < kSystemNativeCount; ++k)
    if (std::strcmp(kSystemNativeEntries[k].hostName, hostName) == 0) return &kSystemNativeEntries[k];
  for (long k = 0; k < kSystemMethodCount; ++k)
    if (std::strcmp(kSystemMethodEntries[k].hostName, hostName) == 0) return &kSystemMethodEntries[k];
  return nullptr;
}

using StringNativesRegistration = InterpreterTest;

// The check goes the way a call would: from the host name to its row, from the row's identifier to
// the bound function and count. The names are spelled exactly as in the table, some with a
// signature suffix and some without, since `RowNamed` compares them whole.
TEST_F(StringNativesRegistration, EveryNativeIsBoundWithTheTablesCount) {
  struct Case {
    const char* hostName;
    // The natives take different numbers of parameters and so have different types; as plain
    // addresses they fit one table and compare directly with what `ResolveNativeFunction` answers.
    void* function;
  } cases[] = {
      {"FStrLen__FRC6RefVarT1", reinterpret_cast<void*>(FStrLen)},
      {"FStrFilled", reinterpret_cast<void*>(FStrFilled)},
      {"FStrEqual__FRC6RefVarN21", reinterpret_cast<void*>(FStrEqual)},
      {"FMakeRichString__FRC6RefVarN21", reinterpret_cast<void*>(FMakeRichString)},
      {"FGetRichString__FRC6RefVar", reinterpret_cast<void*>(FGetRichString)},
      {"FDecodeRichString__FRC6RefVarN21", reinterpret_cast<void*>(FDecodeRichString)},
      {"FStripInk", reinterpret_cast<void*>(FStripInk)},
      {"FStrExactCompare__FRC6RefVarN21", reinterpret_cast<void*>(FStrExactCompare)},
      {"FStrCompare", reinterpret_cast<void*>(FStrCompare)},
      {"FSymbolCompareLex", reinterpret_cast<void*>(FSymbolCompareLex)},
      {"FBeginsWith", reinterpret_cast<void*>(FBeginsWith)},
      {"FEndsWith", reinterpret_cast<void*>(FEndsWith)},
      {"FCharPos", reinterpret_cast<void*>(FCharPos)},
      {"FStrPos", reinterpret_cast<void*>(FStrPos)},
      {"FIsValidString", reinterpret_cast<void*>(FIsValidString)},
      {"FFindStringInArray__FRC6RefVarN21", reinterpret_cast<void*>(FFindStringInArray)},
      {"FFindStringInFrame__FRC6RefVarN31", reinterpret_cast<void*>(FFindStringInFrame)},
      {"FGetSortID__FRC6RefVarT1", reinterpret_cast<void*>(FGetSortID)},
      {"FSetSortID__FRC6RefVarT1", reinterpret_cast<void*>(FSetSortID)},
  };
  // A count that differs from the table's would be reported on standard error.
  testing::internal::CaptureStderr();
  // Both registrations run inside the capture, so a complaint about any native they bind fails the
  // test, even one that is not listed in `cases`.
  RegisterStringNatives();
  RegisterSortTableNatives();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  for (const Case& c : cases) {
    const ROMNativeEntry* row = RowNamed(c.hostName);
    ASSERT_NE(row, nullptr) << c.hostName;
    // The start value of -1 is no argument count, so a lookup that left `count` unwritten would
    // fail the comparison with the row.
    long count = -1;
    EXPECT_EQ(ResolveNativeFunction(row->identifier, &count), c.function) << c.hostName;
    EXPECT_EQ(count, row->argCount) << c.hostName;
  }
}

}  // namespace
