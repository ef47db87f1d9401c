// The stroke journal: records finished pen strokes as journal records for a script receiver, and plays
// recorded or synthetic strokes back into the tablet sample ring at the pace of their recording. Every
// size read from a journal file or a stroke binary is checked against the binary before it is used; a
// record that does not fit ends the replay as a bad file.
#pragma once

#include <cstdint>

#include "objects/RefHandles.h"

class TStroke;

// Results of the journal functions (script integers).
constexpr long kJournalBusy = -1;        // recording or replaying already
constexpr long kJournalNoReporter = -2;  // no test reporter for the word replay
constexpr long kJournalBadFile = -3;     // a journal file or record that cannot be read

// Journalling states of `gJournallingState` (the recognition framework's word).
constexpr long kJournalIdle = 0;
constexpr long kJournalRecording = 1;
constexpr long kJournalReplaying = 2;

// A multi-stroke file begins this many ticks after the replay starts.
constexpr unsigned long kJournalFileLeadTicks = 300;

// Journal file layout (big-endian):
//   0  2  not read          2  2  format version (1 or 2)      4  2  stroke records
//   6  2  nominal rate      8  2  spare word (kept, unused)   10 14  not read
//   24 .. stroke records back to back, then an optional word section ('WRPL', count, entries).
// Stroke record: 0 4 length from the record's start (at least 16), 4 4 samples n, 8 4 start tick,
// 12 4 end tick, 16 .. n samples: version 1 a tablet sample word (4 bytes), version 2 x and y (16.16
// pixels, 4 bytes each), pen flags (2 bytes, the kind in the low 4 bits), pressure and tip (2 bytes).
constexpr long kJournalHeaderSize = 24;
constexpr long kJournalRecordHeaderSize = 16;
constexpr long kJournalV1SampleSize = 4;
constexpr long kJournalV2SampleSize = 12;

// The tablet as the replay reaches it; tests replace the entries to watch the words go by.
struct TJournalTablet {
  long (*insertSample)(unsigned long word, unsigned long time);
  long (*startBypass)();
  long (*stopBypass)();
};
extern TJournalTablet gJournalTablet;

// A version-2 sample as a tablet sample word.
inline unsigned long JournalV2Word(uint32_t x, uint32_t y, uint16_t flags) {
  return static_cast<uint32_t>((x << 5) | (y >> 9) | (flags & 15u));
}

// The replay of a journal file, of one stroke record or of a synthetic line (at most one at a time).
class JournalReplayHandler {
 public:
  JournalReplayHandler();
  ~JournalReplayHandler();
  JournalReplayHandler(const JournalReplayHandler&) = delete;
  JournalReplayHandler& operator=(const JournalReplayHandler&) = delete;

  // Starts a stroke record: bytes in file order unless inHostOrder (then it is a record this handler
  // built). Copies what lies inside the record's length. 0, -1 while a stroke plays, -3 for a record
  // shorter than its header or than its own length field, or the memory error.
  long PlayAStroke(const uint8_t* record, long available, long h, long v, bool inHostOrder);
  // The next sample word to release; 1 when one was produced.
  long GetNextTabletSample(unsigned long* word);
  // Reads the file's header (false for a file too short or of an unknown version).
  bool ParseStrokeFileHeader();
  void SetStrokesToPlay(long n);
  bool IsJournalReplayBusy() const { return fBusy; }
  void DropStroke();

  RefStruct fFile;  // the journal file binary
  uint16_t fStrokeCount = 0;
  uint16_t fVersion = 1;
  uint16_t fStrokesToPlay = 0;
  long fHOffset = 0;
  long fVOffset = 0;
  uint16_t fNominalRate = 0;
  uint16_t fSpareWord = 0;
  uint16_t fStrokeNumber = 0;  // from 1
  long fSampleCount = 0;
  long fDuration = 0;
  unsigned long fBaseTick = 0;
  unsigned long fStartTick = 0;
  unsigned long fSlowMark = 0;
  long fNextIndex = 0;
  long fSamplesDue = 0;
  bool fSlow = false;
  bool fBusy = false;
  bool fFilePlaying = false;
  bool fFirstOfStroke = false;  // the word just released began its stroke
  long fRecordOffset = kJournalHeaderSize;
  long fRecordLength = 0;

 private:
  bool GetNextStroke();
  unsigned long SampleWord(long index) const;

  // The current stroke in host order: its samples (version 1 words, or x, y and flags per sample).
  uint32_t* fSamples = nullptr;
  bool fCurrent = false;
};

extern JournalReplayHandler* gJournalReplayHandler;
// Raised by `StdioOff`, lowered by `StdioOn`; 1 at start.
extern long gStdioOffCount;
// The test reporter that the word replay reports through; null without a test agent.
extern void* gTestReporterForVelt;

// Host operations.
void JournalRecordAStroke(TStroke* stroke);
void JournalAgentIdle();
void JournalInsertTabletSamople();
void JournalStopReplay();
bool IsJournalReplayBusy();
void StdioOn();
void StdioOff();

// The script functions (`RegisterJournalNatives`) and the embedding host's globals.
void RegisterJournalNatives();
void InstallJournalHostNatives();
// Installs the journal's hooks into stroke building and the host tablet's wait, points the word
// replay's entry points at the recognition framework's replay, and lets it switch standard output.
void InstallJournalHooks();

Ref FJournalStartRecord(const RefVar& receiver, const RefVar& selector, const RefVar& version);
Ref FJournalStopRecord(const RefVar& receiver);
Ref FJournalReplayAStroke(const RefVar& receiver, const RefVar& record, const RefVar& h, const RefVar& v,
                          const RefVar& version, const RefVar& rate, const RefVar& word);
Ref FJournalReplayALine(const RefVar& receiver, const RefVar& hStart, const RefVar& vStart,
                        const RefVar& hEnd, const RefVar& vEnd, const RefVar& style, const RefVar& rate);
Ref FJournalReplayStrokes(const RefVar& receiver, const RefVar& file, const RefVar& h, const RefVar& v,
                          const RefVar& count);
Ref FJournalReplayBusy(const RefVar& receiver);
Ref FStartBypassTablet(const RefVar& receiver);
Ref FStopBypassTablet(const RefVar& receiver);
Ref FInsertTabletSample(const RefVar& receiver, const RefVar& h, const RefVar& v, const RefVar& kind,
                        const RefVar& time);
Ref FJournalReplayWords(const RefVar& receiver, const RefVar& file, const RefVar& h, const RefVar& v);
Ref FJournalReplayWordsBusy(const RefVar& receiver);
Ref FJournalStopReplayWords(const RefVar& receiver);
