// Writes the seed files of the two object-format fuzzers: streams of small graphs for the streamed
// reader (corpus-streamed/) and a package store image holding a root record, its hash tables and a
// few stored objects with text for the perm-object readers (corpus-perm-objects/).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/PtrPipe.h"
#include "fuzz/FuzzObjectHeap.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "stores/BigEndian.h"
#include "stores/HostStore.h"
#include "stores/StoreObjects.h"
#include "stores/StoreWrapper.h"
#include "stores/StreamedObjects.h"

namespace {

// A file that can't be opened leaves the stream in a failed state, so the write does nothing and
// the answer is false.
bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The list is walked twice: first to hold the values in RefVars, then to intern the tags and set
// the slots. The index k keeps the walks in step, so values[1] goes with the second tag.
Ref Frame(std::initializer_list<std::pair<const char*, Ref>> slots) {
  RefVar frame(AllocateFrame());
  std::vector<RefVar> values;
  for (const auto& slot : slots)
    values.emplace_back(slot.second);
  size_t k = 0;
  for (const auto& slot : slots) {
    RefVar tag(Intern(slot.first));
    SetFrameSlot(frame, tag, values[k++]);
  }
  return frame;
}

// The sample graphs: an entry with text, a frame that refers to itself, nested and shared parts.
std::vector<RefVar> Graphs() {
  std::vector<RefVar> graphs;
  graphs.emplace_back(Frame({{"name", MakeString("melon apple")},
                             {"age", MAKEINT(200)},
                             {"kind", Intern("fruit")},
                             {"_uniqueID", MAKEINT(5)},
                             {"_modTime", MAKEINT(100)}}));
  // The "me" slot starts as NILREF because the frame must exist before it can refer to itself; the
  // SetFrameSlot below closes the cycle.
  RefVar self(Frame({{"me", NILREF}, {"c", MAKECHAR(0x20AC)}, {"r", MakeReal(1.5)}}));
  RefVar me(Intern("me"));
  SetFrameSlot(self, me, self);
  graphs.push_back(self);
  RefVar shared(MakeString("pen-based handheld"));
  RefVar list(MakeArray(4));
  // Slots 0 and 1 get the same string object, so a writer meets one object by two ways.
  SetArraySlotRef(list, 0, shared);
  SetArraySlotRef(list, 1, shared);
  SetArraySlotRef(
      list, 2,
      Frame({{"top", MAKEINT(1)}, {"left", MAKEINT(2)}, {"bottom", MAKEINT(3)}, {"right", MAKEINT(4)}}));
  RefVar inner(AllocateArray(RefVar(Intern("things")), 2));
  SetArraySlotRef(inner, 0, MAKECHAR('x'));
  SetArraySlotRef(inner, 1, Intern("alpha"));
  SetArraySlotRef(list, 3, inner);
  graphs.push_back(list);
  return graphs;
}

// Two writers go over the same graph with the same flags. The first only measures, and the second
// fills a buffer of exactly that size, so both must be given the same arguments. The string must
// not be resized while the pipe points into it.
std::string Streamed(const RefVar& graph) {
  CPtrPipe sizing;
  TObjectWriter counter(graph, sizing, 0);
  long size = counter.Size();
  std::string bytes(static_cast<size_t>(size), '\0');
  CPtrPipe pipe;
  pipe.Init(bytes.data(), size, false);
  TObjectWriter writer(graph, pipe, 0);
  writer.Write();
  return bytes;
}

// A package store image of the host store's objects: root id, count, offsets, bytes.
std::string PackageImage(TStore* store, unsigned long rootId) {
  // The vector is indexed by object id, so ids not in use become empty entries and the count is
  // the highest id plus one.
  std::vector<std::string> objects;
  unsigned long id = 0;
  while (store->NextObject(id, &id) == 0 && id != 0) {
    long size = 0;
    store->GetObjectSize(id, &size);
    std::string bytes(static_cast<size_t>(size), '\0');
    store->Read(id, 0, bytes.data(), size);
    if (objects.size() <= id) objects.resize(id + 1);
    objects[id] = bytes;
  }
  // The header is 8 bytes plus one offset more than there are objects, so that an object's size is
  // the next offset less its own. With ids 1 and 3 of 5 and 7 bytes there are four entries, the
  // header takes 28 bytes, and the offsets are 28, 28, 33, 33 and 40, the last being the image's
  // end.
  std::string image(8 + 4 * (objects.size() + 1), '\0');
  PutBigEndian32(image.data(), static_cast<uint32_t>(rootId));
  PutBigEndian32(image.data() + 4, static_cast<uint32_t>(objects.size()));
  uint32_t offset = static_cast<uint32_t>(image.size());
  for (size_t k = 0; k <= objects.size(); ++k) {
    PutBigEndian32(image.data() + 8 + 4 * k, offset);
    if (k < objects.size()) offset += static_cast<uint32_t>(objects[k].size());
  }
  for (const std::string& bytes : objects)
    image += bytes;
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_object_corpora <streamed directory> <perm objects directory>\n");
    return 2;
  }
  // The graphs are built from heap objects, so the heap has to be made first.
  MakeFuzzObjectHeap();
  bool written = true;
  std::vector<RefVar> graphs = Graphs();
  for (size_t k = 0; k < graphs.size(); ++k)
    written &=
        WriteFileBytes(std::string(argv[1]) + "/graph-" + std::to_string(k) + ".bin", Streamed(graphs[k]));

  THostStore* store = NewProtocolFrom<THostStore>(THostStore::kClassInfo);
  store->Init(nullptr, 4194304, 0, 0, kStoreInitStoreDriver, nullptr);
  store->Format();
  StoreRootData root{kStoreRootSignature, 4, 0, 0, 0, 0};
  root.mapTable = static_cast<uint32_t>(TStoreHashTable::Create(store));
  root.symbolTable = static_cast<uint32_t>(TStoreHashTable::Create(store));
  unsigned long rootId = 0;
  // Only the space is taken here. The root's contents are written after the loop, once rootFrame
  // is known.
  store->NewObject(kStoreRootShortSize, &rootId);
  {
    // The block ends the wrapper's life before the root is written and while the store still
    // exists.
    TStoreWrapper wrapper(store);
    wrapper.SetMapTable(new TStoreHashTable(store, root.mapTable));
    wrapper.SetSymbolTable(new TStoreHashTable(store, root.symbolTable));
    for (const RefVar& graph : graphs) {
      TStoreObjectWriter writer(graph, &wrapper, static_cast<unsigned long>(-1));
      // Each pass overwrites rootFrame, so the root ends up naming the last graph, the list. The
      // image still takes in whatever objects the store lists, not just those reached from the
      // root.
      root.rootFrame = static_cast<uint32_t>(writer.Write());
    }
  }
  WriteStoreRootData(store, rootId, &root);
  written &= WriteFileBytes(std::string(argv[2]) + "/entries.bin", PackageImage(store, rootId));
  static_cast<TStore*>(store)->Delete();
  return written ? 0 : 1;
}
