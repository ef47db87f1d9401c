// The list dictionaries' verify and next-character operations, and the checker of their data. The
// operations work on `AE_Parms` and read only what the checker has seen to lie inside the data.
#include "recognition/dictionaries/ListDictionaries.h"

#include <cstring>
#include <vector>

#include "recognition/dictionaries/TrieFormat.h"

namespace {

// Node and class numbers are byte offsets counted from the start of the data, header included, so
// this size bounds them directly. The small readers below test no bounds and rely on CheckListData
// having passed the same bytes.
long ListUsedSize() { return static_cast<long>(AE_Parms->dataEnd - AE_Parms->data); }

uint32_t ListBigEndian16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

uint8_t ListFlags(long node) { return AE_Parms->data[node + 2]; }
bool ListIsLeaf(long node) { return (ListFlags(node) & kListLeaf) != 0; }
bool ListIsLast(long node) { return (ListFlags(node) & kListLast) != 0; }
long ListClass(long node) { return static_cast<long>(ListBigEndian16(AE_Parms->data + node)); }
long ListChild(long node) { return static_cast<long>(ListBigEndian16(AE_Parms->data + node + 3)); }
// A leaf stores no child offset, so its attribute moves up by two bytes. With a 2-byte attribute a
// leaf at 10 has it at 13 and its sibling at 15; an inner node has them at 15 and 17.
long ListAttributeOffset(long node) { return node + (ListIsLeaf(node) ? 3 : 5); }
long ListNextSibling(long node) { return ListAttributeOffset(node) + AE_Parms->attributeSize; }

// Attributes of 4, 2 or 1 bytes, big-endian; other sizes read as 0.
uint64_t ListAttribute(long node) {
  long size = AE_Parms->attributeSize;
  if (size != 1 && size != 2 && size != 4) return 0;
  const uint8_t* p = AE_Parms->data + ListAttributeOffset(node);
  uint64_t value = 0;
  for (long i = 0; i < size; i++)
    value = (value << 8) | p[i];
  return value;
}

// W is the character width in bytes and i counts characters, so with W of 2 character 3 is read
// from bytes 6 and 7.
template <long W>
uint32_t ClassCharacter(const uint8_t* characterClass, long i) {
  if constexpr (W == 2) return ListBigEndian16(characterClass + 2 * i);
  return characterClass[i];
}

template <long W>
bool ClassHolds(long node, uint32_t character) {
  // Zero ends a class and belongs to none, so a verify that runs onto a zero in the word ends as
  // not there.
  if (character == 0) return false;
  const uint8_t* characterClass = AE_Parms->data + ListClass(node);
  for (long i = 0;; i++) {
    uint32_t c = ClassCharacter<W>(characterClass, i);
    if (c == 0) return false;
    if (c == character) return true;
  }
}

// Counts characters without the closing zero. The word data behind a class therefore starts
// (length + 1) * W bytes in: 3 bytes for two 8-bit characters, 6 for two 16-bit ones.
template <long W>
long ClassLength(long node) {
  const uint8_t* characterClass = AE_Parms->data + ListClass(node);
  long n = 0;
  while (ClassCharacter<W>(characterClass, n) != 0)
    n++;
  return n;
}

// Word characters of 16 bits are in host order while class characters are big-endian, so the two
// need separate readers.
template <long W>
uint32_t WordCharacter(const void* word, long i) {
  if constexpr (W == 2) return static_cast<const uint16_t*>(word)[i];
  return static_cast<const uint8_t*>(word)[i];
}

// With node 0 the walk starts at the root and checks characters 0 to index, so index 2 tests three
// characters and leaves 3. With another node it goes down one level, for the character at index
// alone. Each match stores node, attribute, word data and index, so after a failure the block
// still describes the longest matched prefix and can be resumed from there.
template <long W>
void ListVerify() {
  ZerithAParmBlock* block = AE_Parms;
  block->nextSymbol = -1;
  long used = ListUsedSize();
  bool fromRoot = block->node == 0;
  long position;
  long last;
  long current = static_cast<long>(block->node);
  if (fromRoot) {
    last = static_cast<long>(block->index);
    block->index = 0;
    position = 0;
    if (used <= kZerithHeaderSize || last < 0) {
      block->result = kVerifyNotThere;
      return;
    }
  } else {
    // The range test cannot tell whether a node starts at this offset, so the caller has to pass
    // one that an earlier operation gave out.
    if (block->node < kZerithRootOffset || block->node >= used) {
      block->result = kVerifyNotThere;
      return;
    }
    position = static_cast<long>(block->index);
    last = position;
  }
  for (; position <= last; position++) {
    long list = kZerithRootOffset;
    if (!(fromRoot && position == 0)) {
      // This must come before the child is read: in a leaf the bytes at +3 belong to the attribute
      // or to the next node.
      if (ListIsLeaf(current)) {
        block->result = kVerifyNotThere;
        return;
      }
      list = ListChild(current);
    }
    uint32_t wanted = WordCharacter<W>(block->word, position);
    long node = list;
    // The first sibling whose class holds the character is taken and later ones are not tried
    // again, so the sibling order decides when classes overlap.
    while (!ClassHolds<W>(node, wanted)) {
      if (ListIsLast(node)) {
        block->result = kVerifyNotThere;
        return;
      }
      node = ListNextSibling(node);
    }
    current = node;
    block->node = node;
    block->attribute = ListAttribute(node);
    block->wordData = block->data + ListClass(node) + (ClassLength<W>(node) + 1) * W;
    block->index = position + 1;
  }
  if (ListIsLeaf(current)) {
    block->result = kVerifyWordOnly;
    return;
  }
  block->result = (ListFlags(current) & kListWordEnd) ? kVerifyWordAndPrefix : kVerifyPrefix;
  // The one character that may follow: every child's class is that same single character.
  long child = ListChild(current);
  int64_t only = -1;
  for (;;) {
    // Each early return leaves nextSymbol at the -1 set on entry, which means that no single
    // character is forced.
    if (ClassLength<W>(child) != 1) return;
    uint32_t c = ClassCharacter<W>(block->data + ListClass(child), 0);
    if (only >= 0 && static_cast<uint32_t>(only) != c) return;
    only = c;
    if (ListIsLast(child)) break;
    child = ListNextSibling(child);
  }
  block->nextSymbol = only;
}

// Calls back once for each node below the given one, or for each root node when node is 0. The
// callback gets the address of the class and not its characters, which is why one function serves
// both widths.
void ListNextSet9() {
  ZerithAParmBlock* block = AE_Parms;
  block->result = kScanDone;
  long used = ListUsedSize();
  if (block->callback == nullptr || used <= kZerithHeaderSize ||
      (block->node != 0 &&
       (block->node < kZerithRootOffset || block->node >= used || ListIsLeaf(static_cast<long>(block->node))))) {
    block->result = kScanNothing;
    return;
  }
  long node = block->node == 0 ? kZerithRootOffset : ListChild(static_cast<long>(block->node));
  for (;;) {
    uint8_t flags = ListFlags(node);
    // Word end and leaf, flag bits 0 and 1, move to bits 30 and 31 above the node offset. The
    // last-sibling bit is masked off, so flags 5 and 1 give the same top bits.
    uint32_t state = (static_cast<uint32_t>(node) & kZerithStateNode) | (uint32_t{flags & 3u} << 30);
    uint64_t attribute = 0;
    if (flags & kListWordEnd) {
      attribute = ListAttribute(node);
      block->attribute = attribute;
    }
    const uint8_t* characterClass = block->data + ListClass(node);
    block->callback(block->callbackContext, reinterpret_cast<intptr_t>(characterClass), state, attribute);
    if (flags & kListLast) break;
    node = ListNextSibling(node);
  }
}

}  // namespace

const uint8_t* Astrchr(const uint8_t* string, uint8_t character) {
  if (character == 0) return nullptr;
  for (; *string != 0; string++)
    if (*string == character) return string;
  return nullptr;
}

// Works in place, since the kept part cannot grow past the character being read. For "abcab" the
// first three are kept and the zero is written after them.
void AL_FilterString(uint8_t* string) {
  long kept = 0;
  for (long i = 0; string[i] != 0; i++) {
    uint8_t c = string[i];
    bool earlier = false;
    for (long j = 0; j < kept && !earlier; j++)
      earlier = string[j] == c;
    if (!earlier) string[kept++] = c;
  }
  string[kept] = 0;
}

// Appends each character of the class that the buffer does not hold yet: the string comes out as
// `AL_FilterString` would leave the whole collection, and never holds more than 255 characters.
long AL_NextSetCB(void* context, intptr_t characterClass, uint32_t, uint64_t) {
  auto* collector = static_cast<SListCollector*>(context);
  auto* buffer = static_cast<uint8_t*>(collector->buffer);
  for (const auto* c = reinterpret_cast<const uint8_t*>(characterClass); *c != 0; c++) {
    // The buffer has no terminator while it is being collected, so one is set at the current end
    // to stop the search there. At 255 characters this writes index 255, so the buffer needs 256
    // bytes.
    buffer[collector->count] = 0;
    if (Astrchr(buffer, *c) == nullptr) buffer[collector->count++] = *c;
  }
  return 0;
}

// Converts to host order and keeps repeats, unlike the 8-bit collector. The buffer has to hold the
// sum of all the class lengths plus the closing zero.
long AL16_NextSetCB(void* context, intptr_t characterClass, uint32_t, uint64_t) {
  auto* collector = static_cast<SListCollector*>(context);
  auto* buffer = static_cast<uint16_t*>(collector->buffer);
  for (const auto* c = reinterpret_cast<const uint8_t*>(characterClass); (c[0] | c[1]) != 0; c += 2)
    buffer[collector->count++] = static_cast<uint16_t>((c[0] << 8) | c[1]);
  return 0;
}

void AL_Verify() { ListVerify<1>(); }
void AL16_Verify() { ListVerify<2>(); }
void AL_NextSet9() { ListNextSet9(); }
void AL16_NextSet9() { ListNextSet9(); }

namespace {

// Here the block's word field is the output buffer. The callback and context the caller had set
// are replaced and come back null.
void ListNextString(long width) {
  SListCollector collector{AE_Parms->word, 0};
  AE_Parms->callbackContext = &collector;
  AE_Parms->callback = width == 2 ? AL16_NextSetCB : AL_NextSetCB;
  ListNextSet9();
  // The collector lives only for this call: no later next-class set may call it.
  AE_Parms->callbackContext = nullptr;
  AE_Parms->callback = nullptr;
  // When nothing was scanned no callback ran, so the buffer is left untouched, without even a
  // terminator.
  if (AE_Parms->result != kScanDone) return;
  if (width == 2)
    static_cast<uint16_t*>(collector.buffer)[collector.count] = 0;
  else
    static_cast<uint8_t*>(collector.buffer)[collector.count] = 0;
}

// Sets the shared AE_Parms that everything above reads; the AL functions called directly work on
// whatever block was set last. An unknown operation returns the result field as it was.
int64_t ListDispatch(long operation, ZerithAParmBlock* block, long width) {
  AE_Parms = block;
  switch (operation) {
    case kZerithVerify:
      if (width == 2)
        AL16_Verify();
      else
        AL_Verify();
      break;
    case kZerithNextString:
      ListNextString(width);
      break;
    case kZerithNextSet:
      ListNextSet9();
      break;
    default:
      break;
  }
  return block->result;
}

}  // namespace

void AL_NextSet() { ListNextString(1); }
void AL16_NextSet() { ListNextString(2); }

int64_t ZerithAL(long operation, ZerithAParmBlock* block) { return ListDispatch(operation, block, 1); }
int64_t ZerithAL16(long operation, ZerithAParmBlock* block) { return ListDispatch(operation, block, 2); }
int64_t AL16_Shell(long operation, ZerithAParmBlock* block) { return ZerithAL16(operation, block); }

// ---- The checker.

namespace {

// Steps in whole characters from the class's start, so for W of 2 the bytes 30 00 00 31 hold no
// end: the zeros fall into different pairs.
template <long W>
bool ListClassEnds(const uint8_t* data, size_t length, size_t offset) {
  for (size_t at = offset; at + W <= length; at += W) {
    bool zero = W == 2 ? (data[at] | data[at + 1]) == 0 : data[at] == 0;
    if (zero) return true;
  }
  return false;
}

// Each node is looked at once and adds one list at most, and nodes start at distinct offsets (which
// may overlap in damaged data), so the pending lists never outnumber the data's bytes and the root.
// A list starts at a 16-bit offset.
constexpr size_t PendingListsBound(size_t length) {
  return length + 1;
}

// The marks of the checker: which offsets were seen as nodes and which as classes.
constexpr uint8_t kNodeSeen = 1;
constexpr uint8_t kClassSeen = 2;

// The dictionaries of the locales are far smaller than this, so their check allocates nothing.
constexpr size_t kCheckedInPlaceLength = 2048;

// Takes lists from a stack and walks the siblings of each, so no recursion depth depends on the
// data. Passing means that sibling walks, child offsets and class scans stay inside the data.
template <long W>
bool CheckListNodes(const uint8_t* data, size_t length, uint8_t* marks, uint16_t* lists) {
  const size_t attributeSize = data[1] >> kZerithAttributeShift;
  // Each node and each class is looked at once: a list that runs into a node already seen goes on
  // from there exactly as before.
  std::memset(marks, 0, length);
  size_t pending = 0;
  lists[pending++] = static_cast<uint16_t>(kZerithRootOffset);
  while (pending > 0) {
    size_t node = lists[--pending];
    for (;;) {
      // Three bytes must be there before the flags can be read; only the flags tell the full node
      // size, which is tested next.
      if (node + 3 > length) return false;
      if (marks[node] & kNodeSeen) break;
      marks[node] |= kNodeSeen;
      size_t characterClass = ListBigEndian16(data + node);
      uint8_t flags = data[node + 2];
      bool leaf = (flags & kListLeaf) != 0;
      size_t size = (leaf ? 3 : 5) + attributeSize;
      if (node + size > length) return false;
      if (characterClass >= length) return false;
      // Many nodes may share one class, and the mark keeps it from being scanned again for each.
      // It has its own bit because one offset can be seen both as a node and as a class.
      if (!(marks[characterClass] & kClassSeen)) {
        if (!ListClassEnds<W>(data, length, characterClass)) return false;
        marks[characterClass] |= kClassSeen;
      }
      if (!leaf) {
        size_t child = ListBigEndian16(data + node + 3);
        if (child < static_cast<size_t>(kZerithRootOffset) || child >= length) return false;
        lists[pending++] = static_cast<uint16_t>(child);
      }
      if (flags & kListLast) break;
      node += size;
    }
  }
  return true;
}

template <long W>
bool CheckListNodes(const uint8_t* data, size_t length) {
  if (length == static_cast<size_t>(kZerithHeaderSize)) return true;
  // Marks and lists take about 6 KB of stack at this length; longer data goes to the heap.
  if (length <= kCheckedInPlaceLength) {
    uint8_t marks[kCheckedInPlaceLength];
    uint16_t lists[PendingListsBound(kCheckedInPlaceLength)];
    return CheckListNodes<W>(data, length, marks, lists);
  }
  std::vector<uint8_t> marks(length);
  std::vector<uint16_t> lists(PendingListsBound(length));
  return CheckListNodes<W>(data, length, marks.data(), lists.data());
}

}  // namespace

bool CheckListData(const uint8_t* data, size_t length) {
  if (!ZerithHeaderAccepted(data, length)) return false;
  uint8_t type = data[1] & kZerithTypeMask;
  if (type == kZerithList8) return CheckListNodes<1>(data, length);
  if (type == kZerithList16) return CheckListNodes<2>(data, length);
  return false;
}
