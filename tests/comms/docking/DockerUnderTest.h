// Driving a docker from the desktop's side over a pipe of bytes: one message dispatched, the messages it
// sent taken, and object messages as the docker's own writer makes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "comms/docking/Docker.h"
#include "objects/RefHandles.h"
#include "tests/comms/docking/DesktopDriver.h"

namespace docker_under_test {

using desktop_driver::BytePipe;
using desktop_driver::Bytes;
using desktop_driver::Parsed;

// Feeds one message to the pipe and has the docker dispatch it.
inline void DispatchMessage(TDocker& docker, BytePipe& pipe, const Bytes& message, bool* done = nullptr,
                            bool* opDone = nullptr) {
  pipe.Feed(message);
  docker.ReadHeader();
  bool d = false, o = false;
  docker.ProcessCommand(done != nullptr ? done : &d, opDone != nullptr ? opDone : &o);
}

// The messages the docker wrote since the last call, parsed; the pipe's output is emptied.
inline std::vector<Parsed> TakeSent(BytePipe& pipe) {
  std::vector<Parsed> messages;
  EXPECT_TRUE(desktop_driver::Parse(pipe.output, &messages));
  pipe.output.clear();
  return messages;
}

// The bytes the docker's own writer gives for an object message.
inline Bytes WrittenObjectMessage(uint32_t command, const RefVar& object) {
  BytePipe bytes;
  TDocker writer;
  writer.SetPipe(&bytes);
  writer.ProtocolInit(kDockFirstWord, kDockSecondWord);
  writer.WriteRef(command, object);
  writer.SetPipe(nullptr);
  return bytes.output;
}

// The object of a message the handheld sent, read back through a docker.
inline Ref ReadBack(const Parsed& message) {
  BytePipe bytes;
  bytes.Feed(desktop_driver::Message(message.command, message.data));
  TDocker reader;
  reader.SetPipe(&bytes);
  reader.ProtocolInit(kDockFirstWord, kDockSecondWord);
  reader.ReadHeader();
  RefVar none;
  RefVar object(reader.ReadRef(none));
  reader.SetPipe(nullptr);
  return object.Get();
}

}  // namespace docker_under_test
