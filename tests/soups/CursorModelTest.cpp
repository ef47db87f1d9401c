// A randomised test of queries and cursors against a plain model: one soup, and two soups on two
// stores under one union, with int, real, symbol, string and multi-slot indexes (some descending).
// Random adds, key changes and removes are interleaved with queries of every kind of bound, walks
// both ways, moves by n, going to keys and entries, counting, collect cursors and cursors held across
// the changes; each answer is checked against the model. Ordered range queries on the int, real and
// symbol indexes are also compared with SQLite's answers on the same rows. Equal keys keep the order
// in which they entered the index (an add or a key change appends), so every row carries that
// sequence and the orders are by key, then soup position, then sequence.
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "objects/Symbols.h"
#include "soups/CollectCursors.h"
#include "soups/CursorNatives.h"
#include "soups/EntryChanges.h"
#include "soups/SoupIndexing.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

// The indexes of every soup of the test, with the key kind of each and whether it descends.
enum EIndex { kInt, kReal, kSymbol, kString, kMulti, kIndexCount };
// The array is indexed by EIndex and its order must follow the enum. The multi-slot index has no
// single slot name, so its place is null and PathOf builds the path as an array.
const char* const kPaths[kIndexCount] = {"i", "r", "s", "t", nullptr};

// A row is the model's copy of one entry. Object ids are unique only within a store, so position
// and id together identify it. Each index has its own sequence number, because changing one key
// moves the entry among its equals in that index and leaves its place in the others.
struct SModelRow {
  long position;  // the soup's position in the union
  unsigned long id;
  long i;
  double r;
  std::string s;                 // the symbol's name
  std::optional<std::string> t;  // absent sometimes
  long sequence[kIndexCount];
};

// Letters compared as the symbol index compares them: without case.
int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t k = 0; k < n; ++k) {
    // The cast matters for characters above 127: tolower is undefined for negative values other
    // than EOF, and plain char may be signed.
    int x = std::tolower(static_cast<unsigned char>(a[k]));
    int y = std::tolower(static_cast<unsigned char>(b[k]));
    if (x != y) return x < y ? -1 : 1;
  }
  // When one name begins the other, the shorter comes first: "ab" and "Abc" agree on two letters,
  // and the lengths 2 and 3 then give -1.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <typename T>
int Three(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The key order of an index, descending ones reversed; only rows that have the key take part.
int CompareKeys(EIndex index, const SModelRow& a, const SModelRow& b) {
  // The result is in walking order, not in value order: negative means that a is met first by a
  // forward walk. Since the descending indexes are reversed here, sorting and bound checks
  // elsewhere need no case for them.
  switch (index) {
    case kInt:
      return Three(a.i, b.i);
    case kReal:
      return -Three(a.r, b.r);
    case kSymbol:
      return CompareNoCase(a.s, b.s);
    case kString:
      // Both strings must be present. IndexRows keeps out rows without one, and the bounds and
      // sought keys have one filled in before they get here.
      return -Three(*a.t, *b.t);
    default: {
      // The number decides only between equal symbols: ("ab", 5) comes before ("Abc", -3), but
      // after ("ab", -3).
      int order = CompareNoCase(a.s, b.s);
      return order != 0 ? order : Three(a.i, b.i);
    }
  }
}

// Only the string can be absent; Randomise always sets the other slots.
bool HasKey(EIndex index, const SModelRow& row) {
  return index != kString || row.t.has_value();
}

class CursorModelTest : public SoupLayerTest {
 protected:
  void SetUp() override {
    SoupLayerTest::SetUp();
    for (Ref* root : {&fSoups[0], &fSoups[1], &fUnion, &fHeld, &fHeldCollect, &fSecondFrame})
      AddGCRoot(*root);
    fSecondStore = NewStore();
    fSecondFrame = RegisterTStore(fSecondStore.get());
    for (long k = 0; k < 2; ++k) {
      // Each spec is rooted as soon as it is made: making the next may move the objects.
      RefVar specs(MakeArrayOfClassArray(0));
      AddArraySlot(specs, RefVar(IndexSpec("i", "int")));
      AddArraySlot(specs, RefVar(Descending(IndexSpec("r", "real"))));
      AddArraySlot(specs, RefVar(IndexSpec("s", "symbol")));
      AddArraySlot(specs, RefVar(Descending(IndexSpec("t", "string"))));
      AddArraySlot(specs, RefVar(MultiSpec({"s", "i"}, {"symbol", "int"})));
      RefVar name(MakeString("Model"));
      RefVar store(k == 0 ? fStoreFrame : fSecondFrame);
      fSoups[k] = StoreCreateSoup(store, name, specs);
    }
    // The union is put together by hand from a soup list and a cursor cache. The order of the list
    // gives the positions 0 and 1 that the model uses to rank equal keys from different soups.
    RefVar members(MakeArrayOfClassArray(2));
    SetArraySlotRef(members.Get(), 0, fSoups[0]);
    SetArraySlotRef(members.Get(), 1, fSoups[1]);
    RefVar unionSoup(AllocateFrame());
    SetSlot(unionSoup, "soupList", members);
    RefVar cursors(MakeEntryCache());
    SetSlot(unionSoup, "cursors", cursors);
    fUnion = unionSoup.Get();
    ASSERT_EQ(sqlite3_open(":memory:", &fDb), SQLITE_OK);
    // The columns qi, qr and qs hold the sequence numbers of the int, real and symbol indexes, so
    // that SQL can order equal keys as the soups do. The string and multi-slot indexes have no
    // columns and are checked against the model alone.
    Exec(
        "CREATE TABLE rows (pos INTEGER, id INTEGER, i INTEGER, r REAL, s TEXT, qi INTEGER, qr INTEGER, "
        "qs INTEGER)");
  }
  void TearDown() override {
    sqlite3_close(fDb);
    // The second store's soup leaves the union before the store goes, as union soups do.
    {
      RefVar remaining(MakeArrayOfClassArray(1));
      SetArraySlotRef(remaining.Get(), 0, fSoups[0]);
      SetSlot(RefVar(fUnion), "soupList", remaining);
    }
    // The roots are cleared before the second store is unregistered and destroyed, so no held
    // cursor or soup is kept alive through them past its store.
    for (Ref* root : {&fSoups[0], &fSoups[1], &fUnion, &fHeld, &fHeldCollect})
      *root = NILREF;
    RemoveTStore(fSecondStore.get());
    fSecondFrame = NILREF;
    fSecondStore.reset();
    SoupLayerTest::TearDown();
  }

  static Ref Descending(Ref spec) {
    // The argument is a bare reference, so it is rooted before anything else is made: interning
    // the symbol may allocate and move the frame.
    RefVar held(spec);
    SetSlot(held, "order", Intern("descending"));
    return held.Get();
  }

  void Exec(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(fDb, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  }

  // Model rows and their entries.
  std::string RandomSymbol() {
    // The names mix upper and lower case, but no two are equal without case. A comparison of 0
    // therefore means the same symbol, and equal keys come from repeated draws.
    static const char* const names[] = {"ab", "Abc", "b", "Ba", "bb", "c", "CA", "d"};
    return names[fRandom() % 8];
  }
  void Randomise(SModelRow& row) {
    // The ranges are small on purpose of the checks on equal keys: 21 integers from -10 to 10, and
    // 17 reals from -2 to 2 in quarters. Quarters are exact in binary, so the model, the index and
    // SQLite compare the same values.
    row.i = static_cast<long>(fRandom() % 21) - 10;
    row.r = static_cast<double>(static_cast<long>(fRandom() % 17) - 8) / 4.0;
    row.s = RandomSymbol();
    if (fRandom() % 5 == 0) {
      row.t.reset();
    } else {
      row.t = std::string(1, static_cast<char>('a' + fRandom() % 5)) + (fRandom() % 2 ? "x" : "");
    }
  }
  static Ref FrameOf(const SModelRow& row) {
    RefVar frame(AllocateFrame());
    SetSlot(frame, "i", MAKEINT(row.i));
    SetSlot(frame, "r", RefVar(MakeReal(row.r)));
    SetSlot(frame, "s", Intern(row.s.c_str()));
    // An absent string leaves the slot out altogether, so the entry has no key in the string
    // index, as HasKey says of the row.
    if (row.t) SetSlot(frame, "t", RefVar(MakeString(row.t->c_str())));
    return frame.Get();
  }
  // The symbol the entry holds may be spelled as first interned.
  static std::string StoredSymbol(const std::string& name) { return SymbolName(Intern(name.c_str())); }

  void SyncRow(const SModelRow& row, bool insert) {
    sqlite3_stmt* statement = nullptr;
    // Both statements take their parameters in the same order, so one set of bindings serves them.
    // Position and id come last because they are new values in the insert but pick out the row in
    // the update.
    const char* sql =
        insert ? "INSERT INTO rows (i, r, s, qi, qr, qs, pos, id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
               : "UPDATE rows SET i = ?, r = ?, s = ?, qi = ?, qr = ?, qs = ? WHERE pos = ? AND id = ?";
    ASSERT_EQ(sqlite3_prepare_v2(fDb, sql, -1, &statement, nullptr), SQLITE_OK);
    sqlite3_bind_int64(statement, 1, row.i);
    sqlite3_bind_double(statement, 2, row.r);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the binding does not depend
    // on how long the row's string lives.
    sqlite3_bind_text(statement, 3, row.s.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 4, row.sequence[kInt]);
    sqlite3_bind_int64(statement, 5, row.sequence[kReal]);
    sqlite3_bind_int64(statement, 6, row.sequence[kSymbol]);
    sqlite3_bind_int64(statement, 7, row.position);
    sqlite3_bind_int64(statement, 8, static_cast<sqlite3_int64>(row.id));
    ASSERT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
  }

  void Add() {
    SModelRow row{};
    row.position = static_cast<long>(fRandom() % 2);
    Randomise(row);
    // The model must hold the spelling that the entry will give back, or a later comparison of old
    // and new symbol could see a change where the index sees none.
    row.s = StoredSymbol(row.s);
    RefVar frame(FrameOf(row));
    RefVar soup(fSoups[row.position]);
    RefVar entry(PlainSoupAdd(soup, frame));
    row.id = EntryObjectId(entry);
    // A number is drawn for the string index even if the row has no string. That does no harm: the
    // row is left out of that index until a change gives it a string, and the change draws a new
    // number.
    for (long k = 0; k < kIndexCount; ++k)
      row.sequence[k] = ++fSequence;
    fRows.push_back(row);
    // The row is written to SQLite last, since the statement needs the id from the add and the
    // sequence numbers just drawn.
    SyncRow(row, true);
  }

  Ref EntryOf(const SModelRow& row) {
    RefVar soup(fSoups[row.position]);
    return GetEntry(soup, row.id);
  }

  void Change(size_t k) {
    SModelRow& row = fRows[k];
    // The row is changed in place through the reference, so the old keys are copied first to find
    // out which indexes the change touches. Randomise leaves position and id alone, and the row
    // still leads to its entry.
    SModelRow old = row;
    Randomise(row);
    row.s = StoredSymbol(row.s);
    RefVar entry(EntryOf(row));
    RefVar frame(FrameOf(row));
    for (const char* slot : {"i", "r", "s", "t"})
      SetSlot(entry, slot, RefVar(GetSlot(frame, slot)));
    // When the new frame has no string, the loop has just stored what GetSlot gave for the missing
    // slot. Removing it leaves the entry shaped like one that was added without a string.
    if (!row.t) RemoveSlotNamed(entry, "t");
    EntryChange(entry);
    // A key that changed leaves its index and enters it again at the end of its equals.
    if (row.i != old.i) row.sequence[kInt] = ++fSequence;
    if (row.r != old.r) row.sequence[kReal] = ++fSequence;
    if (row.s != old.s) row.sequence[kSymbol] = ++fSequence;
    // Comparing the optionals also catches a string that appears or goes away, not only one that
    // changes.
    if (row.t != old.t) row.sequence[kString] = ++fSequence;
    // The multi-slot key changes if either part does. If only the symbol changes, the symbol and
    // multi-slot indexes get new numbers while the entry keeps its place in the int index.
    if (row.s != old.s || row.i != old.i) row.sequence[kMulti] = ++fSequence;
    SyncRow(row, false);
  }

  void Remove(size_t k) {
    // The entry is fetched while the model row still exists, because its position and id are
    // needed to find it and to delete the SQL row.
    RefVar entry(EntryOf(fRows[k]));
    Exec("DELETE FROM rows WHERE pos = " + std::to_string(fRows[k].position) +
         " AND id = " + std::to_string(fRows[k].id));
    fRows.erase(fRows.begin() + static_cast<long>(k));
    EntryRemoveFromSoup(entry);
  }

  // A query and the rows it should answer, in order.
  struct SQuery {
    bool onUnion = false;
    EIndex index = kInt;
    std::optional<SModelRow> begin;
    bool beginExclusive = false;
    std::optional<SModelRow> end;
    bool endExclusive = false;
  };

  Ref KeyOf(EIndex index, const SModelRow& row) {
    switch (index) {
      case kInt:
        return MAKEINT(row.i);
      case kReal:
        return MakeReal(row.r);
      case kSymbol:
        return Intern(row.s.c_str());
      case kString:
        return MakeString(row.t->c_str());
      default: {
        RefVar key(MakeArrayOfClassArray(2));
        SetArraySlotRef(key.Get(), 0, Intern(row.s.c_str()));
        SetArraySlotRef(key.Get(), 1, MAKEINT(row.i));
        return key.Get();
      }
    }
  }

  Ref PathOf(EIndex index) {
    if (kPaths[index] != nullptr) return Intern(kPaths[index]);
    RefVar path(MakeArrayOfClassArray(2));
    SetArraySlotRef(path.Get(), 0, Intern("s"));
    SetArraySlotRef(path.Get(), 1, Intern("i"));
    return path.Get();
  }

  Ref SpecOf(const SQuery& query) {
    RefVar spec(AllocateFrame());
    SetSlot(spec, "indexPath", RefVar(PathOf(query.index)));
    // Whether a bound is exclusive is told by the name of its slot, and an open side has no slot
    // at all.
    if (query.begin)
      SetSlot(spec, query.beginExclusive ? "beginExclKey" : "beginKey",
              RefVar(KeyOf(query.index, *query.begin)));
    if (query.end)
      SetSlot(spec, query.endExclusive ? "endExclKey" : "endKey", RefVar(KeyOf(query.index, *query.end)));
    return spec.Get();
  }

  SQuery RandomQuery() {
    SQuery query;
    query.onUnion = fRandom() % 2 == 0;
    query.index = static_cast<EIndex>(fRandom() % kIndexCount);
    auto bound = [&] {
      SModelRow row{};
      Randomise(row);
      // A bound on the string index needs a key, since KeyOf and CompareKeys both dereference it.
      // The value "c" lies in the middle of the strings that Randomise makes.
      if (!row.t) row.t = "c";
      return row;
    };
    // Each bound is present two times in three and drawn independently, so about one query in nine
    // walks the whole index.
    if (fRandom() % 3 != 0) {
      query.begin = bound();
      query.beginExclusive = fRandom() % 2 == 0;
    }
    if (fRandom() % 3 != 0) {
      query.end = bound();
      query.endExclusive = fRandom() % 2 == 0;
    }
    return query;
  }

  // The merged order of a query's index: key, then soup position, then sequence.
  bool Before(EIndex index, const SModelRow& a, const SModelRow& b) const {
    int order = CompareKeys(index, a, b);
    if (order != 0) return order < 0;
    if (a.position != b.position) return a.position < b.position;
    return a.sequence[index] < b.sequence[index];
  }

  std::vector<SModelRow> IndexRows(const SQuery& query) const {
    std::vector<SModelRow> rows;
    for (const SModelRow& row : fRows) {
      // A query that is not on the union is made on the first soup, so only rows at position 0
      // count for it.
      if ((query.onUnion || row.position == 0) && HasKey(query.index, row)) rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(),
              [&](const auto& a, const auto& b) { return Before(query.index, a, b); });
    return rows;
  }

  // Inside the bounds. A multi-slot inclusive end with fewer sub-keys includes every key it begins;
  // here bounds always have both sub-keys.
  bool InBounds(const SQuery& query, const SModelRow& row) const {
    // The comparison already follows the walking order. With a begin of 1.0 on the descending real
    // index, a row of 1.5 compares as -1 and is outside, while 0.5 compares as 1 and passes.
    if (query.begin) {
      int order = CompareKeys(query.index, row, *query.begin);
      if (order < 0 || (order == 0 && query.beginExclusive)) return false;
    }
    if (query.end) {
      int order = CompareKeys(query.index, row, *query.end);
      if (order > 0 || (order == 0 && query.endExclusive)) return false;
    }
    return true;
  }

  std::vector<SModelRow> Expected(const SQuery& query) const {
    std::vector<SModelRow> rows;
    for (const SModelRow& row : IndexRows(query)) {
      if (InBounds(query, row)) rows.push_back(row);
    }
    return rows;
  }

  // "pos:id" of an entry, or "nil" / the symbol's name.
  std::string Name(Ref value) {
    if (ISNIL(value)) return "nil";
    if (IsSymbol(value)) return SymbolName(value);
    RefVar entry(value);
    RefVar soup(EntrySoup(entry));
    // The soup is recognised by identity. An entry that belongs to neither soup gets -1, which no
    // model row has, so the comparison fails visibly.
    long position = soup.Get() == fSoups[0] ? 0 : (soup.Get() == fSoups[1] ? 1 : -1);
    return std::to_string(position) + ":" + std::to_string(EntryObjectId(entry));
  }
  static std::string Name(const SModelRow& row) {
    return std::to_string(row.position) + ":" + std::to_string(row.id);
  }
  static std::string NameAt(const std::vector<SModelRow>& rows, long k) {
    // A place before the first row or after the last becomes "nil", the same name an entry of nil
    // gets, so moves past either end need no special case.
    return k >= 0 && k < static_cast<long>(rows.size()) ? Name(rows[static_cast<size_t>(k)]) : "nil";
  }
  static std::vector<std::string> Names(const std::vector<SModelRow>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows)
      names.push_back(Name(row));
    return names;
  }

  // SQLite's answer for a range query on the int, real or symbol index.
  std::vector<std::string> SqlAnswer(const SQuery& query) {
    // Only the first three indexes have columns here, so the caller must not pass the string or
    // multi-slot index.
    static const char* const columns[] = {"i", "r", "s COLLATE NOCASE"};
    static const char* const sequences[] = {"qi", "qr", "qs"};
    std::string column = columns[query.index];
    bool descending = query.index == kReal;
    std::string sql = "SELECT pos, id FROM rows WHERE 1";
    if (!query.onUnion) sql += " AND pos = 0";
    auto limit = [&](bool lower, bool exclusive) {
      // A descending index walks from the higher key.
      bool above = lower != descending;
      sql += std::string(" AND ") + column +
             (above ? (exclusive ? " > ?" : " >= ?") : (exclusive ? " < ?" : " <= ?"));
    };
    if (query.begin) limit(true, query.beginExclusive);
    if (query.end) limit(false, query.endExclusive);
    // Only the key is sorted downwards on a descending index. Position and sequence still ascend,
    // as they do in Before.
    sql +=
        std::string(" ORDER BY ") + column + (descending ? " DESC" : "") + ", pos, " + sequences[query.index];
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(fDb, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    int parameter = 1;
    for (const auto* bound : {&query.begin, &query.end}) {
      if (!*bound) continue;
      const SModelRow& row = **bound;
      if (query.index == kInt) sqlite3_bind_int64(statement, parameter, row.i);
      if (query.index == kReal) sqlite3_bind_double(statement, parameter, row.r);
      if (query.index == kSymbol)
        sqlite3_bind_text(statement, parameter, row.s.c_str(), -1, SQLITE_TRANSIENT);
      // The number moves on only for a bound that is present, matching the question marks added
      // above in the same order, begin and then end.
      parameter++;
    }
    std::vector<std::string> names;
    while (sqlite3_step(statement) == SQLITE_ROW)
      names.push_back(std::to_string(sqlite3_column_int64(statement, 0)) + ":" +
                      std::to_string(sqlite3_column_int64(statement, 1)));
    sqlite3_finalize(statement);
    return names;
  }

  Ref Query(const SQuery& query, bool collect) {
    RefVar soup(query.onUnion ? fUnion : fSoups[0]);
    RefVar spec(SpecOf(query));
    return collect ? SoupCollect(soup, spec) : CommonSoupQuery(soup, spec);
  }

  std::vector<std::string> WalkForward(const RefVar& cursor) {
    std::vector<std::string> names;
    // The walk starts at the entry where the cursor stands, not at the beginning, so a cursor used
    // before has to be reset first.
    for (Ref e = CursorEntry(cursor); NOTNIL(e); e = CursorNext(cursor))
      names.push_back(Name(e));
    return names;
  }

  static std::string Describe(const SQuery& query) {
    auto row = [](const std::optional<SModelRow>& r) {
      return r ? "{" + std::to_string(r->i) + " " + std::to_string(r->r) + " " + r->s + " " +
                     r->t.value_or("-") + "}"
               : std::string("none");
    };
    return std::string(query.onUnion ? "union" : "soup") + " index " + std::to_string(query.index) +
           " begin " + row(query.begin) + (query.beginExclusive ? " excl" : "") + " end " + row(query.end) +
           (query.endExclusive ? " excl" : "");
  }

  void CheckQuery(const SQuery& query) {
    SCOPED_TRACE(Describe(query));
    std::vector<SModelRow> rows = Expected(query);
    std::vector<std::string> expected = Names(rows);
    if (query.index <= kSymbol) {
      // The model is checked against SQLite before any cursor is tried, so that a later mismatch
      // points to the cursors and not to the model.
      ASSERT_EQ(SqlAnswer(query), expected) << "SQLite and the model disagree";
    }
    RefVar cursor(Query(query, false));
    ASSERT_EQ(WalkForward(cursor), expected);
    // The walk ended by stepping past the last entry, and the cursor must know which end it left
    // by.
    ASSERT_EQ(Name(CursorWhichEnd(cursor)), "end");
    std::vector<std::string> backward;
    for (Ref e = CursorResetToEnd(cursor); NOTNIL(e); e = CursorPrev(cursor))
      backward.push_back(Name(e));
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(backward, expected);
    long count = static_cast<long>(rows.size());
    // Moves by n from a random place.
    long at = count > 0 ? static_cast<long>(fRandom() % static_cast<unsigned long>(count)) : 0;
    CursorReset(cursor);
    CursorMove(cursor, at);
    long n = static_cast<long>(fRandom() % 7) - 3;
    // The step runs from -3 to 3 and may pass either end, where the answer has to be nil.
    ASSERT_EQ(Name(CursorMove(cursor, n)), NameAt(rows, at + n)) << "at " << at << " by " << n;
    ASSERT_EQ(RINT(CursorCountEntries(cursor)), count);
    // Counting has to go through the entries without disturbing the cursor, even when it stands
    // past an end.
    ASSERT_EQ(Name(CursorEntry(cursor)), NameAt(rows, at + n)) << "counting moved the cursor";
    // Going to an entry of the index, and to a key.
    std::vector<SModelRow> all = IndexRows(query);
    if (!all.empty()) {
      const SModelRow& target = all[fRandom() % all.size()];
      RefVar entry(EntryOf(target));
      Ref answer = CursorGoto(cursor, entry);
      bool inside = InBounds(query, target);
      ASSERT_EQ(NOTNIL(answer), inside);
      if (inside) {
        ASSERT_EQ(Name(CursorEntry(cursor)), Name(target));
      } else {
        // An entry outside the bounds is answered with nil, yet the cursor still moves to the
        // nearer end of the range. Equality counts as before here: a target outside with a key
        // equal to the begin can only have been shut out by an exclusive begin.
        bool before = query.begin && CompareKeys(query.index, target, *query.begin) <= 0;
        ASSERT_EQ(Name(CursorEntry(cursor)), before ? NameAt(rows, 0) : NameAt(rows, count - 1));
      }
      if (query.index != kMulti) {
        SModelRow sought{};
        Randomise(sought);
        if (!sought.t) sought.t = "b";
        RefVar key(KeyOf(query.index, sought));
        Ref reached = CursorGotoKey(cursor, key);
        // The search runs over the whole index, not just the range, and what it finds is then
        // brought into the range. For int keys 2, 5 and 9 with an inclusive end of 5, seeking 7
        // finds 9, which is past the end, so the last row, 5, is wanted. Seeking 10 finds nothing
        // and gives nil.
        auto found = std::find_if(all.begin(), all.end(), [&](const auto& row) {
          return CompareKeys(query.index, row, sought) >= 0;
        });
        std::string want = "nil";
        if (found != all.end()) {
          if (query.begin &&
              (CompareKeys(query.index, *found, *query.begin) < 0 ||
               (CompareKeys(query.index, *found, *query.begin) == 0 && query.beginExclusive))) {
            want = NameAt(rows, 0);
          } else if (!InBounds(query, *found)) {
            want = NameAt(rows, count - 1);
          } else {
            want = Name(*found);
          }
        }
        ASSERT_EQ(Name(reached), want);
      }
    }
    RefVar collected(Query(query, true));
    ASSERT_EQ(RINT(CursorCountEntries(collected)), count);
    ASSERT_EQ(WalkForward(collected), expected);
  }

  // A plain cursor and a collect cursor held across a change, checked after it.
  void HoldCursors() {
    fHeldQuery = RandomQuery();
    // Without bounds the held cursors cover every row of their index, so a random change is likely
    // to touch what they see.
    fHeldQuery.begin.reset();
    fHeldQuery.end.reset();
    fHeld = Query(fHeldQuery, false);
    fHeldCollect = Query(fHeldQuery, true);
    // The names are recorded as they stand when the entries are collected. From here on the list
    // follows the collect cursor and not the index.
    fHeldList = Names(Expected(fHeldQuery));
    std::vector<SModelRow> rows = Expected(fHeldQuery);
    if (!rows.empty()) {
      RefVar held(fHeld);
      RefVar entry(EntryOf(rows[fRandom() % rows.size()]));
      // The plain cursor is set on a random entry, so the steps that follow find it in the middle
      // of the index as well as near its ends.
      CursorGoto(held, entry);
    }
  }

  std::string Successor(const std::vector<SModelRow>& rows, const std::string& name) {
    for (size_t k = 0; k < rows.size(); ++k) {
      if (Name(rows[k]) == name) return NameAt(rows, static_cast<long>(k) + 1);
    }
    return "?";
  }

  void Step() {
    RefVar held(fHeld);
    // Where the cursor stands and what comes next are noted before the change; once the entry is
    // removed, the model can no longer tell what followed it.
    std::string standing = Name(CursorEntry(held));
    std::string oldSuccessor = Successor(Expected(fHeldQuery), standing);
    // Below eight rows the step always adds. Otherwise five draws in ten add, three change and two
    // remove, so the soups tend to grow.
    unsigned op = fRows.size() < 8 ? 0 : static_cast<unsigned>(fRandom() % 10);
    std::string removed;
    if (op < 5) {
      Add();
    } else if (op < 8) {
      Change(fRandom() % fRows.size());
    } else {
      size_t k = fRandom() % fRows.size();
      removed = Name(fRows[k]);
      Remove(k);
      // Removal is the only change a collected list follows: added entries do not join it, and an
      // entry whose key changes keeps its old place.
      fHeldList.erase(std::remove(fHeldList.begin(), fHeldList.end(), removed), fHeldList.end());
    }
    std::vector<SModelRow> now = Expected(fHeldQuery);
    if (standing != "nil") {
      if (standing == removed) {
        // A cursor on a removed entry answers "deleted" until it is moved, and the move leads to
        // the entry that came after the removed one. If nothing came after it, the cursor answers
        // nil at once.
        ASSERT_EQ(Name(CursorEntry(held)), oldSuccessor == "nil" ? "nil" : "deleted");
        ASSERT_EQ(Name(CursorNext(held)), oldSuccessor);
      } else {
        ASSERT_EQ(Name(CursorEntry(held)), standing);
        // The standing entry or its neighbours may have moved, so the successor is looked up in
        // the order after the change. The call also advances the cursor, so the next step starts
        // one entry further on.
        ASSERT_EQ(Name(CursorNext(held)), Successor(now, standing));
      }
    }
    RefVar collect(fHeldCollect);
    CursorReset(collect);
    ASSERT_EQ(WalkForward(collect), fHeldList);
  }

  HostStorePtr fSecondStore;
  Ref fSecondFrame = NILREF;
  Ref fSoups[2] = {NILREF, NILREF};
  Ref fUnion = NILREF;
  Ref fHeld = NILREF;
  Ref fHeldCollect = NILREF;
  SQuery fHeldQuery;
  std::vector<std::string> fHeldList;
  std::vector<SModelRow> fRows;
  long fSequence = 0;
  sqlite3* fDb = nullptr;
  // The seed is fixed, so every run makes the same changes and queries, and the step number in a
  // failure is enough to find it again.
  std::mt19937 fRandom{20261214};
};

TEST_F(CursorModelTest, QueriesAndCursorsFollowTheModelThroughRandomChanges) {
  for (int k = 0; k < 12; ++k)
    Add();
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // The first step takes this branch, so Step always has held cursors to work with. They are
    // renewed every tenth step, after going through the changes in between.
    if (step % 10 == 0) HoldCursors();
    Step();
    // An ASSERT inside a helper returns only from that helper. Without this check the loop would
    // go on with a model and soups that no longer agree.
    if (HasFatalFailure()) return;
    CheckQuery(RandomQuery());
    if (HasFatalFailure()) return;
  }
}

}  // namespace
