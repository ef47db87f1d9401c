/*
 * Answers name and address queries that arrive as options, using the host's resolver, and writes
 * the results back into the same option array. `ProcessOptionStart` hands a query to `Query`,
 * which looks the name up through `Resolve` and then replaces the answer options that directly
 * follow the query with filled records. Replacing them can move the array, so `Query` then finds
 * its own option again by index and completes the step itself. The default domain set by another
 * option is kept in `fDefaultDomain` and affects later lookups only. Byte transfers complete at
 * once with `kHostErrNoData`.
 */
#include "comms/hosttools/HostDNSTool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/BigEndian.h"
#include "comms/hosttools/HostLinkTool.h"
#include "comms/hosttools/HostTCPTool.h"
#include "comms/tools/CommErrors.h"
#include "comms/tools/OptionArray.h"
#include "host/net/HostSockets.h"

namespace host_dns_tool {

constexpr long kDnsOptionDone = 0;
constexpr long kDnsOptionFailed = -1;
constexpr long kDnsOptionUnfilled = -2;
constexpr unsigned long kDnsQueryLabel = OptionLabel("dnsq");
constexpr unsigned long kDnsAnswerLabel = OptionLabel("rrcd");
constexpr unsigned long kDnsDomainLabel = OptionLabel("ddom");
constexpr unsigned long kDnsReverseQuery = 12;
constexpr int kDnsMaxAddresses = 4;
constexpr unsigned long kDnsQueryHeader = 24;

// The environment is read once, at the first call; later changes to the variable have no effect.
bool DnsTracing() {
  static const bool on = std::getenv("VELTOR_TRACE_DNS") != nullptr;
  return on;
}

// A reverse lookup fills `wordA` with the address and `second` with the host name; a forward one
// fills `wordB` with the address and `first` with the name asked for.
struct DnsAnswer {
  uint32_t wordA = 0;
  uint32_t wordB = 0;
  std::string first;
  std::string second;
};

// An answer record as an option's data: the type, the two words and the two texts.
std::vector<unsigned char> DnsRecord(const DnsAnswer& answer, uint32_t type) {
  // The first text starts at 20, and this rounding leaves one to four zero bytes behind it. A text
  // of 5 bytes ends before 25 and the second starts at 28; one of 4 bytes ends before 24 and the
  // second also starts at 28.
  const unsigned long secondAt = 24 + (answer.first.size() & ~3ul);
  // The same rounding ends the second text with at least one zero and keeps the length a multiple
  // of 4: 8 bytes at 28 give 40.
  const unsigned long length = ((secondAt + answer.second.size()) & ~3ul) + 4;
  std::vector<unsigned char> data(length, 0);
  data[0] = static_cast<unsigned char>(type >> 8);
  data[1] = static_cast<unsigned char>(type);
  WriteBig32(data.data() + 4, answer.wordA);
  WriteBig32(data.data() + 8, answer.wordB);
  std::memcpy(data.data() + 20, answer.first.data(), answer.first.size());
  std::memcpy(data.data() + secondAt, answer.second.data(), answer.second.size());
  return data;
}

}  // namespace host_dns_tool

using namespace host_dns_tool;

long THostDNSTool::OpenStart(TOptionArray*) {
  return HostSocketsInit() != 0 ? kHostErrNoService : 0;
}

// Tries the name as given, then once more with the default domain added if that gave no address.
// The result can be 0 with no address found, so callers have to look at `count`.
int THostDNSTool::Resolve(const char* name, unsigned int* addresses, int* count) {
  *count = 0;
  int result = HostResolveName(name, addresses, kDnsMaxAddresses, count);
  if (result != 0) *count = 0;
  *count = std::min(*count, kDnsMaxAddresses);
  if (DnsTracing()) std::fprintf(stderr, "[dns] %s: %d address(es)\n", name, *count);
  if (*count > 0) return 0;
  // Only a non-empty name without a dot is retried: "printer" with the domain "example.org"
  // becomes "printer.example.org", while "printer.lan" is left alone.
  if (fDefaultDomain[0] != 0 && name[0] != 0 && std::strchr(name, '.') == nullptr) {
    char qualified[512];
    std::snprintf(qualified, sizeof qualified, "%s.%s", name, fDefaultDomain);
    result = HostResolveName(qualified, addresses, kDnsMaxAddresses, count);
    if (result != 0) *count = 0;
    *count = std::min(*count, kDnsMaxAddresses);
    if (DnsTracing()) std::fprintf(stderr, "[dns] %s: %d address(es)\n", qualified, *count);
  }
  return result;
}

long THostDNSTool::Query(TOption* option) {
  if (option->Length() < kDnsQueryHeader) return kDnsOptionFailed;
  const unsigned char* data = option->Data();
  const uint32_t address = ReadBig32(data + 12);
  const uint32_t type = ReadBig32(data + 16);
  // The length in the option is the client's claim, so it is limited by the bytes really there and
  // by 255, which keeps a final zero in `name`. An option of 30 bytes claiming 100 gives 6.
  const unsigned long nameLength =
      std::min<unsigned long>({ReadBig32(data + 20), option->Length() - kDnsQueryHeader, 255});
  char name[256] = {};
  std::memcpy(name, data + kDnsQueryHeader, nameLength);

  std::vector<DnsAnswer> answers;
  if (type == kDnsReverseQuery) {
    char host[256] = {};
    if (HostResolveAddress(address, host, 255) == 0) answers.push_back({address, 0, "", host});
  } else {
    unsigned int found[kDnsMaxAddresses] = {};
    int count = 0;
    Resolve(name, found, &count);
    for (int i = 0; i < count; ++i)
      answers.push_back({0, found[i], name, ""});
  }
  const long result = answers.empty() ? kDNSNotFound : 0;

  // The walk this option belongs to, if any.
  TCommToolOptionInfo* walk = nullptr;
  for (TCommToolOptionInfo* each : {&fControlOptions, &fGetOptions, &fPutOptions})
    if (each->fOptions != nullptr && each->fCurrentOption == option) walk = each;
  // Without a walk there is no array to put answers in, so only the result word is written and the
  // option finishes in the ordinary way.
  if (walk == nullptr) {
    WriteBig32(option->Data() + 4, static_cast<uint32_t>(result));
    return kDnsOptionDone;
  }
  TOptionArray* array = walk->fOptions;
  long index = -1;
  for (long i = 0; i < array->GetArrayCount(); ++i)
    if (array->OptionAt(i) == option) index = i;
  if (index < 0) {
    WriteBig32(option->Data() + 4, static_cast<uint32_t>(result));
    return kDnsOptionDone;
  }
  size_t next = 0;
  // Only the unbroken run of answer options right behind the query belongs to it. With two
  // addresses and three such options, two are filled and the third is marked unfilled; addresses
  // beyond the last option are dropped.
  for (long at = index + 1; at < array->GetArrayCount(); ++at) {
    TOption* answer = array->OptionAt(at);
    if (answer == nullptr || answer->Label() != kDnsAnswerLabel) break;
    if (next < answers.size()) {
      std::vector<unsigned char> record = DnsRecord(answers[next], type & 0xFFFF);
      // A copy, because inserting may move the option that `answer` points to. It keeps the label
      // and takes the new record's length.
      TOption header = *answer;
      header.fLength = record.size();
      header.Reset();
      header.SetStatus(0);
      header.SetProcessed();
      if (array->InsertVarOptionAt(at, &header, record.data(), record.size()) != 0) break;
      // The new record went in at `at` and pushed the old option to `at + 1`. Removing that one
      // restores the count, so the loop's next index is the next answer option.
      array->RemoveOptionAt(at + 1);
      ++next;
    } else {
      answer->SetStatus(kDnsOptionUnfilled);
      answer->SetProcessed();
    }
  }
  // The array may have moved: the query is found again at its index and its step finished here.
  TOption* query = array->OptionAt(index);
  WriteBig32(query->Data() + 4, static_cast<uint32_t>(result));
  // The walk still holds the old pointer, which may be stale by now, and has to be given the new
  // one before the step is completed. `option` must not be used from here on.
  walk->fCurrentOption = query;
  ProcessCommOptionComplete(kDnsOptionDone, walk);
  // The step is already completed above, so the caller must not complete it a second time.
  return kOptionHandlerPending;
}

long THostDNSTool::ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) {
  const bool set = IsSetOpCode(opCode);
  switch (label) {
    case kDnsDomainLabel: {
      if (opCode == kOptionOpGetCurrent) return kDnsOptionDone;
      if (!set) return kDnsOptionFailed;
      const unsigned long length = std::min<unsigned long>(option->Length(), 255);
      const auto* data = reinterpret_cast<const char*>(option->Data());
      const unsigned long used = static_cast<unsigned long>(std::find(data, data + length, '\0') - data);
      // Also true for an empty text, so an empty domain or one such as "." clears the default and
      // turns off the retry in `Resolve`.
      const bool onlyDots = std::all_of(data, data + used, [](char c) { return c == '.'; });
      // Clearing first removes the tail of a longer earlier domain.
      std::memset(fDefaultDomain, 0, sizeof fDefaultDomain);
      if (!onlyDots) std::memcpy(fDefaultDomain, data, used);
      if (DnsTracing()) std::fprintf(stderr, "[dns] default domain \"%s\"\n", fDefaultDomain);
      return kDnsOptionDone;
    }
    case OptionLabel("dnic"):
    case OptionLabel("ilid"):
      return set || opCode == kOptionOpGetCurrent ? kDnsOptionDone : kDnsOptionFailed;
    case kDnsQueryLabel:
      return Query(option);
    case kDnsAnswerLabel:
      // `Query` fills answer options itself, so one that is processed on its own has no record to
      // give.
      return kDnsOptionUnfilled;
    default:
      return TCommTool::ProcessOptionStart(option, label, opCode);
  }
}

void THostDNSTool::PutBytes(CBufferList*) {
  PutComplete(kHostErrNoData, 0);
}
void THostDNSTool::PutFramedBytes(CBufferList*, unsigned char) {
  PutComplete(kHostErrNoData, 0);
}
void THostDNSTool::KillPut() {
  KillPutComplete(0);
}
void THostDNSTool::GetBytes(CBufferList*) {
  GetComplete(kHostErrNoData, 0, 0);
}
void THostDNSTool::GetFramedBytes(CBufferList*) {
  GetComplete(kHostErrNoData, 0, 0);
}
void THostDNSTool::KillGet() {
  KillGetComplete(0);
}

constinit const TClassInfo THostDNSService::kClassInfo =
    MakeClassInfo<THostDNSService>("THostDNSService", "TCMService", "serv\0dnst\0", 0x10000);

long THostDNSService::Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) {
  auto* tool = new THostDNSTool(serviceId);
  return StartAndOpenCommTool(tool, serviceId, serviceInfo, options, this);
}

long THostDNSService::DoneStarting(TAEvent* event, unsigned long size, TServiceInfo*) {
  return CommToolOpenResult(event, size);
}
