// The circular buffer with end-of-message markers.
//
// Block layout (one block from the memory manager):
//   offset 0                 the byte ring, size bytes ((requested AND NOT 3) + 4, or capped for kind 2)
//   offset round8(size)      the marker ring: markers + 1 entries of {index, info}, each two host
//                            unsigned longs; an empty entry has index 0xFFFFFFFF and info 0
//
// Indices are host unsigned longs and every step wraps modulo the ring's size; nothing reads or
// writes outside the ring, whatever width the host gives an unsigned long.
#include "base/CircleBuf.h"

#include <algorithm>
#include <cstring>

#include "base/BaseErrors.h"
#include "base/BufferList.h"
#include "base/Memory.h"

namespace {

// Two 8-byte unsigned longs fill this exactly; a wider SCircleBufMarker would overrun the room
// Allocate sets aside.
constexpr unsigned long kMarkerEntryBytes = 16;  // room given to each marker entry
constexpr unsigned long kDMAKindCapped = 2;
constexpr unsigned long kCappedBlockBytes = 4032;
constexpr unsigned long kLargestRequest = 1UL << 40;  // far beyond any ring; keeps the sums exact
constexpr unsigned char kAlignMessages = 1;           // the alignment flag's bit

// Rounds up to a multiple of 8, so 12 becomes 16 and 16 stays 16.
unsigned long RoundUp8(unsigned long value) {
  return (value + 7) & ~7UL;
}

}  // namespace

TCircleBuf::~TCircleBuf() {
  Deallocate();
}

// With the sizes and indices at 0, Wrap answers 0 and the counts are 0, so the other calls see an
// empty, full ring instead of a dangling one. Calling it twice does no harm.
void TCircleBuf::Deallocate() {
  if (fBuffer != nullptr) DisposPtr(reinterpret_cast<Ptr>(fBuffer));
  fBuffer = nullptr;
  fSize = 0;
  fMarkers = nullptr;
  fMarkerSize = 0;
  fStart = fEnd = fNext = fMarkerStart = fMarkerEnd = 0;
}

long TCircleBuf::Allocate(unsigned long size) {
  return Allocate(size, 0, 0, 0);
}

// The old block goes first, so a failed call leaves no ring at all rather than the previous one.
// The limits are tested before any sum is formed, which keeps the additions and the multiplication
// below from overflowing.
long TCircleBuf::Allocate(unsigned long size, int markers, unsigned char kind, unsigned char align) {
  Deallocate();
  if (size > kLargestRequest || markers < 0 || static_cast<unsigned long>(markers) > kLargestRequest)
    return kOSErrOutOfMemory;
  // One entry more than asked for, because equal marker indices mean empty and one entry must
  // therefore stay unused.
  unsigned long markerBytes =
      markers != 0 ? (static_cast<unsigned long>(markers) + 1) * kMarkerEntryBytes : 0;
  // The extra word covers both the rounding down and the byte that is always kept free: a request
  // for 10 gives a ring of 12 that holds 11 bytes, and a request for 0 gives 4.
  unsigned long ringSize = (size & ~3UL) + 4;
  unsigned long blockBytes = markerBytes + RoundUp8(ringSize);
  if (kind == kDMAKindCapped && blockBytes > kCappedBlockBytes) {
    // The marker ring must still leave a ring of at least one word.
    if (markerBytes + 8 > kCappedBlockBytes) return kOSErrOutOfMemory;
    blockBytes = kCappedBlockBytes;
    // The byte ring gives way, not the markers: with 100 markers they take 101 * 16 = 1616 bytes
    // and the ring gets 2416. The result is a multiple of 16, so rounding it up to 8 adds nothing
    // and the markers still end within the block.
    ringSize = kCappedBlockBytes - markerBytes;
  }
  Ptr block = NewPtr(static_cast<size_t>(blockBytes));
  if (block == nullptr) return kOSErrOutOfMemory;
  fBuffer = reinterpret_cast<unsigned char*>(block);
  fSize = ringSize;
  fDMAKind = kind;
  fAlignment = align;
  if (markers != 0) {
    fMarkerSize = static_cast<unsigned long>(markers) + 1;
    fMarkers = reinterpret_cast<SCircleBufMarker*>(fBuffer + RoundUp8(ringSize));
    // NextMarker treats an entry with this index as no marker, so the entries must not start with
    // whatever the block held.
    for (unsigned long i = 0; i < fMarkerSize; ++i)
      fMarkers[i] = SCircleBufMarker{kNoMarkerIndex, 0};
  }
  return kCircleBufDone;
}

// The marker entries keep their old contents, but equal marker indices make MarkerCount 0, and
// NextMarker then answers null without looking at them.
void TCircleBuf::Reset() {
  fStart = fEnd = 0;
  fMarkerStart = fMarkerEnd = 0;
}

// In a ring of 12, from 10 to 3 is 3 + 12 - 10 = 5. Equal indices give 0, so a completely filled
// ring would look empty; that is why writers leave one byte free.
unsigned long TCircleBuf::Distance(unsigned long from, unsigned long to) const {
  if (fSize == 0) return 0;
  return to >= from ? to - from : to + fSize - from;
}

unsigned long TCircleBuf::BufferCount() const {
  return Distance(fStart, fEnd);
}

unsigned long TCircleBuf::BufferSpace() const {
  if (fSize == 0) return 0;
  return fSize - 1 - BufferCount();
}

// Marker room is tested first, so a ring short of both answers kCircleBufNoMarkerRoom.
long TCircleBuf::BufferSpace(unsigned long n) const {
  if (HasMarkers() && MarkerSpace() == 0) return kCircleBufNoMarkerRoom;
  if (BufferSpace() < n) return kCircleBufFull;
  return kCircleBufDone;
}

unsigned long TCircleBuf::MarkerCount() const {
  if (!HasMarkers()) return 0;
  return fMarkerEnd >= fMarkerStart ? fMarkerEnd - fMarkerStart : fMarkerEnd + fMarkerSize - fMarkerStart;
}

unsigned long TCircleBuf::MarkerSpace() const {
  if (!HasMarkers()) return 0;
  return fMarkerSize - 1 - MarkerCount();
}

const SCircleBufMarker* TCircleBuf::NextMarker() const {
  if (MarkerCount() == 0) return nullptr;
  const SCircleBufMarker* marker = &fMarkers[fMarkerStart];
  return marker->index != kNoMarkerIndex ? marker : nullptr;
}

// A marker equal to the end index still counts, since it stands just after its message's last
// byte. In a ring of 12 with start 10 and end 3 there are 5 bytes: a marker at 1 is 3 away and
// within the data, one at 5 is 7 away and beyond it.
unsigned long TCircleBuf::MarkerWithinData() const {
  const SCircleBufMarker* marker = NextMarker();
  if (marker == nullptr || marker->index >= fSize) return kNoMarkerIndex;
  return Distance(fStart, marker->index) <= BufferCount() ? marker->index : kNoMarkerIndex;
}

// The caller must have seen a marker through NextMarker first: without a marker ring there is no
// entry to read and the modulo would divide by zero.
SCircleBufMarker TCircleBuf::TakeMarker() {
  SCircleBufMarker& entry = fMarkers[fMarkerStart];
  SCircleBufMarker taken = entry;
  entry.index = kNoMarkerIndex;
  fMarkerStart = (fMarkerStart + 1) % fMarkerSize;
  return taken;
}

// Markers are kept in the order they are added, and readers look only at the oldest, so they must
// be added in the order of the data they end.
long TCircleBuf::AddMarker(unsigned long index, unsigned long info) {
  if (!HasMarkers() || MarkerSpace() == 0) return kCircleBufNoMarkerRoom;
  fMarkers[fMarkerEnd] = SCircleBufMarker{Wrap(index), info};
  fMarkerEnd = (fMarkerEnd + 1) % fMarkerSize;
  return kCircleBufDone;
}

// The writer pads to the next word only when the padding fits in the free space; the reader skips the
// padding only as far as the data goes, so that the two never cross.
void TCircleBuf::AlignEnd() {
  // The ring's size is a multiple of 4, so a wrapped result is still aligned: in a ring of 12, an
  // end of 10 rounds to 12 and wraps to 0.
  unsigned long rounded = Wrap((fEnd + 3) & ~3UL);
  if (Distance(fEnd, rounded) <= BufferSpace()) fEnd = rounded;
  fNext = fEnd;
}

void TCircleBuf::AlignStart() {
  unsigned long rounded = Wrap((fStart + 3) & ~3UL);
  // With start 5 and end 6 the rounded index 8 is 3 away but only 1 byte is there, so start stops
  // at 6 and the ring is empty.
  fStart = Distance(fStart, rounded) <= BufferCount() ? rounded : fEnd;
}

// Reading.

long TCircleBuf::PeekNextByte(unsigned char* byte) {
  if (fStart == fEnd) return kCircleBufEmpty;
  *byte = fBuffer[fStart];
  return kCircleBufDone;
}

// Leaves both the byte and its marker in place. The info is that of the next marker even when its
// message ends further on, so only kCircleBufEndOfMessage says that it belongs to this byte.
long TCircleBuf::PeekNextByte(unsigned char* byte, unsigned long* info) {
  if (fStart == fEnd) return kCircleBufEmpty;
  *byte = fBuffer[fStart];
  if (HasMarkers()) {
    const SCircleBufMarker* marker = NextMarker();
    if (info != nullptr) *info = marker != nullptr ? marker->info : 0;
    if (marker != nullptr && marker->index == Wrap(fStart + 1)) return kCircleBufEndOfMessage;
  }
  return kCircleBufDone;
}

long TCircleBuf::GetNextByte(unsigned char* byte) {
  return GetNextByte(byte, nullptr);
}

long TCircleBuf::GetNextByte(unsigned char* byte, unsigned long* info) {
  if (fStart == fEnd) return kCircleBufEmpty;
  *byte = fBuffer[fStart];
  fStart = Wrap(fStart + 1);
  const SCircleBufMarker* marker = NextMarker();
  // Compared after the step, because a marker holds the index after the last byte: reading the
  // byte at 11 in a ring of 12 moves start to 0, which matches a marker at 0.
  if (marker != nullptr && marker->index == fStart) {
    SCircleBufMarker taken = TakeMarker();
    if (info != nullptr) *info = taken.info;
    return kCircleBufEndOfMessage;
  }
  return kCircleBufDone;
}

// Copies at most up to the next message end. On return count holds what was left unused, not what
// was copied: asking for 10 of a 4-byte message leaves 6 and answers kCircleBufEndOfMessage.
// Finding nothing answers kCircleBufDone with count unchanged.
long TCircleBuf::CopyOut(unsigned char* p, unsigned long& count, unsigned long* info) {
  unsigned long marker = MarkerWithinData();
  unsigned long available = marker != kNoMarkerIndex ? Distance(fStart, marker) : BufferCount();
  if (available == 0) return kCircleBufDone;
  unsigned long n = std::min(available, count);
  long result = count < available ? kCircleBufCountUsedUp : kCircleBufDone;
  bool wholeMessage = count >= available && marker != kNoMarkerIndex;
  count -= n;
  // The copy is split where the ring ends: with size 12, start 10 and 5 bytes to move, 2 come from
  // offset 10 and 3 from offset 0.
  unsigned long before = std::min(n, fSize - fStart);
  std::memmove(p, fBuffer + fStart, before);
  if (n > before) std::memmove(p + before, fBuffer, n - before);
  fStart = Wrap(fStart + n);
  if (wholeMessage) {
    SCircleBufMarker taken = TakeMarker();
    if (info != nullptr) *info = taken.info;
    // Steps over the padding that AlignEnd put after the message, so that the next read begins at
    // the next message's first byte.
    if (fAlignment & kAlignMessages) AlignStart();
    return kCircleBufEndOfMessage;
  }
  return result;
}

long TCircleBuf::CopyOut(CBufferList* list, unsigned long& count, unsigned long* info) {
  unsigned long marker = MarkerWithinData();
  unsigned long available = marker != kNoMarkerIndex ? Distance(fStart, marker) : BufferCount();
  if (available == 0) return kCircleBufDone;
  // Never more than the caller asked for.
  unsigned long wanted = std::min(available, count);
  unsigned long before = std::min(wanted, fSize - fStart);
  // The list may take fewer bytes than offered, so start and count move only by what it reports;
  // the rest stays in the ring for another call.
  long put = list->Putn(fBuffer + fStart, static_cast<long>(before));
  unsigned long moved = put > 0 ? static_cast<unsigned long>(put) : 0;
  // The wrapped part may follow only when the first part went in whole, or the list would get
  // bytes with a gap between them.
  if (moved == before && wanted > before) {
    long wrapped = list->Putn(fBuffer, static_cast<long>(wanted - before));
    if (wrapped > 0) moved += static_cast<unsigned long>(wrapped);
  }
  unsigned long asked = count;
  count -= moved;
  fStart = Wrap(fStart + moved);
  if (moved == available && marker != kNoMarkerIndex) {
    SCircleBufMarker taken = TakeMarker();
    if (info != nullptr) *info = taken.info;
    if (fAlignment & kAlignMessages) AlignStart();
    return kCircleBufEndOfMessage;
  }
  // Here a count that is met exactly answers kCircleBufCountUsedUp, whereas the pointer version
  // does so only when more data remains.
  return moved == asked ? kCircleBufCountUsedUp : kCircleBufDone;
}

long TCircleBuf::BufferCountToNextMarker(unsigned long* count) {
  unsigned long marker = MarkerWithinData();
  if (marker != kNoMarkerIndex) {
    *count = Distance(fStart, marker);
    return 1;
  }
  *count = BufferCount();
  return 0;
}

unsigned long TCircleBuf::PeekNextEOMIndex() {
  return PeekNextEOMIndex(nullptr);
}

unsigned long TCircleBuf::PeekNextEOMIndex(unsigned long* info) {
  const SCircleBufMarker* marker = NextMarker();
  if (marker == nullptr) return kNoMarkerIndex;
  if (info != nullptr) *info = marker->info;
  return marker->index;
}

// Takes the marker without moving start, so the message's bytes stay in the ring and no longer
// have an end recorded.
unsigned long TCircleBuf::GetEOMMark(unsigned long* info) {
  if (NextMarker() == nullptr) return kNoMarkerIndex;
  SCircleBufMarker taken = TakeMarker();
  if (info != nullptr) *info = taken.info;
  return taken.index;
}

long TCircleBuf::FlushToNextMarker(unsigned long* info) {
  if (NextMarker() == nullptr) return kCircleBufNoMarker;
  // Must be worked out before TakeMarker, after which the oldest marker is a different one.
  bool withinData = MarkerWithinData() != kNoMarkerIndex;
  SCircleBufMarker taken = TakeMarker();
  if (info != nullptr) *info = taken.info;
  // A marker beyond the data drops all of it, and no more: start never passes end.
  fStart = withinData ? taken.index : fEnd;
  return kCircleBufDone;
}

void TCircleBuf::FlushBytes() {
  while (NextMarker() != nullptr)
    TakeMarker();
  fStart = fEnd;
}

void TCircleBuf::GetAlignLong() {
  AlignStart();
}

// Wrapping n first keeps the sum below twice the size. Markers passed over are not taken, and n is
// not compared with BufferCount, so the caller must keep within the data.
void TCircleBuf::UpdateStart(unsigned long n) {
  fStart = Wrap(fStart + Wrap(n));
}

// Writing.

long TCircleBuf::PutNextByte(unsigned char byte) {
  if (fSize == 0) return kCircleBufFull;
  fBuffer[fEnd] = byte;  // the byte at end is always free
  unsigned long next = Wrap(fEnd + 1);
  // Moving end onto start would make the ring read as empty, so end stays and the stored byte
  // remains outside the data.
  if (next == fStart) return kCircleBufFull;
  fEnd = next;
  return kCircleBufDone;
}

long TCircleBuf::PutNextByte(unsigned char byte, unsigned long info) {
  // Tested before the byte is stored, so that a byte is not committed without the marker that
  // should follow it.
  if (!HasMarkers() || MarkerSpace() == 0) return kCircleBufNoMarkerRoom;
  long result = PutNextByte(byte);
  if (result != kCircleBufDone) return result;
  return AddMarker(fEnd, info);
}

long TCircleBuf::PutEOM(unsigned long info) {
  return AddMarker(fEnd, info);
}

long TCircleBuf::PutEOMMark(unsigned long index, unsigned long info) {
  return AddMarker(index, info);
}

long TCircleBuf::PutFirstPossible(unsigned char byte) {
  fNext = fEnd;
  return PutNextPossible(byte);
}

// Staged bytes lie from fEnd up to fNext and are not seen by readers until PutNextCommit or
// PutNextEOM moves fEnd. They use the same free space as committed ones and stop one byte short of
// start.
long TCircleBuf::PutNextPossible(unsigned char byte) {
  if (fSize == 0 || Wrap(fNext + 1) == fStart) return kCircleBufFull;
  fBuffer[fNext] = byte;
  fNext = Wrap(fNext + 1);
  return kCircleBufDone;
}

long TCircleBuf::PutNextEOM(unsigned long info) {
  // The marker comes first: when there is no room for it, end has not moved and the staged bytes
  // can be committed by a later try.
  long result = AddMarker(fNext, info);
  if (result != kCircleBufDone) return result;
  fEnd = fNext;
  if (fAlignment & kAlignMessages) AlignEnd();
  return kCircleBufDone;
}

long TCircleBuf::CopyIn(const unsigned char* p, unsigned long& count, bool eom, unsigned long info) {
  unsigned long space = BufferSpace();
  unsigned long n = std::min(space, count);
  long result = space < count ? kCircleBufFull : kCircleBufDone;
  // Refused before count or the ring is changed, so the caller can repeat the same call.
  if (eom && (!HasMarkers() || MarkerSpace() == 0)) return kCircleBufNoMarkerRoom;
  count -= n;
  if (space == 0) return result;
  unsigned long before = std::min(n, fSize - fEnd);
  std::memmove(fBuffer + fEnd, p, before);
  if (n > before) std::memmove(fBuffer, p + before, n - before);
  unsigned long newEnd = Wrap(fEnd + n);
  // Only the piece that completes the data gets the marker. With 5 bytes free and 8 offered, 5 go
  // in, count becomes 3 and no message ends yet; the caller passes the last 3 again with eom.
  if (eom && count == 0) AddMarker(newEnd, info);
  fEnd = newEnd;
  return result;
}

long TCircleBuf::CopyIn(CBufferList* list, unsigned long& count) {
  // Only the free space is filled, and never more than the caller asked for.
  unsigned long wanted = std::min(BufferSpace(), count);
  unsigned long before = std::min(wanted, fSize - fEnd);
  unsigned long got = 0;
  if (before > 0) {
    long read = list->Getn(fBuffer + fEnd, static_cast<long>(before));
    if (read > 0) got = static_cast<unsigned long>(read);
  }
  // A short first read means the list had no more to give; reading on at offset 0 would leave
  // unwritten bytes in the middle of the data.
  if (got == before && wanted > before) {
    long read = list->Getn(fBuffer, static_cast<long>(wanted - before));
    if (read > 0) got += static_cast<unsigned long>(read);
  }
  fEnd = Wrap(fEnd + got);
  count -= got;
  return got == 0 ? kCircleBufNothingCopied : kCircleBufDone;
}

void TCircleBuf::PutAlignLong() {
  AlignEnd();
}

// Commits bytes that were placed in the ring directly; the caller must not pass more than
// BufferSpace.
void TCircleBuf::UpdateEnd(unsigned long n) {
  fEnd = Wrap(fEnd + Wrap(n));
}

void TCircleBuf::PeekFirstLong(unsigned long* value) {
  unsigned char bytes[sizeof(unsigned long)] = {};
  for (size_t i = 0; i < sizeof bytes && fSize != 0; ++i)
    bytes[i] = fBuffer[Wrap(fEnd + i)];
  std::memcpy(value, bytes, sizeof bytes);
}

// Moves bytes only; the markers of both rings stay as they are. A byte leaves the source only
// after it is committed here, so none is lost when this ring fills.
long TCircleBuf::GetBytes(TCircleBuf* source) {
  for (;;) {
    if (source->fStart == source->fEnd) return kCircleBufEmpty;
    if (fSize == 0) return kCircleBufFull;
    fBuffer[fEnd] = source->fBuffer[source->fStart];
    unsigned long next = Wrap(fEnd + 1);
    if (next == fStart) return kCircleBufFull;  // stored in the free byte, neither committed nor taken
    fEnd = next;
    source->fStart = source->Wrap(source->fStart + 1);
  }
}

// DMA.

unsigned char* TCircleBuf::DMABufInfo(unsigned long* size, unsigned char** buffer, unsigned char* kind,
                                      unsigned char* align) {
  if (size != nullptr) *size = fSize;
  if (buffer != nullptr) *buffer = fBuffer;
  if (kind != nullptr) *kind = fDMAKind;
  if (align != nullptr) *align = fAlignment;
  return fBuffer;
}

// The answer is where a device must stop reading: the next message end within the data, otherwise
// the end index.
unsigned long TCircleBuf::DMAGetInfo(unsigned long* start) {
  if (start != nullptr) *start = fStart;
  unsigned long marker = MarkerWithinData();
  return marker != kNoMarkerIndex ? marker : fEnd;
}

long TCircleBuf::DMAGetUpdate(unsigned long newStart) {
  newStart = Wrap(newStart);
  const SCircleBufMarker* marker = NextMarker();
  // Only a transfer that stops exactly on the marker takes it, which is the stop that DMAGetInfo
  // handed out.
  if (marker != nullptr && marker->index == newStart) TakeMarker();
  fStart = newStart;
  return kCircleBufDone;
}

unsigned long TCircleBuf::DMAPutInfo(unsigned long* end, unsigned long* next) {
  if (end != nullptr) *end = fEnd;
  if (next != nullptr) *next = fNext;
  return fStart;
}

// Without eom the received bytes are only staged, and fEnd waits for a later call with eom or for
// PutNextCommit. If the marker ring is full, fNext has moved but fEnd has not.
long TCircleBuf::DMAPutUpdate(unsigned long newNext, bool eom, unsigned long info) {
  fNext = Wrap(newNext);
  if (!eom) return kCircleBufDone;
  long result = AddMarker(fNext, info);
  if (result != kCircleBufDone) return result;
  fEnd = fNext;
  if (fAlignment & kAlignMessages) AlignEnd();
  return kCircleBufDone;
}
