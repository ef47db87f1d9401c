// What the serial tool tests share: starting a tool task of a given class, managing one option,
// client buffers that outlive their requests, and the record's lines without their times.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/BufferSegment.h"
#include "comms/tools/OptionArray.h"
#include "kernel/NameServer.h"
#include "tests/comms/tools/LoopbackTool.h"
#include "tests/support/TaskBodies.h"

namespace serial_tool_client {

using loopback_tool::ToolClient;
using Bytes = std::vector<uint8_t>;

// Starts a tool of class Tool for `service` (its four characters) and answers its port.
template <class Tool>
unsigned long StartTool(const char (&service)[5]) {
  auto* tool = new Tool;
  long started = tool->StartTask(1, 0, 0, kCommToolStackSize, kCommToolPriority, OptionLabel(service));
  KernelCheck(started == 0, "tool started");
  // The tool is looked up under its task id in decimal, with `service` as the type, so several
  // tools of one service can be told apart.
  TUNameServer names;
  unsigned long port = 0, spec = 0;
  std::string name = std::to_string(tool->GetMyTask()->GetId());
  KernelCheck(names.Lookup(name.c_str(), service, &port, &spec) == 0, "tool port registered");
  delete tool;
  return port;
}

// The option is copied into a shared array, the request is sent and drained, and the status is
// read from that same array. The answered data is copied back over the caller's option, which is
// how a test reads statistics, for example fParityErrors after a "sios" sent with
// kOptionOpGetCurrent.
inline long Manage(ToolClient& client, TOption* option, const std::string& name,
                   unsigned long opCode = kOptionOpProcess) {
  TOptionArray array;
  KernelCheck(array.Init() == 0, "array");
  KernelCheck(array.InsertOptionAt(0, option) == 0, "option inserted");
  KernelCheck(array.MakeShared(0) == 0, "array shared");
  // The default opCode means "keep the option's own"; another value is set on the array's copy,
  // leaving the caller's option unchanged.
  array.OptionAt(0)->SetOpCode(opCode == kOptionOpProcess ? option->OpCode() : opCode);
  TCommToolOptionMgmtRequest request;
  request.fOpCode = kOptionOpProcess;
  request.fOptions.sharedMemId = array.SharedMemId();
  request.fOptionCount = 1;
  request.fOptionsShared = 1;
  client.Send(name, request, kCommToolControlRequestType);
  client.Drain();
  TOption* answer = array.OptionAt(0);
  // Only the data after the header is copied, and only up to the shorter of the two lengths, so
  // neither option is overrun.
  std::memcpy(reinterpret_cast<unsigned char*>(option) + kOptionHeaderSize, answer->Data(),
              std::min(option->Length(), answer->Length()));
  return answer->Status();
}

// A client buffer that lives until the test ends.
struct Buffer {
  // An empty input still gets one byte of storage, so the segment has a real address, while its
  // size stays 0.
  explicit Buffer(const Bytes& bytes) : storage(bytes.empty() ? Bytes(1) : bytes) {
    KernelCheck(segment.Init(reinterpret_cast<char*>(storage.data()), static_cast<long>(bytes.size())) == 0,
                "segment");
    KernelCheck(list.Init(false) == 0 && list.Insert(&segment) == 0, "list");
  }
  // The segment is taken off the list before either member is destroyed.
  ~Buffer() { list.RemoveAll(); }
  // A copy would hold a segment still pointing at the other object's storage, so copying is ruled
  // out.
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Bytes storage;
  CBufferSegment segment;
  CBufferList list;
};

// Requests carry raw pointers to a buffer's list, so this object must outlive them. Holding each
// Buffer by unique_ptr keeps its address fixed when the vector grows, and the returned references
// stay valid for checks after a drain.
struct Transfers {
  std::vector<std::unique_ptr<Buffer>> buffers;
  Buffer& Put(ToolClient& client, const std::string& name, const Bytes& bytes) {
    buffers.push_back(std::make_unique<Buffer>(bytes));
    TCommToolPutRequest request;
    request.fData.list = &buffers.back()->list;
    client.Send(name, request, kCommToolPutRequestType);
    return *buffers.back();
  }
  Buffer& Get(ToolClient& client, const std::string& name, unsigned long size, bool immediate = false,
              unsigned long threshold = 0) {
    buffers.push_back(std::make_unique<Buffer>(Bytes(size)));
    TCommToolGetRequest request;
    request.fData.list = &buffers.back()->list;
    request.fImmediate = immediate ? 1 : 0;
    request.fThreshold = threshold;
    client.Send(name, request, kCommToolGetRequestType);
    return *buffers.back();
  }
};

inline std::vector<std::string> Lines(const ToolClient& client) {
  std::vector<std::string> lines;
  // The text up to the first space is cut off; a line without a space is kept whole, because npos
  // + 1 wraps to 0.
  for (const std::string& line : client.fRecord)
    lines.push_back(line.substr(line.find(' ') + 1));
  return lines;
}

// The event value in a record line of a comm event.
inline unsigned long EventValue(const std::string& line) {
  // Parsing starts after the last 'v' and stops at the first non-digit; std::stoul throws if no
  // number stands there.
  return std::stoul(line.substr(line.rfind('v') + 1));
}

}  // namespace serial_tool_client
