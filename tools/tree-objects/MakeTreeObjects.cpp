// Writes the objects that start-up without ROM objects compiles from the ROM source tree's script
// sources (BuiltTreeObjects.cpp), so that the program makes them from data instead of compiling them at
// every start. The object system is started as such a start starts it and the same sources are
// compiled by the same calls; each result is then walked and written as a built object table
// (interpreter/BuiltObjects.h), with the spellings the compile interned, in their order, and the global
// variables it defined. What the tool could not make again from data (a compile that collects, changes
// a function or an object that was there before it, or reaches an object outside the heap) stops it
// with a message, and the build with it. The file is rewritten only when its text changes.
//
//   make_tree_objects <output source>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "compiler/CompilerEntry.h"
#include "interpreter/BuiltObjects.h"
#include "interpreter/ObjectStartup.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectHeap.h"
#include "objects/ObjectIterator.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"
#include "tool/CommandLine.h"

namespace {

[[noreturn]] void Refuse(const std::string& name, const std::string& why) {
  std::fprintf(stderr, "make_tree_objects: cannot write the objects of %s: %s\n", name.c_str(), why.c_str());
  std::exit(1);
}

// The tags and values of a frame, in its order.
std::vector<std::pair<Ref, Ref>> FrameSlots(Ref frame) {
  std::vector<std::pair<Ref, Ref>> slots;
  for (TObjectIterator it(frame); !it.Done(); it.Next())
    slots.emplace_back(it.Tag(), it.Value());
  return slots;
}

// The object a pointer reaches, forwarding objects followed.
ObjHeader* Resolved(Ref r) {
  ObjHeader* object = PointerRefAddress(r);
  while (gHeap->Contains(object) && object->Is(kObjForward))
    object = PointerRefAddress(object->objClass);
  return object;
}

// The heap's blocks in use, with their words, less those a compile changes as it must (the symbol
// table, the global variables frame and its maps, the handle block).
std::map<uintptr_t, std::vector<uint64_t>> ReadHeap() {
  std::set<uintptr_t> changing = {HeapAddressOf(gHeap->HandleBlock()), HeapAddressOf(Resolved(gSymbolTable)),
                                  HeapAddressOf(Resolved(gVarFrame))};
  for (Ref map = Resolved(gVarFrame)->objClass; ISPTR(map); map = Resolved(map)->Slots()[0])
    changing.insert(HeapAddressOf(Resolved(map)));
  std::map<uintptr_t, std::vector<uint64_t>> blocks;
  unsigned long size;
  unsigned char isFree;
  for (ObjHeader* block = gHeap->BlockStatistics(nullptr, &size, &isFree); block != nullptr;
       block = gHeap->BlockStatistics(block, &size, &isFree)) {
    uintptr_t address = HeapAddressOf(block);
    if (isFree || changing.count(address) != 0) continue;
    const uint64_t* words = reinterpret_cast<const uint64_t*>(block);
    blocks[address].assign(words, words + size / 8);
  }
  return blocks;
}

// An object's kind, size and class, for a message.
std::string Described(ObjHeader* object) {
  static const char* const kKinds[] = {"a binary", "an array", "an indirect binary", "a frame"};
  std::string text = std::string(kKinds[object->Kind()]) + " of " + std::to_string(object->Size()) + " bytes";
  Ref objClass = object->objClass;
  if (ISPTR(objClass) && Resolved(objClass)->objClass == kSymbolClass)
    text += " of class " + std::string(SymbolName(AddressPointerRef(Resolved(objClass))));
  // A map is named by its tags.
  if (object->IsArray() && ISINT(objClass)) {
    text += ", a map of";
    for (long k = 1; k < UnsafeArrayLength(object); ++k) {
      Ref tag = object->Slots()[k];
      if (ISPTR(tag) && Resolved(tag)->objClass == kSymbolClass)
        text += std::string(" ") + SymbolName(AddressPointerRef(Resolved(tag)));
    }
  }
  return text;
}

std::string Folded(const char* name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

// One result written as a built object table: the root (object 0) is an array of the result and then
// each global variable the compile defined, as tag and value.
class TWriter {
 public:
  TWriter(std::string name, const std::set<uintptr_t>& older, const std::vector<std::string>& made)
      : fName(std::move(name)), fOlder(older) {
    for (const std::string& spelling : made)
      SymbolIndex(spelling.c_str());
  }

  void Write(Ref result, const std::vector<std::pair<Ref, Ref>>& globals) {
    std::vector<Ref> slots = {result};
    for (const auto& [tag, value] : globals) {
      slots.push_back(tag);
      slots.push_back(value);
    }
    fObjectCount = 1;
    fWords.push_back(static_cast<uint64_t>(kObjHeaderSize + 8 * static_cast<long>(slots.size())) << 8 | kArrayObject);
    fWords.push_back(0);
    fWords.push_back(static_cast<uint64_t>(NILREF));
    for (Ref slot : slots)
      fWords.push_back(Encode(slot));
    for (size_t k = 0; k < fObjects.size(); ++k)
      WriteObject(fObjects[k]);
  }

  std::string Text(const std::string& id) const {
    std::ostringstream text;
    text << "const char* const k" << id << "Symbols[] = {\n";
    for (const std::string& spelling : fSymbols)
      text << "    " << Quoted(spelling) << ",\n";
    // Each spelling's two hashes, worked out by the compiler as interning works them out.
    text << "};\nconstexpr uint32_t k" << id << "SymbolHashes[] = {\n";
    for (const std::string& spelling : fSymbols) {
      text << "    SymbolHashFunction(" << Quoted(spelling) << "), SymbolTableHashFunction(" << Quoted(spelling)
           << "),\n";
    }
    text << "};\nconst uint64_t k" << id << "Words[] = {\n";
    for (size_t k = 0; k < fWords.size(); ++k) {
      char word[24];
      std::snprintf(word, sizeof word, "0x%llx,", static_cast<unsigned long long>(fWords[k]));
      text << (k % 6 == 0 ? "    " : " ") << word << (k % 6 == 5 || k + 1 == fWords.size() ? "\n" : "");
    }
    text << "};\n";
    return text.str();
  }
  long SymbolCount() const { return static_cast<long>(fSymbols.size()); }
  long WordCount() const { return static_cast<long>(fWords.size()); }
  long ObjectCount() const { return fObjectCount; }

 private:
  static std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
      auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\' || c == '?') {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
        quoted += escaped;
      } else {
        quoted += c;
      }
    }
    return quoted + "\"";
  }

  long SymbolIndex(const char* spelling) {
    auto [at, added] = fSymbolIndex.emplace(Folded(spelling), static_cast<long>(fSymbols.size()));
    if (added) fSymbols.emplace_back(spelling);
    return at->second;
  }

  uint64_t Encode(Ref r) {
    if (!ISPTR(r)) return static_cast<uint64_t>(r);
    ObjHeader* object = Resolved(r);
    for (long k = 0; k < kBuiltSharedCount; ++k) {
      Ref shared = BuiltSharedObject(k);
      if (ISPTR(shared) && object == Resolved(shared))
        return BuiltPointerRef(static_cast<uint64_t>(k), kBuiltSharedRef);
    }
    if (object->Kind() == kBinaryObject && object->objClass == kSymbolClass) {
      Ref symbol = AddressPointerRef(object);
      return BuiltPointerRef(static_cast<uint64_t>(SymbolIndex(SymbolName(symbol))), kBuiltSymbolRef);
    }
    if (!gHeap->Contains(object)) Refuse(fName, "its objects reach an object outside the heap");
    if (fOlder.count(HeapAddressOf(object)) != 0)
      Refuse(fName, "its objects reach an object made before the compile, which a copy would not be (" +
                        Described(object) + ")");
    if (object->IsIndirectBinary()) Refuse(fName, "its objects hold an indirect binary");
    if (object->objClass == kFaultBlockClass) Refuse(fName, "its objects hold a fault block");
    auto [at, added] = fIndex.emplace(object, fObjectCount);
    if (added) {
      fObjects.push_back(object);
      ++fObjectCount;
    }
    return BuiltPointerRef(static_cast<uint64_t>(at->second), kBuiltObjectRef);
  }

  void WriteObject(ObjHeader* object) {
    if ((object->Flags() & ~kBuiltObjectFlags) != 0) Refuse(fName, "an object has flags of the collector's");
    fWords.push_back(object->Size() << 8 | object->Flags());
    fWords.push_back(object->LockCount());
    fWords.push_back(Encode(object->objClass));
    long body = static_cast<long>(object->Size()) - kObjHeaderSize;
    if (object->IsSlotted()) {
      for (long k = 0; k < body / 8; ++k)
        fWords.push_back(Encode(object->Slots()[k]));
      return;
    }
    std::vector<uint64_t> bytes(static_cast<size_t>((body + 7) / 8), 0);
    std::memcpy(bytes.data(), object->Data(), static_cast<size_t>(body));
    fWords.insert(fWords.end(), bytes.begin(), bytes.end());
  }

  std::string fName;
  const std::set<uintptr_t>& fOlder;
  std::vector<std::string> fSymbols;
  std::map<std::string, long> fSymbolIndex;
  std::vector<ObjHeader*> fObjects;
  std::map<ObjHeader*, long> fIndex;
  std::vector<uint64_t> fWords;
  long fObjectCount = 0;
};

struct SWritten {
  std::string name;
  std::string id;
  std::string text;
  long symbolCount;
  long wordCount;
  long objectCount;
};
std::vector<SWritten> gWritten;
std::vector<std::string>* gMadeSymbols = nullptr;

// The frame map that grows a tail of unsorted tags is put in order where it is one of the result's,
// its frame and map keeping their flags.
void SettleTail(Ref result) {
  std::vector<ObjHeader*> pending;
  std::set<ObjHeader*> seen;
  if (ISPTR(result)) pending.push_back(Resolved(result));
  while (!pending.empty()) {
    ObjHeader* object = pending.back();
    pending.pop_back();
    if (!gHeap->Contains(object) || !seen.insert(object).second) continue;
    if (object->IsFrame() && ISPTR(object->objClass)) {
      ObjHeader* map = Resolved(object->objClass);
      uint64_t frameFlags = object->Flags();
      uint64_t mapFlags = map->Flags();
      SettleFrameMapTailOf(AddressPointerRef(object));
      object->SetFlags(frameFlags);
      map->SetFlags(mapFlags);
    }
    if (ISPTR(object->objClass)) pending.push_back(Resolved(object->objClass));
    if (!object->IsSlotted()) continue;
    for (long k = 0; k < UnsafeArrayLength(object); ++k)
      if (ISPTR(object->Slots()[k])) pending.push_back(Resolved(object->Slots()[k]));
  }
}

// Compiles as `compile` does and writes what it made.
Ref Capture(const char* name, Ref (*compile)(const char*)) {
  if (!CompileInputsAsAtStart())
    Refuse(name, "the compile would read constants or compiler switches that a start does not set");
  Ref vars = gVarFrame;
  std::vector<std::pair<Ref, Ref>> varsBefore = FrameSlots(gVarFrame);
  std::vector<std::pair<Ref, Ref>> functionsBefore = FrameSlots(gFunctionFrame);
  std::map<uintptr_t, std::vector<uint64_t>> before = ReadHeap();
  unsigned long generation = gHeapGeneration;
  std::vector<std::string> made;
  gMadeSymbols = &made;
  gSymbolMadeHook = [](Ref symbol) { gMadeSymbols->push_back(SymbolName(symbol)); };
  Ref result = compile(name);
  gSymbolMadeHook = nullptr;
  if (gHeapGeneration != generation)
    Refuse(name, "objects moved while it was compiled (a collection ran); give the heap more room");
  if (gVarFrame != vars) Refuse(name, "the compile replaced the global variables frame");
  if (FrameSlots(gFunctionFrame) != functionsBefore) Refuse(name, "the compile changed the global functions");
  std::vector<std::pair<Ref, Ref>> varsAfter = FrameSlots(gVarFrame);
  if (varsAfter.size() < varsBefore.size() || !std::equal(varsBefore.begin(), varsBefore.end(), varsAfter.begin()))
    Refuse(name, "the compile changed a global variable that was there before it");
  std::vector<std::pair<Ref, Ref>> globals(varsAfter.begin() + static_cast<long>(varsBefore.size()), varsAfter.end());
  std::set<uintptr_t> older;
  for (const auto& [address, words] : before) {
    if (!std::equal(words.begin(), words.end(), reinterpret_cast<const uint64_t*>(address)))
      Refuse(name, "the compile changed an object that was there before it");
    older.insert(address);
  }
  SettleTail(result);
  TWriter writer(name, older, made);
  writer.Write(result, globals);
  std::string id = "Object" + std::to_string(gWritten.size());
  gWritten.push_back({name, id, writer.Text(id), writer.SymbolCount(), writer.WordCount(), writer.ObjectCount()});
  return result;
}

Ref CompileSlots(const char*) {
  return CompileROMTreeSlots();
}
Ref CompileTreeObject(const char* name) {
  return CompileScriptFunction(ROMTreeSource(name));
}

// Start-up's requests come here in the order it makes them: the frame of the global functions'
// slots, then each of the tree's objects that the system asks for.
Ref CaptureTreeObject(const char* name) {
  if (std::strcmp(name, kROMTreeSlotsName) == 0) return Capture(name, CompileSlots);
  return Capture(name, CompileTreeObject);
}

std::string FileText() {
  std::ostringstream text;
  text << "// The objects that start-up without ROM objects would compile from the ROM source tree's\n"
          "// script sources, as the compiler of this build makes them. Written by make_tree_objects.\n"
          "#include <cstdint>\n#include <cstring>\n\n"
          "#include \"interpreter/BuiltObjects.h\"\n#include \"objects/Symbols.h\"\n"
          "#include \"tool/BuiltTreeObjects.h\"\n\n"
          "namespace {\n\n";
  for (const SWritten& written : gWritten)
    text << written.text << "\n";
  text << "struct SBuiltTreeObject {\n  const char* name;\n  SBuiltObjects objects;\n};\n\n"
          "const SBuiltTreeObject kBuiltTreeObjects[] = {\n";
  for (const SWritten& written : gWritten) {
    text << "    {\"" << written.name << "\", {k" << written.id << "Symbols, " << written.symbolCount << ", k"
         << written.id << "Words, " << written.wordCount << ", " << written.objectCount << ", k" << written.id
         << "SymbolHashes}},\n";
  }
  text << "};\n\n}  // namespace\n\n"
          "Ref BuiltROMTreeObject(const char* name) {\n"
          "  for (const SBuiltTreeObject& entry : kBuiltTreeObjects) {\n"
          "    if (std::strcmp(entry.name, name) == 0) return MakeBuiltTreeObject(entry.objects);\n"
          "  }\n"
          "  return NILREF;\n"
          "}\n\n"
          "long BuiltROMTreeSymbolCount() {\n"
          "  long count = 0;\n"
          "  for (const SBuiltTreeObject& entry : kBuiltTreeObjects)\n"
          "    count += entry.objects.symbolCount;\n"
          "  return count;\n"
          "}\n";
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_tree_objects <output source>\n");
    return 2;
  }
  // The program's heaps at their default sizes.
  InitHostStandaloneHeap(64 * 1024 * 1024);
  gObjectHeapSize = static_cast<long>(kDefaultToolHeapSize);
  gParseStringHook = ParseString;
  gBuiltROMTreeObjectHook = CaptureTreeObject;
  InitObjects();
  for (const ScriptFunctionEntry* entry = gROMTreeSources; entry->name != nullptr; ++entry) {
    // The global functions are made slot by slot, as above.
    if (symcmp(entry->name, "gfunky") == 0) continue;
    ROMTreeObject(NILREF, entry->name);
  }
  if (gWritten.empty() || gWritten.front().name != kROMTreeSlotsName) {
    std::fprintf(stderr, "make_tree_objects: start-up did not compile the tree's global functions\n");
    return 1;
  }
  std::string text = FileText();
  std::ifstream old(argv[1], std::ios::binary);
  std::ostringstream oldText;
  oldText << old.rdbuf();
  if (old && oldText.str() == text) return 0;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_tree_objects: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
