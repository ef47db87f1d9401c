// The frames part builder (see FramesPartBuilder.h).
#include "tests/packages/FramesPartBuilder.h"

namespace frames_part_builder {

// Builds a run of tagged objects as big-endian bytes. Objects are appended to a list and known by
// their index, and slots refer to one another by index, so a slot may name an object appended
// later. Build makes two passes: the first fixes every offset, the second writes headers, classes
// and contents, turning indexes into addresses. UnitPart makes the tables and the refs array,
// hangs them in a top frame, then calls SetTop and Build.
constexpr uint32_t kBuilderNil = 0x2;
constexpr uint32_t kBuilderSymbolClass = 0x55552;

// The two low bits stay 0, so 1 becomes 4 and -1 becomes 0xFFFFFFFC. The cast comes first so that
// a negative value shifts as unsigned; its two top bits are lost.
uint32_t BuilderInt(int32_t value) {
  return static_cast<uint32_t>(value) << 2;
}

void BuilderPut32(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 24));
  out.push_back(static_cast<uint8_t>(value >> 16));
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// Sums the bytes with a to z folded to capitals, then multiplies modulo 2^32, so spellings that
// differ in ASCII case hash alike: "name" and "NAME" both sum to 289.
uint32_t BuilderSymbolHash(const std::string& name) {
  uint32_t sum = 0;
  for (unsigned char c : name)
    sum += (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
  return sum * 0x9E3779B9u;
}

}  // namespace frames_part_builder

using namespace frames_part_builder;

TFramesPartBuilder::TFramesPartBuilder() {
  Add(RunObject{0x41, Lit(kBuilderNil), {Lit(kBuilderNil)}, {}});
}

void TFramesPartBuilder::SetTop(int object) {
  fObjects[0].slots[0] = Obj(object);
}

int TFramesPartBuilder::Add(RunObject object) {
  fObjects.push_back(std::move(object));
  return static_cast<int>(fObjects.size() - 1);
}

int TFramesPartBuilder::Symbol(const std::string& name) {
  // Keyed by the exact spelling: a repeated name gets the object made first, while "Name" and
  // "name" become two objects with equal hashes.
  auto found = fSymbols.find(name);
  if (found != fSymbols.end()) return found->second;
  std::vector<uint8_t> data;
  BuilderPut32(data, BuilderSymbolHash(name));
  data.insert(data.end(), name.begin(), name.end());
  data.push_back(0);
  int object = Add(RunObject{0x40, Lit(kBuilderSymbolClass), {}, data});
  fSymbols[name] = object;
  return object;
}

int TFramesPartBuilder::Array(const std::vector<RunValue>& slots) {
  return Add(RunObject{0x41, Lit(kBuilderNil), slots, {}});
}

int TFramesPartBuilder::ArrayOfClass(RunValue objectClass, const std::vector<RunValue>& slots) {
  return Add(RunObject{0x41, objectClass, slots, {}});
}

int TFramesPartBuilder::Frame(const std::vector<std::pair<std::string, RunValue>>& slots) {
  // The map starts with a nil slot, so it is one longer than the values: tag k + 1 names value k.
  std::vector<RunValue> tags{Lit(kBuilderNil)};
  std::vector<RunValue> values;
  for (const auto& [name, value] : slots) {
    tags.push_back(Obj(Symbol(name)));
    values.push_back(value);
  }
  int map = Add(RunObject{0x41, Lit(BuilderInt(0)), tags, {}});
  return Add(RunObject{0x43, Obj(map), values, {}});
}

int TFramesPartBuilder::Binary(uint8_t flags, RunValue objectClass, const std::vector<uint8_t>& data) {
  return Add(RunObject{flags, objectClass, {}, data});
}

std::vector<uint8_t> TFramesPartBuilder::Build(uint32_t base, uint32_t align) const {
  auto sizeOf = [](const RunObject& o) {
    return static_cast<uint32_t>(12 + (o.flags & 1 ? 4 * o.slots.size() : o.data.size()));
  };
  std::vector<uint32_t> offsets;
  uint32_t offset = 0;
  for (const RunObject& o : fObjects) {
    offsets.push_back(offset);
    // Rounds up to a multiple of align, which must not be 0. The symbol "refs" takes 12 + 4 + 4 +
    // 1 = 21 bytes, so the next object starts 24 bytes after it.
    offset = (offset + sizeOf(o) + align - 1) / align * align;
  }
  // The added 1 marks a pointer: with base 0 and a first object of 16 bytes, object 1 becomes 17.
  // A slot may point forward, so all offsets must be known before the first word is written.
  auto value = [&](const RunValue& v) { return v.object >= 0 ? base + offsets[v.object] + 1 : v.literal; };
  std::vector<uint8_t> out;
  for (size_t k = 0; k < fObjects.size(); ++k) {
    const RunObject& o = fObjects[k];
    out.resize(offsets[k], 0);
    uint32_t size = sizeOf(o);
    // The size is the unpadded length and must fit in 24 bits: the first object, 16 bytes with
    // flags 0x41, gives 0x1041.
    BuilderPut32(out, size << 8 | o.flags);
    // Bit 0 of the first object's second word tells a reader that objects are 4-aligned.
    BuilderPut32(out, k == 0 && align == 4 ? 1 : 0);
    BuilderPut32(out, value(o.objectClass));
    if (o.flags & 1) {
      for (const RunValue& slot : o.slots)
        BuilderPut32(out, value(slot));
    } else {
      out.insert(out.end(), o.data.begin(), o.data.end());
    }
  }
  out.resize(offset, 0);
  return out;
}

std::vector<uint8_t> UnitPart(const std::vector<TestUnit>& exports, const std::vector<TestUnit>& imports,
                              const std::vector<uint32_t>& refs, uint32_t base) {
  TFramesPartBuilder builder;
  std::vector<std::pair<std::string, RunValue>> top;
  auto unitFrame = [&](const TestUnit& unit, bool exported) {
    std::vector<std::pair<std::string, RunValue>> slots{
        {"name", Obj(builder.Symbol(unit.name))},
        {"major", Lit(BuilderInt(static_cast<int32_t>(unit.major)))},
        {"minor", Lit(BuilderInt(static_cast<int32_t>(unit.minor)))}};
    if (exported) {
      std::vector<RunValue> objects;
      for (long k = 0; k < unit.objects; ++k)
        objects.push_back(Lit(BuilderInt(static_cast<int32_t>(unit.minor * 100 + k))));
      slots.emplace_back("objects", Obj(builder.Array(objects)));
    }
    return Obj(builder.Frame(slots));
  };
  if (!exports.empty()) {
    std::vector<RunValue> table;
    for (const TestUnit& unit : exports)
      table.push_back(unitFrame(unit, true));
    top.emplace_back("_ExportTable", Obj(builder.Array(table)));
  }
  if (!imports.empty()) {
    std::vector<RunValue> table;
    for (const TestUnit& unit : imports)
      table.push_back(unitFrame(unit, false));
    top.emplace_back("_ImportTable", Obj(builder.Array(table)));
  }
  std::vector<RunValue> words;
  for (uint32_t word : refs)
    words.push_back(Lit(word));
  top.emplace_back("refs", Obj(builder.Array(words)));
  builder.SetTop(builder.Frame(top));
  return builder.Build(base);
}
