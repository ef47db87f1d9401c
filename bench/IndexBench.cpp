// The soup index against SQLite's B-tree on the same keys: (1) 100,000 random 32-bit keys with 4-byte
// data added to an index with duplicates on an in-memory host store, committing every 1,000, against
// the same rows inserted into a ":memory:" table WITHOUT ROWID whose primary key is (key, data), a
// transaction per 1,000; (2) 10,000 walks of 100 entries from random keys, from a found state stepping
// without searches, against a "key >= ? ORDER BY key LIMIT 100" query; (3) both with 10-character
// string keys. Prints the best processor time of three runs of each side, the ratios (index / SQLite)
// and their geometric mean. Measures and asserts nothing else.
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "bench/ProcessTime.h"
#include "objects/ObjectHeap.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"
#include "stores/HostStore.h"
#include "stores/StoreWrapper.h"
#include "stores/index/SoupIndex.h"

namespace {

constexpr long kEntries = 100000;
constexpr long kBatch = 1000;
constexpr long kWalks = 10000;
// The SQLite query has this number written into its LIMIT, so the two must change together.
constexpr long kWalkLength = 100;
constexpr int kRuns = 3;

// The best of kRuns timings of run; prepare (not timed) runs before each.
double Best(const std::function<void()>& prepare, const std::function<void()>& run) {
  // Larger than any real timing, so the first run always replaces it.
  double best = 1e30;
  for (int i = 0; i < kRuns; i++) {
    prepare();
    double start = ProcessSeconds();
    run();
    best = std::min(best, ProcessSeconds() - start);
  }
  return best;
}

void Require(bool condition, const char* what) {
  RequireOrExit("index_bench", condition, what);
}

// The keys of one case: 32-bit integers, or 10 letters (UTF-16 big-endian for the index, UTF-8 for
// SQLite).
struct Keys {
  // Selects which of the two vectors is filled; the other stays empty.
  bool strings = false;
  std::vector<int32_t> numbers;
  std::vector<std::string> texts;

  // Builds the index's form of key i on every call, so this conversion is part of the index's
  // measured time.
  SKey Key(long i) const {
    SKey key;
    if (!strings) {
      key = long(numbers[size_t(i)]);
      return key;
    }
    char16_t text[10];
    for (int c = 0; c < 10; c++)
      text[c] = char16_t(texts[size_t(i)][size_t(c)]);
    uint8_t bytes[20];
    for (int c = 0; c < 10; c++) {
      // The high byte goes first: 'a' is 0x0061 and becomes the bytes 00 61. Ten letters fill the
      // 20 bytes passed to Set.
      bytes[2 * c] = uint8_t(text[c] >> 8);
      bytes[2 * c + 1] = uint8_t(text[c]);
    }
    key.Set(20, bytes);
    return key;
  }
};

// The same seed and count give the same keys, and both sides are handed the same Keys object.
Keys MakeKeys(bool strings, long count, uint32_t seed) {
  std::mt19937 random(seed);
  Keys keys;
  keys.strings = strings;
  for (long i = 0; i < count; i++) {
    if (strings) {
      std::string text(10, 'a');
      for (char& c : text)
        c = char('a' + random() % 26);
      keys.texts.push_back(text);
    } else {
      // All 32 bits are used, so about half of the keys are negative: 0xFFFFFFFF becomes -1.
      keys.numbers.push_back(int32_t(random()));
    }
  }
  return keys;
}

// The index side: a host store in memory, its wrapper and one index.
class TIndexSide {
 public:
  explicit TIndexSide(bool strings) : fStrings(strings) {}
  ~TIndexSide() { Close(); }

  // Starts from a fresh, empty store each time, so every timed insert run does the same work.
  // Insert and Walk need the objects made here.
  void Open() {
    Close();
    fStore = NewProtocolFrom<THostStore>(THostStore::kClassInfo);
    Require(fStore != nullptr, "no host store");
    fStore->Init(nullptr, 64 * 1024 * 1024, 0, 0, kStoreInitStoreDriver, nullptr);
    Require(fStore->Format() == 0, "format failed");
    fWrapper = new TStoreWrapper(fStore);
    IndexInfo info;
    info.keyType = fStrings ? kStringKey : kLongKey;
    info.dataType = kLongKey;
    info.duplicates = 2;
    info.subKeyTypes = 0xFFFFFFFF;
    info.subKeyOrder = 0xFF;
    unsigned long id = TSoupIndex::Create(fWrapper, &info);
    fIndex = new TSoupIndex();
    fIndex->Init(fWrapper, id, nullptr);
  }
  // Tears down in the reverse order of Open, because the index was initialised with the wrapper
  // and the wrapper was made from the store. Clearing the pointers makes a second call harmless,
  // and a call before the first Open does nothing.
  void Close() {
    delete fIndex;
    delete fWrapper;
    if (fStore != nullptr) static_cast<TStore*>(fStore)->Delete();
    fIndex = nullptr;
    fWrapper = nullptr;
    fStore = nullptr;
  }

  // Adds every key with its position as the data. The store is locked throughout, apart from the
  // moment between batches when one transaction ends and the next begins.
  void Insert(const Keys& keys) {
    fWrapper->LockStore();
    for (long i = 0; i < kEntries; i++) {
      fIndex->AddInTransaction(keys.Key(i), SKey() = long(i));
      if ((i + 1) % kBatch == 0) {
        // The node cache is committed while the store is still locked, ahead of the unlock that
        // ends the transaction.
        fWrapper->NodeCache()->Commit(fIndex);
        fWrapper->UnlockStore();
        fWrapper->LockStore();
      }
    }
    // 100,000 is a multiple of 1,000, so the loop has just committed the last entry and locked
    // again. This closes that last lock, and would also commit a remainder if the batch size did
    // not divide evenly.
    fWrapper->NodeCache()->Commit(fIndex);
    fWrapper->UnlockStore();
  }

  // Adds up the data of the entries visited, which gives RunCase a value to compare with SQLite's.
  long Walk(const Keys& starts) {
    long sum = 0;
    // Holds the search key first, then is overwritten with each entry the walk reaches.
    uint8_t field[kIndexNodeSize];
    for (long w = 0; w < kWalks; w++) {
      fIndex->kfAssembleKeyField(field, starts.Key(w), nullptr);
      IndexState state;
      long result = fIndex->FindAndGetState(field, &state);
      // Result 2 is accepted only from the initial search, where the start key itself is absent
      // and the field already holds an entry to read. That is the usual case, with 100,000 keys
      // spread over 32 bits. After a move only 0 continues, so a walk near the end of the index
      // stops short of 100 entries.
      for (long step = 0; step < kWalkLength && (result == 0 || (step == 0 && result == 2)); step++) {
        SKey key;
        SKey data;
        fIndex->kfDisassembleKeyField(field, &key, &data);
        sum += long(data);
        // This also runs after the hundredth entry is read, so a full walk makes one move whose
        // result goes unused.
        result = fIndex->MoveUsingState(true, 0, field, &state);
      }
      fWrapper->NodeCache()->Commit(fIndex);
    }
    return sum;
  }

 private:
  bool fStrings;
  THostStore* fStore = nullptr;
  TStoreWrapper* fWrapper = nullptr;
  TSoupIndex* fIndex = nullptr;
};

// The SQLite side: one WITHOUT ROWID table in memory.
class TSQLiteSide {
 public:
  explicit TSQLiteSide(bool strings) : fStrings(strings) {}
  ~TSQLiteSide() { Close(); }

  void Open() {
    Close();
    Require(sqlite3_open(":memory:", &fDatabase) == SQLITE_OK, "sqlite3_open failed");
    // Data is part of the primary key because random keys can repeat, while the entry number is
    // unique. WITHOUT ROWID keeps the rows in the primary key's own B-tree, so a walk needs no
    // second lookup.
    const char* create =
        fStrings ? "CREATE TABLE t(key TEXT, data INTEGER, PRIMARY KEY(key, data)) WITHOUT ROWID"
                 : "CREATE TABLE t(key INTEGER, data INTEGER, PRIMARY KEY(key, data)) WITHOUT ROWID";
    Require(sqlite3_exec(fDatabase, create, nullptr, nullptr, nullptr) == SQLITE_OK, "create failed");
  }
  // sqlite3_close refuses while a statement is still open, so Insert and Walk finalize theirs
  // before returning.
  void Close() {
    if (fDatabase != nullptr) sqlite3_close(fDatabase);
    fDatabase = nullptr;
  }

  void Bind(sqlite3_stmt* statement, const Keys& keys, long i) {
    if (fStrings) {
      // SQLITE_STATIC means the text is not copied, so keys must outlive the statement's use of
      // it. The length 10 matches the strings from MakeKeys.
      sqlite3_bind_text(statement, 1, keys.texts[size_t(i)].data(), 10, SQLITE_STATIC);
    } else {
      sqlite3_bind_int(statement, 1, keys.numbers[size_t(i)]);
    }
  }

  void Insert(const Keys& keys) {
    sqlite3_stmt* insert = nullptr;
    Require(sqlite3_prepare_v2(fDatabase, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr) == SQLITE_OK,
            "prepare failed");
    // Without an explicit transaction SQLite would commit after every single insert.
    sqlite3_exec(fDatabase, "BEGIN", nullptr, nullptr, nullptr);
    for (long i = 0; i < kEntries; i++) {
      Bind(insert, keys, i);
      sqlite3_bind_int(insert, 2, int(i));
      Require(sqlite3_step(insert) == SQLITE_DONE, "insert failed");
      // A statement that has been stepped must be reset before new values can be bound to it.
      sqlite3_reset(insert);
      if ((i + 1) % kBatch == 0) {
        sqlite3_exec(fDatabase, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(fDatabase, "BEGIN", nullptr, nullptr, nullptr);
      }
    }
    // Ends the transaction opened after the last full batch, which is empty with the present
    // counts.
    sqlite3_exec(fDatabase, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
  }

  long Walk(const Keys& starts) {
    sqlite3_stmt* select = nullptr;
    Require(sqlite3_prepare_v2(fDatabase, "SELECT key, data FROM t WHERE key >= ? ORDER BY key LIMIT 100", -1,
                               &select, nullptr) == SQLITE_OK,
            "prepare failed");
    long sum = 0;
    for (long w = 0; w < kWalks; w++) {
      Bind(select, starts, w);
      while (sqlite3_step(select) == SQLITE_ROW) {
        if (fStrings) {
          // Reads the key text as well, so that fetching it is part of the work. This puts first
          // letters into the sum, which the index's walk does not do.
          sum += sqlite3_column_bytes(select, 0) > 0 ? sqlite3_column_text(select, 0)[0] : 0;
        }
        sum += sqlite3_column_int(select, 1);
      }
      sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    return sum;
  }

 private:
  bool fStrings;
  sqlite3* fDatabase = nullptr;
};

// Holds the best seconds of each side for one case; main does the division.
struct Ratio {
  std::string name;
  double index;
  double sqlite;
};

// The inserts must come before the walks: the last of the three insert runs leaves behind the
// contents that the walks read.
void RunCase(bool strings, std::vector<Ratio>* ratios) {
  Keys keys = MakeKeys(strings, kEntries, strings ? 11 : 7);
  // A different seed from the one above, as the same one would make the start keys repeat the
  // first 10,000 inserted keys.
  Keys starts = MakeKeys(strings, kWalks, strings ? 13 : 9);
  TIndexSide index(strings);
  TSQLiteSide sqlite(strings);
  const char* kind = strings ? "string" : "long";
  double indexInsert = Best([&] { index.Open(); }, [&] { index.Insert(keys); });
  double sqliteInsert = Best([&] { sqlite.Open(); }, [&] { sqlite.Insert(keys); });
  long indexSum = 0;
  long sqliteSum = 0;
  double indexWalk = Best([] {}, [&] { indexSum = index.Walk(starts); });
  double sqliteWalk = Best([] {}, [&] { sqliteSum = sqlite.Walk(starts); });
  // Equal sums of entry numbers show that both sides visited the same entries. String sums cannot
  // be compared, since SQLite's also contain letters.
  if (!strings) Require(indexSum == sqliteSum, "the walks read different entries");
  ratios->push_back({std::string("insert, ") + kind + " keys", indexInsert, sqliteInsert});
  ratios->push_back({std::string("walk, ") + kind + " keys", indexWalk, sqliteWalk});
}

}  // namespace

int main() {
  InitHostStandaloneHeap(64 * 1024 * 1024);
  InitROMSymbols();
  gCurrentStackPos = 1;
  gHeap = new TObjectHeap(256 * 1024);
  InitSymbols();
  std::vector<Ratio> ratios;
  RunCase(false, &ratios);
  RunCase(true, &ratios);
  std::printf("%-22s %12s %12s %8s\n", "case", "index (s)", "SQLite (s)", "ratio");
  double logSum = 0;
  for (const Ratio& ratio : ratios) {
    double value = ratio.index / ratio.sqlite;
    // The exponential of the mean logarithm is the geometric mean: ratios of 2 and 8 give 4, where
    // a plain average gives 5.
    logSum += std::log(value);
    std::printf("%-22s %12.4f %12.4f %8.2f\n", ratio.name.c_str(), ratio.index, ratio.sqlite, value);
  }
  std::printf("%-22s %12s %12s %8.2f\n", "geometric mean", "", "", std::exp(logSum / double(ratios.size())));
  return 0;
}
