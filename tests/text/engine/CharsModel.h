// Character storage against a plain model: chunks kept in one block as a store's large binary keeps
// them (with switches that make the storage fail), a checker that compares a characters object with the
// model (contents, count, characters, searches across chunk borders, line characters) and a chunked
// one's chunk list with its invariants and its stream form, and a seeded random editor.
#pragma once

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "text/engine/TXChars.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXStream.h"

namespace chars_model {

// Runs the same random replacements against a characters object and a plain u16string, and reports
// the first difference. RandomEdits applies each replacement to the object first and to the model
// only once that succeeds, then calls the caller's check, which can combine CheckChars with
// CheckChunks. The checkers return an empty string for success and a description otherwise, so
// they need no test framework. Every draw comes from a passed or seeded mt19937, so a reported
// seed and step lead back to the same edit.
class TMemoryChunkedChars : public TXChunkedChars {
 public:
  explicit TMemoryChunkedChars(int chunkSize) : TXChunkedChars(chunkSize) {}
  // Every chunk takes a full slot however few characters it holds, so with a chunk size of 8 chunk
  // 2 starts at unit 16. The pointer goes stale once chunks are allocated or removed, because the
  // vector may move or shift its units.
  unsigned short* GetChunkPtr(long index, unsigned char, unsigned char) override {
    return fUnits.data() + index * fChunkSize;
  }
  // Opens n zeroed slots in front of chunk first and moves the later ones up: with size 8, first 1
  // and n 2, 16 units go in at unit 8 and the old chunk 1 becomes chunk 3. The failure is returned
  // before anything moves.
  long AllocateChunks(long first, long n) override {
    if (fFailAllocate) return kTXErrOutOfMemory;
    fUnits.insert(fUnits.begin() + first * fChunkSize, static_cast<size_t>(n * fChunkSize), 0);
    return 0;
  }
  long RemoveChunks(long first, long n) override {
    // Fails before erasing, so the storage still has all its chunks when the caller sees the
    // error.
    if (fFailRemove) return -10617;
    fUnits.erase(fUnits.begin() + first * fChunkSize, fUnits.begin() + (first + n) * fChunkSize);
    return 0;
  }
  // Divides without remainder, since allocation and removal change the size by whole chunks.
  long StorageChunks() const { return static_cast<long>(fUnits.size()) / fChunkSize; }

  std::vector<unsigned short> fUnits;
  // Both switches stay on until the test clears them, so every later call of that kind fails too.
  bool fFailAllocate = false;
  bool fFailRemove = false;
};

inline std::u16string Contents(TXChars& chars) {
  std::u16string text(static_cast<size_t>(chars.Count()), u'\0');
  TXTextDescriptor target;
  // The descriptor covers the string's own buffer, which therefore must have its full length
  // before CopyTo writes into it.
  target.Set(reinterpret_cast<unsigned short*>(text.data()), chars.Count());
  chars.CopyTo(&target, 0, chars.Count());
  return text;
}

// Gives one character per unit, so an offset in a message can be counted off in the printed text:
// "a\rb" prints as "a.b".
inline std::string Printable(const std::u16string& text) {
  std::string out;
  for (char16_t c : text)
    out += c >= 32 && c < 127 ? static_cast<char>(c) : '.';
  return out;
}

// Searching for 12 means either paragraph break, 13 or 10, and does not match a 12 in the text;
// any other character matches only itself.
inline bool ModelMatches(char16_t ch, char16_t unit) {
  return ch == 12 ? unit == 13 || unit == 10 : unit == ch;
}

// "" when the chunk list holds: no chunk empty or above the chunk size, the last end the count, the
// storage as many chunks as the list, and the stream form read back into the same lengths.
inline std::string CheckChunks(TXChunkedChars& chars, long storageChunks) {
  const TXRanges& chunks = chars.Chunks();
  // For an object without characters this requires the list to report an end of 0.
  if (chunks.GetLastRangeEnd() != chars.Count()) return "the last chunk's end is not the count";
  for (long i = 0; i < chunks.Count(); ++i) {
    long length = chunks.GetRangeLen(i);
    if (length < 1 || length > chars.ChunkSize())
      return "chunk " + std::to_string(i) + " holds " + std::to_string(length);
  }
  // A negative storageChunks skips this comparison, for callers that cannot count the storage.
  if (storageChunks >= 0 && storageChunks != chunks.Count())
    return "storage of " + std::to_string(storageChunks) + " chunks for " + std::to_string(chunks.Count());
  TXHandleStream stream;
  if (chars.WriteChunksRanges(&stream) != 0) return "the chunk list was not written";
  // Writing leaves the position behind the list, so reading has to start over from 0.
  stream.SetPosition(0);
  TMemoryChunkedChars back(chars.ChunkSize());
  if (back.ReadChunksRanges(&stream) != 0) return "the chunk list was not read back";
  if (back.Count() != chars.Count() || back.Chunks().Count() != chunks.Count())
    return "the chunk list read back differs";
  // With equal chunk counts, equal ends also mean equal lengths.
  for (long i = 0; i < chunks.Count(); ++i)
    if (back.Chunks().GetRangeEnd(i) != chunks.GetRangeEnd(i))
      return "chunk end " + std::to_string(i) + " read back differs";
  return "";
}

// "" when the characters object reads as the model.
inline std::string CheckChars(TXChars& chars, const std::u16string& model, std::mt19937& random) {
  // Comes first because the search for the differing offset below indexes both strings by the
  // model's size.
  if (chars.Count() != static_cast<long>(model.size()))
    return "count " + std::to_string(chars.Count()) + " for " + std::to_string(model.size());
  std::u16string contents = Contents(chars);
  if (contents != model) {
    size_t at = 0;
    while (at < model.size() && contents[at] == model[at])
      ++at;
    return "contents differ from offset " + std::to_string(at) + ": " + Printable(contents) + " for " +
           Printable(model);
  }
  long n = static_cast<long>(model.size());
  for (int probe = 0; probe < 6; ++probe) {
    // The start may be n itself, so the position behind the last character is probed as well; n +
    // 1 also keeps the modulus above zero for an empty model.
    long start = static_cast<long>(random() % static_cast<unsigned>(n + 1));
    // The count can be 0 or reach past the end of the text; the expected results are clipped to n.
    long count = static_cast<long>(random() % 40);
    if (chars.GetChar(start) != (start < n ? model[static_cast<size_t>(start)] : 0))
      return "GetChar " + std::to_string(start);
    for (char16_t ch : {u'a', u'e', char16_t{12}, char16_t{9}}) {
      long expected = -1;
      // Forward results are distances from start: in "ab\rc" a search for 12 from 1 over 3
      // characters gives 1, and -1 means not found.
      for (long i = start; i < std::min(n, start + count); ++i)
        if (ModelMatches(ch, model[static_cast<size_t>(i)])) {
          expected = i - start;
          break;
        }
      long got = chars.SearchChar(ch, start, count);
      if (start >= n) expected = -1;
      if (got != expected)
        return "SearchChar " + std::to_string(ch) + " from " + std::to_string(start) + ": " +
               std::to_string(got) + " for " + std::to_string(expected);
      long back = -1;
      // Backward distances begin at 1, as the character at start is not examined: in "ab\rc" from
      // 3, 12 is found at 1 and 'a' at 3. The smaller of count and start keeps the index from
      // going below 0.
      for (long i = 1; i <= std::min(count, start); ++i)
        if (ModelMatches(ch, model[static_cast<size_t>(start - i)])) {
          back = i;
          break;
        }
      got = chars.SearchCharBack(ch, start, count);
      if (got != back)
        return "SearchCharBack " + std::to_string(ch) + " from " + std::to_string(start) + ": " +
               std::to_string(got) + " for " + std::to_string(back);
    }
    long control = -1;
    for (long i = start; i < std::min(n, start + count); ++i)
      if (model[static_cast<size_t>(i)] < 32) {
        control = i - start;
        break;
      }
    unsigned short found = 0;
    if (chars.GetCtrlCharOffset(start, count, &found) != control)
      return "GetCtrlCharOffset from " + std::to_string(start);
    // Clipped to what the text still holds: from 10 in 12 characters a count of 30 leaves 2. When
    // nothing is left, the returned pointer is not looked at and no chunk is released.
    long wanted = std::min({count, 128L, n - start});
    long chunkRef = 0;
    const unsigned short* line = chars.GetLineChars(start, count, &chunkRef);
    if (wanted > 0) {
      if (line == nullptr) return "GetLineChars gave nothing";
      if (std::memcmp(line, model.data() + start, static_cast<size_t>(wanted) * 2) != 0)
        return "GetLineChars from " + std::to_string(start);
      // The chunk is released only after the comparison, which still reads through the line
      // pointer.
      chars.ReleaseCharChunk(chunkRef);
    }
  }
  return "";
}

inline std::u16string RandomText(std::mt19937& random, long n) {
  static const char16_t kAlphabet[] = u"abcde\r\n\t xyz";
  std::u16string text;
  // The array has 13 units including the terminator, so the modulus is 12 and the terminating zero
  // is never drawn.
  for (long i = 0; i < n; ++i)
    text += kAlphabet[random() % (sizeof kAlphabet / 2 - 1)];
  return text;
}

// Random replacements, insertions and removals (some from a stream) on chars and the model; after each
// step `check` answers "" or what went wrong, which ends the run with the step and seed.
inline std::string RandomEdits(TXChars& chars, uint32_t seed, int steps, long largest,
                               const std::function<std::string()>& check, std::u16string* model) {
  std::mt19937 random(seed);
  for (int step = 0; step < steps; ++step) {
    long n = static_cast<long>(model->size());
    // A start of n makes an insertion append.
    long start = static_cast<long>(random() % static_cast<unsigned>(n + 1));
    long len = 0;
    long insert = 0;
    // Picks a pure insertion, a pure removal, a replacement with both sides up to half of largest,
    // or an insertion of at most 3 characters. Lengths of 0 are possible in each.
    switch (random() % 4) {
      case 0:
        insert = static_cast<long>(random() % static_cast<unsigned>(largest + 1));
        break;
      case 1:
        len = static_cast<long>(random() % static_cast<unsigned>(largest + 1));
        break;
      case 2:
        len = static_cast<long>(random() % static_cast<unsigned>(largest / 2 + 1));
        insert = static_cast<long>(random() % static_cast<unsigned>(largest / 2 + 1));
        break;
      default:
        insert = static_cast<long>(random() % 4);
    }
    // Keeps the removal inside the text: with n 10 and start 8, a length of 5 becomes 2.
    len = std::min(len, n - start);
    std::u16string text = RandomText(random, insert);
    long result;
    // About one step in five first copies the text into a stream and rewinds it, so Replace also
    // gets its characters from a stream source.
    if (random() % 5 == 0) {
      TXHandleStream stream;
      TXTextDescriptor buffer;
      buffer.Set(reinterpret_cast<unsigned short*>(text.data()), insert);
      TXTextDescriptor sink;
      sink.Set(&stream, insert);
      buffer.CopyTo(&sink, insert);
      stream.SetPosition(0);
      TXTextDescriptor source;
      source.Set(&stream, insert);
      result = chars.Replace(start, len, &source);
    } else {
      TXTextDescriptor source;
      source.Set(reinterpret_cast<unsigned short*>(text.data()), insert);
      result = chars.Replace(start, len, &source);
    }
    // A nonzero result ends the run before the model changes, so storage failures must not be
    // switched on during these edits.
    if (result != 0)
      return "seed " + std::to_string(seed) + " step " + std::to_string(step) + ": Replace gave " +
             std::to_string(result);
    // The model has to catch up before check runs, since check compares the two.
    model->replace(static_cast<size_t>(start), static_cast<size_t>(len), text);
    std::string fault = check();
    if (!fault.empty())
      return "seed " + std::to_string(seed) + " step " + std::to_string(step) + " (" + std::to_string(len) +
             " at " + std::to_string(start) + " replaced by " + std::to_string(insert) + "): " + fault;
  }
  return "";
}

}  // namespace chars_model
