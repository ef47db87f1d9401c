// Block views: every block of a book page becomes the template of one view (text, picture with or
// without scrollers, or the book's own form), with the edges, format, bounds and scripts that its
// content item asks for. Nothing here reads outside the item's data: a block's character range is
// clamped to the item's string, and a picture binary too short to hold its rectangle has an empty one.
#pragma once

#include "objects/Rect.h"
#include "objects/RefHandles.h"

// The look's edge bits and the formats they give.
constexpr long kLookTopEdge = 0x100;
constexpr long kLookLeftEdge = 0x200;
constexpr long kLookBottomEdge = 0x400;
constexpr long kLookRightEdge = 0x800;
constexpr long kLookEdges = 0xF00;
constexpr long kLookShadowBits = 0x10;
constexpr long kLookTransferBits = 0x20;
constexpr long kBlockFormatShadow = 0x6000000;
constexpr long kBlockFormatFramed = 0x10050;
constexpr long kBlockFormatTransfer = 0x5;
constexpr long kBlockTransferMode = 3;
// A picture item's `flags` bit that forbids scrollers; a text item's `layout` bit that centres it.
constexpr long kItemFlagNoScrollers = 0x8;
constexpr long kItemLayoutCentred = 0x4;
constexpr long kPictureViewClassNumber = 76;
constexpr long kPlainPictureViewFlags = 513;

// A Rect from a block's `bounds` array [left, top, right, bottom] (integers).
void BlockBounds(const RefVar& bounds, Rect* rect);
// A picture's rectangle: for a binary of class `picture` the big-endian top, left, bottom, right at
// bytes 2 to 9 (empty when the binary is shorter), for a frame with `bits` its `bounds`, else empty.
void PictureBounds(const RefVar& data, Rect* rect);
// The view template of the block at index of blocks; munge (when not NIL) is called with [item] first.
Ref MakeBlockView(const RefVar& blocks, const RefVar& munge, long index, bool noScrollers);
