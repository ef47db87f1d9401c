// A test-only builder of frames parts: runs of the handheld's objects laid out after every object is
// known, so that objects may refer to ones made later (the first object, an array, leads to the top
// frame). Frames get their maps and symbols made for them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// A slot's value: a literal 32-bit ref, or the pointer to an object of the run by its number.
struct RunValue {
  uint32_t literal = 0x2;
  int object = -1;
};
inline RunValue Lit(uint32_t value) {
  return RunValue{value, -1};
}
inline RunValue Obj(int object) {
  return RunValue{0, object};
}

class TFramesPartBuilder {
 public:
  // Object 0 is the array that leads to the top frame; `SetTop` names it.
  TFramesPartBuilder();
  void SetTop(int object);
  int Symbol(const std::string& name);
  int Array(const std::vector<RunValue>& slots);
  // An array of another class (a symbol, or an immediate such as a code block's).
  int ArrayOfClass(RunValue objectClass, const std::vector<RunValue>& slots);
  int Frame(const std::vector<std::pair<std::string, RunValue>>& slots);
  int Binary(uint8_t flags, RunValue objectClass, const std::vector<uint8_t>& data);
  // The run for a base address; objects start on multiples of align from the run's start, and a
  // first object that is an array of one slot.
  std::vector<uint8_t> Build(uint32_t base = 0, uint32_t align = 4) const;

 private:
  struct RunObject {
    uint8_t flags;
    RunValue objectClass;
    std::vector<RunValue> slots;
    std::vector<uint8_t> data;
  };
  int Add(RunObject object);
  std::vector<RunObject> fObjects;
  std::map<std::string, int> fSymbols;
};

// A unit reference to object o of import i, and the value it keeps while it cannot be resolved.
constexpr uint32_t UnitRef(uint32_t import, uint32_t object) {
  return (((import + 2) << 12 | object) << 2) | 3;
}
constexpr int64_t MarkedUnitRef(uint32_t word) {
  return static_cast<int32_t>(word | 0x80000000u);
}

// A unit of a part's export or import table.
struct TestUnit {
  std::string name;
  long major = 1;
  long minor = 0;
  long objects = 2;  // exports: the unit's objects are the integers minor × 100 + k
};

// A frames part whose top frame holds `_ExportTable` and `_ImportTable` (each only when not empty) and
// `refs`, an array of the given words (unit references).
std::vector<uint8_t> UnitPart(const std::vector<TestUnit>& exports, const std::vector<TestUnit>& imports,
                              const std::vector<uint32_t>& refs, uint32_t base = 0);
