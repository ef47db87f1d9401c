// Making, reading and walking parse-tree nodes.
#include "compiler/ParseTree.h"

#include "compiler/Tokens.h"
#include "objects/RefHandles.h"

namespace {

// The object of a value that `IsArray` takes for an array, or null: the object its length and
// elements are read from, as `Length` and `Slots` would find it. Valid until the next allocation.
inline ObjHeader* ArrayObject(Ref r) {
  ObjHeader* object = ISREALPTR(r) ? QuietObjectPtr(r) : nullptr;
  return object != nullptr && object->IsArray() && !IsFaultBlockObject(object) ? object : nullptr;
}

// The slots of a node just made, its kind set: the array is fresh, so its reference is its address.
Ref* NewNodeSlots(long kind, long partCount, Ref& node) {
  node = MakeArray(partCount + 1);
  Ref* slots = PointerRefAddress(node)->Slots();
  slots[0] = MAKEINT(kind);
  return slots;
}

bool IsBinaryOperatorKind(long kind) {
  switch (kind) {
    case '&':
    case '*':
    case '+':
    case '-':
    case '/':
    case '<':
    case '>':
    case tokenAND:
    case tokenOR:
    case tokenLEQ:
    case tokenGEQ:
    case tokenEQL:
    case tokenNEQ:
    case tokenAMPERAMPER:
    case tokenDIV:
    case tokenMOD:
    case tokenLSHIFT:
    case tokenRSHIFT:
      return true;
    default:
      return false;
  }
}

// A node's five parts (NIL where it has none). The five handles are taken once, for every node of a
// walk (taking one may collect and move the node); the rooted node is then read once and nothing
// allocates until every part is held.
struct SNodePartViews {
  // node is a parse-tree node (the walk's stack holds nothing else): its kind is read with its parts.
  void Read(const RefVar& node) {
    RefVar* parts[] = {&a, &b, &c, &d, &e};
    ObjHeader* array = ArrayObject(node.Get());
    long count = UnsafeArrayLength(array);
    kind = static_cast<long>(RINT(array->Slots()[0]));
    for (long i = 1; i <= 5; ++i)
      *parts[i - 1] = i < count ? array->Slots()[i] : NILREF;
  }
  long kind = 0;
  RefVar a, b, c, d, e;
};

// The walk's stack of pending entries, two slots each: a node and whether its children have been
// pushed already (post-order only). It lives in a script array so that a callback may allocate.
class TWalkStack {
 public:
  TWalkStack() : fEntries(MakeArray(2 * kInitialEntries)) {}

  bool Empty() const { return fCount == 0; }

  void Push(Ref node, bool expanded) {
    if (!IsParseNode(node)) return;
    ObjHeader* entries = ArrayObject(fEntries.Get());
    if (2 * (fCount + 1) > UnsafeArrayLength(entries)) {
      RefVar held(node);
      SetLength(fEntries, 4 * fCount);
      node = held;
      entries = ArrayObject(fEntries.Get());
    }
    Ref* slots = entries->Slots();
    slots[2 * fCount] = node;
    slots[2 * fCount + 1] = MAKEBOOLEAN(expanded);
    ++fCount;
  }

  Ref Pop(bool& expanded) {
    --fCount;
    Ref* slots = ArrayObject(fEntries.Get())->Slots();
    Ref node = slots[2 * fCount];
    expanded = slots[2 * fCount + 1] != NILREF;
    slots[2 * fCount] = NILREF;
    return node;
  }

  // Pushes every element of an array from last to first (odd-numbered ones only when oddOnly), so
  // that they are visited first to last.
  void PushElementsReversed(const RefVar& array, bool oddOnly) {
    ObjHeader* object = ArrayObject(array.Get());
    if (object == nullptr) return;
    for (long i = UnsafeArrayLength(object) - 1; i >= 0; --i) {
      if (oddOnly && (i & 1) == 0) continue;
      // Each push may grow the stack and so move the array: its object is found again.
      Push(ArrayObject(array.Get())->Slots()[i], false);
    }
  }

  // Pushes the children of a node, whose parts are given, so that they pop in their visiting order.
  void PushChildren(const SNodePartViews& parts) {
    long kind = parts.kind;
    const RefVar &a = parts.a, &b = parts.b, &c = parts.c, &d = parts.d, &e = parts.e;
    if (IsBinaryOperatorKind(kind)) kind = '+';
    switch (kind) {
      case '+':
      case '.':
      case '[':
      case tokenWHILE:
        Push(b, false);
        Push(a, false);
        break;
      case ':':
      case tokenSENDIFDEFINED:
        if (b.Get() != NILREF) Push(b, false);
        PushElementsReversed(c, false);
        break;
      case tokenBEGIN:
      case tokenBUILDARRAY:
        PushElementsReversed(a, false);
        break;
      case tokenGLOBAL:
        Push(b, false);
        break;
      case tokenIF:
        if (c.Get() != NILREF) Push(c, false);
        Push(b, false);
        Push(a, false);
        break;
      case tokenTRY:
        if (IsArray(b)) {
          for (long i = Length(b) - 1; i >= 0; --i)
            Push(ArrayElementOrNil(Slots(b)[i], 2), false);
        }
        Push(a, false);
        break;
      case tokenBUILDFRAME:
        if (IsFrame(a)) {
          for (long i = Length(a) - 1; i >= 0; --i)
            Push(Slots(a)[i], false);
        }
        break;
      case tokenLOCAL:
        PushElementsReversed(a, true);
        break;
      case tokenLOOP:
      case tokenRETURN:
      case tokenBREAK:
      case tokenNOT:
      case tokenUMINUS:
        Push(a, false);
        break;
      case tokenFOR:
        Push(e, false);
        Push(d, false);
        Push(c, false);
        Push(b, false);
        break;
      case tokenREPEAT:
        Push(b, false);
        PushElementsReversed(a, false);
        break;
      case tokenCALL:
        PushElementsReversed(b, false);
        break;
      case tokenINVOKE:
        Push(a, false);
        PushElementsReversed(b, false);
        break;
      case tokenFOREACH:
        Push(c, false);
        Push(b, false);
        break;
      case tokenASSIGN: {
        Push(b, false);
        long targetKind = IsParseNode(a) ? NodeKind(a) : 0;
        if (targetKind == '.' || targetKind == '[') {
          Push(ArrayElementOrNil(a, 2), false);
          Push(ArrayElementOrNil(a, 1), false);
        }
        break;
      }
      case tokenEXISTS: {
        long operandKind = IsParseNode(a) ? NodeKind(a) : 0;
        if (operandKind == ':') {
          Push(ArrayElementOrNil(a, 2), false);
        } else if (operandKind == '.' || operandKind == '[') {
          Push(ArrayElementOrNil(a, 2), false);
          Push(ArrayElementOrNil(a, 1), false);
        }
        break;
      }
      default:
        break;
    }
  }

 private:
  static constexpr long kInitialEntries = 32;
  RefVar fEntries;
  long fCount = 0;
};

long CallBack(void* closure, WalkNodesCallback callback, const RefVar& node, const SNodePartViews& parts) {
  return callback(closure, node, parts.kind, parts.a, parts.b, parts.c, parts.d, parts.e);
}

}  // namespace

bool IsParseNode(Ref r) {
  ObjHeader* object = ArrayObject(r);
  return object != nullptr && UnsafeArrayLength(object) >= 1 && ISINT(object->Slots()[0]);
}

long ParseNodeKindOr(Ref r, long none) {
  ObjHeader* object = ArrayObject(r);
  if (object == nullptr || UnsafeArrayLength(object) < 1 || !ISINT(object->Slots()[0])) return none;
  return static_cast<long>(RINT(object->Slots()[0]));
}

Ref ArrayElementOrNil(Ref array, long i) {
  ObjHeader* object = ArrayObject(array);
  if (object == nullptr || i < 0 || i >= UnsafeArrayLength(object)) return NILREF;
  return object->Slots()[i];
}


Ref AllocatePT1(long kind, TNodePart a) {
  Ref node;
  Ref* slots = NewNodeSlots(kind, 1, node);
  slots[1] = a.Get();
  return node;
}

Ref AllocatePT2(long kind, TNodePart a, TNodePart b) {
  Ref node;
  Ref* slots = NewNodeSlots(kind, 2, node);
  slots[1] = a.Get();
  slots[2] = b.Get();
  return node;
}

Ref AllocatePT3(long kind, TNodePart a, TNodePart b, TNodePart c) {
  Ref node;
  Ref* slots = NewNodeSlots(kind, 3, node);
  slots[1] = a.Get();
  slots[2] = b.Get();
  slots[3] = c.Get();
  return node;
}

Ref AllocatePT5(long kind, TNodePart a, TNodePart b, TNodePart c, TNodePart d, TNodePart e) {
  Ref node;
  Ref* slots = NewNodeSlots(kind, 5, node);
  slots[1] = a.Get();
  slots[2] = b.Get();
  slots[3] = c.Get();
  slots[4] = d.Get();
  slots[5] = e.Get();
  return node;
}

long NodeKind(Ref node) {
  ObjHeader* object = ArrayObject(node);
  if (object != nullptr && UnsafeArrayLength(object) >= 1) return static_cast<long>(RINT(object->Slots()[0]));
  return static_cast<long>(RINT(Slots(node)[0]));
}

long NodeParts(Ref node, Ref* a, Ref* b, Ref* c, Ref* d, Ref* e) {
  Ref* parts[5] = {a, b, c, d, e};
  for (long i = 0; i < 5; ++i) {
    if (parts[i] != nullptr) *parts[i] = ArrayElementOrNil(node, i + 1);
  }
  return NodeKind(node);
}

void WalkNodes(const RefVar& node, void* closure, WalkNodesCallback callback, bool postorder) {
  TWalkStack pending;
  pending.Push(node, false);
  RefVar current;
  SNodePartViews parts;
  while (!pending.Empty()) {
    bool expanded;
    current = pending.Pop(expanded);
    // One read of the parts serves the callback and the children: the callbacks change a node only
    // in elements the walk does not descend into (a function's state, a foreach's level).
    parts.Read(current);
    if (!postorder) {
      if (CallBack(closure, callback, current, parts) != 0) pending.PushChildren(parts);
    } else if (expanded) {
      CallBack(closure, callback, current, parts);
    } else {
      pending.Push(current, true);
      pending.PushChildren(parts);
    }
  }
}
