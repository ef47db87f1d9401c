// A fixture for tests that need the object heap and a current port of a chosen depth: graphics is
// started, a port is opened (and made current) for each test and closed afterwards.
#pragma once

#include "graphics/Colours.h"
#include "graphics/GrafPorts.h"
#include "tests/objects/ObjectTestSupport.h"

class PortObjectTest : public ObjectHeapTest {
 protected:
  void SetUp() override {
    // Start-up makes the standard patterns, which live as long as the process: before the heap
    // fixture counts what the test leaves allocated.
    InitGraf();
    ObjectHeapTest::SetUp();
    OpenPort(&fPort);
  }
  void TearDown() override {
    ClosePort(&fPort);
    SetPort(nullptr);
    SetColourScreen(false);
    ObjectHeapTest::TearDown();
  }
  void Depth(long depth) {
    fPort.portBits.pixMapFlags = kPixMapPointerStorage | static_cast<unsigned long>(depth);
  }

  GrafPort fPort;
};
