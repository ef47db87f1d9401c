// The host DNS tool with the host resolver, offline: "localhost" answers 127.0.0.1 into the first
// 'rrcd' after the query and leaves the others unfilled; a name under ".invalid" answers -60791; the
// default domain and the query's bounds.
#include "comms/hosttools/HostDNSTool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "comms/tools/OptionArray.h"
#include "tests/comms/serial/SerialToolClient.h"

namespace host_dns_tool_test {
namespace {

using namespace serial_tool_client;

uint32_t Big(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A 'dnsq' option for a name (type 1) with `answers` 'rrcd' options of 64 bytes after it, sent in one
// option request; answers the array's options as copies.
struct Answered {
  long queryStatus = 0;
  uint32_t result = 0;
  std::vector<long> statuses;
  std::vector<std::vector<unsigned char>> records;
};
Answered Ask(ToolClient& client, const std::string& name, int answers, uint32_t type = 1,
             uint32_t address = 0) {
  TOptionArray array;
  KernelCheck(array.Init() == 0, "array");
  alignas(8) unsigned char query[sizeof(TOption) + 24 + 256] = {};
  TOption header;
  header.SetAsOption(OptionLabel("dnsq"));
  header.fLength = 24 + name.size();
  std::memcpy(query, &header, sizeof header);
  unsigned char* data = query + sizeof header;
  auto put = [](unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
  };
  put(data + 12, address);
  put(data + 16, type);
  put(data + 20, static_cast<uint32_t>(name.size()));
  std::memcpy(data + 24, name.data(), name.size());
  KernelCheck(array.InsertOptionAt(0, reinterpret_cast<TOption*>(query)) == 0, "query");
  for (int k = 0; k < answers; ++k) {
    alignas(8) unsigned char record[sizeof(TOption) + 64] = {};
    TOption answer;
    answer.SetAsOption(OptionLabel("rrcd"));
    answer.fLength = 64;
    std::memcpy(record, &answer, sizeof answer);
    KernelCheck(array.InsertOptionAt(k + 1, reinterpret_cast<TOption*>(record)) == 0, "answer");
  }
  KernelCheck(array.MakeShared(0) == 0, "shared");
  TCommToolOptionMgmtRequest request;
  request.fOpCode = kOptionOpProcess;
  request.fOptions.sharedMemId = array.SharedMemId();
  request.fOptionCount = 1 + answers;
  request.fOptionsShared = 1;
  client.Send("query " + name, request, kCommToolControlRequestType);
  client.Drain();
  Answered out;
  TOption* answeredQuery = array.OptionAt(0);
  out.queryStatus = answeredQuery->Status();
  out.result = Big(answeredQuery->Data() + 4);
  for (int k = 0; k < answers; ++k) {
    TOption* answer = array.OptionAt(k + 1);
    out.statuses.push_back(answer->Status());
    out.records.emplace_back(answer->Data(), answer->Data() + answer->Length());
  }
  return out;
}

TEST(HostDNSTool, AnswersLocalhostAndRefusesInvalidNames) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    ToolClient client(StartTool<THostDNSTool>("dnst"));
    client.Send("open", TCommToolOpenRequest(), kCommToolControlRequestType);
    client.Drain();
    Answered local = Ask(client, "localhost", 3);
    EXPECT_EQ(local.queryStatus, 0);
    EXPECT_EQ(local.result, 0u);
    ASSERT_EQ(local.statuses.size(), 3u);
    EXPECT_EQ(local.statuses[0], 0);
    EXPECT_EQ(local.records[0].size(), 36u) << "24 + 8 for the name + 0, plus 4";
    EXPECT_EQ(local.records[0][1], 1u) << "the query type's low half";
    EXPECT_EQ(Big(local.records[0].data() + 8), 0x7F000001u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(local.records[0].data() + 20)), "localhost");
    // "localhost" may have one IPv4 address or more; every further 'rrcd' is unfilled.
    EXPECT_EQ(local.statuses[2], -2);

    Answered invalid = Ask(client, "nothing.invalid", 1);
    EXPECT_EQ(invalid.queryStatus, 0);
    EXPECT_EQ(static_cast<int32_t>(invalid.result), -60791);
    EXPECT_EQ(invalid.statuses[0], -2);

    // A default domain of dots only stays empty; an undotted name is retried with a default domain.
    alignas(8) unsigned char domain[sizeof(TOption) + 16] = {};
    TOption header;
    header.SetAsOption(OptionLabel("ddom"));
    header.fLength = 8;
    std::memcpy(domain, &header, sizeof header);
    std::memcpy(domain + sizeof header, "invalid", 8);
    EXPECT_EQ(Manage(client, reinterpret_cast<TOption*>(domain), "ddom"), 0);
    EXPECT_EQ(static_cast<int32_t>(Ask(client, "nothing", 1).result), -60791);

    // A query too short for its fixed part.
    TOption shortQuery;
    shortQuery.SetAsOption(OptionLabel("dnsq"));
    EXPECT_EQ(Manage(client, &shortQuery, "short"), -1);
    // Puts and gets carry nothing.
    client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    client.Drain();
    Transfers transfers;
    transfers.Put(client, "put", {1});
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "put: -16014/40/0");
    client.Control("close", kCommToolClose);
    client.Drain();
  })));
}

}  // namespace
}  // namespace host_dns_tool_test
