// The engine's dictionary hooks over the dictionary library (PrintDictionaryHooks.h). Everything here
// runs on the thread of the views and recognition, as the engine and the dictionary list do.
#include "recognition/shapes-print/dictionaries/PrintDictionaryHooks.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/shapes-print/TessalyEngine.h"

namespace print_dictionary_hooks_cpp {
namespace {

// A row's copy as the engine reads it:
//
//   +0  length  4 bytes, host order: the row's bytes that follow
//   +4  data    the row's dictionary bytes, as the ROM holds them
//
// Copies are keyed by where the row's data lies and how long it is, and never freed: a grammar bound
// to a copy may outlive a reload of the ROM, and the rows of one ROM are copied at most once.
using RowKey = std::pair<const uint8_t*, size_t>;
std::map<RowKey, std::vector<uint8_t>>& Copies() {
  static std::map<RowKey, std::vector<uint8_t>> copies;
  return copies;
}

Handle DictionaryHandle(long id) {
  SDictListEntry* entry = FindDictionaryEntry(id);
  if (entry == nullptr || entry->dictionary == nullptr) return nullptr;
  return ZerithBlock(entry->dictionary)->dataHandle;
}

}  // namespace
}  // namespace print_dictionary_hooks_cpp

using namespace print_dictionary_hooks_cpp;

const uint8_t* PrintROMDictionaryData(long id) {
  size_t length = 0;
  const uint8_t* data = GetROMDictionaryData(id, &length);
  if (data == nullptr || length > 0xFFFFFFFFu) return nullptr;
  std::vector<uint8_t>& copy = Copies()[RowKey(data, length)];
  if (copy.empty()) {
    copy.resize(length + 4);
    const auto size = static_cast<uint32_t>(length);
    std::memcpy(copy.data(), &size, 4);
    std::memcpy(copy.data() + 4, data, length);
  }
  return copy.data();
}

void InstallPrintDictionaryHooks() {
  gTesROMDictionaryDataHook = PrintROMDictionaryData;
  gTesDictionaryHandleHook = DictionaryHandle;
  gTesCountCustomDictionariesHook = CountCustomDictionaries;
  gTesGetCustomDictionaryHook = GetCustomDictionary;
}

void RemovePrintDictionaryHooks() {
  if (gTesROMDictionaryDataHook == PrintROMDictionaryData) gTesROMDictionaryDataHook = nullptr;
  if (gTesDictionaryHandleHook == DictionaryHandle) gTesDictionaryHandleHook = nullptr;
  if (gTesCountCustomDictionariesHook == CountCustomDictionaries) gTesCountCustomDictionariesHook = nullptr;
  if (gTesGetCustomDictionaryHook == GetCustomDictionary) gTesGetCustomDictionaryHook = nullptr;
}
