// Checks on object graphs read back from the object formats, free of the test framework so that the
// fuzz targets use them too: a matcher that walks an original graph and its copy side by side, node
// for node, and a walk that touches every object the way other code would.
#pragma once

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

// How the read-back graph may differ from the original.
struct GraphRules {
  bool dropsProto = true;
  // The store format gives the root frame `_uniqueID` and `_modTime` back from its header.
  bool rootIdAndTime = false;
};

// Walks both graphs together; answers "" or where they first differ. Allocates nothing.
class GraphMatcher {
 public:
  explicit GraphMatcher(GraphRules rules) : fRules(rules) {}
  std::string Match(Ref a, Ref b) {
    std::vector<std::pair<Ref, Ref>> work{{a, b}};
    while (!work.empty()) {
      auto [x, y] = work.back();
      work.pop_back();
      std::string problem = Node(x, y, work);
      if (!problem.empty()) return problem;
    }
    return "";
  }

 private:
  static std::string Describe(Ref r) {
    char text[64];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<long>(r));
    return text;
  }
  std::string Node(Ref x, Ref y, std::vector<std::pair<Ref, Ref>>& work) {
    if (!ISPTR(x) || !ISPTR(y)) return x == y ? "" : "values " + Describe(x) + " and " + Describe(y);
    auto seen = fPairs.find(x);
    if (seen != fPairs.end()) return seen->second == y ? "" : "sharing differs at " + Describe(x);
    fPairs[x] = y;
    if (IsSymbol(x) || IsSymbol(y)) {
      if (!IsSymbol(x) || !IsSymbol(y) || symcmp(SymbolName(x), SymbolName(y)) != 0) return "symbols differ";
      return "";
    }
    ObjHeader* ox = ObjectPtr(x);
    ObjHeader* oy = ObjectPtr(y);
    if (ox->IsFrame() != oy->IsFrame() || ox->IsArray() != oy->IsArray()) return "kinds differ";
    if (ox->IsFrame()) {
      long nx = Length(x);
      long kept = 0;
      std::vector<SortedMapTag> tags(static_cast<size_t>(nx) + 1);
      long count = GetFrameMapTags(x, tags.data(), 0);
      std::vector<SortedMapTag> copyTags(static_cast<size_t>(Length(y)) + 1);
      long copyCount = GetFrameMapTags(y, copyTags.data(), 0);
      // The same names in the same order compare slot by slot (repeated names included).
      bool inOrder = copyCount == count;
      for (long i = 0; inOrder && i < count; ++i)
        inOrder = EQRef(tags[static_cast<size_t>(i)].tag, copyTags[static_cast<size_t>(i)].tag);
      if (inOrder) {
        for (long i = 0; i < count; ++i)
          work.emplace_back(Slots(x)[tags[static_cast<size_t>(i)].index],
                            Slots(y)[copyTags[static_cast<size_t>(i)].index]);
        return "";
      }
      // Otherwise each name pairs with the same name in the copy; a repeated name (a damaged map can
      // hold one) with its next occurrence there, since writing sorts a map's names stably.
      std::vector<bool> paired(static_cast<size_t>(copyCount), false);
      for (long i = 0; i < count; ++i) {
        Ref tag = tags[static_cast<size_t>(i)].tag;
        if (fRules.dropsProto && EQRef(tag, RSSYM_proto)) continue;
        ++kept;
        long j = 0;
        while (j < copyCount &&
               (paired[static_cast<size_t>(j)] || !EQRef(copyTags[static_cast<size_t>(j)].tag, tag)))
          ++j;
        if (j == copyCount) return std::string("slot missing: ") + SymbolName(tag);
        paired[static_cast<size_t>(j)] = true;
        work.emplace_back(Slots(x)[tags[static_cast<size_t>(i)].index],
                          Slots(y)[copyTags[static_cast<size_t>(j)].index]);
      }
      long extra = 0;
      if (fRules.rootIdAndTime && x == fRoot) {
        for (Ref tag : {RSSYM_uniqueid, RSSYM_modtime}) {
          int found = 0;
          UnsafeGetFrameSlot(x, tag, &found);
          if (!found) {
            int there = 0;
            UnsafeGetFrameSlot(y, tag, &there);
            extra += there;
          }
        }
      }
      if (Length(y) != kept + extra) return "slot counts differ";
      return "";
    }
    RefVar cx(ClassOf(RefVar(x)));
    RefVar cy(ClassOf(RefVar(y)));
    work.emplace_back(cx.Get(), cy.Get());
    if (Length(x) != Length(y)) return "lengths differ";
    if (ox->IsArray()) {
      for (long i = 0; i < Length(x); ++i)
        work.emplace_back(GetArraySlotRef(x, i), GetArraySlotRef(y, i));
      return "";
    }
    if (Length(x) > 0 && std::memcmp(BinaryData(x), BinaryData(y), static_cast<size_t>(Length(x))) != 0)
      return "bytes differ";
    return "";
  }

 public:
  Ref fRoot = NILREF;

 private:
  GraphRules fRules;
  std::map<Ref, Ref> fPairs;
};

// Visits every object reachable from root, reading kinds, lengths, classes, symbol names and every
// frame slot by name; answers the number of objects. Allocates nothing but host memory.
inline long WalkGraph(Ref root) {
  std::vector<Ref> work{root};
  std::set<Ref> seen;
  long bytes = 0;
  while (!work.empty()) {
    Ref r = work.back();
    work.pop_back();
    if (!ISPTR(r) || !seen.insert(r).second) continue;
    ObjHeader* object = ObjectPtr(r);
    work.push_back(object->objClass);
    long length = Length(r);
    if (IsSymbol(r)) {
      bytes += static_cast<long>(std::strlen(SymbolName(r)));
    } else if (object->IsFrame()) {
      std::vector<SortedMapTag> tags(static_cast<size_t>(length) + 1);
      long count = GetFrameMapTags(r, tags.data(), 1);
      for (long i = 0; i < count; ++i) {
        int found = 0;
        Ref value = UnsafeGetFrameSlot(r, tags[static_cast<size_t>(i)].tag, &found);
        if (found) work.push_back(value);
        work.push_back(tags[static_cast<size_t>(i)].tag);
      }
    } else if (object->IsArray()) {
      for (long i = 0; i < length; ++i)
        work.push_back(GetArraySlotRef(r, i));
    } else {
      const char* data = BinaryData(r);
      for (long i = 0; i < length; ++i)
        bytes += static_cast<unsigned char>(data[i]);
    }
  }
  return static_cast<long>(seen.size()) + (bytes & 1);
}
