// Fuzzes what script communications read from outside: option records with a label from the host
// layouts' table (or none of it), any length and any bytes, rewritten into the host layout and back; and
// received bytes turned into script values by every data form. Nothing may be read or written outside
// the records and buffers, and the device bytes of every whole fixed field must come back unchanged.
// Each option record is also read back into an option frame as a tool's answer, in a form of its own.
//
// Input: byte 0 even selects an option record (byte 1 picks the label, byte 2 the kind and, divided by
// 4, the option frame's form), odd the script data reader (byte 1 picks the form); the rest is the data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "FuzzObjectHeap.h"
#include "base/Memory.h"
#include "comms/HostOptionLayouts.h"
#include "comms/scripting/OptionTranslators.h"
#include "comms/scripting/ScriptDataTranslators.h"
#include "interpreter/LookupCache.h"
#include "interpreter/Marshalling.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A template of a structure of a long, a byte and a short.
Ref StructureTypelist() {
  RefVar typelist(MakeArray(4));
  SetArraySlotRef(typelist.Get(), 0, MAKEINT(kMarshalStructure));
  SetArraySlotRef(typelist.Get(), 1, MAKEINT(1));
  SetArraySlotRef(typelist.Get(), 2, MAKEINT(3));
  SetArraySlotRef(typelist.Get(), 3, MAKEINT(4));
  return typelist.Get();
}

// The option as a tool's answer read back into an option frame: a status and a value of the form.
void ReadBack(TOption* option, uint8_t formPick) {
  static const char* const kForms[] = {"string", "number",   "bytes", "binary",
                                       "char",   "template", "raw",   "frame"};
  const char* formName = kForms[formPick % 8];
  RefVar frame(AllocateFrame());
  RefVar formSlot(Intern("form"));
  RefVar form(Intern(formName));
  SetFrameSlot(frame, formSlot, form);
  if (formPick % 8 == 5) {
    RefVar templ(AllocateFrame());
    RefVar typelistSlot(Intern("typelist"));
    RefVar typelist(StructureTypelist());
    SetFrameSlot(templ, typelistSlot, typelist);
    RefVar dataSlot(Intern("data"));
    SetFrameSlot(frame, dataSlot, templ);
  }
  option->SetStatus(static_cast<long>(option->Length() % 256));
  PScriptDataIn reader;
  POptionDataIn translator;
  long error = translator.ConvertFromOption(frame, option, &reader);
  Check(error <= 0);
  RefVar resultSlot(Intern("result"));
  Ref result = GetFrameSlotRef(frame.Get(), resultSlot.Get());
  Check(option->Status() == 0 ? result == NILREF : result == MAKEINT(option->Status() - 54020));
}

void FuzzOption(uint8_t labelPick, uint8_t kindPick, const uint8_t* data, size_t size) {
  const HostOptionLayout* rows = HostOptionLayouts();
  unsigned long label = labelPick < kHostOptionLayoutCount ? rows[labelPick].label
                        : (labelPick & 1)                  ? OptionLabel("sid ")
                                                           : OptionLabel("fzzz");
  static const unsigned long kKinds[] = {kPlainOption, kServiceOption, kConfigOption, kAddressOption};
  auto* option = reinterpret_cast<TOption*>(NewPtrClear(static_cast<Size>(kOptionHeaderSize + size)));
  if (option == nullptr) return;
  new (option) TOption(kKinds[kindPick % 4]);
  option->fLabel = label;
  option->fLength = size;
  if (size > 0) std::memcpy(option->Data(), data, size);
  TOption* host = HostOptionFromDevice(option);
  if (host == nullptr) return;
  ReadBack(host, static_cast<uint8_t>(kindPick / 4));
  // Back into a buffer of the device size and into one cut short, with guard bytes after each.
  const HostOptionLayout* row = HostOptionLayoutFor(label);
  for (long bufferSize : {static_cast<long>(size), static_cast<long>(size / 2)}) {
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferSize) + 16, 0xA5);
    long written = HostOptionToDevice(host, buffer.data(), bufferSize);
    Check(written >= -1 && written <= bufferSize);
    for (size_t k = static_cast<size_t>(bufferSize); k < buffer.size(); ++k)
      Check(buffer[k] == 0xA5);
    if (written < 0 || row == nullptr || bufferSize != static_cast<long>(size)) continue;
    // Every whole fixed field within the data comes back as it was.
    size_t offset = 0;
    for (const char* c = row->layout; *c != '\0' && *c != '*' && *c != '='; ++c) {
      size_t fieldSize = *c == 'b' ? 1 : *c == 'h' ? 2 : 4;
      offset = (offset + fieldSize - 1) / fieldSize * fieldSize;
      if (offset + fieldSize <= size && host != option)
        Check(std::memcmp(buffer.data() + offset, data + offset, fieldSize) == 0);
      offset += fieldSize;
    }
  }
  DisposPtr(reinterpret_cast<Ptr>(host));
}

void FuzzScriptData(uint8_t formPick, const uint8_t* data, size_t size) {
  PScriptDataIn reader;
  RefVar typelist(StructureTypelist());
  long error = 0;
  RefVar value(reader.ParseInput(formPick % 10, 1 + formPick / 10 % 2, static_cast<long>(size), data,
                                 typelist, &error));
  Check((error == 0) == (value.Get() != NILREF));
  Check(error <= 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeFuzzObjectHeap(16 * 1024 * 1024);
  InitICache();  // option frames' slots are read through the interpreter's lookup
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  if (data[0] % 2 == 0)
    FuzzOption(data[1], data[2], data + 3, size - 3);
  else
    FuzzScriptData(data[1], data + 3, size - 3);
  return 0;
}
