// The compiler's input streams: source text as 16-bit characters, read one at a time with one
// character of push-back, with the current line number and a file name for messages. A string
// stream reads a string object; a standard-I/O stream reads an open host file of UTF-8 text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/UnicodeText.h"
#include "objects/Objects.h"

// What `GetChar` answers at the end of the input; `UngetChar` ignores it.
constexpr UniChar kEndOfInput = 0xFFFF;
constexpr long kMaxFilenameLength = 255;

// The character encoding of source files: encoding 1, in which no byte starts a two-byte character,
// so that files are read as UTF-8 (see `TStdioInputStream`); under an encoding with two-byte
// characters they are read as those. Nothing in the program changes it.
extern unsigned long gVeltorScriptCompilerCharacterEncoding;

class TInputStream {
 public:
  TInputStream();
  virtual ~TInputStream();
  TInputStream(const TInputStream&) = delete;
  TInputStream& operator=(const TInputStream&) = delete;

  // The next character, or `kEndOfInput`. Units of a stream's window are served here; the rest
  // come from `ReadChar`.
  UniChar GetChar() {
    if (fNext < fEnd) {
      UniChar c = *fNext++;
      if (c == kWindowLineEnd) ++fLineNumber;
      return c;
    }
    return ReadChar();
  }
  // Pushes c back so that the next `GetChar` answers it again. In a window that is one step back
  // (the unit read last), the end of the input is never pushed back.
  void UngetChar(UniChar c) {
    if (fNext == nullptr) {
      PutBackChar(c);
      return;
    }
    if (c == kEndOfInput) return;
    if (c == kWindowLineEnd) --fLineNumber;
    if (fNext > fBegin) --fNext;
  }
  // True when no character is left.
  virtual bool End() = 0;

  const char* GetFilename() const { return fFilename; }
  // Copies at most 255 characters of name.
  void SetFilename(const char* name);

  // The current line: line ends read so far, counted from 0 in a string and from 1 in a file.
  int64_t fLineNumber = 0;

 protected:
  // What a stream without a window reads and pushes back.
  virtual UniChar ReadChar() = 0;
  virtual void PutBackChar(UniChar c) = 0;

  // The only line end of a window's units.
  static constexpr UniChar kWindowLineEnd = 13;

  char fFilename[kMaxFilenameLength + 1];
  // A stream whose units are all in memory reads them from this window: fBegin to fEnd, the next at
  // fNext. Streams without one leave all three null.
  const UniChar* fBegin = nullptr;
  const UniChar* fNext = nullptr;
  const UniChar* fEnd = nullptr;
};

// A stream over the 16-bit units of a string object; the string's final 0 unit is never read. Only
// carriage returns count as line ends. The units are copied out of the string when the stream is
// first read: a string stream is read only while its text is parsed, which runs no script and only
// allocates, so the string holds the same units throughout, wherever a collection moves it.
class TStringInputStream final : public TInputStream {
 public:
  explicit TStringInputStream(const RefVar& string);
  ~TStringInputStream() override;

  bool End() override;

 protected:
  UniChar ReadChar() override;
  void PutBackChar(UniChar c) override;

 private:
  // Copies the string's units once and opens the window on them; an object that has no length
  // throws here as at every read.
  void TakeUnits();

  RefStruct* fString;  // held for the stream's life
  std::vector<UniChar> fUnits;
  bool fTaken = false;
};

// A stream over an open host file, which the caller owns and closes. A line feed, a carriage return
// or the pair of them each read as one carriage return. The host's source text is UTF-8: a well-formed
// sequence reads as its character (a surrogate pair above 0xFFFF), any other byte as the character of
// its own value; under a two-byte compiler encoding its two-byte characters read as lead * 256 + trail.
// A read error throws "couldn't open file".
class TStdioInputStream : public TInputStream {
 public:
  TStdioInputStream(FILE* file, const char* name);
  ~TStdioInputStream() override;

  bool End() override;

 protected:
  UniChar ReadChar() override;
  void PutBackChar(UniChar c) override;

 private:
  int ReadByte();
  void PushBackByte(int byte);
  void PushBackChar(UniChar c);
  // The character of a UTF-8 sequence that begins with lead; bytes read past it are pushed back.
  UniChar DecodeUTF8(int lead);

  FILE* fFile;
  // Bytes read ahead of a decoded character, and characters pushed back (or the low half of a
  // surrogate pair still to come); the last one in is read first.
  static constexpr int kPushBackLimit = 8;
  uint8_t fPushBack[kPushBackLimit];
  int fPushBackCount = 0;
  UniChar fPending[kPushBackLimit];
  int fPendingCount = 0;
};
