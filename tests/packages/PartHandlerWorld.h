// A world that owns a part handler of one type, for booted tests of parts installed through the package
// manager: the world's constructor makes the handler and registers it for its part type.
#pragma once

#include <gtest/gtest.h>

#include "kernel/AppWorld.h"
#include "tests/packages/PackageBuilder.h"

namespace part_handler_world {

template <typename Handler>
class THandlerWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(THandlerWorld); }
  long MainConstructor() override {
    if (long result = TAppWorld::MainConstructor()) return result;
    fHandler = new Handler;
    return fHandler->Init(fType);
  }
  void MainDestructor() override {
    delete fHandler;
    TAppWorld::MainDestructor();
  }
  unsigned long fType = 0;
  Handler* fHandler = nullptr;
};

// Starts the world named name with a handler of parts of that type.
template <typename Handler>
void StartHandlerWorld(const char (&name)[5], unsigned long type) {
  THandlerWorld<Handler> world;
  world.fType = type;
  ASSERT_EQ(world.Init(TestCode(name), 1, 6000), 0);
}

}  // namespace part_handler_world
