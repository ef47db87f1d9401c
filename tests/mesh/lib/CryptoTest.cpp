// The mesh cryptography against independent peers: python3-cryptography (OpenSSL) and python3-nacl,
// live on random cases and through fixed vectors kept beside the tests; and the scheme's edges.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/lib/Identity.h"
#include "mesh/lib/LibCrypto.h"
#include "mesh/lib/MeshUtils.h"

namespace crypto_test {

using mesh::Identity;
using mesh::LocalIdentity;
using mesh::Utils;
using Bytes = std::vector<uint8_t>;

// An empty vector is written as "-", so a request or vector line split on blanks still has a word
// in that place. Digits are lower case, which matters because answers are compared as text: {0x0A,
// 0xFF} gives "0aff".
std::string Hex(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text.empty() ? "-" : text;
}

// The inverse of Hex, with "-" read back as no bytes. Digits are taken in pairs and a last odd one
// is dropped, so "abc" gives the single byte 0xAB.
Bytes FromHex(const std::string& text) {
  Bytes bytes;
  if (text == "-") return bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

// One draw per byte, of which the low 8 bits are kept. With the fixed seeds used below the cases
// repeat from run to run, but adding or reordering a draw changes every value drawn after it.
Bytes RandomBytes(std::mt19937& random, size_t n) {
  Bytes bytes(n);
  for (uint8_t& b : bytes)
    b = static_cast<uint8_t>(random());
  return bytes;
}

// Only the first half of the 64-byte private key goes to the peer, since that half is the scalar
// an X25519 exchange needs.
Bytes Scalar(const LocalIdentity& id) {
  return Bytes(id.prv_key, id.prv_key + 32);
}
Bytes Public(const Identity& id) {
  return Bytes(id.pub_key, id.pub_key + 32);
}

Bytes SignBytes(const LocalIdentity& id, const Bytes& message) {
  Bytes signature(64);
  id.sign(signature.data(), message.data(), static_cast<int>(message.size()));
  return signature;
}

// A refused exchange is recorded as a test failure but does not stop the caller, which still gets
// 32 bytes back. The peer key is passed without a length, so it must hold 32 bytes.
Bytes SecretBytes(const LocalIdentity& id, const Bytes& peer) {
  Bytes secret(32);
  EXPECT_TRUE(id.calcSharedSecret(secret.data(), peer.data()));
  return secret;
}

// The 16-byte key fills the start of a 32-byte secret whose rest stays zero. The peer is given the
// 16 bytes alone, so equal ciphertexts show that the cipher is keyed by that first half.
Bytes AesBytes(const Bytes& key, const Bytes& data) {
  Bytes secret(32, 0);
  std::copy(key.begin(), key.end(), secret.begin());
  // Sixteen spare bytes leave room for rounding up to whole blocks (17 bytes become 32, and 33 are
  // at hand); the buffer is then cut to the length that encrypt returns.
  Bytes out(data.size() + 16);
  out.resize(static_cast<size_t>(
      Utils::encrypt(secret.data(), out.data(), data.data(), static_cast<int>(data.size()))));
  return out;
}

// The first 32 bytes of HMAC-SHA256 are checked through the 2-byte MAC of encryptThenMAC and, whole,
// through the peer's answer for the MAC of a ciphertext.
std::vector<std::string> AskPeer(const std::vector<std::string>& requests) {
  // The process id in the name keeps test processes running at the same time from overwriting each
  // other's requests.
  std::string input = ::testing::TempDir() + "mesh-crypto-peer-input-" + std::to_string(getpid()) + ".txt";
  {
    // The stream lives in its own scope so that it is flushed and closed before the peer reads the
    // file. Without that, the peer could see only part of the requests.
    std::ofstream out(input);
    for (const std::string& request : requests)
      out << request << '\n';
  }
  std::string command = std::string(VELTOR_MESH_CRYPTO_PEER) + " < " + input;
  FILE* pipe = popen(command.c_str(), "r");
  std::vector<std::string> answers;
  // No pipe gives an empty list, which the callers' checks on the number of answers turn into a
  // failure.
  if (pipe == nullptr) return answers;
  // A line longer than the buffer would be split into two answers and shift all those after it.
  // The longest expected here is a ciphertext of 176 bytes, which is 352 digits.
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    answers.push_back(text);
  }
  EXPECT_EQ(pclose(pipe), 0) << "python3 with python3-cryptography and python3-nacl must run " << command;
  return answers;
}

// All 240 requests go to the peer in one batch, so it starts once for them. The answers carry no
// labels and are matched by position: the order of the six requests per case must stay in step
// with the indexes a[0] to a[5] in the second loop.
TEST(MeshCryptoPeers, KeysSignaturesSecretsCipherAndMacAgreeWithTheirs) {
  std::mt19937 random(0x3E5CA1);
  struct SCase {
    LocalIdentity id;
    LocalIdentity peer;
    Bytes seed, message, aesKey, plain, macKey, macData;
  };
  std::vector<SCase> cases;
  std::vector<std::string> requests;
  for (int i = 0; i < 40; ++i) {
    SCase c;
    c.seed = RandomBytes(random, 32);
    c.id = LocalIdentity::fromSeed(c.seed.data());
    c.peer = LocalIdentity::fromSeed(RandomBytes(random, 32).data());
    // Lengths run from 0 to 199, so empty messages can occur and travel as "-".
    c.message = RandomBytes(random, random() % 200);
    c.aesKey = RandomBytes(random, 16);
    // Whole blocks only, 16 to 176 bytes, so that no padding enters the comparison with the peer's
    // cipher.
    c.plain = RandomBytes(random, 16 * (1 + random() % 11));
    c.macKey = RandomBytes(random, 32);
    c.macData = RandomBytes(random, random() % 190);
    requests.push_back("ed " + Hex(c.seed) + " " + Hex(c.message));
    requests.push_back("verify " + Hex(Public(c.id)) + " " + Hex(c.message) + " " +
                       Hex(SignBytes(c.id, c.message)));
    requests.push_back("x25519 " + Hex(Scalar(c.id)) + " " + Hex(Public(c.peer)));
    requests.push_back("aes " + Hex(c.aesKey) + " " + Hex(c.plain));
    requests.push_back("hmac " + Hex(c.macKey) + " " + Hex(c.macData));
    requests.push_back("sha256 " + Hex(c.macData));
    cases.push_back(c);
  }
  std::vector<std::string> answers = AskPeer(requests);
  // This must stop the test rather than just record a failure, because the loop below indexes the
  // answers without further checks.
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const SCase& c = cases[i];
    // Six answers belong to each case, so case 2 starts at answers[12].
    const std::string* a = &answers[i * 6];
    std::istringstream ed(a[0]);
    std::string peerPublic, peerSignature;
    ed >> peerPublic >> peerSignature;
    EXPECT_EQ(peerPublic, Hex(Public(c.id))) << "case " << i;
    // Texts can be compared because Ed25519 signatures are deterministic: the same seed and
    // message give the same 64 bytes on both sides.
    EXPECT_EQ(peerSignature, Hex(SignBytes(c.id, c.message))) << "case " << i;
    // Their signature verifies here, ours there.
    Bytes theirs = FromHex(peerSignature);
    // verify takes no signature length, so a short answer has to stop the test before the call.
    ASSERT_EQ(theirs.size(), 64u);
    EXPECT_TRUE(c.id.verify(theirs.data(), c.message.data(), static_cast<int>(c.message.size())));
    EXPECT_EQ(a[1], "1") << "case " << i;
    // The same secret from both sides, and the peer's from the u-coordinate it computes itself.
    Bytes secret = SecretBytes(c.id, Public(c.peer));
    EXPECT_EQ(a[2], Hex(secret)) << "case " << i;
    EXPECT_EQ(Hex(SecretBytes(c.peer, Public(c.id))), Hex(secret));
    EXPECT_EQ(a[3], Hex(AesBytes(c.aesKey, c.plain))) << "case " << i;
    Bytes digest(32);
    Utils::sha256(digest.data(), 32, c.macData.data(), static_cast<int>(c.macData.size()));
    EXPECT_EQ(a[5], Hex(digest)) << "case " << i;
    // encryptThenMAC's 2 MAC bytes are the start of HMAC-SHA256 over its ciphertext.
    Bytes out(2 + 16 * 13);
    // The result counts the 2 MAC bytes and the padded ciphertext: 20 bytes of data give 2 + 32 =
    // 34. The longest data, 189 bytes, needs 2 + 192 = 194 of the 210 bytes in the buffer.
    int length = Utils::encryptThenMAC(c.macKey.data(), out.data(), c.macData.data(),
                                       static_cast<int>(c.macData.size()));
    out.resize(static_cast<size_t>(length));
    requests.clear();
    requests.push_back("hmac " + Hex(c.macKey) + " " + Hex(Bytes(out.begin() + 2, out.end())));
    // Each of these questions starts a new peer process, since the ciphertext is known only now.
    // Asking for every eighth case keeps that to five.
    if (i % 8 == 0) {
      std::vector<std::string> mac = AskPeer(requests);
      ASSERT_EQ(mac.size(), 1u);
      // Four hex digits are the two bytes of the MAC.
      EXPECT_EQ(mac[0].substr(0, 4), Hex(Bytes(out.begin(), out.begin() + 2))) << "case " << i;
    }
  }
}

// Each line of the file is a kind followed by its words, inputs first and expected results last.
// Being fixed, these vectors need no peer at run time.
TEST(MeshCryptoPeers, FixedVectorsKeptBesideTheTests) {
  std::ifstream in(VELTOR_MESH_CRYPTO_VECTORS);
  ASSERT_TRUE(in.good());
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    std::vector<std::string> w;
    for (std::string word; words >> word;)
      w.push_back(word);
    if (kind == "ed") {
      // The words are the seed, the message, the public key and the signature.
      ASSERT_EQ(w.size(), 4u);
      LocalIdentity id = LocalIdentity::fromSeed(FromHex(w[0]).data());
      EXPECT_EQ(Hex(Public(id)), w[2]);
      EXPECT_EQ(Hex(SignBytes(id, FromHex(w[1]))), w[3]);
    } else if (kind == "x25519") {
      ASSERT_EQ(w.size(), 3u);
      LocalIdentity id;
      Bytes scalar = FromHex(w[0]);
      // Only the scalar is set, and the public key is left as constructed, so the expected secret
      // must follow from the scalar and the peer's key alone.
      std::copy(scalar.begin(), scalar.end(), id.prv_key);
      EXPECT_EQ(Hex(SecretBytes(id, FromHex(w[1]))), w[2]);
    } else if (kind == "aes") {
      ASSERT_EQ(w.size(), 3u);
      EXPECT_EQ(Hex(AesBytes(FromHex(w[0]), FromHex(w[1]))), w[2]);
    } else if (kind == "hmac") {
      ASSERT_EQ(w.size(), 3u);
      // Deciphering with the right MAC succeeds: the first 2 bytes of the vector are the MAC.
      Bytes key = FromHex(w[0]);
      Bytes data = FromHex(w[1]);
      Bytes frame = FromHex(w[2]);
      // The frame is built as MACThenDecrypt takes it: the first 2 bytes of the expected HMAC,
      // then the data it was computed over.
      frame.resize(2);
      frame.insert(frame.end(), data.begin(), data.end());
      Bytes plain(data.size() + 16);
      EXPECT_GT(Utils::MACThenDecrypt(key.data(), plain.data(), frame.data(), static_cast<int>(frame.size())),
                0);
      // One flipped bit in the MAC must be enough for the same frame to be refused.
      frame[0] ^= 1;
      EXPECT_EQ(Utils::MACThenDecrypt(key.data(), plain.data(), frame.data(), static_cast<int>(frame.size())),
                0);
    } else {
      // Blank lines and other kinds are passed over without being counted.
      continue;
    }
    ++checked;
  }
  // The exact count keeps a truncated file or a misspelt kind from passing unnoticed. It has to be
  // changed whenever vectors are added or removed.
  EXPECT_EQ(checked, 20);
}

// Ciphertext lengths round up to blocks of 16, so 17 bytes take 32 and none take 0. With the MAC,
// 5 bytes give 2 + 16 = 18, and deciphering returns 16 rather than 5: the scheme does not keep the
// original length.
TEST(MeshCrypto, SchemeLengths) {
  uint8_t secret[32];
  for (int i = 0; i < 32; ++i)
    secret[i] = static_cast<uint8_t>(i);
  uint8_t src[40] = {1, 2, 3, 4, 5};
  uint8_t dest[64];
  EXPECT_EQ(Utils::encrypt(secret, dest, src, 16), 16);
  EXPECT_EQ(Utils::encrypt(secret, dest, src, 17), 32);
  EXPECT_EQ(Utils::encrypt(secret, dest, src, 0), 0);
  EXPECT_EQ(Utils::encryptThenMAC(secret, dest, src, 5), 18);
  uint8_t plain[32];
  EXPECT_EQ(Utils::MACThenDecrypt(secret, plain, dest, 18), 16);
  EXPECT_EQ(0, std::memcmp(plain, src, 5));
  for (int i = 5; i < 16; ++i)
    EXPECT_EQ(plain[i], 0) << "zero padding kept at " << i;
  // A frame of 2 bytes is a MAC with nothing behind it and is refused.
  EXPECT_EQ(Utils::MACThenDecrypt(secret, plain, dest, 2), 0);
  dest[1] ^= 0x80;
  EXPECT_EQ(Utils::MACThenDecrypt(secret, plain, dest, 18), 0);
  // Each block is enciphered on its own: equal blocks give equal ciphertext.
  uint8_t twice[32] = {};
  EXPECT_EQ(Utils::encrypt(secret, dest, twice, 32), 32);
  EXPECT_EQ(0, std::memcmp(dest, dest + 16, 16));
}

// A ciphertext of any length, exactly as long as its buffer: a final partial block is taken into a
// zero-filled block, and nothing outside the buffers is read or written (checked by the sanitizers).
TEST(MeshCrypto, CiphertextsOfAnyLengthStayInTheirBuffers) {
  std::mt19937 random(0xC1F3);
  uint8_t secret[32];
  for (uint8_t& b : secret)
    b = static_cast<uint8_t>(random());
  for (int len = 1; len <= 200; ++len) {
    // An allocation of exactly len bytes lets the sanitizers see even a single byte read past the
    // end, which a larger fixed array would hide.
    auto src = std::make_unique<uint8_t[]>(static_cast<size_t>(len));
    for (int i = 0; i < len; ++i)
      src[static_cast<size_t>(i)] = static_cast<uint8_t>(random());
    // Rounds up to whole blocks by integer division: 16 stays 16, while 17 gives 32 / 16 * 16 =
    // 32.
    int rounded = (len + 15) / 16 * 16;
    auto dest = std::make_unique<uint8_t[]>(static_cast<size_t>(rounded));
    EXPECT_EQ(Utils::decrypt(secret, dest.get(), src.get(), len), rounded);
    // With the right MAC (HMAC-SHA256 over the bytes after it, computed here with libcrypto), the same.
    if (len >= 3) {
      uint8_t mac[32];
      unsigned int macLength = 0;
      // The MAC is keyed with all 32 bytes of the secret and covers the bytes from index 2 on, so
      // storing it in the first two bytes afterwards does not alter what it covers.
      HMAC(EVP_sha256(), secret, 32, src.get() + 2, static_cast<size_t>(len - 2), mac, &macLength);
      src[0] = mac[0];
      src[1] = mac[1];
      int expected = (len - 2 + 15) / 16 * 16;
      auto out = std::make_unique<uint8_t[]>(static_cast<size_t>(expected));
      EXPECT_EQ(Utils::MACThenDecrypt(secret, out.get(), src.get(), len), expected) << len;
      // The deciphered blocks are those of the bytes padded with zeros.
      Bytes padded(src.get() + 2, src.get() + len);
      padded.resize(static_cast<size_t>(expected), 0);
      Bytes again(static_cast<size_t>(expected));
      Utils::decrypt(secret, again.data(), padded.data(), expected);
      EXPECT_EQ(0, std::memcmp(again.data(), out.get(), static_cast<size_t>(expected))) << len;
    }
  }
}

// Random frames with random MACs: about one in 65,536 passes, and deciphers within its buffers.
TEST(MeshCrypto, RandomMacsRarelyPassAndStayInTheirBuffers) {
  std::mt19937 random(0x4D41);
  uint8_t secret[32];
  for (uint8_t& b : secret)
    b = static_cast<uint8_t>(random());
  int passed = 0;
  const int tries = 200000;
  for (int i = 0; i < tries; ++i) {
    // Lengths run from 3, the shortest frame with a byte behind its MAC, to 184.
    int len = 3 + static_cast<int>(random() % 182);
    auto src = std::make_unique<uint8_t[]>(static_cast<size_t>(len));
    for (int k = 0; k < len; ++k)
      src[static_cast<size_t>(k)] = static_cast<uint8_t>(random());
    int rounded = (len - 2 + 15) / 16 * 16;
    auto dest = std::make_unique<uint8_t[]>(static_cast<size_t>(rounded));
    int got = Utils::MACThenDecrypt(secret, dest.get(), src.get(), len);
    if (got != 0) {
      EXPECT_EQ(got, rounded);
      ++passed;
    }
  }
  // 200,000 / 65,536 is about 3. The seed is fixed, so the count does not vary between runs, and
  // the limit leaves wide room above it.
  EXPECT_LT(passed, 20);  // about 3 expected
}

TEST(MeshIdentity, StoredFormsAndDerivation) {
  std::mt19937 random(0x1D);
  LocalIdentity id = LocalIdentity::fromSeed(RandomBytes(random, 32).data());
  uint8_t stored[96];
  // The limit passed in picks the form: under 64 bytes nothing is stored, 64 holds the private key
  // alone, and 96 or more adds the public key behind it.
  EXPECT_EQ(id.writeTo(stored, 63), 0u);
  EXPECT_EQ(id.writeTo(stored, 64), 64u);
  LocalIdentity fromPrivate;
  // Only the private key was stored, so the public key compared next must have been derived from
  // it.
  fromPrivate.readFrom(stored, 64);
  EXPECT_EQ(0, std::memcmp(fromPrivate.pub_key, id.pub_key, 32));
  EXPECT_EQ(0, std::memcmp(fromPrivate.prv_key, id.prv_key, 64));
  EXPECT_EQ(id.writeTo(stored, 100), 96u);
  EXPECT_EQ(0, std::memcmp(stored + 64, id.pub_key, 32));
  LocalIdentity unchanged;
  // 95 bytes are neither of the two forms, so the read must leave the new identity as it was, with
  // a private key of zeros.
  unchanged.readFrom(stored, 95);
  uint8_t zeros[64] = {};
  EXPECT_EQ(0, std::memcmp(unchanged.prv_key, zeros, 64));
  // The scalar is clamped.
  EXPECT_EQ(id.prv_key[0] & 7, 0);
  // The top bit of the last scalar byte must be clear and the one below it set, hence 0x40 under
  // the mask 0xC0.
  EXPECT_EQ(id.prv_key[31] & 0xC0, 0x40);
  // The text forms.
  char prvHex[129], pubHex[65];
  Utils::toHex(prvHex, id.prv_key, 64);
  Utils::toHex(pubHex, id.pub_key, 32);
  LocalIdentity fromText(prvHex, pubHex);
  EXPECT_EQ(0, std::memcmp(fromText.prv_key, id.prv_key, 64));
  Identity publicOnly(pubHex);
  uint8_t signature[64];
  const uint8_t message[] = "hello mesh";
  // sizeof counts the terminating zero, so 11 bytes are signed; verify has to be given the same
  // length.
  id.sign(signature, message, sizeof message);
  EXPECT_TRUE(publicOnly.verify(signature, message, sizeof message));
  signature[10] ^= 4;
  EXPECT_FALSE(publicOnly.verify(signature, message, sizeof message));
}

// The first byte of the public key decides the outcome here. Two of its 256 values are refused, so
// about 23 of the 3000 keys should meet them.
TEST(MeshIdentity, ValidatePrivateKeyRejectsHashBytesZeroAndFF) {
  std::mt19937 random(0x7A11D);
  int zeroOrFF = 0;
  for (int i = 0; i < 3000; ++i) {
    LocalIdentity id = LocalIdentity::fromSeed(RandomBytes(random, 32).data());
    bool valid = LocalIdentity::validatePrivateKey(id.prv_key);
    if (id.pub_key[0] == 0x00 || id.pub_key[0] == 0xFF) {
      ++zeroOrFF;
      EXPECT_FALSE(valid);
    } else {
      EXPECT_TRUE(valid);
    }
  }
  // Without this check the refusing branch might never have run and the test would still pass.
  EXPECT_GT(zeroOrFF, 0);
  // A scalar that is not clamped gives a public key that does not agree with its own exchange.
  LocalIdentity id = LocalIdentity::fromSeed(RandomBytes(random, 32).data());
  // Bit 0 is one of the three low bits that clamping clears, so setting it breaks the form that
  // fromSeed gives.
  id.prv_key[0] |= 1;
  EXPECT_FALSE(LocalIdentity::validatePrivateKey(id.prv_key));
}

TEST(MeshIdentity, PeerKeysOffTheCurveGiveNoSecret) {
  LocalIdentity id = LocalIdentity::fromSeed(std::vector<uint8_t>(32, 9).data());
  uint8_t secret[32];
  uint8_t smallOrder[32] = {1};  // the neutral element
  EXPECT_FALSE(id.calcSharedSecret(secret, smallOrder));
  uint8_t zeros[32] = {};
  // secret was not initialised, so these zeros must have been written by the refused call itself.
  EXPECT_EQ(0, std::memcmp(secret, zeros, 32));
}

// An in-memory stream for both directions: writes append to data, while reads advance position on
// their own, so what was written can be read back from the same object. position never passes the
// end of data.
class StringStream : public mesh::Stream {
 public:
  int available() override { return static_cast<int>(data.size() - position); }
  int read() override { return position < data.size() ? data[position++] : -1; }
  size_t readBytes(uint8_t* dest, size_t n) override {
    // At the end of the data fewer bytes than asked for are copied, possibly none, and the count
    // returned is how a reader learns of it.
    size_t take = std::min(n, data.size() - position);
    std::memcpy(dest, data.data() + position, take);
    position += take;
    return take;
  }
  size_t write(const uint8_t* src, size_t n) override {
    data.insert(data.end(), src, src + n);
    return n;
  }
  Bytes data;
  size_t position = 0;
};

TEST(MeshIdentity, StreamForms) {
  LocalIdentity id = LocalIdentity::fromSeed(std::vector<uint8_t>(32, 3).data());
  StringStream stream;
  EXPECT_TRUE(id.writeTo(stream));
  ASSERT_EQ(stream.data.size(), 96u);
  // The stream form begins with the public key, whereas the buffer form above begins with the
  // private key. The two are not interchangeable.
  EXPECT_EQ(0, std::memcmp(stream.data.data(), id.pub_key, 32));
  LocalIdentity back;
  EXPECT_TRUE(back.readFrom(stream));
  EXPECT_EQ(0, std::memcmp(back.prv_key, id.prv_key, 64));
  Identity cut;
  // The read before this one consumed all 96 bytes, so nothing is left and the read must report
  // failure.
  EXPECT_FALSE(cut.readFrom(stream));

  StringStream text;
  id.printTo(text);
  std::string printed(text.data.begin(), text.data.end());
  char pubHex[65], prvHex[129];
  Utils::toHex(pubHex, id.pub_key, 32);
  Utils::toHex(prvHex, id.prv_key, 64);
  EXPECT_EQ(printed, std::string("pub_key: ") + pubHex + "\nprv_key: " + prvHex + "\n");
}

TEST(MeshUtils, HexText) {
  char text[8];
  const uint8_t bytes[] = {0xAB, 0x01};
  Utils::toHex(text, bytes, 2);
  EXPECT_STREQ(text, "AB01");
  // Zero bytes still write the terminator; otherwise the earlier "AB01" would remain in the
  // buffer.
  Utils::toHex(text, bytes, 0);
  EXPECT_STREQ(text, "");
  uint8_t back[2] = {0x11, 0x22};
  EXPECT_TRUE(Utils::fromHex(back, 2, "ab01"));
  EXPECT_EQ(back[0], 0xAB);
  EXPECT_EQ(back[1], 0x01);
  uint8_t untouched[2] = {0x11, 0x22};
  // Three digits cannot fill two bytes. The text is refused before the first pair is stored, so
  // the output keeps its old value.
  EXPECT_FALSE(Utils::fromHex(untouched, 2, "ab0"));
  EXPECT_EQ(untouched[0], 0x11);
  EXPECT_TRUE(Utils::isHexChar('f'));
  EXPECT_FALSE(Utils::isHexChar('g'));
}

// Empty parts count, so "a," has two and an empty text has one. When the limit is reached the rest
// is dropped: "a,b,c" with a limit of 2 gives "a" and "b", not "b,c".
TEST(MeshUtils, ParseTextParts) {
  struct {
    const char* text;
    int max;
    std::vector<std::string> parts;
  } cases[] = {
      {"a,b,c", 8, {"a", "b", "c"}}, {"a,b,c", 2, {"a", "b"}}, {"", 4, {""}},
      {"a,", 4, {"a", ""}},          {",x", 4, {"", "x"}},
  };
  for (const auto& c : cases) {
    // The parser ends each part inside the text it is given, so it needs a writable copy. The
    // parts point into that copy, which must outlive the comparisons.
    std::string copy = c.text;
    const char* parts[8];
    int n = Utils::parseTextParts(copy.data(), parts, c.max, ',');
    ASSERT_EQ(n, static_cast<int>(c.parts.size())) << c.text;
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(parts[i], c.parts[static_cast<size_t>(i)]) << c.text;
  }
}

class CountingRNG : public mesh::RNG {
 public:
  void random(uint8_t* dest, size_t len) override {
    for (size_t i = 0; i < len; ++i)
      dest[i] = static_cast<uint8_t>(generator());
  }
  std::mt19937 generator{5};
};

// The upper bound is exclusive: nextInt(1, 4) gives 1, 2 or 3, and each of them must turn up
// within the 1000 draws.
TEST(MeshUtils, NextIntStaysInItsRange) {
  CountingRNG rng;
  int seen[4] = {};
  for (int i = 0; i < 1000; ++i) {
    uint32_t v = rng.nextInt(1, 4);
    ASSERT_GE(v, 1u);
    // This check stops the test before a value out of range could be used as an index into seen.
    ASSERT_LE(v, 3u);
    ++seen[v];
  }
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[2], 0);
  EXPECT_GT(seen[3], 0);
  // An empty range gives its lower bound.
  EXPECT_EQ(rng.nextInt(7, 7), 7u);
  // The draw is a little-endian u32.
  class FixedRNG : public mesh::RNG {
   public:
    void random(uint8_t* dest, size_t len) override {
      const uint8_t bytes[4] = {0x0A, 0x00, 0x00, 0x01};  // 0x0100000A
      std::memcpy(dest, bytes, len);
    }
  } fixed;
  // 0x0100000A is 16,777,226, which leaves 226. Read in the other byte order, the same bytes would
  // be 167,772,161 and leave 161, so the two readings can be told apart.
  EXPECT_EQ(fixed.nextInt(0, 1000), 0x0100000Au % 1000);
}

}  // namespace crypto_test

// Ends the process with 0 when the shared library is loaded by the first hash and not before, and that
// hash is the one its own interface gives.
[[noreturn]] void HashOnceAndSayWhetherTheLibraryCameWithIt() {
  // RTLD_NOLOAD returns a handle only if the library is already in the process and never loads it,
  // so asking does not disturb what is being tested.
  bool loadedBefore = dlopen(mesh::LibCryptoName(), RTLD_NOW | RTLD_NOLOAD) != nullptr;
  uint8_t hash[32] = {};
  const uint8_t message[] = {'a', 'b', 'c'};
  mesh::Utils::sha256(hash, sizeof hash, message, 3);
  bool loadedAfter = dlopen(mesh::LibCryptoName(), RTLD_NOW | RTLD_NOLOAD) != nullptr;
  // SHA-256("abc") begins ba 78 16 bf.
  bool right = hash[0] == 0xBA && hash[1] == 0x78 && hash[2] == 0x16 && hash[3] == 0xBF;
  // A failing exit code tells what went wrong: 1 plus 1 if the library was there too early, 2 if
  // it was absent afterwards and 4 if the hash was wrong. A wrong hash alone gives 5.
  std::exit(!loadedBefore && loadedAfter && right ? 0 : 1 + loadedBefore + 2 * !loadedAfter + 4 * !right);
}

// In a process of its own (the test program run again for this test alone, nothing hashed before).
TEST(MeshCryptoLoading, TheLibraryIsLoadedByTheFirstHashAndNotBefore) {
  // The threadsafe style starts the test program afresh. A plain fork would inherit any library
  // that earlier tests had already loaded, and the check for "not before" would fail.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(HashOnceAndSayWhetherTheLibraryCameWithIt(), ::testing::ExitedWithCode(0), "");
}
