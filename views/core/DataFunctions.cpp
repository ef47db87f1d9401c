// The data functions for scripts: mapping a copy of a cursor, and the text of a set of views.
#include "views/core/DataFunctions.h"

#include <algorithm>

#include "interpreter/NativeArguments.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/SortingNatives.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RichStrings.h"
#include "soups/CursorNatives.h"
#include "views/core/FontFunctions.h"
#include "views/core/ViewInternal.h"

namespace data_functions {

Ref ViewSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame.Get())) return NILREF;
  return GetProtoVariable(frame, RefVar(SymbolRef(name)), nullptr);
}

long TextCount(const RefVar& string) {
  TRichString view(string);
  return view.TextCount();
}

// The first count characters of a text, with the ink words among them when the paragraph library can
// cut them; else as plain text.
Ref TextPrefix(const RefVar& text, const RefVar& styles, long count) {
  if (gParagraphStyleHooks.extractRichString != nullptr)
    return gParagraphStyleHooks.extractRichString(text, styles, 0, count);
  TRichString view(text);
  count = std::clamp(count, 0L, view.TextCount());
  return MakeString(view.Data(), count);
}

// The parts of the joined text, with the running total of their characters.
class TExtractParts {
 public:
  TExtractParts(long views, const RefVar& separator)
      : fParts(MakeArray(0)), fSeparator(separator), fViews(views) {
    fSeparatorLength = IsString(separator.Get()) ? TextCount(separator) : 0;
  }
  // Adds a part of length characters, then the separator while fewer parts than views were counted.
  void Add(const RefVar& part, long length) {
    AddArraySlot(fParts, part);
    total += length;
    ++fCounted;
    if (fCounted < fViews && IsString(fSeparator.Get())) {
      AddArraySlot(fParts, fSeparator);
      total += fSeparatorLength;
    }
  }
  // The parts joined into one string (rich when a part holds ink), tabs and returns made spaces.
  Ref Joined() const {
    RefVar result(MakeString(""));
    TRichString joined(result);
    for (long k = 0; k < Length(fParts); ++k) {
      RefVar part(GetArraySlotRef(fParts.Get(), k));
      TRichString piece(part);
      joined.InsertRange(&piece, 0, piece.TextCount(), joined.TextCount());
    }
    for (long k = 0; k < joined.TextCount(); ++k) {
      UniChar c = joined.GetChar(k);
      if (c == 9 || c == 13) joined.SetChar(k, 32);
    }
    return result.Get();
  }

  long total = 0;

 private:
  RefVar fParts;
  RefVar fSeparator;
  long fSeparatorLength = 0;
  long fViews;
  long fCounted = 0;
};

}  // namespace data_functions

namespace datafn = data_functions;

Ref FMapCursor(const RefVar&, const RefVar& cursor, const RefVar& function) {
  RefVar copy(CursorClone(cursor));
  RefVar result(MakeArray(0));
  RefVar args(MakeArray(1));
  for (RefVar entry(CursorEntry(copy)); NOTNIL(entry.Get()); entry = CursorNext(copy)) {
    if (ISNIL(function.Get())) {
      AddArraySlot(result, entry);
      continue;
    }
    SetArraySlotRef(args.Get(), 0, entry.Get());
    RefVar value(DoBlock(function, args));
    if (NOTNIL(value.Get())) AddArraySlot(result, value);
  }
  return result.Get();
}

Ref PolygonDescription(const RefVar& frame) {
  return ROMObjectAt(ISNIL(datafn::ViewSlot(frame, "ink")) ? kROMIndex_shapename : kROMIndex_inkname);
}

Ref FExtractData(const RefVar&, const RefVar& views, const RefVar& separator, const RefVar& maximumLength) {
  if (ISNIL(views.Get()) || Length(views) == 0) return MakeString("");
  long n = Length(views);
  long limit = IntegerArgument(maximumLength);
  datafn::TExtractParts parts(n, separator);
  // A few views are read top to bottom; many keep the order given.
  RefVar order(views);
  if (n < kExtractDataSortLimit) {
    order = Clone(views);
    RefVar path(AllocateArray(RefVar(SymbolRef("pathExpr")), 2));
    SetArraySlotRef(path.Get(), 0, SymbolRef("viewBounds"));
    SetArraySlotRef(path.Get(), 1, SymbolRef("top"));
    SortArray(order, RefVar(SymbolRef("<")), path);
  }
  RefVar para(SymbolRef("para"));
  RefVar poly(SymbolRef("poly"));
  // The texts.
  if (limit >= 1) {
    RefVar previous;
    for (long k = 0; k < n; ++k) {
      RefVar view(GetArraySlotRef(order.Get(), k));
      bool repeated = EQRef(view.Get(), previous.Get()) && k > 0;
      previous = view;
      if (repeated) continue;
      RefVar stationery(datafn::ViewSlot(view, "viewStationery"));
      RefVar text(datafn::ViewSlot(view, "text"));
      if ((ISNIL(stationery.Get()) || EQRef(stationery.Get(), para.Get())) && IsString(text.Get())) {
        long length = std::min(datafn::TextCount(text), limit - parts.total);
        RefVar styles(datafn::ViewSlot(view, "styles"));
        RefVar piece(datafn::TextPrefix(text, styles, length));
        parts.Add(piece, datafn::TextCount(piece));
      }
      if (parts.total >= limit) break;
    }
  }
  // What the views hold that is not text.
  if (parts.total < limit) {
    RefVar previous;
    for (long k = 0; k < n; ++k) {
      RefVar view(GetArraySlotRef(order.Get(), k));
      bool repeated = EQRef(view.Get(), previous.Get()) && k > 0;
      previous = view;
      if (repeated) continue;
      RefVar stationery(datafn::ViewSlot(view, "viewStationery"));
      RefVar description;
      if (NOTNIL(datafn::ViewSlot(view, "ink")) || EQRef(stationery.Get(), poly.Get()))
        description = PolygonDescription(view);
      else if (NOTNIL(stationery.Get()) && !EQRef(stationery.Get(), para.Get()))
        description = ROMObjectAt(kROMIndex_dataname);
      if (IsString(description.Get())) parts.Add(description, datafn::TextCount(description));
      if (parts.total >= limit) break;
    }
  }
  return parts.Joined();
}
