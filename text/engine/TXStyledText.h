// The text proper of a styled document: its characters and its style runs (both owned) and the port it
// is drawn in. The engine root builds on it; the formatter and the line layout read it.
#pragma once

#include "text/engine/TXChars.h"
#include "text/engine/TXRun.h"

struct GrafPort;

class TXStyledText {
 public:
  TXStyledText() = default;
  virtual ~TXStyledText() {
    delete fRuns;
    delete fChars;
  }
  TXStyledText(const TXStyledText&) = delete;
  TXStyledText& operator=(const TXStyledText&) = delete;

  // Makes the run list (size mode 2: long documents) and takes the characters.
  void IStyledText(GrafPort* port, TXChars* chars, char sizeMode) {
    fPort = port;
    fChars = chars;
    fRuns = new TXRunRange(sizeMode);
  }
  virtual void SetTextPort(GrafPort* port) { fPort = port; }
  GrafPort* GetTextPort() const { return fPort; }
  TXChars* GetChars() const { return fChars; }
  TXRunRange* GetRuns() const { return fRuns; }

 protected:
  GrafPort* fPort = nullptr;
  TXChars* fChars = nullptr;
  TXRunRange* fRuns = nullptr;
};
