// Mesh identities: a node is known by its Ed25519 public key; a local identity also holds the expanded
// private key with which it signs and agrees X25519 secrets. The group operations come from libsodium;
// nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mesh/lib/MeshUtils.h"

namespace mesh {

class Identity {
 public:
  uint8_t pub_key[kPublicKeySize];

  Identity();
  explicit Identity(const char* pub_hex);  // 64 hexadecimal digits
  explicit Identity(const uint8_t* pub);

  // Ed25519 verification of the 64-byte signature over `len` bytes with this key.
  bool verify(const uint8_t* sig, const uint8_t* message, int len) const;
  bool matches(const uint8_t* other_pub_key) const;

  bool readFrom(Stream& s);
  bool writeTo(Stream& s) const;
  void printTo(Stream& s) const;
};

// The stored form (the host's "identity" blob):
//
//   offset  size  content
//   0       64    private key: SHA-512 of the seed, the first 32 bytes clamped (the scalar), the last
//                 32 the signing prefix
//   64      32    public key (left out in the older 64-byte form, and derived on reading)
class LocalIdentity : public Identity {
 public:
  uint8_t prv_key[kPrivateKeySize];

  LocalIdentity();
  LocalIdentity(const char* prv_hex, const char* pub_hex);  // 128 and 64 hexadecimal digits
  explicit LocalIdentity(RNG* rng);                         // a key pair from a 32-byte random seed

  // The key pair that a 32-byte seed gives.
  static LocalIdentity fromSeed(const uint8_t* seed);

  void sign(uint8_t* sig, const uint8_t* message, int len) const;
  // The 32-byte X25519 secret between this node's scalar and the peer's key mapped to its Montgomery
  // u-coordinate. A peer key that is no point of the curve's main group gives false and a secret of
  // zeros, which no caller takes.
  bool calcSharedSecret(uint8_t* secret, const uint8_t* other_pub_key) const;

  static bool validatePrivateKey(const uint8_t* prv);

  size_t writeTo(uint8_t* dest, size_t max) const;
  void readFrom(const uint8_t* src, size_t len);
  bool readFrom(Stream& s);
  bool writeTo(Stream& s) const;
  void printTo(Stream& s) const;
};

}  // namespace mesh
