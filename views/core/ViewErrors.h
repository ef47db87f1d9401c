// Error codes of the view system, thrown as "evt.ex" with the code as data, and its message texts.
// Logic names these constants, never the numbers.
#pragma once

constexpr long kViewErrBadClass = -8501;  // a view class outside 74-108, or a view closed in its own set-up
constexpr long kViewErrNoClass = -8502;   // a template without `viewClass`, `viewStationery` and `ink`
constexpr long kViewErrNoForm = -8503;    // a stationery class without a form in `stdForms`
constexpr long kViewErrNoFlags = -8504;   // a template without `viewFlags` opened without force
constexpr long kViewErrNoBounds = -8505;  // a template without `viewBounds`
// A template that is already being built further up the same branch (it lists itself among its
// children, directly or through others): building it again would never end, so it is refused as a
// template that cannot be built.
constexpr long kViewErrTemplateOnBuildPath = kViewErrBadClass;
constexpr long kViewErrNoNextKeyView = -8500;  // a `_tabchildren` array that does not hold the current view
constexpr long kViewErrOutOfMemory = -10007;   // no memory for a view object

inline constexpr const char* kBadBoundsFrameMessage = "bad bounds frame";
inline constexpr const char* kNilViewMessage = "nil view";

// Throws "evt.ex" with the code as data.
[[noreturn]] void ThrowViewError(long code);
