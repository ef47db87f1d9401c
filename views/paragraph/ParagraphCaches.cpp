/*
 * Keeps a paragraph's text objects and line records in word blocks that carry their own size, and
 * does the style-run, tab-stop and pixel arithmetic around them. Capacity is found by walking to
 * the -1 word and used length by walking to the first 0, so entries must stay packed and the end
 * words intact. Growing or initializing a cache may replace its block, so those functions take the
 * block's address, and a pointer copied earlier goes stale. Text objects reach their characters
 * through a TextRef, which TextRefScanner resolves against the view's current text between its
 * lock and unlock calls.
 */
#include "views/paragraph/ParagraphCaches.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "graphics/ScreenBridge.h"
#include "objects/ArraySlots.h"
#include "views/paragraph/ParagraphView.h"

namespace {

// The words of a block of capacity entries: the entries, the 0 word and the -1 word.
CacheBlock NewCacheBlock(long capacity) {
  auto* block = reinterpret_cast<CacheBlock>(NewPtr(static_cast<Size>((capacity + 2) * sizeof(intptr_t))));
  if (block == nullptr) OutOfMemory();
  InitializeCache(block, capacity);
  return block;
}

// Copies the entries only, not the two end words, because the new block already has its own
// further along. A null cache counts as capacity 0, so the result is then an empty block of the
// added size.
CacheBlock GrownBlock(CacheBlock cache, long added) {
  long capacity = CacheMaxLength(cache);
  CacheBlock grown = NewCacheBlock(capacity + added);
  if (cache != nullptr) std::memcpy(grown, cache, static_cast<size_t>(capacity) * sizeof(intptr_t));
  return grown;
}

}  // namespace

// The object's fields are read before DisposeText, which has to come last. Run lengths go back
// through DisposPtr because UpdateStyleRunLengths allocates them with NewPtr, while the TextRef
// and the options are C++ objects and need delete. Options equal to viewOptions are shared with
// the view and must survive.
void DestroyCachedTextObject(long text, TextOptions* viewOptions) {
  TextObject* object = TextOf(text);
  delete static_cast<const TextRef*>(object->chars);
  if (object->runLengths != nullptr)
    DisposPtr(reinterpret_cast<Ptr>(const_cast<int16_t*>(object->runLengths)));
  if (object->options != nullptr && object->options != viewOptions) delete object->options;
  DisposeText(text);
}

TextRef::~TextRef() = default;

long TextRefScanner(const void* source, long index, long count, long elementSize, void** place) {
  auto* ref = const_cast<TextRef*>(static_cast<const TextRef*>(source));
  if (index == -2) {
    // The text is fetched anew at each lock, so a string replaced in the view since the last read
    // is picked up here.
    ref->text = ref->view->Text();
    if (NOTNIL(ref->text.Get())) LockRef(ref->text.Get());
    return count;
  }
  if (index == -1) {
    if (NOTNIL(ref->text.Get())) UnlockRef(ref->text.Get());
    // Dropping the reference after the unlock means a read outside a lock and unlock pair finds a
    // length of 0 and gets zeros, not a stale string.
    ref->text = NILREF;
    return count;
  }
  if (place != nullptr) {
    // A text object made before the text was changed behind the paragraph's back may ask for characters
    // the text no longer has: it reads 0 characters instead of whatever lies past the string.
    Ref text = ref->text.Get();
    int64_t length = StringCharCount(text);
    int64_t first = ref->offset + index;
    if (first < 0 || first + std::max(count, 0L) > length) {
      static std::vector<UniChar> zeros;
      // The buffer is shared by all text objects and only grows, with one 0 beyond the requested
      // count. A later, larger request may move it, so the pointer handed out holds only until
      // then.
      if (static_cast<long>(zeros.size()) < count + 1) zeros.assign(static_cast<size_t>(count + 1), 0);
      *place = zeros.data();
    } else {
      *place = reinterpret_cast<UniChar*>(BinaryData(text)) + first;
    }
  }
  return count;
}

void InitializeTextOptions(TextOptions* options, long justification, long width, long transferMode) {
  options->justification = 0;
  switch (justification & 3) {
    case 1:
      options->flush = kFixedOne;
      break;
    case 2:
      options->flush = kFixedOne / 2;
      break;
    case 3:
      options->flush = 0;
      // Full justification keeps the lines flush left and asks for the stretching through this
      // separate field.
      options->justification = kFixedOne;
      break;
    default:
      options->flush = 0;
      break;
  }
  // The pixel width becomes 16.16 fixed point: 200 is stored as 200 * 65536.
  options->width = static_cast<Fixed>(width << 16);
  options->spare = 0;
  options->mode = transferMode;
  options->measuredWidth = 0;
  options->scanner = TextRefScanner;
}

void InitializeCache(CacheBlock cache, long capacity) {
  // Clears the entries and the 0 word after them, so that CacheLength stops even when every entry
  // is used.
  std::fill(cache, cache + capacity + 1, 0);
  cache[capacity + 1] = -1;
}

long CacheMaxLength(const intptr_t* cache) {
  if (cache == nullptr) return 0;
  long words = 0;
  while (cache[words] != -1)
    ++words;
  // The words before the -1 include the closing 0 word, which is no entry. With capacity 5 the -1
  // stands at index 6, and 6 - 1 gives 5.
  return words - 1;
}

long CacheLength(const intptr_t* cache) {
  if (cache == nullptr) return 0;
  long length = 0;
  while (cache[length] != 0 && cache[length] != -1)
    ++length;
  return length;
}

long InitialCacheCapacity(int64_t textLength) {
  // A text of 100 characters starts with 100 / 32 + 1 = 4 entries, unless a tenth of the screen
  // height is less. This is only a starting size, as the caches can grow later.
  int64_t capacity = std::min<int64_t>(std::max<int64_t>(textLength, 0) / 32 + 1, screenHeight / 10);
  return static_cast<long>(std::max<int64_t>(capacity, 1));
}

void InitializeTextObjectCache(CacheBlock* cache, int64_t textLength, TextOptions* viewOptions) {
  long wanted = InitialCacheCapacity(textLength);
  if (*cache != nullptr) {
    // The old objects go first in either case; a block that is large enough is then kept, already
    // emptied, and only a smaller one is replaced.
    DestroyTextObjectCacheContents(*cache, viewOptions);
    if (CacheMaxLength(*cache) >= wanted) return;
    DisposPtr(reinterpret_cast<Ptr>(*cache));
    *cache = nullptr;
  }
  *cache = NewCacheBlock(wanted);
}

void DestroyTextObjectCacheContents(CacheBlock cache, TextOptions* viewOptions) {
  if (cache == nullptr) return;
  for (long i = 0; cache[i] != 0 && cache[i] != -1; ++i) {
    DestroyCachedTextObject(static_cast<long>(cache[i]), viewOptions);
    // Clearing each entry leaves the block empty but usable, and keeps a second call from
    // disposing the same objects again.
    cache[i] = 0;
  }
}

void GrowTextObjectCache(CacheBlock* cache, long added) {
  // The entries move to the new block as plain words, so the objects they refer to change owner
  // without being copied or disposed.
  CacheBlock grown = GrownBlock(*cache, added);
  if (*cache != nullptr) DisposPtr(reinterpret_cast<Ptr>(*cache));
  *cache = grown;
}

void DestroyTextObjectCache(CacheBlock* cache, TextOptions* viewOptions) {
  if (*cache == nullptr) return;
  DestroyTextObjectCacheContents(*cache, viewOptions);
  DisposPtr(reinterpret_cast<Ptr>(*cache));
  *cache = nullptr;
}

void InitializeLineInfoCache(CacheBlock* cache, int64_t textLength) {
  long wanted = InitialCacheCapacity(textLength);
  if (*cache != nullptr) {
    for (long i = 0; (*cache)[i] != 0 && (*cache)[i] != -1; ++i) {
      // Entries are zeroed along with the delete because the block may be kept below, and
      // CacheLength must then report 0.
      delete LineAt(*cache, i);
      (*cache)[i] = 0;
    }
    if (CacheMaxLength(*cache) >= wanted) return;
    DisposPtr(reinterpret_cast<Ptr>(*cache));
    *cache = nullptr;
  }
  *cache = NewCacheBlock(wanted);
}

void DestroyLineInfoCache(CacheBlock* cache) {
  if (*cache == nullptr) return;
  for (long i = 0; (*cache)[i] != 0 && (*cache)[i] != -1; ++i)
    delete LineAt(*cache, i);
  DisposPtr(reinterpret_cast<Ptr>(*cache));
  *cache = nullptr;
}

void GrowLineInfoCache(CacheBlock* cache, long added) {
  // Growing only copies words and never looks at what they refer to, so the same code serves line
  // records.
  GrowTextObjectCache(cache, added);
}

int16_t* UpdateStyleRunLengths(int16_t** runLengths, StyleRecord*** styles, StyleRecord*** lastStyle,
                               int64_t count, bool copy) {
  if (runLengths == nullptr || styles == nullptr || *runLengths == nullptr || *styles == nullptr ||
      **styles == nullptr) {
    // With no lengths or no style to split, the cursors stay where they are and lastStyle simply
    // receives the current style position.
    if (lastStyle != nullptr && styles != nullptr) *lastStyle = *styles;
    return nullptr;
  }
  int16_t* lengths = *runLengths;
  StyleRecord** style = *styles;
  int64_t before = 0;  // the characters of the whole runs before run i
  long i = 0;
  for (;; ++i) {
    int64_t length = std::max<int16_t>(lengths[i], 0);
    // Reaching count exactly at a run's end stops on that run, not on the next. With lengths 10
    // and 5, a count of 12 passes the first run, giving before = 10, and stops on the second.
    if (before + length >= count) break;
    if (style[i + 1] == nullptr) {
      // The runs end first: the last one covers the rest.
      lengths[i] = static_cast<int16_t>(std::min<int64_t>(count - before, INT16_MAX));
      break;
    }
    before += length;
  }
  // In the example of 10 and 5 with count 12, taken is 2: the copy holds 10 and 2, the second run
  // keeps 3, and the cursors point at it. With count 10 the first run drops to 0 and the cursors
  // step past it. The last run is never stepped past, so a further call can extend it again.
  int64_t taken = std::min<int64_t>(count - before, std::max<int16_t>(lengths[i], 0));
  if (lastStyle != nullptr) *lastStyle = &style[i];
  int16_t* copied = nullptr;
  if (copy) {
    copied = reinterpret_cast<int16_t*>(NewPtr(static_cast<Size>((i + 1) * sizeof(int16_t))));
    if (copied == nullptr) OutOfMemory();
    for (long j = 0; j < i; ++j)
      copied[j] = std::max<int16_t>(lengths[j], 0);
    copied[i] = static_cast<int16_t>(taken);
  }
  lengths[i] = static_cast<int16_t>(std::max<int16_t>(lengths[i], 0) - taken);
  // The cursors move to run i, or past it when it was used up and another follows.
  if (lengths[i] == 0 && style[i + 1] != nullptr) {
    *runLengths = lengths + i + 1;
    *styles = style + i + 1;
  } else {
    *runLengths = lengths + i;
    *styles = style + i;
  }
  return copied;
}

long TabStopCount(const RefVar& tabs) {
  return IsArray(tabs) ? Length(tabs) : 0;
}

namespace {

long TabValue(const RefVar& tabs, long index) {
  Ref stop = GetArraySlotRef(tabs.Get(), index);
  // A stop that is not an integer throws here, so both tab functions can throw on a malformed
  // array.
  if (!ISINT(stop)) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, RefVar(stop));
  return static_cast<long>(RINT(stop));
}

}  // namespace

long TabStopPosition(const RefVar& tabs, long leftEdge, long index) {
  long count = TabStopCount(tabs);
  if (index < count) return TabValue(tabs, std::max(index, 0L)) + leftEdge;
  long base = count > 0 ? TabValue(tabs, count - 1) + leftEdge : leftEdge;
  // With stops 50 and 100 and a left edge of 10, index 2 is the first implicit stop: 110 + 48 =
  // 158. Without explicit stops the count starts from the left edge itself.
  return base + kImplicitTabWidth * (index - count + 1);
}

long FindNextTabStop(const RefVar& tabs, long leftEdge, long x, long* stopIndex) {
  long count = TabStopCount(tabs);
  long k = std::max(*stopIndex, 0L);
  for (; k < count; ++k) {
    long position = TabValue(tabs, k) + leftEdge;
    if (position > x) {
      *stopIndex = k;
      return position;
    }
  }
  long position = TabStopPosition(tabs, leftEdge, k);
  if (position <= x) {
    // Jumps straight to the first implicit stop strictly beyond x. Continuing that example with x
    // = 300: (300 - 158) / 48 + 1 = 3 steps, giving index 5 at 302. An x exactly on a stop moves
    // on to the next one.
    long steps = (x - position) / kImplicitTabWidth + 1;
    k += steps;
    position += steps * kImplicitTabWidth;
  }
  *stopIndex = k;
  return position;
}

long NextTabOrCRCharOffset(const UniChar* chars, bool* isReturn) {
  // The text must end in 0, as no length is passed. When neither character is found, isReturn is
  // left untouched.
  for (long i = 0; chars[i] != 0; ++i) {
    if (chars[i] == 9 || chars[i] == 13) {
      *isReturn = chars[i] == 13;
      return i;
    }
  }
  return -1;
}

long GetMaxAscent(StyleRecord* const* first, StyleRecord* const* last, long* descent, long* lineAscent,
                  long* lineDescent) {
  long maxAscent = 0;
  *descent = *lineAscent = *lineDescent = 0;
  // The last style is included, and each maximum is taken separately, so the four results may come
  // from different styles.
  for (StyleRecord* const* style = first; style <= last; ++style) {
    long ascent = 0, d = 0, la = 0, ld = 0;
    GetParagraphStyleRecordMetrics(*style, &ascent, &d, &la, &ld);
    maxAscent = std::max(maxAscent, ascent);
    *descent = std::max(*descent, d);
    *lineAscent = std::max(*lineAscent, la);
    *lineDescent = std::max(*lineDescent, ld);
  }
  return maxAscent;
}

long LeftEdgeOfEmptyLine(const Rect& bounds, long justification) {
  switch (justification & 3) {
    case 2:
      // Half the width is added to the left edge: bounds from 10 to 110 give 60. Full
      // justification falls to the default, since an empty line has nothing to stretch.
      return static_cast<int16_t>(bounds.left + ((bounds.right - bounds.left) >> 1));
    case 1:
      return bounds.right;
    default:
      return bounds.left;
  }
}

FPoint TPoint2FPoint(Point point) {
  // Multiplying, where a left shift could be used, keeps negative coordinates well defined.
  return FPoint{static_cast<Fixed>(point.h * 65536), static_cast<Fixed>(point.v * 65536)};
}

Point FPoint2TPoint(FPoint point) {
  // Point lists the vertical coordinate first and FPoint the horizontal one, hence the swapped
  // order.
  return Point{static_cast<int16_t>(RoundFixed(point.y)), static_cast<int16_t>(RoundFixed(point.x))};
}

Rect FRect2TRect(const FRect& rect) {
  return Rect{static_cast<int16_t>(RoundFixed(rect.top)), static_cast<int16_t>(RoundFixed(rect.left)),
              static_cast<int16_t>(RoundFixed(rect.bottom)), static_cast<int16_t>(RoundFixed(rect.right))};
}

void GetTextObjBounds(long text, Rect* bounds) {
  TextBoundsInfo info{};
  GetTextObjField(text, kTextBoundsInfo, &info);
  bounds->top = static_cast<int16_t>(RoundFixed(info.top));
  bounds->left = static_cast<int16_t>(RoundFixed(info.left));
  bounds->right = static_cast<int16_t>(RoundFixed(info.right));
  // Bottom and leading are rounded separately and then added: 10.4 and 2.4 give 10 + 2 = 12,
  // although their sum would round to 13.
  bounds->bottom = static_cast<int16_t>(RoundFixed(info.bottom) + RoundFixed(info.leading));
}

void GetTextObjBaseline(long text, Point* baseline) {
  FPoint origin{};
  GetTextObjField(text, kTextOrigin, &origin);
  *baseline = FPoint2TPoint(origin);
}

void SetTextObjBaseline(long text, Point baseline) {
  FPoint origin = TPoint2FPoint(baseline);
  SetTextObjField(text, kTextOrigin, reinterpret_cast<intptr_t>(&origin));
}

Fixed GetTextObjFlush(long text) {
  TextOptions* options = nullptr;
  GetTextObjField(text, kTextOptions, &options);
  // A text object without options counts as flush left.
  return options != nullptr ? options->flush : 0;
}

void CharLeftEdge(long text, long index, Point* point) {
  FPoint at{};
  CharToPoint(text, index, &at);
  *point = FPoint2TPoint(at);
}

// Both are measured against the characters' left edges (`CharLeftEdge`), so that a point found from an
// offset's bounds maps back to that offset.
long CoordToInterCharGap(long text, long h) {
  long length = TextObjLength(text);
  long low = 0, high = length;
  // The last gap whose edge is at or left of h.
  while (low < high) {
    // The middle is rounded up so that low = middle always advances; with low 3 and high 4,
    // rounding down would repeat 3 forever. The search relies on left edges not decreasing with
    // the index.
    long middle = (low + high + 1) / 2;
    Point edge{};
    CharLeftEdge(text, middle, &edge);
    if (edge.h <= h)
      low = middle;
    else
      high = middle - 1;
  }
  if (low < length) {
    Point left{}, right{};
    CharLeftEdge(text, low, &left);
    CharLeftEdge(text, low + 1, &right);
    // Picks the nearer of the two edges, with a tie staying on the left one: between edges 10 and
    // 20, h = 15 keeps low and h = 16 moves on. A point left of the first edge stays at gap 0.
    if (h >= left.h && right.h - h < h - left.h) ++low;
  }
  return low;
}

long CoordToChar(long text, long h) {
  long length = TextObjLength(text);
  // The search stops at the last character, not at the gap after it, so a point past the end gives
  // the last character. An empty text object gives 0.
  long low = 0, high = length > 0 ? length - 1 : 0;
  while (low < high) {
    long middle = (low + high + 1) / 2;
    Point edge{};
    CharLeftEdge(text, middle, &edge);
    if (edge.h <= h)
      low = middle;
    else
      high = middle - 1;
  }
  return low;
}

int64_t TextObjOffset(long text) {
  // Valid only for text objects whose character field holds a TextRef, as the cast is unchecked.
  return static_cast<const TextRef*>(TextOf(text)->chars)->offset;
}

long TextObjLength(long text) {
  return TextOf(text)->length;
}
