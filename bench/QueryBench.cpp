// Soups and queries against SQLite on the same rows: 100,000 adds of {n: random integer, s: string,
// r: real} to a soup indexed on n (each add commits its own transaction), against the same rows
// inserted into a ":memory:" table indexed on n, one INSERT at a time in autocommit; then a range
// query over a tenth of n walked to its end with a cursor, against "SELECT ... WHERE n BETWEEN ? AND ?
// ORDER BY n" stepped to its end, every entry read from the store. Prints the processor times and the
// ratios (soup / SQLite); measures and asserts nothing else.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "bench/ProcessTime.h"
#include "interpreter/ObjectStartup.h"
#include "objects/ArraySlots.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectHeap.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"
#include "soups/CollectCursors.h"
#include "soups/CursorNatives.h"
#include "soups/SoupIndexing.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSoups.h"
#include "stores/HostStore.h"

namespace {

long kRows = 100000;
constexpr long kKeyRange = 1000000;

void Require(bool condition, const char* what) {
  RequireOrExit("query_bench", condition, what);
}

struct SRow {
  long n;
  std::string s;
  double r;
};

// Each phase in a function of its own, so that callgrind counts each (bench/query-callgrind.sh).
[[gnu::noinline]] void SoupAdds(const RefVar& soup, const std::vector<SRow>& rows) {
  // The slot names are symbols made once, as a program's constants are.
  RefVar n(Intern("n")), s(Intern("s")), r(Intern("r"));
  for (const SRow& row : rows) {
    RefVar frame(AllocateFrame());
    SetFrameSlot(frame, n, RefVar(MAKEINT(row.n)));
    SetFrameSlot(frame, s, RefVar(MakeString(row.s.c_str())));
    SetFrameSlot(frame, r, RefVar(MakeReal(row.r)));
    PlainSoupAdd(soup, frame);
  }
}

[[gnu::noinline]] Ref SoupQuery(const RefVar& soup, long low, long high) {
  RefVar query(AllocateFrame());
  SetSlot(query, "indexPath", Intern("n"));
  SetSlot(query, "beginKey", MAKEINT(low));
  SetSlot(query, "endKey", MAKEINT(high));
  return CommonSoupQuery(soup, query);
}

[[gnu::noinline]] void SoupSteps(const RefVar& cursor, const RefVar& n, long* found, long* sum) {
  for (Ref entry = CursorEntry(cursor); NOTNIL(entry); entry = CursorNext(cursor)) {
    ++*found;
    *sum += RINT(GetSlot(RefVar(entry), n.Get()));
  }
}

[[gnu::noinline]] void SqlAdds(sqlite3* db, const std::vector<SRow>& rows) {
  sqlite3_stmt* insert = nullptr;
  Require(sqlite3_prepare_v2(db, "INSERT INTO rows (n, s, r) VALUES (?, ?, ?)", -1, &insert, nullptr) ==
              SQLITE_OK,
          "sqlite insert");
  for (const SRow& row : rows) {
    sqlite3_bind_int64(insert, 1, row.n);
    sqlite3_bind_text(insert, 2, row.s.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_double(insert, 3, row.r);
    Require(sqlite3_step(insert) == SQLITE_DONE, "sqlite step");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
}

[[gnu::noinline]] sqlite3_stmt* SqlQuery(sqlite3* db, long low, long high) {
  sqlite3_stmt* select = nullptr;
  Require(sqlite3_prepare_v2(db, "SELECT n, s, r FROM rows WHERE n BETWEEN ? AND ? ORDER BY n", -1, &select,
                             nullptr) == SQLITE_OK,
          "sqlite select");
  sqlite3_bind_int64(select, 1, low);
  sqlite3_bind_int64(select, 2, high);
  return select;
}

[[gnu::noinline]] void SqlSteps(sqlite3_stmt* select, long* found, long* sum) {
  while (sqlite3_step(select) == SQLITE_ROW) {
    ++*found;
    *sum += sqlite3_column_int64(select, 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // An argument gives another number of rows (for profiling).
  if (argc > 1) kRows = std::atol(argv[1]);
  std::mt19937 random(20261214);
  std::vector<SRow> rows;
  for (long k = 0; k < kRows; ++k)
    rows.push_back({static_cast<long>(random() % kKeyRange), "row " + std::to_string(k),
                    static_cast<double>(random() % 10000) / 7.0});
  long low = kKeyRange / 2;
  long high = low + kKeyRange / 10 - 1;

  InitHostStandaloneHeap(512 * 1024 * 1024);
  InitROMSymbols();
  gObjectHeapSize = 8 * 1024 * 1024;
  InitObjects();
  InitQueries();
  THostStore* store = NewProtocolFrom<THostStore>(THostStore::kClassInfo);
  Require(store->Init(nullptr, 64 * 1024 * 1024, 0, 0, kStoreInitStoreDriver, nullptr) == 0, "store init");
  Require(store->Format() == 0, "store format");
  RefVar storeFrame(RegisterTStore(store));
  RefVar spec(AllocateFrame());
  SetSlot(spec, "structure", Intern("slot"));
  SetSlot(spec, "path", Intern("n"));
  SetSlot(spec, "type", Intern("int"));
  RefVar specs(MakeArrayOfClassArray(1));
  SetArraySlotRef(specs.Get(), 0, spec.Get());
  RefVar soup(StoreCreateSoup(storeFrame, RefVar(MakeString("Bench")), specs));

  double start = ProcessSeconds();
  SoupAdds(soup, rows);
  double soupAdds = ProcessSeconds() - start;

  // A collection empties the entry caches, so that the walk reads every entry from the store, as
  // SQLite reads its rows from its pages, whatever the adds left cached.
  GC();
  long soupFound = 0;
  long soupSum = 0;
  start = ProcessSeconds();
  {
    RefVar cursor(SoupQuery(soup, low, high));
    RefVar n(Intern("n"));
    SoupSteps(cursor, n, &soupFound, &soupSum);
  }
  double soupWalk = ProcessSeconds() - start;

  sqlite3* db = nullptr;
  Require(sqlite3_open(":memory:", &db) == SQLITE_OK, "sqlite open");
  Require(sqlite3_exec(db, "CREATE TABLE rows (n INTEGER, s TEXT, r REAL); CREATE INDEX rows_n ON rows (n);",
                       nullptr, nullptr, nullptr) == SQLITE_OK,
          "sqlite schema");
  start = ProcessSeconds();
  SqlAdds(db, rows);
  double sqlAdds = ProcessSeconds() - start;

  long sqlFound = 0;
  long sqlSum = 0;
  start = ProcessSeconds();
  sqlite3_stmt* select = SqlQuery(db, low, high);
  SqlSteps(select, &sqlFound, &sqlSum);
  sqlite3_finalize(select);
  double sqlWalk = ProcessSeconds() - start;
  sqlite3_close(db);
  Require(soupFound == sqlFound && soupSum == sqlSum, "the soup and SQLite found different rows");

  std::printf("%ld adds: soup %.3f s, SQLite %.3f s, ratio %.2f\n", kRows, soupAdds, sqlAdds,
              soupAdds / sqlAdds);
  std::printf("range query of %ld entries walked: soup %.4f s, SQLite %.4f s, ratio %.2f\n", soupFound,
              soupWalk, sqlWalk, soupWalk / sqlWalk);
  return 0;
}
