#!/usr/bin/python3
"""The mesh tests' cryptography peer: python3-cryptography (OpenSSL) answers every request, and
python3-nacl (libsodium) answers it again where it can; a disagreement between the two is printed as
"peer-disagree".

Reads one request a line from standard input and writes one answer a line (hexadecimal, lower case):
  ed <seed> <message>            -> <public key> <signature>   (Ed25519 of a 32-byte seed)
  verify <public> <message> <signature> -> 1 or 0
  x25519 <scalar> <ed25519 public>      -> <secret>   (u = (1 + y) / (1 - y) mod 2^255 - 19)
  aes <key> <data>               -> AES-128 ECB of whole blocks
  hmac <key> <data>              -> HMAC-SHA256
  sha256 <data>                  -> SHA-256
With --vectors it writes the fixed vectors that the tests keep (crypto-vectors.txt) instead.
"""

import hashlib
import hmac
import sys

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
import nacl.bindings
import nacl.signing

P = 2**255 - 19
RAW = serialization.Encoding.Raw


def montgomery_u(ed_public):
    y = int.from_bytes(ed_public, "little") & ((1 << 255) - 1)
    u = (1 + y) * pow((1 - y) % P, P - 2, P) % P
    return u.to_bytes(32, "little")


def ed(seed, message):
    key = Ed25519PrivateKey.from_private_bytes(seed)
    public = key.public_key().public_bytes(RAW, serialization.PublicFormat.Raw)
    signature = key.sign(message)
    signed = nacl.signing.SigningKey(seed).sign(message)
    if signed.signature != signature or bytes(nacl.signing.SigningKey(seed).verify_key) != public:
        return "peer-disagree"
    return public.hex() + " " + signature.hex()


def verify(public, message, signature):
    try:
        Ed25519PublicKey.from_public_bytes(public).verify(signature, message)
        ours = True
    except (InvalidSignature, ValueError):
        ours = False
    try:
        nacl.signing.VerifyKey(public).verify(message, signature)
        theirs = True
    except Exception:
        theirs = False
    return "peer-disagree" if ours != theirs else ("1" if ours else "0")


def x25519(scalar, ed_public):
    u = montgomery_u(ed_public)
    secret = X25519PrivateKey.from_private_bytes(scalar).exchange(X25519PublicKey.from_public_bytes(u))
    again = nacl.bindings.crypto_scalarmult(scalar, nacl.bindings.crypto_sign_ed25519_pk_to_curve25519(ed_public))
    return "peer-disagree" if again != secret else secret.hex()


def aes(key, data):
    encryptor = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    return (encryptor.update(data) + encryptor.finalize()).hex()


def answer(words):
    args = [bytes.fromhex(w) for w in words[1:]]
    if words[0] == "ed":
        return ed(*args)
    if words[0] == "verify":
        return verify(*args)
    if words[0] == "x25519":
        return x25519(*args)
    if words[0] == "aes":
        return aes(*args)
    if words[0] == "hmac":
        return hmac.new(args[0], args[1], hashlib.sha256).hexdigest()
    if words[0] == "sha256":
        return hashlib.sha256(args[0] if args else b"").hexdigest()
    return "unknown"


def vectors():
    """Fixed cases: seeds and messages drawn from SHA-256 of their index, so that they are made again."""
    def block(label, i, n):
        out = b""
        counter = 0
        while len(out) < n:
            out += hashlib.sha256(f"{label}-{i}-{counter}".encode()).digest()
            counter += 1
        return out[:n]
    for i in range(6):
        seed = block("seed", i, 32)
        message = block("message", i, i * 13)
        print("ed", seed.hex(), message.hex() or "-", ed(seed, message))
    for i in range(6):
        seed = block("peer", i, 32)
        scalar = bytearray(hashlib.sha512(block("seed", i, 32)).digest()[:32])
        scalar[0] &= 248
        scalar[31] &= 127
        scalar[31] |= 64
        public = Ed25519PrivateKey.from_private_bytes(seed).public_key().public_bytes(RAW, serialization.PublicFormat.Raw)
        print("x25519", bytes(scalar).hex(), public.hex(), x25519(bytes(scalar), public))
    for i in range(4):
        key = block("aes", i, 16)
        data = block("plain", i, 16 * (i + 1))
        print("aes", key.hex(), data.hex(), aes(key, data))
    for i in range(4):
        key = block("hmac", i, 32)
        data = block("mac", i, 7 + 40 * i)
        print("hmac", key.hex(), data.hex(), hmac.new(key, data, hashlib.sha256).hexdigest())


def main():
    if sys.argv[1:] == ["--vectors"]:
        vectors()
        return
    for line in sys.stdin:
        words = [w if w != "-" else "" for w in line.split()]
        if words:
            print(answer(words), flush=False)


if __name__ == "__main__":
    main()
