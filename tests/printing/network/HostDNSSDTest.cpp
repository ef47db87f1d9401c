// Printer discovery: the list text (the environment read once, entries skipped, duplicates and the 65th
// dropped), hand-made multicast DNS responses taken as one query (every record kind, compression and its
// loops, escaped dots, a target without an address, truncated and foreign datagrams), and a real
// responder: avahi-daemon publishing printers in a network namespace of the test's own.
#include "printing/network/HostDNSSD.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/printing/network/AvahiNamespace.h"

namespace host_dnssd_test {
namespace {

using Bytes = std::vector<unsigned char>;

struct Found {
  std::string name;
  std::string uri;
  bool postScript;
  bool pcl;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& found) {
  return out << found.name << "|" << found.uri << "|" << (found.postScript ? "ps" : "")
             << (found.pcl ? "pcl" : "");
}

std::vector<Found> List() {
  std::vector<Found> list;
  HostDNSSDPrinter printer;
  for (int k = 0; HostDNSSDGet(k, &printer); ++k)
    list.push_back({printer.name, printer.uri, printer.postScript != 0, printer.pcl != 0});
  return list;
}

class HostDNSSDTest : public ::testing::Test {
 protected:
  void SetUp() override { HostDNSSDForget(); }
  void TearDown() override {
    unsetenv("VELTOR_FOUND_PRINTERS");
    HostDNSSDForget();
  }
};

// ----- The list text -----

TEST_F(HostDNSSDTest, TheEnvironmentsListFillsTheListAtOnceWithoutASearch) {
  setenv("VELTOR_FOUND_PRINTERS", "Laser|ipp://10.0.0.5:631/ipp/print|ps;Inkjet|ipp://10.0.0.6/ipp|pcl", 1);
  HostDNSSDStart();
  EXPECT_FALSE(HostDNSSDBusy());
  EXPECT_EQ(List(), (std::vector<Found>{{"Laser", "ipp://10.0.0.5:631/ipp/print", true, false},
                                        {"Inkjet", "ipp://10.0.0.6/ipp", false, true}}));
  // The variable is read once: a change is not seen by the next start.
  setenv("VELTOR_FOUND_PRINTERS", "Other|ipp://10.0.0.7/", 1);
  HostDNSSDStart();
  EXPECT_EQ(List().size(), 2u);
  HostDNSSDPrinter printer;
  EXPECT_TRUE(HostDNSSDFind("Inkjet", &printer));
  EXPECT_STREQ(printer.uri, "ipp://10.0.0.6/ipp");
  EXPECT_FALSE(HostDNSSDFind("inkjet", &printer));
  // Resolving from a list does not wait for a search that never runs.
  EXPECT_FALSE(HostDNSSDResolve("Nobody", &printer, 4000));
  EXPECT_TRUE(HostDNSSDResolve("Laser", &printer, 0));
}

TEST_F(HostDNSSDTest, ListEntriesAreReadAsTheirFieldsAllow) {
  struct Case {
    const char* text;
    std::vector<Found> found;
  };
  const std::string longName = std::string(80, 'n') + "|ipp://a/";
  const std::string longEntry = "Long|" + std::string(600, 'u');
  const Case cases[] = {
      {"NoBar;Good|ipp://a/", {{"Good", "ipp://a/", false, false}}},
      {"Same|ipp://a/|ps;Same|ipp://b/|pcl", {{"Same", "ipp://a/", true, false}}},
      {"Both|ipp://a/|ps,pcl", {{"Both", "ipp://a/", true, true}}},
      // The flags come from the letters "ps" and "pcl" anywhere: a MIME type of PostScript has no "ps".
      {"Letters|ipp://a/|application/postscript;Pcl|ipp://b/|vnd.hp-pcl",
       {{"Letters", "ipp://a/", false, false}, {"Pcl", "ipp://b/", false, true}}},
      {"Empty|", {{"Empty", "", false, false}}},
      {";;|ipp://nameless/;", {{"", "ipp://nameless/", false, false}}},
      {longName.c_str(), {{std::string(63, 'n'), "ipp://a/", false, false}}},
      // An entry past 511 characters: its rest is read as the next entry, which has no "|".
      {longEntry.c_str(), {{"Long", std::string(319, 'u'), false, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HostDNSSDForget();
    HostDNSSDInject(c.text);
    HostDNSSDStart();
    EXPECT_EQ(List(), c.found);
  }
}

TEST_F(HostDNSSDTest, TheSixtyFifthPrinterIsDropped) {
  std::string text;
  for (int k = 0; k < 70; ++k)
    text += "P" + std::to_string(k) + "|ipp://10.0.0." + std::to_string(k) + "/;";
  HostDNSSDInject(text.c_str());
  HostDNSSDStart();
  const std::vector<Found> list = List();
  ASSERT_EQ(list.size(), 64u);
  EXPECT_EQ(list.back().name, "P63");
}

// ----- Responses taken as one query -----

// A multicast DNS response written by hand: the header (ID 0, flags QR and AA), questions and records.
class Response {
 public:
  explicit Response(uint16_t flags = 0x8400) {
    U16(0);
    U16(flags);
    for (int k = 0; k < 4; ++k)
      U16(0);
  }
  size_t Here() const { return fBytes.size(); }
  // A name as labels ending in a zero byte, or in a pointer to an earlier offset.
  void Name(const std::vector<std::string>& labels, long pointer = -1) {
    for (const std::string& label : labels) {
      fBytes.push_back(static_cast<unsigned char>(label.size()));
      fBytes.insert(fBytes.end(), label.begin(), label.end());
    }
    if (pointer >= 0) {
      U16(static_cast<uint16_t>(0xC000 | pointer));
    } else {
      fBytes.push_back(0);
    }
  }
  void Question(const std::vector<std::string>& labels, uint16_t type) {
    Name(labels);
    U16(type);
    U16(1);
    Count(4);
  }
  // A record's fixed part after its owner name; the data follows through the writers.
  size_t Record(uint16_t type) {
    U16(type);
    U16(0x8001);
    U16(0);
    U16(120);
    U16(0);  // the data length, set by End
    Count(6);
    return Here();
  }
  void End(size_t dataStart) {
    const size_t length = Here() - dataStart;
    fBytes[dataStart - 2] = static_cast<unsigned char>(length >> 8);
    fBytes[dataStart - 1] = static_cast<unsigned char>(length);
  }
  void PTR(const std::vector<std::string>& owner, const std::vector<std::string>& target) {
    Name(owner);
    const size_t data = Record(12);
    Name(target);
    End(data);
  }
  void SRV(const std::vector<std::string>& owner, uint16_t port, const std::vector<std::string>& target) {
    Name(owner);
    const size_t data = Record(33);
    U16(0);
    U16(0);
    U16(port);
    Name(target);
    End(data);
  }
  void TXT(const std::vector<std::string>& owner, const std::vector<std::string>& strings) {
    Name(owner);
    const size_t data = Record(16);
    for (const std::string& text : strings) {
      fBytes.push_back(static_cast<unsigned char>(text.size()));
      fBytes.insert(fBytes.end(), text.begin(), text.end());
    }
    End(data);
  }
  void A(const std::vector<std::string>& owner, const char* address) {
    Name(owner);
    const size_t data = Record(1);
    in_addr bytes{};
    inet_pton(AF_INET, address, &bytes);
    const auto* p = reinterpret_cast<const unsigned char*>(&bytes);
    fBytes.insert(fBytes.end(), p, p + 4);
    End(data);
  }
  void U16(uint16_t value) {
    fBytes.push_back(static_cast<unsigned char>(value >> 8));
    fBytes.push_back(static_cast<unsigned char>(value));
  }
  void Raw(const Bytes& bytes) { fBytes.insert(fBytes.end(), bytes.begin(), bytes.end()); }
  // Counts one more question (4 byte fixed part) or answer record (6 words).
  void Count(int fixedWords) { ++fBytes[fixedWords == 4 ? 5 : 7]; }
  Bytes fBytes;
};

using Labels = std::vector<std::string>;
const Labels kType{"_ipp", "_tcp", "local"};
Labels Instance(const std::string& first) {
  return {first, "_ipp", "_tcp", "local"};
}

unsigned Address(const char* dotted) {
  in_addr bytes{};
  inet_pton(AF_INET, dotted, &bytes);
  return bytes.s_addr;
}

// The responses as one query from the given sources; answers the printers seen.
int Take(const std::vector<Bytes>& responses, const std::vector<const char*>& from) {
  std::vector<const unsigned char*> packets;
  std::vector<unsigned> lengths, sources;
  for (size_t k = 0; k < responses.size(); ++k) {
    packets.push_back(responses[k].data());
    lengths.push_back(static_cast<unsigned>(responses[k].size()));
    sources.push_back(Address(from[k]));
    sources.push_back(0);
  }
  return HostDNSSDTakeMDNSAnswers(packets.data(), lengths.data(), sources.data(),
                                  static_cast<int>(responses.size()));
}

// With VELTOR_MDNS_SEEDS naming a folder, the responses go there as an input of the fuzz target: the
// count less one, then the datagrams in equal parts (the last one padded by the fuzz target's split).
void KeepAsSeed(const std::string& name, const std::vector<Bytes>& responses) {
  const char* seeds = std::getenv("VELTOR_MDNS_SEEDS");
  if (seeds == nullptr || responses.empty() || responses.size() > 4) return;
  size_t longest = 0;
  for (const Bytes& response : responses)
    longest = std::max(longest, response.size());
  std::ofstream seed(std::string(seeds) + "/" + name + ".bin", std::ios::binary);
  seed.put(static_cast<char>(responses.size() - 1));
  for (const Bytes& response : responses) {
    Bytes padded = response;
    padded.resize(longest, 0);
    seed.write(reinterpret_cast<const char*>(padded.data()), static_cast<std::streamsize>(padded.size()));
  }
}

TEST_F(HostDNSSDTest, OneResponseWithEveryRecordGivesAPrinter) {
  Response r;
  r.PTR(kType, Instance("Office Laser"));
  r.SRV(Instance("Office Laser"), 8631, {"laser", "local"});
  r.TXT(Instance("Office Laser"),
        {"txtvers=1", "rp=ipp/print", "pdl=application/pdf,Application/PostScript"});
  r.A({"laser", "local"}, "10.77.0.9");
  KeepAsSeed("hand-every-record", {r.fBytes});
  EXPECT_EQ(Take({r.fBytes}, {"10.77.0.2"}), 1);
  EXPECT_EQ(List(), (std::vector<Found>{{"Office Laser", "ipp://10.77.0.9:8631/ipp/print", true, false}}));
}

TEST_F(HostDNSSDTest, RecordsAcrossResponsesAndTheirFallbacks) {
  struct Case {
    const char* what;
    std::vector<Bytes> responses;
    std::vector<const char*> sources;
    int seen;
    std::vector<Found> found;
  };
  std::vector<Case> cases;
  {
    // The SRV target has no A record: the address of the response that first named the instance.
    Response ptr, srv;
    ptr.PTR(kType, Instance("Far"));
    srv.SRV(Instance("Far"), 631, {"nowhere", "local"});
    srv.TXT(Instance("Far"), {"rp=/ipp/print", "pdl=application/vnd.hp-PCL"});
    cases.push_back({"no address record",
                     {ptr.fBytes, srv.fBytes},
                     {"10.0.0.1", "10.0.0.2"},
                     1,
                     {{"Far", "ipp://10.0.0.1:631/ipp/print", false, true}}});
  }
  {
    // No rp: the path is ipp/print; an empty TXT still counts as the instance's TXT.
    Response r;
    r.SRV(Instance("Plain"), 631, {"plain", "local"});
    r.TXT(Instance("Plain"), {});
    r.A({"PLAIN", "local"}, "192.168.1.4");
    cases.push_back({"no resource",
                     {r.fBytes},
                     {"10.0.0.1"},
                     1,
                     {{"Plain", "ipp://192.168.1.4:631/ipp/print", false, false}}});
  }
  {
    // An escaped dot in the instance's first label stays in the display name.
    Response r;
    r.PTR(kType, Instance("Floor 2.East"));
    r.SRV(Instance("Floor 2.East"), 631, {"east", "local"});
    cases.push_back({"escaped dot",
                     {r.fBytes},
                     {"10.0.0.3"},
                     1,
                     {{"Floor 2.East", "ipp://10.0.0.3:631/ipp/print", false, false}}});
  }
  {
    // A PTR without its SRV: no printer.
    Response r;
    r.PTR(kType, Instance("Half"));
    cases.push_back({"no SRV", {r.fBytes}, {"10.0.0.3"}, 0, {}});
  }
  {
    // Another host's query (QR clear) is ignored.
    Response r(0x0000);
    r.SRV(Instance("Query"), 631, {"q", "local"});
    cases.push_back({"a query", {r.fBytes}, {"10.0.0.3"}, 0, {}});
  }
  {
    // Records of other services and kinds are skipped.
    Response r;
    r.PTR({"_http", "_tcp", "local"}, {"Web", "_http", "_tcp", "local"});
    r.SRV({"Web", "_http", "_tcp", "local"}, 80, {"web", "local"});
    cases.push_back({"another service", {r.fBytes}, {"10.0.0.3"}, 0, {}});
  }
  {
    // A record whose data passes the end ends the datagram; what was read before stays.
    Response r;
    r.SRV(Instance("Before"), 631, {"before", "local"});
    r.SRV(Instance("After"), 631, {"after", "local"});
    r.fBytes.resize(r.fBytes.size() - 3);
    cases.push_back({"truncated",
                     {r.fBytes},
                     {"10.0.0.4"},
                     1,
                     {{"Before", "ipp://10.0.0.4:631/ipp/print", false, false}}});
  }
  {
    // Compressed names: the instance named through a pointer to the PTR's target.
    Response r;
    r.Name(kType);
    const size_t data = r.Record(12);
    const size_t target = r.Here();
    r.Name({"Pointed"}, 12);
    r.End(data);
    r.Name({}, static_cast<long>(target));
    const size_t srv = r.Record(33);
    r.U16(0);
    r.U16(0);
    r.U16(9100);
    r.Name({"pointed"}, 22);  // "pointed" and the type's last label, "local"
    r.End(srv);
    cases.push_back({"compression",
                     {r.fBytes},
                     {"10.0.0.5"},
                     1,
                     {{"Pointed", "ipp://10.0.0.5:9100/ipp/print", false, false}}});
  }
  {
    // Two pointers naming each other: the owner's name is refused, the datagram ends.
    Response r;
    r.Raw({0xC0, 14, 0xC0, 12});
    r.Record(33);
    r.Raw({0, 0, 0, 0});
    cases.push_back({"pointer loop", {r.fBytes}, {"10.0.0.6"}, 0, {}});
  }
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    KeepAsSeed("hand-" + std::to_string(k), c.responses);
    HostDNSSDForget();
    EXPECT_EQ(Take(c.responses, c.sources), c.seen);
    EXPECT_EQ(List(), c.found);
  }
}

TEST_F(HostDNSSDTest, ANameIsReadThroughThirtyTwoPointersAndNoMore) {
  for (const int pointers : {32, 33}) {
    SCOPED_TRACE(pointers);
    HostDNSSDForget();
    Response r;
    r.SRV(Instance("Chain"), 631, {"chain", "local"});
    // A record of a kind nobody reads holds a chain of pointers ending at the SRV's owner (offset 12).
    r.Name({"pad"});
    const size_t pad = r.Record(99);
    size_t previous = 12;
    for (int k = 0; k < pointers - 1; ++k) {
      const size_t at = r.Here();
      r.U16(static_cast<uint16_t>(0xC000 | previous));
      previous = at;
    }
    r.End(pad);
    // A TXT whose owner points at the chain's last link: one pointer more.
    r.U16(static_cast<uint16_t>(0xC000 | previous));
    const size_t data = r.Record(16);
    r.Raw({12, 'r', 'p', '=', 'c', 'h', 'a', 'i', 'n', 'e', 'd', '/', 'x'});
    r.End(data);
    EXPECT_EQ(Take({r.fBytes}, {"10.0.0.8"}), 1);
    const std::vector<Found> list = List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].uri, pointers == 32 ? "ipp://10.0.0.8:631/chained/x" : "ipp://10.0.0.8:631/ipp/print");
  }
}

TEST_F(HostDNSSDTest, FullTablesDropTheExcess) {
  Response r;
  for (int k = 0; k < 40; ++k)
    r.SRV(Instance("P" + std::to_string(k)), 631, {"h" + std::to_string(k), "local"});
  EXPECT_EQ(Take({r.fBytes}, {"10.1.1.1"}), 32);
  EXPECT_EQ(List().size(), 32u);
}

// ----- A real responder -----

// The services avahi publishes: two printers and one other service.
const avahi_namespace::Service kServices[] = {
    {"laser",
     "Office Laser",
     "_ipp._tcp",
     8631,
     {"rp=ipp/print", "pdl=application/pdf,application/postscript"},
     ""},
    {"inkjet",
     "Hall Inkjet",
     "_ipp._tcp",
     631,
     {"rp=/printers/hall", "pdl=application/vnd.hp-PCL,image/urf"},
     ""},
    {"web", "Web", "_http._tcp", 80, {}, ""},
};

// The datagrams a query receives, with their sources (the tap runs on the querying thread).
std::vector<std::pair<unsigned, Bytes>> gRecorded;
void Record(const unsigned char* packet, unsigned length, unsigned source) {
  gRecorded.emplace_back(source, Bytes(packet, packet + length));
}

Bytes ReadFile(const std::string& path) {
  const std::string text = avahi_namespace::ReadText(path);
  return Bytes(text.begin(), text.end());
}

TEST_F(HostDNSSDTest, TheBrowseFindsExactlyThePrintersAvahiPublishes) {
  if (!avahi_namespace::AvahiAvailable()) GTEST_SKIP() << "avahi-daemon is not installed";
  char dirTemplate[] = "/tmp/dnssd-avahi-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  std::string reason;
  const int status = avahi_namespace::InNamespace(
      [&] {
        avahi_namespace::Avahi avahi;
        if (!avahi.Start(dir, {std::begin(kServices), std::end(kServices)})) return 2;
        // Hang detector only: avahi announces its services within a few seconds of starting. The
        // datagrams of the query that saw both are kept.
        std::vector<Found> list;
        HostDNSSDSetAnswerTap(Record);
        for (int attempt = 0; attempt < 10; ++attempt) {
          HostDNSSDForget();
          gRecorded.clear();
          const int seen = HostDNSSDQueryMDNS(2500);
          list = List();
          if (seen == 2) break;
        }
        HostDNSSDSetAnswerTap(nullptr);
        for (size_t k = 0; k < gRecorded.size(); ++k) {
          std::ofstream datagram(dir + "/answer-" + std::to_string(k) + ".bin", std::ios::binary);
          datagram.write(reinterpret_cast<const char*>(gRecorded[k].second.data()),
                         static_cast<std::streamsize>(gRecorded[k].second.size()));
          std::ofstream(dir + "/answer-" + std::to_string(k) + ".source") << gRecorded[k].first;
        }
        std::ofstream out(dir + "/found.txt");
        for (const Found& found : list)
          out << found << "\n";
        // A name not published: the resolve ends with the search, well before its wait.
        HostDNSSDPrinter printer;
        HostDNSSDForget();
        HostDNSSDInject(nullptr);
        const bool resolved = HostDNSSDResolve("Nobody", &printer, 60000);
        const bool laser = HostDNSSDFind("Office Laser", &printer);
        out << "resolved " << resolved << " laser " << laser << "\n";
        return 0;
      },
      &reason);
  if (status == -1) {
    std::system(("rm -rf " + dir).c_str());
    GTEST_SKIP() << reason;
  }
  const std::string found = avahi_namespace::ReadText(dir + "/found.txt");
  const std::string avahi = avahi_namespace::ReadText(dir + "/avahi.log");
  EXPECT_EQ(status, 0) << avahi;
  // Both printers at the responder's address, with their paths and languages; the web service not.
  const bool laserFirst = found.rfind("Office Laser", 0) == 0;
  const std::string laser = "Office Laser|ipp://10.77.0.2:8631/ipp/print|ps\n";
  const std::string inkjet = "Hall Inkjet|ipp://10.77.0.2:631/printers/hall|pcl\n";
  EXPECT_EQ(found, (laserFirst ? laser + inkjet : inkjet + laser) + "resolved 0 laser 1\n") << avahi;
  // avahi's datagrams, taken again as one query, give the same printers. VELTOR_MDNS_SEEDS names a folder
  // to keep them in as seeds of the fuzz target (one datagram an input).
  std::vector<Bytes> responses;
  std::vector<std::string> sources;
  for (int k = 0;; ++k) {
    const std::string base = dir + "/answer-" + std::to_string(k);
    if (access((base + ".bin").c_str(), R_OK) != 0) break;
    responses.push_back(ReadFile(base + ".bin"));
    std::ifstream source(base + ".source");
    unsigned address = 0;
    source >> address;
    in_addr dotted{address};
    sources.push_back(inet_ntoa(dotted));
  }
  ASSERT_FALSE(responses.empty());
  if (const char* seeds = std::getenv("VELTOR_MDNS_SEEDS")) {
    for (size_t k = 0; k < responses.size(); ++k) {
      std::ofstream seed(std::string(seeds) + "/avahi-" + std::to_string(k) + ".bin", std::ios::binary);
      seed.put('\0');
      seed.write(reinterpret_cast<const char*>(responses[k].data()),
                 static_cast<std::streamsize>(responses[k].size()));
    }
  }
  HostDNSSDForget();
  std::vector<const char*> from;
  for (const std::string& source : sources)
    from.push_back(source.c_str());
  EXPECT_EQ(Take(responses, from), 2);
  const std::vector<Found> again = List();
  ASSERT_EQ(again.size(), 2u);
  std::string text;
  for (const Found& f : again) {
    std::ostringstream line;
    line << f << "\n";
    text += line.str();
  }
  EXPECT_TRUE(text == laser + inkjet || text == inkjet + laser) << text;
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace host_dnssd_test
