// The package manager in a booted task world with two part-handler worlds: whole packages installed
// from memory and through the package loader over a file pipe, versions, roll-back of a failed load,
// dispatch-only packages, the handler registry and the listing of installed packages.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "base/Protocols.h"
#include "base/StdioPipe.h"
#include "cards-sound/cards/CardReinsertReason.h"
#include "kernel/AppWorld.h"
#include "kernel/Boot.h"
#include "packages/PackageClient.h"
#include "packages/PackageErrors.h"
#include "packages/PackageLoader.h"
#include "packages/PartHandler.h"
#include "packages/ProtocolParts.h"
#include "soups/large-objects/PackageHooks.h"
#include "tests/packages/PackageBuilder.h"
#include "tests/support/TaskBodies.h"

namespace package_manager_test {

constexpr unsigned long kTypeA = TestCode("tsta");
constexpr unsigned long kTypeB = TestCode("tstb");

// What the handlers saw, in order (tasks run one at a time, so no lock is needed).
std::vector<std::string>& Events() {
  static std::vector<std::string> events;
  return events;
}

// The card reinsertion reason as the last removal saw it.
std::string& WalkReason() {
  static std::string reason;
  return reason;
}

std::string TypeName(unsigned long type) {
  return std::string{static_cast<char>(type >> 24), static_cast<char>(type >> 16),
                     static_cast<char>(type >> 8), static_cast<char>(type)};
}

class TTestHandler : public TPartHandler {
 public:
  long Install(const PartId& id, SourceType type, PartInfo* info) override {
    std::vector<unsigned char> bytes(info->size);
    long copied = Copy(bytes.data());
    unsigned long sum = 0;
    for (unsigned char b : bytes)
      sum = sum * 31 + b;
    auto* extended = static_cast<ExtendedPartInfo*>(info);
    std::string name(extended->packageName, extended->packageName + Ustrlen(extended->packageName));
    Events().push_back("install " + TypeName(info->type) + " part " + std::to_string(id.partIndex) + " of " +
                       name + " size " + std::to_string(info->size) + " copy " + std::to_string(copied) +
                       " sum " + std::to_string(sum) + " memory " + std::to_string(IsMemorySource(type)));
    SetRemoveObjPtr(static_cast<long>(100 + id.partIndex));
    return 0;
  }
  long Remove(const PartId& id, unsigned long type, long removeObject) override {
    Events().push_back("remove " + TypeName(type) + " part " + std::to_string(id.partIndex) + " object " +
                       std::to_string(removeObject));
    WalkReason().clear();
    for (const unsigned short* text = CardReinsertReason(); text != nullptr && *text != 0; ++text)
      WalkReason().push_back(static_cast<char>(*text));
    return 0;
  }
};

class THandlerWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(THandlerWorld); }
  long MainConstructor() override {
    if (long result = TAppWorld::MainConstructor()) return result;
    fHandler = new TTestHandler;
    return fHandler->Init(fType);
  }
  unsigned long fType = 0;
  TTestHandler* fHandler = nullptr;
};

class TTestProto : public TProtocol {
 public:
  virtual long Spin() = 0;
};

class TTestStandIn : public TTestProto {
 public:
  static const TClassInfo kClassInfo;
  long Spin() override { return 1; }
};

constinit const TClassInfo TTestStandIn::kClassInfo =
    MakeClassInfo<TTestStandIn>("TTestStandIn", "TTestProto");

// Class information naming the stand-in, with one capability.
std::vector<uint8_t> ProtocolCode() {
  return ProtocolClassCode("TTestStandIn", "TTestProto",
                           std::string("a\0"
                                       "1\0",
                                       4));
}

TestPart NotifyPart(unsigned long type, uint8_t seed, size_t size) {
  TestPart part;
  part.type = type;
  part.flags = 0x80 | 2;
  for (size_t k = 0; k < size; ++k)
    part.data.push_back(static_cast<uint8_t>(seed + k * 7));
  return part;
}

std::vector<uint8_t> FourPartPackage() {
  TestPackage package;
  package.name = u"four:TEST";
  TestPart protocol;
  protocol.type = TestCode("prot");
  protocol.flags = 0x10 | 0;
  protocol.data = ProtocolCode();
  TestPart foreign = NotifyPart(kTypeA, 9, 12);
  foreign.flags |= 0x2000;
  package.parts = {protocol, NotifyPart(kTypeA, 1, 700), NotifyPart(kTypeB, 2, 33), foreign};
  return BuildPackage(package).bytes;
}

std::vector<uint8_t> FailingPackage() {
  TestPackage package;
  package.name = u"fails:TEST";
  package.parts = {NotifyPart(kTypeA, 3, 20), NotifyPart(kTypeB, 4, 20), NotifyPart(TestCode("zzzz"), 5, 20)};
  return BuildPackage(package).bytes;
}

std::vector<uint8_t> DispatchOnlyPackage() {
  TestPackage package;
  package.name = u"dispatch:TEST";
  package.flags = 0x80000000;
  package.parts = {NotifyPart(kTypeB, 6, 5)};
  return BuildPackage(package).bytes;
}

// The packages the manager lists, as "name:id".
std::vector<std::string> Listed() {
  std::vector<std::string> out;
  TPMIterator iterator;
  iterator.Init();
  for (; iterator.More(); iterator.NextPackage())
    out.push_back(std::string(iterator.fName, iterator.fName + Ustrlen(iterator.fName)) + ":" +
                  std::to_string(iterator.fPackageId));
  iterator.Done();
  return out;
}

void StartHandlerWorld(const char (&name)[5], unsigned long type) {
  THandlerWorld world;
  world.fType = type;
  ASSERT_EQ(world.Init(TestCode(name), 1, 6000), 0);
}

// The package hooks for one booted world: set in the child, as the parent found them afterwards.
class HookScope {
 public:
  HookScope()
      : fStart(gPackageManagerStart),
        fInstall(gInstallPackageProc),
        fDeinstall(gDeinstallPackageProc),
        fSize(gPackageSizeProc) {
    InstallPackageHooks();
  }
  ~HookScope() {
    gPackageManagerStart = fStart;
    gInstallPackageProc = fInstall;
    gDeinstallPackageProc = fDeinstall;
    gPackageSizeProc = fSize;
    ClearProtocolStandIns();
  }

 private:
  long (*fStart)(unsigned long);
  InstallPackageProc fInstall;
  DeinstallPackageProc fDeinstall;
  PackageSizeProc fSize;
};

}  // namespace package_manager_test

namespace {

using namespace package_manager_test;

TEST(PackageManager, InstallsRemovesAndRollsBackWholePackages) {
  HookScope hooks;
  KernelWorldResult result = RunBootedTest([] {
    EXPECT_NE(PackageManagerPortId(), 0u);
    StartHandlerWorld("hdla", kTypeA);
    StartHandlerWorld("hdlb", kTypeB);
    RegisterProtocolStandIn(&TTestStandIn::kClassInfo);

    // From memory.
    std::vector<uint8_t> image = FourPartPackage();
    unsigned long id = 0;
    unsigned char dispatchOnly = 9;
    unsigned char restart = 9;
    ASSERT_EQ(
        InstallPackage(reinterpret_cast<char*>(image.data()), SourceType{1, 0}, &id, &dispatchOnly, &restart),
        0);
    EXPECT_NE(id, 0u);
    EXPECT_LT(id, 1u << 24);
    EXPECT_EQ(dispatchOnly, 0);
    EXPECT_EQ(restart, 0);
    EXPECT_NE(ClassInfoByName("TTestProto", "TTestStandIn", 0), nullptr);
    EXPECT_EQ(Listed(), std::vector<std::string>{"four:TEST:" + std::to_string(id)});
    unsigned char safe = 0;
    EXPECT_EQ(SafeToDeactivatePackage(id, &safe), 0);
    EXPECT_EQ(safe, 1);

    // The same name and version again: refused with the first package's id, nothing changed.
    unsigned long again = 0;
    EXPECT_EQ(
        InstallPackage(reinterpret_cast<char*>(image.data()), SourceType{1, 0}, &again, nullptr, nullptr),
        kPackageErrSameVersion);
    EXPECT_EQ(again, id);
    EXPECT_EQ(Listed().size(), 1u);

    EXPECT_EQ(DeinstallPackage(id), 0);
    // While it walks a package's parts the manager names the package as the reason to reinsert a card.
    EXPECT_EQ(WalkReason(), "The package \"four:TEST\" still needs this card. Please insert it again.");
    EXPECT_EQ(CardReinsertReason(), nullptr);
    EXPECT_EQ(DeinstallPackage(id), kPackageErrNoSuchPackage);
    EXPECT_EQ(ClassInfoByName("TTestProto", "TTestStandIn", 0), nullptr);
    EXPECT_TRUE(Listed().empty());

    // Through the loader over a file.
    char path[] = "/tmp/veltor-package-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    close(fd);
    unsigned long piped = 0;
    {
      CStdioPipe pipe(path, "rb");
      EXPECT_EQ(LoadPackage(&pipe, SourceType{1, 0}, &piped), kPackageErrBadSource);
      ASSERT_EQ(LoadPackage(&pipe, SourceType{2, 0}, &piped), 0);
    }
    unlink(path);
    EXPECT_NE(piped, 0u);
    EXPECT_NE(ClassInfoByName("TTestProto", "TTestStandIn", 0), nullptr);
    EXPECT_EQ(RemovePackage(piped), 0);
    EXPECT_EQ(ClassInfoByName("TTestProto", "TTestStandIn", 0), nullptr);

    // A failing third part removes the first two.
    std::vector<uint8_t> failing = FailingPackage();
    unsigned long failed = 0;
    EXPECT_EQ(
        InstallPackage(reinterpret_cast<char*>(failing.data()), SourceType{1, 0}, &failed, nullptr, nullptr),
        kPackageErrNoHandler);
    EXPECT_EQ(DeinstallPackage(failed), kPackageErrNoSuchPackage);
    EXPECT_TRUE(Listed().empty());

    // Dispatch only: success, no id, not listed.
    std::vector<uint8_t> dispatch = DispatchOnlyPackage();
    unsigned long dispatched = 7;
    EXPECT_EQ(InstallPackage(reinterpret_cast<char*>(dispatch.data()), SourceType{1, 0}, &dispatched,
                             &dispatchOnly, nullptr),
              0);
    EXPECT_EQ(dispatched, 0u);
    EXPECT_EQ(dispatchOnly, 1);
    EXPECT_TRUE(Listed().empty());

    // The registry: one handler a type.
    TPkRegisterEvent twice(kTypeA, 1);
    EXPECT_EQ(SendToPackageManager(&twice, sizeof twice), 0);
    EXPECT_EQ(twice.fResult, kPackageErrTypeRegistered);
    TPkUnregisterEvent unknown(TestCode("qqqq"));
    EXPECT_EQ(SendToPackageManager(&unknown, sizeof unknown), 0);
    EXPECT_EQ(unknown.fResult, 0);

    ASSERT_EQ(Events().size(), 13u) << ::testing::PrintToString(Events());
    EXPECT_EQ(Events()[0].substr(0, 50), "install tsta part 1 of four:TEST size 700 copy 0 s");
    EXPECT_NE(Events()[0].find("memory 1"), std::string::npos);
    EXPECT_EQ(Events()[1].substr(0, 19), "install tstb part 2");
    EXPECT_EQ(Events()[2], "remove tsta part 1 object 101");
    EXPECT_EQ(Events()[3], "remove tstb part 2 object 102");
    // Through the pipe: the same bytes.
    EXPECT_EQ(Events()[4].substr(0, Events()[4].find("memory")),
              Events()[0].substr(0, Events()[0].find("memory")));
    EXPECT_NE(Events()[4].find("memory 0"), std::string::npos);
    EXPECT_EQ(Events()[5].substr(0, Events()[5].find("memory")),
              Events()[1].substr(0, Events()[1].find("memory")));
    EXPECT_EQ(Events()[6], "remove tsta part 1 object 101");
    EXPECT_EQ(Events()[7], "remove tstb part 2 object 102");
    // The failed load: both handlers hear of removal.
    EXPECT_EQ(Events()[8].substr(0, 30), "install tsta part 0 of fails:T");
    EXPECT_EQ(Events()[9].substr(0, 30), "install tstb part 1 of fails:T");
    EXPECT_EQ(Events()[10], "remove tsta part 0 object 100");
    EXPECT_EQ(Events()[11], "remove tstb part 1 object 101");
    // Dispatch only: installed, never told of removal.
    EXPECT_EQ(Events()[12].substr(0, 30), "install tstb part 0 of dispatc");
  });
  EXPECT_TRUE(WorldPassed(result));
}

}  // namespace

namespace package_manager_random_test {

struct ModelPackage {
  std::u16string name;
  unsigned long version = 0;
  bool hidden = false;
  unsigned long id = 0;
};

std::vector<uint8_t> RandomImage(const std::u16string& name, unsigned long version, bool hidden,
                                 bool dispatchOnly) {
  TestPackage package;
  package.name = name;
  package.version = version;
  package.flags = (hidden ? 0x20000000 : 0) | (dispatchOnly ? 0x80000000 : 0);
  return BuildPackage(package).bytes;
}

}  // namespace package_manager_random_test

namespace {

using namespace package_manager_random_test;

TEST(PackageManager, RandomInstallsAndRemovalsMatchAListModel) {
  package_manager_test::HookScope hooks;
  KernelWorldResult result = RunBootedTest([] {
    std::vector<ModelPackage> model;
    unsigned long seed = 12345;
    auto next = [&](unsigned long range) {
      seed = seed * 1103515245 + 12345;
      return (seed >> 16) % range;
    };
    const std::u16string names[] = {u"alpha", u"beta", u"gamma", u"delta"};
    for (int step = 0; step < 120; ++step) {
      SCOPED_TRACE(step);
      const unsigned long choice = next(10);
      if (choice < 6) {
        ModelPackage candidate{names[next(4)], next(4), next(4) == 0, 0};
        const bool dispatchOnly = next(8) == 0;
        long expected = 0;
        unsigned long expectedId = 0;
        for (const ModelPackage& installed : model) {
          if (installed.name != candidate.name || installed.version == 0 || candidate.version == 0) continue;
          expected = installed.version < candidate.version    ? kPackageErrOlderInstalled
                     : installed.version == candidate.version ? kPackageErrSameVersion
                                                              : kPackageErrNewerInstalled;
          expectedId = installed.id;
          break;
        }
        std::vector<uint8_t> image =
            RandomImage(candidate.name, candidate.version, candidate.hidden, dispatchOnly);
        unsigned long id = 0;
        unsigned char dispatched = 0;
        ASSERT_EQ(InstallPackage(reinterpret_cast<char*>(image.data()), SourceType{1, 0}, &id, &dispatched,
                                 nullptr),
                  expected);
        if (expected != 0) {
          EXPECT_EQ(id, expectedId);
        } else if (dispatchOnly) {
          EXPECT_EQ(id, 0u);
          EXPECT_EQ(dispatched, 1);
        } else {
          EXPECT_NE(id, 0u);
          EXPECT_LT(id, 1u << 24);
          for (const ModelPackage& installed : model)
            EXPECT_NE(installed.id, id);
          candidate.id = id;
          model.push_back(candidate);
        }
      } else if (choice < 8) {
        if (model.empty()) continue;
        const size_t which = next(model.size());
        EXPECT_EQ(DeinstallPackage(model[which].id), 0);
        EXPECT_EQ(DeinstallPackage(model[which].id), kPackageErrNoSuchPackage);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(which));
      } else {
        std::vector<std::string> expected;
        for (const ModelPackage& installed : model) {
          if (!installed.hidden)
            expected.push_back(std::string(installed.name.begin(), installed.name.end()) + ":" +
                               std::to_string(installed.id));
        }
        EXPECT_EQ(package_manager_test::Listed(), expected);
        // One package asked by its id.
        if (!model.empty()) {
          const ModelPackage& asked = model[next(model.size())];
          UniChar name[kPackageNameCharacters + 1];
          unsigned long size = 0, id = 0, version = 0, flags = 0, modified = 0;
          SourceType type;
          long index = 0;
          ASSERT_EQ(
              cGetPackageBackupInfo(asked.id, name, &size, &id, &version, &type, &index, &flags, &modified),
              0);
          EXPECT_EQ(id, asked.hidden ? 0u : asked.id);
          EXPECT_EQ(index == -1, asked.hidden);
          if (!asked.hidden) {
            EXPECT_EQ(version, asked.version);
          }
        }
      }
    }
  });
  EXPECT_TRUE(WorldPassed(result));
}

}  // namespace

namespace package_manager_handler_test {

constexpr unsigned long kTypeEarly = TestCode("erly");
constexpr unsigned long kTypeReject = TestCode("rjct");
constexpr unsigned long kTypeThrow = TestCode("thrw");

std::vector<std::string>& Seen() {
  static std::vector<std::string> seen;
  return seen;
}

// Answers at once and goes on working; rejects its parts; throws a pipe error.
class TBehavingHandler : public TPartHandler {
 public:
  long Install(const PartId& id, SourceType, PartInfo* info) override {
    if (info->type == kTypeEarly) {
      ReplyImmed(0);
      ReplyImmed(-3);
      return -5;
    }
    if (info->type == kTypeReject) {
      RejectPart();
      return 0;
    }
    std::vector<unsigned char> bytes(info->size);
    long copied = Copy(bytes.data());
    Seen().push_back("copy " + std::to_string(copied));
    if (copied != 0) return copied;
    Throw("evt.ex.pipe", reinterpret_cast<void*>(intptr_t{-77}), nullptr);
  }
  long Remove(const PartId& id, unsigned long type, long) override {
    Seen().push_back("remove " + package_manager_test::TypeName(type) + " " + std::to_string(id.partIndex));
    return 0;
  }
};

class TBehavingWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TBehavingWorld); }
  long MainConstructor() override {
    if (long result = TAppWorld::MainConstructor()) return result;
    for (unsigned long type : {kTypeEarly, kTypeReject, kTypeThrow}) {
      auto* handler = new TBehavingHandler;
      if (long result = handler->Init(type)) return result;
    }
    return 0;
  }
};

// Registers a type that another handler holds: registration fails softly, seen only when it
// unregisters.
class TDuplicateWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TDuplicateWorld); }
  long MainConstructor() override {
    if (long result = TAppWorld::MainConstructor()) return result;
    auto* handler = new TBehavingHandler;
    const long registered = handler->Init(kTypeEarly);
    Seen().push_back("duplicate " + std::to_string(registered) + " " + std::to_string(handler->Unregister()));
    delete handler;
    return 0;
  }
};

std::vector<uint8_t> PackageOf(const std::u16string& name, std::vector<TestPart> parts) {
  TestPackage package;
  package.name = name;
  package.parts = std::move(parts);
  return BuildPackage(package).bytes;
}

long InstallImage(std::vector<uint8_t>& image, unsigned long* id) {
  return InstallPackage(reinterpret_cast<char*>(image.data()), SourceType{1, 0}, id, nullptr, nullptr);
}

// A protocol part whose class no stand-in serves.
TestPart UnknownProtocolPart() {
  TestPart part;
  part.type = TestCode("prot");
  part.flags = 0x10;
  part.data = package_manager_test::ProtocolCode();
  std::memcpy(part.data.data() + 16, "TUnknownImpl", 13);
  return part;
}

// The part of a package image that a pipe delivers before it fails.
class TCutPipe : public TChunkPipe {
 public:
  TCutPipe(std::vector<uint8_t> bytes, size_t keep) : TChunkPipe(Cut(std::move(bytes), keep), {7}) {}

 private:
  static std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
  }
};

}  // namespace package_manager_handler_test

namespace {

using namespace package_manager_handler_test;

TEST(PackageManager, HandlersAnswerOnceRejectThrowAndReadPastTheSource) {
  package_manager_test::HookScope hooks;
  KernelWorldResult result = RunBootedTest([] {
    TBehavingWorld world;
    ASSERT_EQ(world.Init(TestCode("bhvw"), 1, 6000), 0);
    TDuplicateWorld duplicate;
    ASSERT_EQ(duplicate.Init(TestCode("dupw"), 1, 6000), 0);
    unsigned long id = 0;
    // An early answer is the one the manager sees; a rejected part still installs.
    // A patch part is never sent, though no handler serves its type.
    std::vector<uint8_t> image =
        PackageOf(u"early", {package_manager_test::NotifyPart(kTypeEarly, 1, 8),
                             package_manager_test::NotifyPart(kTypeReject, 2, 8),
                             package_manager_test::NotifyPart(TestCode("ptch"), 3, 8)});
    EXPECT_EQ(InstallImage(image, &id), 0);
    EXPECT_EQ(DeinstallPackage(id), 0);
    // An exception's data word is the handler's answer; the load is rolled back.
    image = PackageOf(u"throws", {package_manager_test::NotifyPart(kTypeReject, 3, 8),
                                  package_manager_test::NotifyPart(kTypeThrow, 4, 8)});
    EXPECT_EQ(InstallImage(image, &id), -77);
    EXPECT_EQ(DeinstallPackage(id), kPackageErrNoSuchPackage);
    // A protocol part that nothing serves is reported and passed over.
    image = PackageOf(u"unknown\u00E9", {UnknownProtocolPart()});
    EXPECT_EQ(InstallImage(image, &id), 0);
    EXPECT_EQ(DeinstallPackage(id), 0);
    // A source that fails inside a part: the handler reads -10404 and the load fails with it.
    image = PackageOf(u"cut", {package_manager_test::NotifyPart(kTypeThrow, 5, 600)});
    TCutPipe pipe(image, image.size() - 300);
    EXPECT_EQ(LoadPackage(&pipe, SourceType{2, 0}, &id), kPackageErrPipeFailed);
    // A source that fails inside the directory: the part pipe's error is the answer.
    TCutPipe shortPipe(image, 60);
    EXPECT_EQ(LoadPackage(&shortPipe, SourceType{2, 0}, &id), kPackageErrPipeFailed);
    // The package loads whole from a pipe that delivers odd chunks.
    TChunkPipe whole(PackageOf(u"whole", {package_manager_test::NotifyPart(kTypeReject, 6, 600)}), {5, 1, 9});
    EXPECT_EQ(LoadPackage(&whole, SourceType{2, 0}, &id), 0);
    EXPECT_EQ(RemovePackage(id), 0);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"duplicate 0 -10406", "remove erly 0", "remove rjct 1",
                                                "copy 0", "remove rjct 0", "copy -10404", "remove rjct 0"}));
  });
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_NE(
      result.errors.find("[packages] \"unknown?\" part 0: protocol TUnknownImpl (implements TTestProto, a=1) "
                         "not registered (its code is ARM: a host implementation must be registered under "
                         "these names)\n"),
      std::string::npos)
      << result.errors;
}

}  // namespace

namespace package_manager_protocol_test {

// What the validator saw, by the manager's task.
struct ValidatorRecord {
  std::vector<std::string> asked;
  unsigned long streamed = 0;
};
ValidatorRecord& Validated() {
  static ValidatorRecord record;
  return record;
}

// Refuses packages whose name begins with 'b' (once it has seen their bytes, as it sees the bytes of
// every package it does not pass at once); passes those beginning with 's' when every byte arrives.
class TTestValidator : public TValidatePackageDriver {
 public:
  static const TClassInfo kClassInfo;
  long Validate(const UniChar* name, uintptr_t address, unsigned long size, uintptr_t lastPart) override {
    std::string text(name, name + Ustrlen(name));
    Validated().asked.push_back(text + (address != 0 ? " at" : " nowhere") + (lastPart != 0 ? " last" : ""));
    fSize = size;
    Validated().streamed = 0;
    fAnswer = text[0] == 'b' ? -9 : text[0] == 's' ? 5 : 0;
    return fAnswer;
  }
  long ReceiveBytes(const void*, long length) override {
    Validated().streamed += static_cast<unsigned long>(length);
    return 0;
  }
  // A package it asked to see passes when every byte arrived; any other answer stands.
  long FinalVerdict(long streamResult) override {
    if (fAnswer != 5) return fAnswer;
    return streamResult == 0 && Validated().streamed == fSize ? 0 : -8;
  }

 private:
  unsigned long fSize = 0;
  long fAnswer = 0;
};

constinit const TClassInfo TTestValidator::kClassInfo =
    MakeClassInfo<TTestValidator>("TValidatePackage", "TValidatePackageDriver");

// The class the ARM loader would make for protocol code: a record of its own in a block of its own.
const TClassInfo* LoadArmProtocol(const void* code, unsigned long size, const void* image,
                                  unsigned long offset) {
  if (image == nullptr || std::memcmp(image, "package", 7) != 0 || offset == 0 || size < 60) return nullptr;
  void* block = NewPtr(sizeof(TClassInfo));
  return new (block) TClassInfo(MakeClassInfo<package_manager_test::TTestStandIn>("TArmMade", "TTestProto"));
}

std::vector<uint8_t> PackageNamed(const std::u16string& name, std::vector<TestPart> parts,
                                  unsigned long flags = 0) {
  TestPackage package;
  package.name = name;
  package.flags = flags;
  package.parts = std::move(parts);
  return BuildPackage(package).bytes;
}

}  // namespace package_manager_protocol_test

namespace {

using namespace package_manager_protocol_test;

TEST(PackageManager, ValidatorLoaderHookSafeToDeactivateAndSoftRegistration) {
  package_manager_test::HookScope hooks;
  KernelWorldResult result = RunBootedTest([] {
    // Protocol code that no stand-in serves, made a class by the loader hook; the part is copied.
    SetARMProtocolPartLoader(LoadArmProtocol);
    TestPart protocol = package_manager_handler_test::UnknownProtocolPart();
    protocol.flags |= 0x100;
    std::vector<uint8_t> image = PackageNamed(u"arm", {protocol});
    unsigned long id = 0;
    ASSERT_EQ(InstallPackage(reinterpret_cast<char*>(image.data()), SourceType{1, 0}, &id, nullptr, nullptr),
              0);
    ASSERT_NE(ClassInfoByName("TTestProto", "TArmMade", 0), nullptr);
    TProtocol* instance = NewByName("TTestProto", "TArmMade");
    ASSERT_NE(instance, nullptr);
    unsigned char safe = 1;
    EXPECT_EQ(SafeToDeactivatePackage(id, &safe), 0);
    EXPECT_EQ(safe, 0);
    instance->Delete();
    EXPECT_EQ(SafeToDeactivatePackage(id, &safe), 0);
    EXPECT_EQ(safe, 1);
    EXPECT_EQ(SafeToDeactivatePackage(id + 1, &safe), 0);
    EXPECT_EQ(DeinstallPackage(id), 0);
    EXPECT_EQ(ClassInfoByName("TTestProto", "TArmMade", 0), nullptr);
    SetARMProtocolPartLoader(nullptr);

    // A validator arrives with a package whose name begins "VPD", from a source that is not validated.
    ASSERT_EQ(TTestValidator::kClassInfo.Register(), 0);
    std::vector<uint8_t> vpd = PackageNamed(u"VPD", {});
    EXPECT_EQ(InstallPackage(reinterpret_cast<char*>(vpd.data()), SourceType{1, 0}, &id, nullptr, nullptr),
              0);
    EXPECT_TRUE(Validated().asked.empty());
    // Then every package from other sources is asked about; one from a store shows its address.
    std::vector<uint8_t> bad = PackageNamed(u"bad", {});
    EXPECT_EQ(InstallPackage(reinterpret_cast<char*>(bad.data()), SourceType{3, 0}, &id, nullptr, nullptr),
              -9);
    TestPart raw;
    raw.flags = 2;
    raw.data = {1, 2, 3, 4};
    std::vector<uint8_t> good = PackageNamed(u"good", {raw, raw}, 0x01000000);
    EXPECT_EQ(InstallPackage(reinterpret_cast<char*>(good.data()), SourceType{3, 0}, &id, nullptr, nullptr),
              0);
    std::vector<uint8_t> streamed = PackageNamed(u"streamed", {});
    EXPECT_EQ(
        InstallPackage(reinterpret_cast<char*>(streamed.data()), SourceType{3, 0}, &id, nullptr, nullptr), 0);
    EXPECT_EQ(Validated().streamed, streamed.size());
    EXPECT_EQ(
        InstallPackage(reinterpret_cast<char*>(streamed.data()), SourceType{0x103, 0}, &id, nullptr, nullptr),
        kPackageErrSameVersion);
    EXPECT_EQ(Validated().asked, (std::vector<std::string>{"bad at", "good at last", "streamed at"}));
  });
  EXPECT_TRUE(WorldPassed(result));
}

}  // namespace
