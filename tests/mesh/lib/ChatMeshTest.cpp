// The chat mesh: advert application data, contacts learnt from adverts, channels, texts with their
// acknowledgements, requests, group texts and keep-alive connections, on the simulated radio medium.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "MeshSimulation.h"
#include "mesh/lib/Adverts.h"
#include "mesh/lib/BaseChatMesh.h"

namespace chat_mesh_test {

using mesh::Packet;
using namespace mesh_simulation;

// --- Advert application data ---

TEST(AdvertData, BuilderAndParserAgreeAndNamesAreCutAtWholeCharacters) {
  // Each row drives one encode and decode round trip; the expected length and name are written out
  // by hand, so the builder and the parser cannot agree on the same mistake unnoticed.
  struct Case {
    const char* what;
    bool location;
    // A feature of zero takes no bytes: "Node" alone is 1 flags byte plus 4 letters, 5 in all.
    // Position (8 bytes) and two features that are not zero (2 each) bring the part before the
    // name to 13.
    uint16_t feature1, feature2;
    std::string name;
    int length;            // of the application data
    std::string expected;  // the name the parser reads back
    // Whether the has-name flag must be set. A name that is empty, or cut down to nothing, must
    // leave it clear, not announce a name of no bytes.
    bool named;
  } cases[] = {
      {"plain name", false, 0, 0, "Node", 5, "Node", true},
      {"no name", false, 0, 0, "", 1, "", false},
      // 13 bytes before the name leave 19; a three-byte character that would end at byte 20 is left out.
      {"a character is never split", true, 7, 9, std::string(17, 'a') + "\xE2\x82\xAC", 30, std::string(17, 'a'),
       true},
      {"a name that fits exactly", true, 7, 9, std::string(16, 'a') + "\xE2\x82\xAC", 32,
       std::string(16, 'a') + "\xE2\x82\xAC", true},
      {"cut before an invalid sequence", false, 0, 0, "ab\xC0\x80z", 3, "ab", true},
      {"an overlong three-byte form", false, 0, 0, "x\xE0\x80\x80", 2, "x", true},
      {"a surrogate", false, 0, 0, "x\xED\xA0\x80", 2, "x", true},
      {"beyond U+10FFFF", false, 0, 0, "x\xF4\x90\x80\x80", 2, "x", true},
      {"starting invalid", false, 0, 0, "\xFFname", 1, "", false},
      {"a long name", false, 0, 0, std::string(40, 'n'), 32, std::string(31, 'n'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The position is given in millionths of a degree, one value negative and one positive, so a
    // lost sign would show after the round trip.
    AdvertDataBuilder builder = c.location ? AdvertDataBuilder(mesh::kAdvertTypeChat, c.name.c_str(), -33868820, 151209295)
                                           : AdvertDataBuilder(mesh::kAdvertTypeChat, c.name.c_str());
    builder.setFeature1(c.feature1);
    builder.setFeature2(c.feature2);
    // The 8 spare bytes keep an encoding that is slightly too long inside the array, so that the
    // length check below can report it.
    uint8_t data[mesh::kMaxAdvertData + 8];
    uint8_t length = builder.encodeTo(data);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ((data[0] & mesh::kAdvertHasName) != 0, c.named);
    AdvertDataParser parser(data, length);
    // The getters below are worth checking only on data the parser accepted, so the test stops
    // here if it did not.
    ASSERT_TRUE(parser.isValid());
    EXPECT_EQ(parser.getType(), mesh::kAdvertTypeChat);
    EXPECT_EQ(parser.getName(), c.expected);
    EXPECT_EQ(parser.hasLatLon(), c.location);
    if (c.location) {
      EXPECT_EQ(parser.getIntLat(), -33868820);
      EXPECT_EQ(parser.getIntLon(), 151209295);
    }
    EXPECT_EQ(parser.getFeature1(), c.feature1);
    EXPECT_EQ(parser.getFeature2(), c.feature2);
  }
  // The exact bytes: type 1 in the low bits joined with the has-name flag 0x80 gives 0x81, and the
  // letters follow at once, with neither a length nor a terminator.
  const uint8_t simple[] = {0x81, 'N', 'o', 'd', 'e'};
  uint8_t data[mesh::kMaxAdvertData];
  ASSERT_EQ(AdvertDataBuilder(1, "Node").encodeTo(data), 5);
  EXPECT_EQ(0, std::memcmp(data, simple, 5));
}

TEST(AdvertData, DataShorterThanItsFlagsClaimIsNotValid) {
  // 0x91 is type 1 with the flags 0x10 (position) and 0x80 (name). A position needs 8 bytes and
  // only 4 follow, so the parser has to refuse instead of reading past the end.
  const uint8_t claimsPosition[] = {0x91, 1, 2, 3, 4};
  EXPECT_FALSE(AdvertDataParser(claimsPosition, 5).isValid());
  // 0x21 claims a first feature, which takes 2 bytes, but a single byte follows.
  const uint8_t claimsFeature[] = {0x21, 1};
  EXPECT_FALSE(AdvertDataParser(claimsFeature, 2).isValid());
  // The flags byte alone is complete when it claims nothing more: the type is still read from its
  // low bits.
  const uint8_t justFlags[] = {0x02};
  AdvertDataParser parser(justFlags, 1);
  EXPECT_TRUE(parser.isValid());
  EXPECT_FALSE(parser.hasName());
  EXPECT_EQ(parser.getType(), mesh::kAdvertTypeRepeater);
}

TEST(AdvertTime, RelativeTextsKeepTheirBlanks) {
  // Units are cut, not rounded: 3599 seconds are 59 mins and 86399 are 23 hours. Zero counts as
  // the future. The short form drops "ago" or "from now", and with it the direction, but keeps the
  // blank after the unit.
  struct Case {
    int seconds;
    bool shortForm;
    const char* text;
  } cases[] = {
      {-59, false, "59 secs  ago"},     {59, false, "59 secs  from now"}, {-59, true, "59 secs "},
      {60, false, "1 mins  from now"},  {3599, false, "59 mins  from now"}, {3600, false, "1 hours  from now"},
      {86399, true, "23 hours "},       {86400, false, "1 days  from now"}, {-172800, false, "2 days  ago"},
      {0, false, "0 secs  from now"},   {INT_MAX, true, "24855 days "},
      // The most negative int has no positive int: its magnitude is taken in 64 bits.
      {INT_MIN, false, "24855 days  ago"},
  };
  for (const Case& c : cases) {
    char text[40];
    int length = AdvertTimeHelper::formatRelativeTimeDiff(text, c.seconds, c.shortForm);
    EXPECT_STREQ(text, c.text) << c.seconds;
    // The returned length leaves out the terminator, as strlen does.
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.text)));
  }
}

// --- A chat node on the simulated medium, recording what reaches its hooks ---

class TestChatNode : public BaseChatMesh {
 public:
  TestChatNode(mesh::Radio& radio, SimClock& clock, SeededRNG& rng, SimRTC& rtc, mesh::PacketManager& pool,
               SimTables& tables, const mesh::LocalIdentity& id)
      : BaseChatMesh(radio, clock, rng, rtc, pool, tables) {
    // The base constructor is given no identity, so it is stored here, before ChatLine calls
    // begin().
    self_id = id;
  }

  using BaseChatMesh::allocateContactSlot;
  using BaseChatMesh::connectionAt;
  using BaseChatMesh::onRecvPacket;

  // Holds copies of the contact's fields, because the table entry behind the hook's reference can
  // later be changed, moved or taken by another contact.
  struct SDiscovery {
    std::string name;
    // False when the contact sits in the table, whether just added or updated; true when a full
    // table had no place for it.
    bool isNew;
    uint32_t timestamp;
  };
  struct SMessage {
    std::string from;
    uint32_t timestamp;
    std::string text;
    uint8_t kind;  // the text type
  };

  // These switches are read by the hooks at each call, so a test can change a node's behaviour in
  // the middle of a run. Clearing this one stops the node relaying, while it still receives and
  // sends its own packets.
  bool forwarding = true;
  bool autoAddAll = true;
  bool overwrite = false;
  // How many bytes of a request are echoed in the reply; 0 gives no reply.
  uint8_t requestReply = 0;
  std::vector<SDiscovery> discoveries;
  std::vector<SMessage> messages;
  std::vector<std::string> channelTexts;
  std::vector<std::vector<uint8_t>> responses;
  std::vector<std::vector<uint8_t>> overwritten;
  std::vector<uint32_t> expectedAcks;  // of texts sent and not yet acknowledged
  std::vector<uint32_t> acknowledged;
  int timeouts = 0;
  int fullReports = 0;
  int pathsUpdated = 0;
  // Every blob handed over, in order, repeats included, whereas `stored` keeps just the latest
  // under each key.
  std::vector<std::vector<uint8_t>> blobs;

 protected:
  bool allowPacketForward(const Packet*) override { return forwarding; }
  bool shouldAutoAddContactType(uint8_t) const override { return autoAddAll; }
  bool shouldOverwriteWhenFull() const override { return overwrite; }
  void onContactsFull() override { ++fullReports; }
  void onContactOverwrite(const uint8_t* key) override { overwritten.emplace_back(key, key + 32); }
  void onDiscoveredContact(ContactInfo& contact, bool is_new, uint8_t, const uint8_t*) override {
    discoveries.push_back({contact.name, is_new, contact.advert_timestamp});
  }
  // Looks for the four acknowledgement bytes among those the test expects. The first match moves
  // from expectedAcks to acknowledged, so the same acknowledgement arriving again finds nothing
  // and gives null, unless the test had entered it twice.
  ContactInfo* processAck(const uint8_t* data) override {
    uint32_t ack;
    // The bytes are copied out because `data` need not be aligned for a 32-bit read.
    std::memcpy(&ack, data, 4);
    for (size_t i = 0; i < expectedAcks.size(); ++i) {
      if (expectedAcks[i] == ack) {
        acknowledged.push_back(ack);
        expectedAcks.erase(expectedAcks.begin() + static_cast<long>(i));
        // The acknowledgement does not say who sent it, so the test names the recipient in ackedBy
        // beforehand. One key is held at a time: with texts to two recipients outstanding, both
        // would be credited to the one set last.
        ContactInfo* any = lookupContactByPubKey(ackedBy.data(), 32);
        return any;
      }
    }
    return nullptr;
  }
  void onContactPathUpdated(const ContactInfo&) override { ++pathsUpdated; }
  void onMessageRecv(const ContactInfo& c, Packet*, uint32_t ts, const char* text) override {
    messages.push_back({c.name, ts, text, kTextPlain});
  }
  void onCommandDataRecv(const ContactInfo& c, Packet*, uint32_t ts, const char* text) override {
    messages.push_back({c.name, ts, text, kTextCommand});
  }
  void onSignedMessageRecv(const ContactInfo& c, Packet*, uint32_t ts, const uint8_t*, const char* text) override {
    messages.push_back({c.name, ts, text, kTextSigned});
  }
  // Milliseconds: an airtime of 100 gives 500 + 1600 = 2100.
  uint32_t calcFloodTimeoutMillisFor(uint32_t airtime) const override { return 500 + 16 * airtime; }
  // The low six bits of path_len, plus one, multiply the share for a single hop. An airtime of 100
  // and a path length of 2 give 500 + (600 + 250) * 3 = 3050 ms.
  uint32_t calcDirectTimeoutMillisFor(uint32_t airtime, uint8_t path_len) const override {
    return 500 + (airtime * 6 + 250) * ((path_len & 63) + 1);
  }
  void onSendTimeout() override { ++timeouts; }
  void onChannelMessageRecv(const mesh::GroupChannel&, Packet*, uint32_t, const char* text) override {
    channelTexts.emplace_back(text);
  }
  // Echoes the start of the request: with requestReply at 4, the request 9 8 7 6 5 is answered by
  // 9 8 7 6.
  uint8_t onContactRequest(const ContactInfo&, uint32_t, const uint8_t* data, uint8_t len, uint8_t* reply) override {
    if (requestReply == 0) return 0;
    std::memcpy(reply, data, len < requestReply ? len : requestReply);
    return requestReply;
  }
  void onContactResponse(const ContactInfo&, const uint8_t* data, uint8_t len) override {
    responses.emplace_back(data, data + len);
  }
  bool putBlobByKey(const uint8_t* key, int key_len, const uint8_t* src, int len) override {
    blobs.emplace_back(src, src + len);
    // The key is binary and may contain zero bytes, so the string is built with an explicit
    // length; built as a C string it would end at the first zero and different keys could collide.
    stored[std::string(reinterpret_cast<const char*>(key), static_cast<size_t>(key_len))] =
        std::vector<uint8_t>(src, src + len);
    return true;
  }
  // Answers the blob's length, or 0 for an unknown key with dest left untouched. No size is passed
  // for dest, so the caller must provide room for the longest blob it may have stored.
  int getBlobByKey(const uint8_t* key, int key_len, uint8_t* dest) override {
    auto it = stored.find(std::string(reinterpret_cast<const char*>(key), static_cast<size_t>(key_len)));
    if (it == stored.end()) return 0;
    std::memcpy(dest, it->second.data(), it->second.size());
    return static_cast<int>(it->second.size());
  }
  std::map<std::string, std::vector<uint8_t>> stored;

 public:
  // The full 32-byte key of the contact that processAck credits; tests that expect
  // acknowledgements set it before the radio runs.
  std::vector<uint8_t> ackedBy = std::vector<uint8_t>(32, 0);
};

using ChatSimNode = BasicSimNode<TestChatNode>;

// Nodes on a line (each hears its neighbours), all starting with no contacts.
struct ChatLine {
  // The same seed, size and loss build the same network again, which makes a failing run
  // repeatable.
  ChatLine(uint32_t seed, int size, double loss = 0) : clock(5000), medium(clock, LoRaSettings{}, loss, seed), random(seed) {
    std::set<uint8_t> taken;
    for (int i = 0; i < size; ++i) {
      nodes.push_back(std::make_unique<ChatSimNode>(medium, clock, i, FreshIdentity(random, taken), seed * 100 + i));
      // Links exist between neighbours alone: in a line of three, nodes 0 and 2 do not hear each
      // other, and whatever passes between them needs node 1 to forward it.
      if (i > 0) medium.addLink(i - 1, i, 8.0f);
    }
    // Begun in a second pass, when every node and link of the line is in place.
    for (auto& n : nodes)
      n->node.begin();
  }
  // Instead of a line: nodes at random places, hearing those within a radius that gives each about
  // five neighbours. Answers false when the network falls apart.
  bool scatter() {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::pair<double, double>> where;
    for (size_t i = 0; i < nodes.size(); ++i)
      where.emplace_back(unit(random), unit(random));
    // A circle of radius r in the unit square holds about n * pi * r * r of n nodes, and setting
    // that to 5 gives this radius: about 0.28 for 20 nodes. Nodes near an edge have part of their
    // circle outside and get fewer neighbours.
    const double radius = std::sqrt(5.0 / (3.14159 * static_cast<double>(nodes.size())));
    // The constructor has already linked the nodes as a line; without this those links would
    // remain beside the random ones.
    medium.clearLinks();
    for (size_t a = 0; a < nodes.size(); ++a)
      for (size_t b = a + 1; b < nodes.size(); ++b) {
        double dx = where[a].first - where[b].first, dy = where[a].second - where[b].second;
        // Squares are compared, which spares a root. The strength of a link is drawn in quarter
        // steps from -8 (0 / 4 - 8) to 12 (80 / 4 - 8), so some links are far weaker than the 8
        // used on a line.
        if (dx * dx + dy * dy < radius * radius)
          medium.addLink(static_cast<int>(a), static_cast<int>(b), static_cast<float>(random() % 81) / 4.0f - 8.0f);
      }
    return true;
  }
  TestChatNode& node(int i) { return nodes[static_cast<size_t>(i)]->node; }
  // One simulated millisecond: the medium moves first, then every node runs its loop, so what a
  // node starts to send in this step is carried on by the medium from the next one.
  void step() {
    medium.advance();
    for (auto& n : nodes)
      n->node.loop();
    // Moved last, so the medium and all nodes see the same time within a step. The nodes' rtc is
    // not touched here: tests that need later time stamps move it themselves.
    ++clock.now;
  }
  void run(unsigned long ms) {
    for (unsigned long t = 0; t < ms; ++t)
      step();
  }
  // A packet can be in several places: on the air, in a pool's outbound or inbound queue, in a
  // radio's inbox, or in the middle of being sent. All must be clear, since a packet in any one of
  // them can still set off further traffic.
  bool quiet() const {
    if (!medium.idle()) return false;
    for (const auto& n : nodes)
      if (n->pool.getOutboundTotal() != 0 || n->pool.getInboundTotal() != 0 || !n->radio.inbox.empty() ||
          n->node.isSending())
        return false;
    return true;
  }
  // Runs until nothing is queued or on the air, at most `limit` ms.
  void runUntilQuiet(unsigned long limit) {
    // Steps before it looks, so at least one millisecond passes for a limit above zero. Reaching
    // the limit is not reported: a caller that has to know must ask quiet() itself.
    for (unsigned long t = 0; t < limit; ++t) {
      step();
      if (quiet()) return;
    }
  }
  // Every node learns every other from a flooded advert.
  void advertiseAll() {
    for (size_t i = 0; i < nodes.size(); ++i) {
      // Gives the advert a later time stamp than this node's previous ones, because receivers
      // ignore an advert that is not newer than the one they hold.
      nodes[i]->rtc.time += 1;
      Packet* advert = nodes[i]->node.createSelfAdvert(("n" + std::to_string(i)).c_str());
      nodes[i]->node.sendFlood(advert);
      // Lets one flood die down before the next node starts, so the adverts do not compete for the
      // air. The cost grows with the network: 40 nodes take 200 simulated seconds.
      run(5000);
    }
  }
  SimClock clock;
  Medium medium;
  std::mt19937 random;
  std::vector<std::unique_ptr<ChatSimNode>> nodes;
};

// An advert from `id` signed with a given time stamp and name, as a received packet.
Packet* AdvertFrom(TestChatNode& maker, const mesh::LocalIdentity& id, uint32_t timestamp, const char* name,
                   SimRTC& rtc) {
  // createAdvert has no time stamp parameter and takes the maker's clock, so that clock is set for
  // the call and put back after it. `rtc` must therefore be the maker's own. The packet comes from
  // the maker's pool, and the caller has to release it there.
  uint32_t saved = rtc.time;
  rtc.time = timestamp;
  uint8_t data[mesh::kMaxAdvertData];
  uint8_t length = AdvertDataBuilder(mesh::kAdvertTypeChat, name).encodeTo(data);
  Packet* packet = maker.createAdvert(id, data, length);
  rtc.time = saved;
  // The packet is handed to a receiver without passing through sendFlood, so its route bits are
  // set here; the mask leaves the payload type and the other header bits alone.
  packet->header = static_cast<uint8_t>((packet->header & ~mesh::kRouteMask) | mesh::kRouteFlood);
  return packet;
}

// Draws from the caller's generator, so a fixed seed gives the same keys in every run, and
// successive calls give different ones.
mesh::LocalIdentity FreshIdentityFrom(std::mt19937& random) {
  uint8_t seed[32];
  for (uint8_t& b : seed)
    b = static_cast<uint8_t>(random());
  return mesh::LocalIdentity::fromSeed(seed);
}

class ChatContacts : public ::testing::Test {
 protected:
  ChatContacts() : line(7, 1) {}
  // Gives the advert straight to the receive handler, without radio or delay, so its effects can
  // be checked as soon as this returns. The node is maker and receiver at once, which is why the
  // packet goes back to its own pool.
  void Deliver(const mesh::LocalIdentity& id, uint32_t timestamp, const char* name) {
    Packet* packet = AdvertFrom(node(), id, timestamp, name, line.nodes[0]->rtc);
    node().onRecvPacket(packet);
    node().releasePacket(packet);
  }
  TestChatNode& node() { return line.node(0); }
  mesh::LocalIdentity Someone() { return FreshIdentityFrom(random); }
  ChatLine line;
  std::mt19937 random{146};
};

TEST_F(ChatContacts, AdvertsAreLearntOnceAndOnlyNewerOnesUpdate) {
  mesh::LocalIdentity ann = Someone();
  Deliver(ann, 1000, "Ann");
  // The eight slots for temporary contacts count even while empty, so a fresh table reports 8 and
  // the first contact learnt makes it 9, at index 8.
  ASSERT_EQ(node().getNumContacts(), 9);
  ASSERT_EQ(node().discoveries.size(), 1u);
  EXPECT_FALSE(node().discoveries[0].isNew) << "the table's own entry";
  EXPECT_EQ(node().blobs.size(), 1u);
  Deliver(ann, 1000, "Replayed");  // same time stamp: a replay
  Deliver(ann, 999, "Older");
  // Neither the equal nor the older time stamp may reach the discovery hook; a replayed advert
  // could otherwise rename a contact.
  EXPECT_EQ(node().discoveries.size(), 1u);
  Deliver(ann, 1001, "Ann B");
  ASSERT_EQ(node().discoveries.size(), 2u);
  EXPECT_EQ(node().getNumContacts(), 9);
  ContactInfo c;
  ASSERT_TRUE(node().getContactByIdx(8, c));
  EXPECT_STREQ(c.name, "Ann B");
  EXPECT_EQ(c.advert_timestamp, 1001u);
  // An advert brings a name and a time stamp but leaves the route unknown, which is why a first
  // text to a contact goes by flood.
  EXPECT_EQ(c.out_path_len, kNoRoute);
  // An advert without a name never makes or changes a contact.
  mesh::LocalIdentity bob = Someone();
  Deliver(bob, 1002, "");
  EXPECT_EQ(node().getNumContacts(), 9);
  EXPECT_EQ(node().discoveries.size(), 2u);
}

TEST_F(ChatContacts, AFullTableOverwritesTheOldestUnkeptContactOnlyWhenAllowed) {
  std::vector<mesh::LocalIdentity> ids;
  // 64 regular contacts beside the 8 temporary slots fill the table exactly, as the assertion
  // after the loop confirms.
  for (int i = 0; i < 64; ++i) {
    ids.push_back(Someone());
    // The node's clock rises with every contact while all adverts carry the stamp 100, so the
    // contacts differ in when they were changed and not in what they claim.
    line.nodes[0]->rtc.time = 2000 + static_cast<uint32_t>(i);
    Deliver(ids.back(), 100, ("c" + std::to_string(i)).c_str());
  }
  ASSERT_EQ(node().getNumContacts(), kMaxContacts);
  // Overwriting off: only reported.
  Deliver(Someone(), 100, "extra");
  EXPECT_EQ(node().fullReports, 1);
  // The contact is still reported, marked as new, although it was not stored; the unchanged count
  // below shows that.
  EXPECT_TRUE(node().discoveries.back().isNew);
  EXPECT_EQ(node().getNumContacts(), kMaxContacts);
  // Overwriting on, every slot kept but 40: slot 40 goes, after its key is reported.
  node().overwrite = true;
  // ids[0] landed in slot 8, so slot i belongs to ids[i - 8], and slot 40 to ids[32].
  for (int i = kTempContactSlots; i < kMaxContacts; ++i) {
    ContactInfo* c = node().lookupContactByPubKey(ids[static_cast<size_t>(i - kTempContactSlots)].pub_key, 32);
    ASSERT_NE(c, nullptr);
    if (i != 40) c->flags |= kContactKept;
  }
  mesh::LocalIdentity newcomer = Someone();
  Deliver(newcomer, 100, "newcomer");
  ASSERT_EQ(node().overwritten.size(), 1u);
  // The key reported must be that of the contact being lost, not of the newcomer that takes its
  // place.
  EXPECT_EQ(0, std::memcmp(node().overwritten[0].data(), ids[40 - kTempContactSlots].pub_key, 32));
  ContactInfo c;
  // The newcomer goes into the freed slot itself; nothing is moved up and the other indexes stay
  // valid.
  ASSERT_TRUE(node().getContactByIdx(40, c));
  EXPECT_STREQ(c.name, "newcomer");
  // Now every one is kept: nothing can be evicted.
  node().lookupContactByPubKey(newcomer.pub_key, 32)->flags |= kContactKept;
  // The newcomer arrived without the kept flag and was the last contact that could go; with it
  // flagged as well, the next advert must be reported as finding the table full, with no second
  // overwrite.
  int reports = node().fullReports;
  Deliver(Someone(), 100, "late");
  EXPECT_EQ(node().fullReports, reports + 1);
  EXPECT_EQ(node().overwritten.size(), 1u);
}

TEST_F(ChatContacts, TypeZeroContactsTakeOnlyTheFirstEightSlots) {
  for (int i = 0; i < kTempContactSlots; ++i) {
    ContactInfo c{};
    c.id = mesh::Identity(Someone().pub_key);
    c.type = mesh::kAdvertTypeNone;
    // The stamps fall from 10 in slot 0 to 3 in slot 7, so the oldest is the last slot; code that
    // simply took the first one would fail the check on index 7 below.
    c.last_modified = static_cast<uint32_t>(10 - i);
    std::snprintf(c.name, sizeof c.name, "t%d", i);
    ASSERT_TRUE(node().addContact(c));
  }
  // Temporary contacts fill slots that were counted from the start, so the number does not grow.
  EXPECT_EQ(node().getNumContacts(), kTempContactSlots);
  // The oldest type-0 slot is taken again.
  ContactInfo again{};
  again.id = mesh::Identity(Someone().pub_key);
  std::strcpy(again.name, "again");
  ASSERT_TRUE(node().addContact(again));
  ContactInfo c;
  ASSERT_TRUE(node().getContactByIdx(7, c));
  EXPECT_STREQ(c.name, "again");
  // Slots holding other types are not taken for type 0.
  // (a prefix of no bytes finds slot 0, the start of the table)
  for (int i = 0; i < kTempContactSlots; ++i) {
    ContactInfo* slot = node().lookupContactByPubKey(c.id.pub_key, 0) + i;
    slot->type = mesh::kAdvertTypeChat;
  }
  // All eight slots now hold another type, so a type-0 contact is refused even though the regular
  // part of the table still has room.
  EXPECT_FALSE(node().addContact(again));
  // A regular contact goes after them, and the iterator shows only regular ones.
  ContactInfo regular{};
  regular.id = mesh::Identity(Someone().pub_key);
  regular.type = mesh::kAdvertTypeRoom;
  std::strcpy(regular.name, "room");
  ASSERT_TRUE(node().addContact(regular));
  // The first eight slots were just given a regular type, and still the iterator passes over them:
  // it goes by position, not by type.
  ContactsIterator it = node().startContactsIterator();
  std::vector<std::string> seen;
  while (it.hasNext(&node(), c))
    seen.emplace_back(c.name);
  EXPECT_EQ(seen, std::vector<std::string>{"room"});
  EXPECT_NE(node().lookupContactByPubKey(again.id.pub_key, 32), nullptr);
  // Both searches must answer the same pointer, the table's own entry and not a copy. Four bytes
  // of the key are enough to find it here.
  EXPECT_EQ(node().searchContactsByPrefix("ro"), node().lookupContactByPubKey(regular.id.pub_key, 4));
  // Removing a type-0 contact empties its slot in place; removing a regular one moves the rest up.
  ContactInfo* temp = node().lookupContactByPubKey(again.id.pub_key, 32);
  ASSERT_TRUE(node().removeContact(*temp));
  EXPECT_EQ(node().getNumContacts(), kTempContactSlots + 1);
  ASSERT_TRUE(node().getContactByIdx(8, c));
  EXPECT_STREQ(c.name, "room");
  ASSERT_TRUE(node().removeContact(c));
  EXPECT_EQ(node().getNumContacts(), kTempContactSlots);
}

TEST_F(ChatContacts, RecentContactsComeNewestFirstAndTheClockStartsAfterTheLatestChange) {
  const char* names[] = {"a", "b", "c", "d"};
  // Sorting by these stamps gives c, a, d, b, while the order of arrival would put d first; the
  // results below therefore tell the advert's time from the time it was learnt.
  uint32_t stamps[] = {30, 10, 40, 20};
  for (int i = 0; i < 4; ++i) {
    line.nodes[0]->rtc.time = 5000 + static_cast<uint32_t>(i);
    Deliver(Someone(), stamps[i], names[i]);
  }
  struct Collect : ContactVisitor {
    void visit(const ContactInfo& c) override { names.emplace_back(c.name); }
    std::vector<std::string> names;
  } first2, all;
  node().scanRecentContacts(2, &first2);
  EXPECT_EQ(first2.names, (std::vector<std::string>{"c", "a"}));
  // A limit of 0 means no limit: the 8 temporary slots and 4 contacts make 12.
  node().scanRecentContacts(0, &all);
  ASSERT_EQ(all.names.size(), 12u);  // the eight empty slots last
  EXPECT_EQ(all.names[3], "b");
  // The clock is set back as after a restart. The latest change was made at 5003, so it must
  // resume at 5004, later than anything in the table.
  line.nodes[0]->rtc.time = 0;
  node().bootstrapRTCfromContacts();
  EXPECT_EQ(line.nodes[0]->rtc.time, 5004u);
}

// --- Channels ---

std::string Python(const std::string& program) {
  // The program is put between single quotes for the shell, so it may contain double quotes but no
  // single quote.
  std::string command = std::string(VELTOR_DEBIAN_PYTHON_COMMAND) + " -c '" + program + "'";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  // If the command cannot be started, the answer is empty and the caller's own checks fail on it.
  if (pipe == nullptr) return out;
  // Longer output arrives in several pieces and is joined; it is read to its end before pclose
  // waits for the program.
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    out += buffer;
  EXPECT_EQ(pclose(pipe), 0) << command;
  // print ends its output with a newline, which would upset the length and text comparisons of the
  // callers.
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

TEST_F(ChatContacts, ChannelKeysDecodeAsPythonsBase64AndHashAsHashlib) {
  std::mt19937 keys(190);
  // The two key sizes a channel accepts. Base64 writes 4 characters for every 3 bytes begun: 16
  // bytes give 24 characters and 32 give 44.
  for (int length : {16, 32}) {
    std::vector<uint8_t> key(static_cast<size_t>(length));
    for (uint8_t& b : key)
      b = static_cast<uint8_t>(keys());
    std::string hex;
    for (uint8_t b : key) {
      char h[3];
      std::snprintf(h, sizeof h, "%02x", b);
      hex += h;
    }
    std::string text = Python("import base64;print(base64.b64encode(bytes.fromhex(\"" + hex + "\")).decode())");
    ASSERT_EQ(text.size(), length == 16 ? 24u : 44u);
    // A channel's hash is the first byte of the SHA-256 of its key. Python prints it as a decimal
    // number, the form std::to_string gives below.
    std::string hash = Python("import hashlib;print(hashlib.sha256(bytes.fromhex(\"" + hex + "\")).digest()[0])");
    ChannelDetails* channel = node().addChannel(("k" + std::to_string(length)).c_str(), text.c_str());
    ASSERT_NE(channel, nullptr) << text;
    EXPECT_EQ(0, std::memcmp(channel->channel.secret, key.data(), key.size()));
    EXPECT_EQ(std::to_string(channel->channel.hash), hash);
    // The same key set by slot gives the same hash.
    ChannelDetails copy = *channel;
    ASSERT_TRUE(node().setChannel(7, copy));
    ChannelDetails back;
    ASSERT_TRUE(node().getChannel(7, back));
    EXPECT_EQ(back.channel.hash, channel->channel.hash);
    // The copy in slot 7 holds the same key, so this also checks that the lowest matching slot is
    // found: 0 for the first key and 1 for the second.
    EXPECT_EQ(node().findChannelIdx(channel->channel), length == 16 ? 0 : 1);
  }
  // Lengths other than 16 and 32, and texts that would decode to more than 32 bytes, are refused.
  EXPECT_EQ(node().addChannel("short", "AAAAAAAAAAAAAAAAAAAA"), nullptr);  // 15 bytes
  // 48 characters would decode to 36 bytes, 4 more than the longest key.
  EXPECT_EQ(node().addChannel("long", std::string(48, 'A').c_str()), nullptr);
  unsigned char out[40];
  const unsigned char text[] = "TWFu=garbage";
  // Decoding stops at the padding sign, so the letters after it add nothing: TWFu gives the 3
  // bytes of "Man". The terminator of the array is not part of the length passed.
  EXPECT_EQ(decode_base64(text, sizeof text - 1, out), 3u);
  EXPECT_EQ(0, std::memcmp(out, "Man", 3));
  const unsigned char two[] = "TWE";
  // Three characters carry 18 bits, which hold 2 whole bytes; missing padding is accepted.
  EXPECT_EQ(decode_base64(two, 3, out), 2u);
}

// --- Messages between contacts on a line of radios ---

TEST(ChatMessages, ATextGoesByFloodThenDirectlyAndIsAcknowledgedOnce) {
  ChatLine line(11, 3);
  line.advertiseAll();
  TestChatNode& a = line.node(0);
  TestChatNode& c = line.node(2);
  ContactInfo* toC = a.lookupContactByPubKey(c.self_id.pub_key, 32);
  ASSERT_NE(toC, nullptr);
  ASSERT_NE(c.lookupContactByPubKey(a.self_id.pub_key, 32), nullptr);
  // Names c as the sender of the acknowledgements to come, which processAck needs to return the
  // right contact.
  a.ackedBy.assign(c.self_id.pub_key, c.self_id.pub_key + 32);
  // In the first round no route is known and the text floods; what comes back teaches a the route,
  // so the second goes directly. The time stamps differ, which makes them two separate texts.
  for (int round = 0; round < 2; ++round) {
    uint32_t expected = 0, timeout = 0;
    int sent = a.sendMessage(*toC, 7000 + static_cast<uint32_t>(round), 0, "hello there", expected, timeout);
    EXPECT_EQ(sent, round == 0 ? kMsgSentFlood : kMsgSentDirect);
    // The expected value is known only once the text is composed. Entering it now is early enough,
    // since nothing is transmitted or received until the line runs.
    a.expectedAcks.push_back(expected);
    line.run(20000);
    ASSERT_EQ(c.messages.size(), static_cast<size_t>(round + 1));
    EXPECT_EQ(c.messages.back().text, "hello there");
    EXPECT_EQ(c.messages.back().from, "n0");
    EXPECT_EQ(a.acknowledged.size(), static_cast<size_t>(round + 1)) << "round " << round;
    // Zero means that no time-out is pending: the acknowledgement has to cancel it, or it would
    // fire later for a text that arrived.
    EXPECT_EQ(a.getSendTimeoutAt(), 0u);
    EXPECT_EQ(a.timeouts, 0);
  }
  EXPECT_NE(toC->out_path_len, kNoRoute);
  // With the middle node gone quiet, the direct text is lost and the sender's time-out fires.
  line.node(1).forwarding = false;
  uint32_t expected = 0, timeout = 0;
  // The sender still believes in its route and cannot see that the text will be lost; only the
  // missing acknowledgement tells it.
  EXPECT_EQ(a.sendMessage(*toC, 7100, 1, "anyone?", expected, timeout), kMsgSentDirect);
  // Runs past the time-out the sender was given, with a second to spare.
  line.run(timeout + 1000);
  EXPECT_EQ(a.timeouts, 1);
  EXPECT_EQ(c.messages.size(), 2u);
  // Reset to flood, the retry arrives once forwarding is back.
  line.node(1).forwarding = true;
  a.resetPathTo(*toC);
  // This is still the value of attempt 1, as `expected` changes with the next send; that text was
  // lost, so the entry simply stays waiting. The value of attempt 2 is entered after the send.
  a.expectedAcks.push_back(expected);
  EXPECT_EQ(a.sendMessage(*toC, 7100, 2, "anyone?", expected, timeout), kMsgSentFlood);
  a.expectedAcks.push_back(expected);
  line.run(20000);
  EXPECT_EQ(c.messages.size(), 3u);
  // The count stays at the one earlier time-out, so the retry was acknowledged in time.
  EXPECT_EQ(a.timeouts, 1);
}

TEST(ChatMessages, AcknowledgementsMatchForEveryAttemptNumber) {
  ChatLine line(12, 2);
  line.advertiseAll();
  TestChatNode& a = line.node(0);
  TestChatNode& b = line.node(1);
  ContactInfo* toB = a.lookupContactByPubKey(b.self_id.pub_key, 32);
  ASSERT_NE(toB, nullptr);
  a.ackedBy.assign(b.self_id.pub_key, b.self_id.pub_key + 32);
  // Attempt numbers count from 0, so the values lie on both sides of the step between the fourth
  // attempt (3) and the fifth (4), where the length limit changes.
  for (uint8_t attempt : {0, 1, 3, 4, 7}) {
    uint32_t expected = 0, timeout = 0;
    ASSERT_NE(a.sendMessage(*toB, 8000 + attempt, attempt, "attempts", expected, timeout), kMsgSendFailed);
    a.expectedAcks.push_back(expected);
    line.run(15000);
    EXPECT_TRUE(a.expectedAcks.empty()) << "attempt " << int(attempt);
    // Drops an acknowledgement that failed to come, so that one bad attempt does not make the
    // following ones fail too.
    a.expectedAcks.clear();
  }
  EXPECT_EQ(b.messages.size(), 5u);
  // Length limits: 160 bytes, 158 from the fifth attempt on.
  uint32_t expected = 0;
  // 159 lies between the two limits, so the same text passes as attempt 3 and is refused as
  // attempt 4.
  std::string text159(159, 'x');
  Packet* packet = a.composeMsgPacket(*toB, 1, 3, text159.c_str(), expected);
  ASSERT_NE(packet, nullptr);
  // A composed packet that is not sent stays with the caller and has to go back to the pool. The
  // refused ones below are null and need no release.
  a.releasePacket(packet);
  EXPECT_EQ(a.composeMsgPacket(*toB, 1, 4, text159.c_str(), expected), nullptr);
  EXPECT_EQ(a.composeMsgPacket(*toB, 1, 0, std::string(161, 'x').c_str(), expected), nullptr);
}

TEST(ChatMessages, GroupTextsReachOnlyTheNodesThatJoinedAndAreCutTo160Bytes) {
  ChatLine line(13, 3);
  std::string base64 = "AAECAwQFBgcICQoLDA0ODw==";  // the bytes 0 to 15
  ASSERT_NE(line.node(0).addChannel("Public", base64.c_str()), nullptr);
  // Sharing the key is enough to read a channel: no adverts were exchanged here, so the nodes are
  // not contacts of each other.
  ASSERT_NE(line.node(2).addChannel("Public", base64.c_str()), nullptr);
  ChannelDetails channel;
  ASSERT_TRUE(line.node(0).getChannel(0, channel));
  std::string text(200, 't');
  ASSERT_TRUE(line.node(0).sendGroupMessage(9000, channel.channel, "Ann", text.c_str(), 200));
  line.run(20000);
  ASSERT_EQ(line.node(2).channelTexts.size(), 1u);
  // The sender's name counts towards the limit: "Ann: " takes 5 bytes and leaves 155 of the 200
  // for the text.
  EXPECT_EQ(line.node(2).channelTexts[0], "Ann: " + std::string(155, 't'));
  EXPECT_TRUE(line.node(1).channelTexts.empty()) << "the middle node forwards it without reading it";
  // The data pointer is null, so the excessive length must be refused before the data is read.
  EXPECT_FALSE(line.node(0).sendGroupData(channel.channel, nullptr, kNoRoute, 1, nullptr, 166));
}

TEST(ChatMessages, RequestsAreAnsweredAndFloodedResponsesWithAKnownRouteAreRetried) {
  ChatLine line(14, 2);
  line.advertiseAll();
  TestChatNode& a = line.node(0);
  TestChatNode& b = line.node(1);
  // Makes b answer with the first four bytes of whatever it is asked.
  b.requestReply = 4;
  ContactInfo* toB = a.lookupContactByPubKey(b.self_id.pub_key, 32);
  ASSERT_NE(toB, nullptr);
  uint32_t tag = 0, timeout = 0;
  const uint8_t request[] = {9, 8, 7, 6, 5};
  EXPECT_EQ(a.sendRequest(*toB, request, sizeof request, tag, timeout), kMsgSentFlood);
  line.run(15000);
  ASSERT_EQ(a.responses.size(), 1u) << "the reply rides in the path packet";
  EXPECT_EQ(std::vector<uint8_t>(a.responses[0].begin(), a.responses[0].begin() + 4),
            (std::vector<uint8_t>{9, 8, 7, 6}));
  EXPECT_NE(toB->out_path_len, kNoRoute);
  // The answer to the first request taught a the route, so the second, a request given as a single
  // byte, goes directly.
  EXPECT_EQ(a.sendRequest(*toB, 0x01, tag, timeout), kMsgSentDirect);
  line.run(15000);
  EXPECT_EQ(a.responses.size(), 2u);
  // One byte over the limit. The array holds 5 bytes, so the length has to be refused before
  // anything is copied from it.
  EXPECT_EQ(a.sendRequest(*toB, request, kMaxRequestLength + 1, tag, timeout), kMsgSendFailed);
}

TEST(ChatConnections, KeepAlivesPingWhileARouteIsKnownAndSilentPeersAreFreed) {
  ChatLine line(15, 2);
  line.advertiseAll();
  TestChatNode& a = line.node(0);
  TestChatNode& b = line.node(1);
  ContactInfo* toB = a.lookupContactByPubKey(b.self_id.pub_key, 32);
  ASSERT_NE(toB, nullptr);
  // A path length of 0 is a known route without relays, not a missing one; pings are sent only
  // while a route is known, so it is set by hand.
  toB->out_path_len = 0;  // a direct neighbour
  SimRTC& rtc = line.nodes[0]->rtc;
  ASSERT_TRUE(a.startConnection(*toB, 60));
  EXPECT_TRUE(a.hasConnectionTo(b.self_id.pub_key));
  size_t queuedBefore = line.nodes[0]->pool.queued.size();
  // The radios never run in this loop, so pings stay in the queue to be counted and b cannot
  // answer. Both clocks are moved by hand, the rtc in seconds and the other in milliseconds.
  for (int second = 1; second <= 149; ++second) {
    rtc.time += 1;
    line.clock.now += 1000;
    a.checkConnections();
  }
  EXPECT_EQ(line.nodes[0]->pool.queued.size() - queuedBefore, 2u) << "pings at 60 and 120 seconds";
  EXPECT_TRUE(a.hasConnectionTo(b.self_id.pub_key));
  // 150 seconds is two and a half times the interval of 60. Only the rtc is moved for this last
  // second, so the silence is measured on that clock.
  rtc.time += 1;
  a.checkConnections();
  EXPECT_FALSE(a.hasConnectionTo(b.self_id.pub_key)) << "freed 150 seconds after it was last heard";
}

TEST(ChatConnections, ANewPeerTakesTheLastFreeSlot) {
  ChatLine line(16, 1);
  TestChatNode& a = line.node(0);
  std::mt19937 random(3);
  // The generator is captured by reference, so every call moves it on and gives another key; a
  // copy would return the same peer each time.
  auto peer = [&random] {
    ContactInfo c{};
    c.id = mesh::Identity(FreshIdentityFrom(random).pub_key);
    return c;
  };
  std::vector<ContactInfo> peers;
  for (int i = 0; i < kMaxConnections; ++i) {
    peers.push_back(peer());
    ASSERT_TRUE(a.startConnection(peers.back(), 10));
    // Slots fill from the end: the first peer takes the last slot and the final one slot 0.
    EXPECT_TRUE(a.connectionAt(kMaxConnections - 1 - i).peer.matches(peers.back().id.pub_key)) << i;
  }
  ContactInfo extra = peer();
  // With every slot held, a new peer is refused; no older connection is given up for it.
  EXPECT_FALSE(a.startConnection(extra, 10));
  // Free slots 3 and 9: a new peer takes slot 9, the next one slot 3.
  a.stopConnection(a.connectionAt(3).peer.pub_key);
  a.stopConnection(a.connectionAt(9).peer.pub_key);
  ASSERT_TRUE(a.startConnection(extra, 10));
  EXPECT_TRUE(a.connectionAt(9).peer.matches(extra.id.pub_key));
  EXPECT_EQ(a.connectionAt(9).keep_alive_ms, 10000u);
  // A peer already held keeps its slot.
  ASSERT_TRUE(a.startConnection(peers[0], 20));
  // peers[0] was the first to connect and still holds slot 15; connecting again changes its
  // interval to 20 seconds without using up slot 3, the one left free.
  EXPECT_EQ(a.connectionAt(15).keep_alive_ms, 20000u);
  ContactInfo another = peer();
  ASSERT_TRUE(a.startConnection(another, 10));
  EXPECT_TRUE(a.connectionAt(3).peer.matches(another.id.pub_key));
  EXPECT_FALSE(a.startConnection(peer(), 10));
}

// An advert whose signature covers other application data than it carries is dropped and goes no
// further; the genuine one is learnt two hops away.
TEST(ChatAdverts, AForgedAdvertIsDroppedAndNotForwarded) {
  ChatLine line(17, 3);
  TestChatNode& a = line.node(0);
  Packet* forged = a.createSelfAdvert("Ann");
  // The byte after the header holds the flags, so an offset of 1 reaches the first letter: 'A'
  // (0x41) becomes '@' (0x40). The data still parses, and only the signature check can tell.
  forged->payload[mesh::kAdvertHeaderSize + 1] ^= 0x01;  // a letter of the name, after signing
  a.sendFlood(forged);
  line.run(5000);
  EXPECT_EQ(line.node(1).getNumContacts(), kTempContactSlots);
  EXPECT_EQ(line.node(2).getNumContacts(), kTempContactSlots);
  // The single transmission is the sender's own, so node 1 checked the signature before deciding
  // to forward.
  EXPECT_EQ(line.medium.transmissions.size(), 1u) << "nobody forwarded it";
  // The genuine advert gets a later time stamp, so it is a different packet from the rejected one.
  line.nodes[0]->rtc.time += 1;
  a.sendFlood(a.createSelfAdvert("Ann"));
  line.run(5000);
  ASSERT_NE(line.node(2).searchContactsByPrefix("Ann"), nullptr);
}

// Conversations in seeded random networks of 10 to 40 nodes with 0 to 30 % loss and some nodes that do
// not forward: every text whose sender was told it was delivered reached its recipient exactly once.
TEST(ChatNetwork, EveryTextAcknowledgedReachedItsRecipientExactlyOnce) {
  long acknowledgedTotal = 0;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 pick(seed);
    // The remainder is 0 to 30, so the size runs from 10 to 40, and the loss below from 0 to 0.30.
    int size = 10 + static_cast<int>(pick() % 31);
    double loss = static_cast<double>(pick() % 31) / 100.0;
    ChatLine net(seed * 7919, size, loss);
    net.scatter();
    // About one node in five does not relay. It still sends and receives its own texts.
    for (int i = 0; i < size; ++i)
      net.node(i).forwarding = pick() % 5 != 0;
    net.advertiseAll();
    // What was sent is noted here and judged after all the traffic is over, so a copy that arrives
    // late still counts.
    struct Sent {
      int from, to;
      std::string text;
      uint32_t ack;
    };
    std::vector<Sent> sent;
    for (int k = 0; k < 30; ++k) {
      int from = static_cast<int>(pick() % static_cast<uint32_t>(size));
      int to = static_cast<int>(pick() % static_cast<uint32_t>(size));
      if (from == to) continue;
      TestChatNode& sender = net.node(from);
      ContactInfo* contact = sender.lookupContactByPubKey(net.node(to).self_id.pub_key, 32);
      if (contact == nullptr) continue;  // its advert never arrived
      // Set anew for every text; it stays right because the network comes to rest, or 20 seconds
      // pass, before the next text names another recipient.
      sender.ackedBy.assign(net.node(to).self_id.pub_key, net.node(to).self_id.pub_key + 32);
      // The number and the seed make every text unique, so copies can be counted by comparing the
      // text alone.
      std::string text = "text " + std::to_string(k) + " of seed " + std::to_string(seed);
      uint32_t ack = 0, timeout = 0;
      if (sender.sendMessage(*contact, 9000 + static_cast<uint32_t>(k), 0, text.c_str(), ack, timeout) ==
          kMsgSendFailed)
        continue;
      sender.expectedAcks.push_back(ack);
      sent.push_back({from, to, text, ack});
      net.runUntilQuiet(20000);
    }
    for (const Sent& s : sent) {
      const TestChatNode& sender = net.node(s.from);
      bool delivered = false;
      for (uint32_t a : sender.acknowledged)
        delivered = delivered || a == s.ack;
      int copies = 0;
      for (const auto& m : net.node(s.to).messages)
        copies += m.text == s.text;
      // Holds for unacknowledged texts too: one may have arrived while its acknowledgement was
      // lost, but it must not be shown twice.
      EXPECT_LE(copies, 1) << "seed " << seed << ": " << s.text;
      if (delivered) {
        ++acknowledgedTotal;
        EXPECT_EQ(copies, 1) << "seed " << seed << ": " << s.text << " acknowledged but not received";
      }
    }
  }
  // The checks above pass trivially when nothing is acknowledged, so a minimum over all six
  // networks is demanded.
  EXPECT_GT(acknowledgedTotal, 20) << "the networks carried too few texts to prove anything";
}

// An exported advert imported by another node is learnt at its next loop, as a flood never seen; one
// shared at zero hops reaches only the neighbours.
TEST(ChatAdverts, ExportedAdvertsAreImportedAndSharedAtZeroHops) {
  ChatLine line(18, 3);
  line.nodes[0]->rtc.time += 5;
  line.node(0).sendFlood(line.node(0).createSelfAdvert("Ann"));
  line.run(5000);
  ContactInfo* ann = line.node(1).searchContactsByPrefix("Ann");
  ASSERT_NE(ann, nullptr);
  uint8_t raw[256];
  uint8_t length = line.node(1).exportContact(*ann, raw);
  ASSERT_GT(length, mesh::kAdvertHeaderSize);
  // A separate world with its own clock and medium: its node cannot have heard the advert by
  // radio, so whatever it learns comes from the import.
  ChatLine other(19, 1);
  uint8_t text[256];
  std::memcpy(text, raw, length);
  // Only the header byte is changed, to a text sent by flood; the rest is the genuine advert, so
  // the refusal can be due to nothing but the payload type.
  text[0] = static_cast<uint8_t>(mesh::kPayloadText << mesh::kPayloadTypeShift | mesh::kRouteFlood);
  EXPECT_FALSE(other.node(0).importContact(text, length)) << "no advert";
  EXPECT_FALSE(other.node(0).importContact(raw, 1)) << "no frame";
  ASSERT_TRUE(other.node(0).importContact(raw, length));
  // Importing just queues the advert. It is processed as a received packet in the node's next
  // loop, which the single step below runs.
  EXPECT_EQ(other.node(0).searchContactsByPrefix("Ann"), nullptr);
  other.step();
  EXPECT_NE(other.node(0).searchContactsByPrefix("Ann"), nullptr);
  // Zero hops: node 2 hears node 1's share, nobody forwards it.
  ContactInfo* atTwo = line.node(2).searchContactsByPrefix("Ann");
  ASSERT_NE(atTwo, nullptr);
  // The contact is removed so that learning it again from the shared advert would show.
  ASSERT_TRUE(line.node(2).removeContact(*atTwo));
  size_t sent = line.medium.transmissions.size();
  ASSERT_TRUE(line.node(1).shareContactZeroHop(*ann));
  line.run(5000);
  EXPECT_EQ(line.medium.transmissions.size(), sent + 1);
  EXPECT_EQ(line.node(2).searchContactsByPrefix("Ann"), nullptr) << "the same advert was seen before";
  ContactInfo none{};
  EXPECT_FALSE(line.node(1).shareContactZeroHop(none));
}

// The empty slots of the table hold all-zero keys. A datagram claiming a sender whose hash byte is 0,
// authenticated with the all-zero secret such a key would give, is no message from anyone.
TEST(ChatMessages, EmptySlotsAreNoPeers) {
  ChatLine line(20, 1);
  TestChatNode& a = line.node(0);
  std::mt19937 random(21);
  mesh::LocalIdentity zeroHash;
  // The first byte of a key serves as its hash, and one key in 256 on average starts with 0, so
  // this ends after a few hundred tries.
  do {
    zeroHash = FreshIdentityFrom(random);
  } while (zeroHash.pub_key[0] != 0);
  ChatLine forger(22, 1);
  forger.node(0).self_id = zeroHash;
  uint8_t zeros[mesh::kSecretSize] = {};
  uint8_t plain[] = {1, 0, 0, 0, 0, 'h', 'i'};
  Packet* packet = forger.node(0).createDatagram(mesh::kPayloadText, a.self_id, zeros, plain, sizeof plain);
  ASSERT_NE(packet, nullptr);
  // The packet skips the send path and goes straight into a's receive handler, so the route bits
  // are set by hand.
  packet->header = static_cast<uint8_t>((packet->header & ~mesh::kRouteMask) | mesh::kRouteFlood);
  a.onRecvPacket(packet);
  EXPECT_TRUE(a.messages.empty());
  // The packet came from the forger's pool and returns there, although it was a that received it.
  forger.node(0).releasePacket(packet);
}

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", bytes[i]);
    out += h;
  }
  return out;
}

// Adverts signed by python3-cryptography's Ed25519 are learnt; one of 99 bytes is ignored.
TEST_F(ChatContacts, AdvertsSignedByAnIndependentEd25519AreLearnt) {
  std::mt19937 keys(23);
  for (int k = 0; k < 3; ++k) {
    uint8_t seed[32];
    for (uint8_t& b : seed)
      b = static_cast<uint8_t>(keys());
    uint8_t data[mesh::kMaxAdvertData];
    std::string name = "peer " + std::to_string(k);
    // The latitude runs through 0, 1 and 2 degrees, so a coordinate of zero is covered along with
    // a negative longitude.
    uint8_t dataLength = AdvertDataBuilder(mesh::kAdvertTypeRoom, name.c_str(), 1000000 * k, -2000000).encodeTo(data);
    uint8_t stamp[4];
    mesh::WriteLittle32(stamp, 4000 + static_cast<uint32_t>(k));
    // The key as this library derives it from the seed; the peer's signature verifies only under the
    // key the peer derives, and it answers that key too.
    mesh::LocalIdentity derived = mesh::LocalIdentity::fromSeed(seed);
    const uint8_t* key = derived.pub_key;
    // The signature covers the key, the time stamp and the application data, in this order; the
    // packet header and path stay outside it.
    std::string message = Hex(key, 32) + Hex(stamp, 4) + Hex(data, dataLength);
    // The macro must be a string literal, as it is joined to the text before it. Everything echoed
    // is hexadecimal, so the shell finds nothing to interpret.
    std::string request = "echo \"ed " + Hex(seed, 32) + " " + message + "\" | " VELTOR_MESH_CRYPTO_PEER;
    FILE* pipe = popen(request.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char answer[512] = {};
    ASSERT_NE(std::fgets(answer, sizeof answer, pipe), nullptr);
    pclose(pipe);
    // The answer starts with the key as 64 digits, then one separator, then the signature as 128
    // digits from offset 65.
    ASSERT_EQ(std::string(answer, 64), Hex(key, 32));
    uint8_t signature[64];
    ASSERT_TRUE(mesh::Utils::fromHex(signature, 64, std::string(answer + 65, 128).c_str()));
    Packet* packet = node().obtainNewPacket();
    ASSERT_NE(packet, nullptr);
    packet->header = static_cast<uint8_t>(mesh::kPayloadAdvert << mesh::kPayloadTypeShift | mesh::kRouteFlood);
    packet->path_len = 0;
    // The advert is laid out by hand: key at 0, time stamp at 32, signature at 36 and application
    // data from 100, which is why 100 is added to the data length below.
    std::memcpy(packet->payload, key, 32);
    std::memcpy(packet->payload + 32, stamp, 4);
    std::memcpy(packet->payload + 36, signature, 64);
    std::memcpy(packet->payload + 100, data, dataLength);
    packet->payload_len = static_cast<uint16_t>(100 + dataLength);
    node().onRecvPacket(packet);
    node().releasePacket(packet);
    ContactInfo* learnt = node().lookupContactByPubKey(key, 32);
    ASSERT_NE(learnt, nullptr) << name;
    EXPECT_EQ(learnt->name, name);
    EXPECT_EQ(learnt->type, mesh::kAdvertTypeRoom);
    EXPECT_EQ(learnt->latitude_e6, 1000000 * k);
    EXPECT_EQ(learnt->longitude_e6, -2000000);
  }
  // A payload of 99 bytes is no advert.
  Packet* packet = node().obtainNewPacket();
  ASSERT_NE(packet, nullptr);
  packet->header = static_cast<uint8_t>(mesh::kPayloadAdvert << mesh::kPayloadTypeShift | mesh::kRouteFlood);
  packet->path_len = 0;
  std::memset(packet->payload, 7, 99);
  // One byte short of the 100 that key, time stamp and signature take, so it must be turned away
  // before those fields are read.
  packet->payload_len = 99;
  int before = node().getNumContacts();
  node().onRecvPacket(packet);
  node().releasePacket(packet);
  EXPECT_EQ(node().getNumContacts(), before);
}

}  // namespace chat_mesh_test
