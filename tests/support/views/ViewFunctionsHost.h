// A booted view test with the view functions for scripts registered as the program registers them: the
// root view takes its methods from them, and the misuse reports of the view functions are collected in
// `vars.trace` by a `BadWickedNaughtyZoop` of the test's own.
#pragma once

#include <string>

#include "tests/support/views/ViewTestHost.h"

class ViewFunctionsHostTest : public BootedViewTest {
 public:
  // The screen's pixels in a rectangle as rows of '#' (black) and '.' (white), one line each.
  static std::string Art(const Rect& r);

 protected:
  void SetUp() override;
  // `vars.trace` as text: integers and symbols separated by spaces.
  static std::string Trace();
  static void ClearTrace();
  // The context frame of a view.
  static Ref Frame(TView* view) { return view->context.Get(); }
};
