/*
 * Converts the data of script-built comm options between the device's big-endian layout and the
 * host's structures, driven by one table of field codes. Both directions look up the row by label,
 * take the fixed size of each side from HostOptionLayoutSize, let Rewrite move the fields, and
 * then copy the bytes under a closing `*` themselves. Rewrite and HostOptionLayoutSize step
 * through the codes with the same alignment rule, so a change to one needs the same change in the
 * other. The only state kept between calls is the list of labels already warned about, which a
 * lock guards.
 */
#include "comms/HostOptionLayouts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/BigEndian.h"
#include "base/Memory.h"

namespace host_option_layouts {

constexpr unsigned long L(const char (&code)[5]) {
  return OptionLabel(code);
}

// The array size comes from the header, so the two must change together: a missing row would leave
// a zeroed entry with a null layout, which the lookup could return for label 0.
constexpr HostOptionLayout kLayouts[kHostOptionLayoutCount] = {
    // The table's first column, top to bottom, then the next columns in turn.
    {L("ctso"), "u"},           {L("cpcm"), "b"},
    {L("cpst"), "b"},           {L("sers"), "uubbbbbbbbhh"},
    {L("schp"), "uu"},          {L("smsc"), "ubbbbb"},
    {L("sbkf"), "uubu"},        {L("sevt"), "uu"},
    {L("sios"), "uuuubbb"},     {L("iflc"), "bbbbbb"},
    {L("oflc"), "bbbbbb"},      {L("scc "), "iuw"},
    {L("sbuf"), "uuu"},         {L("siop"), "wwwu"},
    {L("sbps"), "u"},           {L("1way"), "b"},
    {L("sdtr"), "b"},           {L("hclk"), "b"},
    {L("sbav"), "u"},           {L("sdsc"), "bb"},
    {L("fram"), "bbbbb"},       {L("frst"), "u"},
    {L("irpt"), "uu"},          {L("irst"), "uuuuuuu"},
    {L("irsn"), "b"},           {L("irtv"), "uwb"},
    {L("irco"), "u"},           {L("mnpa"), "b"},
    {L("mnpc"), "w"},           {L("eter"), "u"},
    {L("mnpn"), "u"},           {L("mnps"), "uuuuuuuuuuuuuuuu"},
    {L("mdct"), "bbbbu"},       {L("mpre"), "bbbbbbbbbbuuub"},
    {L("mcto"), "bbbbb"},       {L("mdo "), "bbbbbbbbbbwb"},
    {L("mpro"), "bbbbuuuuuu*"}, {L("mecp"), "u"},
    {L("mspd"), "u"},           {L("mvso"), "b"},
    {L("mfax"), "uluuuuu"},     {L("mfec"), "uluuuuu"},
    {L("mfsq"), "ulu"},         {L("mfsc"), "ulu"},
    {L("mf1c"), "uluuuu"},      {L("taps"), "bbbb"},
    {L("tasp"), "b"},           {L("hsmn"), "b"},
    {L("cltr"), "u"},           {L("fpsu"), "uuu"},
    {L("fpt "), "b"},           {L("fepe"), "u"},
    {L("fdir"), "bb"},          {L("fsif"), "uuuuu"},
    {L("frid"), "*"},           {L("flid"), "*"},
    {L("fmsl"), "u"},           {L("fsgp"), "ul"},
    {L("fcsb"), "uuu"},         {L("feom"), "ulbb"},
    {L("rout"), "wu*"},         {L("itrs"), "="},
    {L("ilpt"), "="},           {L("itsv"), "="},
    {L("ilid"), "="},           {L("dnsq"), "="},
    {L("rrcd"), "="},           {L("ddom"), "="},
    {L("dnic"), "="},           {L("iclc"), "="},
};

// This label has no row, yet HostOptionFromDevice passes it on without a warning.
constexpr unsigned long kServiceIdLabel = L("sid ");

// A field's size on the device side and on the host side; 0 for a code that is no field.
long DeviceFieldSize(char code) {
  switch (code) {
    case 'b':
      return 1;
    case 'h':
      return 2;
    case 'i':
    case 'l':
    case 'w':
    case 'u':
      return 4;
    default:
      return 0;
  }
}

long HostFieldSize(char code) {
  switch (code) {
    case 'l':
    case 'w':
    case 'u':
      return 8;
    default:
      return DeviceFieldSize(code);
  }
}

// Rounds up to a multiple of size, for example 18 and 4 give 20. The size must not be 0, so
// callers skip codes without a size first.
long AlignUp(long offset, long size) {
  return (offset + size - 1) / size * size;
}

// The labels already warned about; the warning goes out once for each of the first 64.
constexpr size_t kWarnedCapacity = 64;
// Guards both gWarned and gWarnedCount.
std::mutex gWarnedLock;
unsigned long gWarned[kWarnedCapacity];
size_t gWarnedCount = 0;

// True when the label should be warned about now (and remembers it when there is room).
bool FirstWarningFor(unsigned long label) {
  std::lock_guard<std::mutex> lock(gWarnedLock);
  for (size_t i = 0; i < gWarnedCount; ++i)
    if (gWarned[i] == label) return false;
  // Once the list is full, a new label is not stored and still answers true, so it warns each time
  // it turns up.
  if (gWarnedCount < kWarnedCapacity) gWarned[gWarnedCount++] = label;
  return true;
}

void WarnUnknownLabel(unsigned long label) {
  // The label is remembered before the quiet list is looked at, so a silenced label takes up a
  // slot too.
  if (!FirstWarningFor(label)) return;
  char text[5];
  for (int i = 0; i < 4; ++i) {
    auto c = static_cast<unsigned char>(label >> (24 - 8 * i));
    text[i] = static_cast<char>(c);
  }
  text[4] = '\0';
  const char* quiet = std::getenv("VELTOR_QUIET_OPTIONS");
  // The raw bytes are compared, before any turn into '?'. The length test rejects labels with a
  // zero byte: their text is cut short, and an empty text would match every quiet list.
  if (quiet != nullptr && std::strstr(quiet, text) != nullptr && std::strlen(text) == 4) return;
  // A label comes from a script: bytes that would not print are shown as '?'.
  for (int i = 0; i < 4; ++i)
    if (static_cast<unsigned char>(text[i]) < 0x20 || static_cast<unsigned char>(text[i]) > 0x7E)
      text[i] = '?';
  std::fprintf(
      stderr,
      "[comms] option '%s' from a script is passed on in the device's layout: comms/HostOptionLayouts "
      "does not list it\n",
      text);
}

bool EndsWithRest(const char* layout) {
  size_t length = std::strlen(layout);
  return length > 0 && layout[length - 1] == '*';
}

}  // namespace host_option_layouts

using namespace host_option_layouts;

const HostOptionLayout* HostOptionLayouts() {
  return kLayouts;
}

const HostOptionLayout* HostOptionLayoutFor(unsigned long label) {
  for (const HostOptionLayout& row : kLayouts)
    if (row.label == label) return &row;
  return nullptr;
}

// For "uubbbbbbbbhh" the device fields end at 4, 8, 16, 18 and 20, giving 20; the host fields end
// at 8, 16, 24, 26 and 28, which rounds up to 32.
unsigned long HostOptionLayoutSize(const HostOptionLayout* layout, unsigned char host) {
  if (layout == nullptr) return 0;
  long offset = 0;
  for (const char* code = layout->layout; *code != '\0' && *code != '*'; ++code) {
    long size = host ? HostFieldSize(*code) : DeviceFieldSize(*code);
    if (size == 0) continue;
    offset = AlignUp(offset, size) + size;
  }
  return static_cast<unsigned long>(AlignUp(offset, host ? 8 : 4));
}

void Rewrite(const char* layout, const unsigned char* source, long sourceLength, unsigned char toDevice,
             unsigned char* destination, long destinationLength) {
  // Each cursor holds the end of the current field on its own side, so the field starts at the
  // cursor less its size.
  long from = 0, to = 0;
  for (const char* code = layout; *code != '\0' && *code != '*'; ++code) {
    long deviceSize = DeviceFieldSize(*code);
    if (deviceSize == 0) continue;
    long hostSize = HostFieldSize(*code);
    long fromSize = toDevice ? hostSize : deviceSize;
    long toSize = toDevice ? deviceSize : hostSize;
    from = AlignUp(from, fromSize) + fromSize;
    to = AlignUp(to, toSize) + toSize;
    // The cursors have already moved, so skipping a field does not shift the ones after it. This
    // is what lets short options and short buffers through without access beyond either length.
    if (from > sourceLength || to > destinationLength) continue;
    const unsigned char* in = source + from - fromSize;
    unsigned char* out = destination + to - toSize;
    switch (*code) {
      case 'b':
        *out = *in;
        break;
      case 'h':
        if (toDevice) {
          // The fields are copied with memcpy because the byte pointers carry no promise of
          // alignment.
          uint16_t value;
          std::memcpy(&value, in, 2);
          out[0] = static_cast<unsigned char>(value >> 8);
          out[1] = static_cast<unsigned char>(value);
        } else {
          auto value = static_cast<uint16_t>(in[0] << 8 | in[1]);
          std::memcpy(out, &value, 2);
        }
        break;
      case 'i':
        if (toDevice) {
          uint32_t value;
          std::memcpy(&value, in, 4);
          WriteBig32(out, value);
        } else {
          uint32_t value = ReadBig32(in);
          std::memcpy(out, &value, 4);
        }
        break;
      default:  // 'l', 'w', 'u': a 32-bit field on the device, a machine word on the host
        if (toDevice) {
          uint64_t value;
          std::memcpy(&value, in, 8);
          // Only the low 32 bits go to the device, so signed and unsigned codes need no separate
          // treatment in this direction.
          WriteBig32(out, static_cast<uint32_t>(value));
        } else {
          uint32_t word = ReadBig32(in);
          // The device word FFFFFFFF becomes 4294967295 for `u` and -1 for `l` or `w`.
          int64_t value =
              *code == 'u' ? static_cast<int64_t>(word) : static_cast<int64_t>(static_cast<int32_t>(word));
          std::memcpy(out, &value, 8);
        }
        break;
    }
  }
}

// The caller must go on with the returned pointer alone, since the record passed in may have been
// freed.
TOption* HostOptionFromDevice(TOption* option) {
  if (option == nullptr || option->Kind() == kServiceOption || option->Length() == 0) return option;
  const HostOptionLayout* row = HostOptionLayoutFor(option->Label());
  if (row == nullptr) {
    if (option->Label() != kServiceIdLabel) WarnUnknownLabel(option->Label());
    return option;
  }
  // A `=` layout has a computed size of 0, so going on would drop the data.
  if (row->layout[0] == '=') return option;
  unsigned long hostSize = HostOptionLayoutSize(row, 1);
  unsigned long deviceSize = HostOptionLayoutSize(row, 0);
  unsigned long length = option->Length();
  // Without a closing `*`, data beyond the fixed fields is dropped. For "wu*" the sizes are 8 on
  // the device and 16 on the host, so 13 bytes have a tail of 5 and become 21.
  unsigned long tail = EndsWithRest(row->layout) && length > deviceSize ? length - deviceSize : 0;
  unsigned long newLength = hostSize + tail;
  // The cleared block supplies zeros for alignment gaps and for fields that a short option does
  // not reach; the new length covers the full host structure even then.
  auto* copy = reinterpret_cast<TOption*>(NewPtrClear(static_cast<Size>(kOptionHeaderSize + newLength)));
  if (copy == nullptr) {
    DisposPtr(reinterpret_cast<Ptr>(option));
    return nullptr;
  }
  copy->fLabel = option->fLabel;
  copy->fFlags = option->fFlags;
  copy->fLength = newLength;
  Rewrite(row->layout, option->Data(), static_cast<long>(length), 0, copy->Data(),
          static_cast<long>(newLength));
  if (tail > 0) std::memcpy(copy->Data() + hostSize, option->Data() + deviceSize, tail);
  // The old record is freed only after its fields and tail have been copied out.
  DisposPtr(reinterpret_cast<Ptr>(option));
  return copy;
}

long HostOptionToDevice(const TOption* option, unsigned char* buffer, long bufferSize) {
  if (option == nullptr || option->Kind() == kServiceOption) return -1;
  const HostOptionLayout* row = HostOptionLayoutFor(option->Label());
  if (row == nullptr || row->layout[0] == '=') return -1;
  unsigned long deviceSize = HostOptionLayoutSize(row, 0);
  unsigned long hostSize = HostOptionLayoutSize(row, 1);
  unsigned long length = option->Length();
  unsigned long tail = EndsWithRest(row->layout) && length > hostSize ? length - hostSize : 0;
  // The result is the number of bytes written, cut to the buffer, and a negative buffer size
  // counts as 0. For "wu*", 21 host bytes need 13; a buffer of 10 gets the 8 fixed bytes and 2 of
  // the tail.
  long result = static_cast<long>(
      std::min<unsigned long>(deviceSize + tail, static_cast<unsigned long>(std::max(bufferSize, 0L))));
  if (result > 0) std::memset(buffer, 0, static_cast<size_t>(result));
  Rewrite(row->layout, option->Data(), static_cast<long>(length), 1, buffer, result);
  if (tail > 0 && result > static_cast<long>(deviceSize))
    std::memcpy(buffer + deviceSize, option->Data() + hostSize,
                std::min<unsigned long>(tail, static_cast<unsigned long>(result) - deviceSize));
  return result;
}

void ForgetHostOptionWarnings() {
  std::lock_guard<std::mutex> lock(gWarnedLock);
  // Resetting the count is enough, because entries beyond it are not read.
  gWarnedCount = 0;
}
