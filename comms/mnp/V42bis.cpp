// V.42bis compression. Codewords are packed into octets least significant bit first:
//
//   octet 0: c0[7..0]            a 9-bit codeword c0 takes all of octet 0 and bit 0 of octet 1,
//   octet 1: c1[6..0] c0[8]      the next codeword starts at bit 1 of octet 1, and so on.
//
// Codewords 0 to 2 are the controls ETM, FLUSH and STEPUP, 3 to 258 the 256 characters, 259 up to N2 - 1
// the strings the dictionary has learnt. Both sides grow the dictionary in step: the encoder adds the
// string it just sent plus the character that did not match; the decoder adds the same entry when the
// next codeword shows it that character. In transparent mode both run the same string matching over
// the plain characters, so the dictionaries stay equal across mode changes.
//
// The encoder changes mode only at a string boundary. Going transparent it sends the codeword of the
// string it matched, ETM and zeros to the octet boundary; the character that ended the string then goes
// out as an octet. Going back it sends escape and ECM before that character, which starts the next
// codeword. The escape character moves on by 51 each time it occurs in the data, in either mode, so
// both sides keep it in step whichever mode the data went in.
#include "comms/mnp/V42bis.h"

#include <cstddef>
#include <new>

#include "kernel/host/KernelErrors.h"

namespace {

constexpr int kFirstEntry = 259;      // N5
constexpr int kControlCodewords = 3;  // N6
constexpr int kEscapeStep = 51;
constexpr int kCompressedInterval = 256;
constexpr int kTransparentInterval = 64;

// One direction's view of the dictionary.
struct Dictionary {
  TCompressVars* v;
  int base;

  uint16_t& Parent(int code) { return v->parent[static_cast<size_t>(base + code)]; }
  uint16_t& Child(int code) { return v->child[static_cast<size_t>(base + code)]; }
  uint16_t& Sibling(int code) { return v->sibling[static_cast<size_t>(base + code)]; }
  uint8_t& Character(int code) { return v->character[static_cast<size_t>(base + code)]; }

  void Clear() {
    for (int code = 0; code < v->N2; ++code) {
      Parent(code) = code >= kControlCodewords && code < kFirstEntry ? 0 : TCompressVars::kFree;
      Child(code) = 0;
      Sibling(code) = 0;
      Character(code) = code >= kControlCodewords && code < kFirstEntry ? static_cast<uint8_t>(code - 3) : 0;
    }
  }

  // The entry for string + ch, or 0.
  int Find(int string, uint8_t ch) {
    for (int code = Child(string); code != 0; code = Sibling(code))
      if (Character(code) == ch) return code;
    return 0;
  }

  // Makes string + ch the entry at c1, then moves c1 to the next entry to use: the next leaf after it
  // (wrapping to the first entry past N2 - 1), detached from its parent when it is in use. Answers the
  // new entry.
  int Add(int& c1, int string, uint8_t ch) {
    int entry = c1;
    Parent(entry) = static_cast<uint16_t>(string);
    Character(entry) = ch;
    Child(entry) = 0;
    Sibling(entry) = Child(string);
    Child(string) = static_cast<uint16_t>(entry);
    do {
      if (++c1 >= v->N2) c1 = kFirstEntry;
    } while (Child(c1) != 0);
    if (Parent(c1) != TCompressVars::kFree) Detach(c1);
    return entry;
  }

  void Detach(int code) {
    int parent = Parent(code);
    if (Child(parent) == code) {
      Child(parent) = Sibling(code);
    } else {
      for (int other = Child(parent); other != 0; other = Sibling(other)) {
        if (Sibling(other) == code) {
          Sibling(other) = Sibling(code);
          break;
        }
      }
    }
    Parent(code) = TCompressVars::kFree;
    Sibling(code) = 0;
  }
};

// The string matching both sides run: answers true when ch extends the string in hand; false at a string
// boundary, after the dictionary learnt string + ch where it may. `matched` tells the encoder what to
// send.
struct StringBoundary {
  int string;
  int length;
};

bool Extend(Dictionary dictionary, int& c1, int& string, int& length, int& latest, uint8_t ch,
            StringBoundary* ended) {
  TCompressVars* v = dictionary.v;
  if (string < 0) {
    string = ch + kControlCodewords;
    length = 1;
    return true;
  }
  int found = length < v->N7 ? dictionary.Find(string, ch) : 0;
  if (found != 0 && found != latest) {
    string = found;
    ++length;
    return true;
  }
  ended->string = string;
  ended->length = length;
  // An entry that exists already (the one just made) or a string at the length limit is not added.
  if (found == 0 && length < v->N7 && dictionary.Find(string, ch) == 0)
    latest = dictionary.Add(c1, string, ch);
  else
    latest = -1;
  string = ch + kControlCodewords;
  length = 1;
  return false;
}

// ---- Encoder ----

void PutOctet(TCompressVars* v, uint8_t byte) {
  v->encoderOutput(v->context, byte);
}

void PutBits(TCompressVars* v, uint32_t code, int width) {
  v->encBits |= code << v->encBitCount;
  v->encBitCount += width;
  while (v->encBitCount >= 8) {
    PutOctet(v, static_cast<uint8_t>(v->encBits));
    v->encBits >>= 8;
    v->encBitCount -= 8;
  }
}

void AlignOctet(TCompressVars* v) {
  if (v->encBitCount > 0) PutOctet(v, static_cast<uint8_t>(v->encBits));
  v->encBits = 0;
  v->encBitCount = 0;
}

// Sends a codeword, with the step-ups it needs first.
void PutCodeword(TCompressVars* v, int code) {
  while (code >= v->encC3 && v->encC2 < v->largestWidth) {
    PutBits(v, kV42STEPUP, v->encC2);
    ++v->encC2;
    v->encC3 <<= 1;
  }
  PutBits(v, static_cast<uint32_t>(code), v->encC2);
}

void PutTransparent(TCompressVars* v, uint8_t ch) {
  PutOctet(v, ch);
  if (ch == v->encEscape) {
    PutOctet(v, kV42EID);
    v->encEscape = static_cast<uint8_t>(v->encEscape + kEscapeStep);
  }
}

// The compressibility test, run at string boundaries once more characters than the interval were taken.
void TestCompressibility(TCompressVars* v) {
  if (v->testCharacters <= v->testInterval) return;
  if (!v->encTransparent) {
    if (v->testBits > 8 * v->testCharacters + 16) {
      PutCodeword(v, kV42ETM);
      AlignOctet(v);
      v->encTransparent = true;
      v->testInterval = kTransparentInterval;
    }
  } else if (v->testBits + 16 < 8 * v->testCharacters) {
    PutOctet(v, v->encEscape);
    PutOctet(v, kV42ECM);
    v->encTransparent = false;
    v->testInterval = kCompressedInterval;
  }
  v->testCharacters = 0;
  v->testBits = 0;
}

void Flush(TCompressVars* v) {
  if (v->encTransparent) return;  // every character is out already
  if (v->encString < 0 && v->encBitCount == 0) return;
  if (v->encString >= 0) {
    PutCodeword(v, v->encString);
    v->testBits += v->encC2;
  }
  PutCodeword(v, kV42FLUSH);
  AlignOctet(v);
  // The string sent still learns its next character: the decoder adds the entry when the next codeword
  // arrives, flush or not.
  v->encFlushed = v->encString;
  v->encFlushedLength = v->encLength;
  v->encString = -1;
  v->encLength = 0;
}

// ---- Decoder ----

long Fail(TCompressVars* v) {
  v->decError = kV42ProtocolError;
  return v->decError;
}

void Deliver(TCompressVars* v, uint8_t ch) {
  v->decoderOutput(v->context, ch);
}

// A plain character in transparent mode: delivered and run through the string matching.
void DeliverTransparent(TCompressVars* v, uint8_t ch) {
  Deliver(v, ch);
  StringBoundary ended;
  Extend(Dictionary{v, v->decoderBase}, v->decC1, v->decString, v->decLength, v->decLatest, ch, &ended);
}

void ResetDecoder(TCompressVars* v) {
  Dictionary{v, v->decoderBase}.Clear();
  v->decC1 = kFirstEntry;
  v->decC2 = 9;
  v->decTransparent = false;
  v->decEscaped = false;
  v->decString = -1;
  v->decLength = 0;
  v->decLatest = -1;
  v->decBits = 0;
  v->decBitCount = 0;
}

long DecodeCodeword(TCompressVars* v, int code) {
  Dictionary dictionary{v, v->decoderBase};
  if (code >= v->N2 || dictionary.Parent(code) == TCompressVars::kFree) return Fail(v);
  // The string, last character first; entries are never longer than N7, but a walk over damaged links
  // must still end.
  uint8_t text[256];
  int length = 0;
  int walk = code;
  while (walk >= kFirstEntry) {
    if (length >= v->N7 || walk >= v->N2 || dictionary.Parent(walk) == TCompressVars::kFree) return Fail(v);
    text[length++] = dictionary.Character(walk);
    walk = dictionary.Parent(walk);
  }
  if (walk < kControlCodewords) return Fail(v);
  text[length++] = static_cast<uint8_t>(walk - kControlCodewords);
  uint8_t first = text[length - 1];
  // The entry the encoder made when it sent the previous string.
  if (v->decString >= 0) {
    if (v->decLength < v->N7 && dictionary.Find(v->decString, first) == 0)
      v->decLatest = dictionary.Add(v->decC1, v->decString, first);
    else
      v->decLatest = -1;
  }
  for (int i = length - 1; i >= 0; --i) {
    if (text[i] == v->decEscape) v->decEscape = static_cast<uint8_t>(v->decEscape + kEscapeStep);
    Deliver(v, text[i]);
  }
  v->decString = code;
  v->decLength = length;
  return 0;
}

long DecodeCompressed(TCompressVars* v, uint8_t byte) {
  v->decBits |= static_cast<uint32_t>(byte) << v->decBitCount;
  v->decBitCount += 8;
  while (v->decBitCount >= v->decC2) {
    int code = static_cast<int>(v->decBits & ((1u << v->decC2) - 1));
    v->decBits >>= v->decC2;
    v->decBitCount -= v->decC2;
    switch (code) {
      case kV42ETM:
        // The rest of this octet is padding; the string in hand carries on in transparent mode.
        v->decTransparent = true;
        v->decBits = 0;
        v->decBitCount = 0;
        return 0;
      case kV42FLUSH:
        v->decBits = 0;
        v->decBitCount = 0;
        return 0;
      case kV42STEPUP:
        if (v->decC2 >= v->largestWidth) return Fail(v);
        ++v->decC2;
        break;
      default:
        if (DecodeCodeword(v, code) != 0) return v->decError;
        break;
    }
  }
  return 0;
}

long DecodeTransparent(TCompressVars* v, uint8_t byte) {
  if (v->decEscaped) {
    v->decEscaped = false;
    switch (byte) {
      case kV42ECM:
        v->decTransparent = false;
        v->decBits = 0;
        v->decBitCount = 0;
        return 0;
      case kV42EID: {
        uint8_t ch = v->decEscape;
        v->decEscape = static_cast<uint8_t>(v->decEscape + kEscapeStep);
        DeliverTransparent(v, ch);
        return 0;
      }
      case kV42RESET:
        ResetDecoder(v);
        return 0;
      default:
        return Fail(v);
    }
  }
  if (byte == v->decEscape) {
    v->decEscaped = true;
    return 0;
  }
  DeliverTransparent(v, byte);
  return 0;
}

int LargestWidth(int N2) {
  int width = 9;
  while ((1 << width) < N2)
    ++width;
  return width;
}

}  // namespace

long V42CreateCompressVars(TCompressVars** vars) {
  void* block = ::operator new(kV42BlockSize, std::nothrow);
  *vars = block != nullptr ? new (block) TCompressVars() : nullptr;
  return *vars != nullptr ? 0 : kOSErrNoMemory;
}

void V42DisposeCompressVars(TCompressVars* vars) {
  if (vars == nullptr) return;
  vars->~TCompressVars();
  ::operator delete(vars);
}

long V42InitCompress(TCompressVars* v, int direction, int N2, int N7, TCompressOutput encoderOutput,
                     TCompressOutput decoderOutput, void* context) {
  int most = direction == kV42BothDirections ? kV42MostEntries / 2 : kV42MostEntries;
  if (N2 < 512 || N2 > most || N7 < 6 || N7 > 250 || direction < 1 || direction > 3) return kV42ProtocolError;
  *v = TCompressVars();
  v->direction = direction;
  v->N2 = N2;
  v->N7 = N7;
  v->decoderBase = direction == kV42BothDirections ? N2 : 0;
  v->largestWidth = LargestWidth(N2);
  v->encoderOutput = encoderOutput;
  v->decoderOutput = decoderOutput;
  v->context = context;
  if (direction != kV42DecodeOnly) Dictionary{v, 0}.Clear();
  if (direction != kV42EncodeOnly) ResetDecoder(v);
  return 0;
}

void BTEncode(TCompressVars* v, int value) {
  if (value == kV42FlushRequest) {
    Flush(v);
    return;
  }
  uint8_t ch = static_cast<uint8_t>(value);
  ++v->testCharacters;
  if (v->encString < 0 && v->encFlushed >= 0) {
    // The first character after a flush ends the flushed string as any unmatched character would.
    v->encString = v->encFlushed;
    v->encLength = v->encFlushedLength;
    v->encFlushed = -1;
    Dictionary dictionary{v, 0};
    if (v->encLength < v->N7 && dictionary.Find(v->encString, ch) == 0)
      v->encLatest = dictionary.Add(v->encC1, v->encString, ch);
    else
      v->encLatest = -1;
    v->encString = ch + kControlCodewords;
    v->encLength = 1;
  } else if (StringBoundary ended;
             !Extend(Dictionary{v, 0}, v->encC1, v->encString, v->encLength, v->encLatest, ch, &ended)) {
    if (!v->encTransparent) PutCodeword(v, ended.string);
    v->testBits += v->encC2;
    TestCompressibility(v);
  }
  if (v->encTransparent)
    PutTransparent(v, ch);
  else if (ch == v->encEscape)
    v->encEscape = static_cast<uint8_t>(v->encEscape + kEscapeStep);
}

void BTFlush(TCompressVars* v) {
  BTEncode(v, kV42FlushRequest);
}

long BTDecode(TCompressVars* v, uint8_t byte) {
  if (v->decError != 0) return v->decError;
  return v->decTransparent ? DecodeTransparent(v, byte) : DecodeCompressed(v, byte);
}

void V42EncodeHook(void* vars, uint8_t byte) {
  BTEncode(static_cast<TCompressVars*>(vars), byte);
}

void V42FlushHook(void* vars, uint8_t) {
  BTEncode(static_cast<TCompressVars*>(vars), kV42FlushRequest);
}

long V42DecodeHook(void* vars, uint8_t byte) {
  return BTDecode(static_cast<TCompressVars*>(vars), byte);
}
