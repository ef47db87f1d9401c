// The script functions of paragraph views (native section 36).
#pragma once

// Registers the paragraph functions under their host names; the view methods of the same names bind
// to them when the root view's methods are made.
void RegisterParagraphNatives();
