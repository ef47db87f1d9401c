// Parse-tree nodes: script arrays of class `array` whose element 0 is the node kind (a token number)
// and whose elements 1 to 5 are the node's parts. The trees are ordinary heap objects, so they
// survive collections while something holds their root.
//
//   kind                              construct        parts
//   38 42 43 45 47 60 62 298 299      binary operator  left, right
//     301-304 306-310
//   46  (obj.sym, obj.(expr))         path access      object, path ([258, sym] or the expression)
//   91  (obj[index])                  element access   object, index
//   58  (obj:msg(args), obj:msg)      send             message, receiver (NIL for inherited,
//   312 (obj:?msg(args))                                [292, NIL] when none is written), arguments
//                                                        (absent in the send-exists form obj:msg)
//   258 constant / 259 variable       value / symbol
//   263 sequence                      statements
//   265 function                      argument symbols, body, native flag, argument types, NIL
//   267 global                        symbol, initial value ([258, NIL] when none)
//   269 constant declaration          [name1, expr1, name2, expr2, ...]
//   270 if                            condition, then-branch, else-branch (NIL when absent)
//   273 try                           body (a 263 node), handlers ([274, symbol, body] each)
//   275 array constructor             element nodes (the array's class is the constructor's class)
//   276 frame constructor             a frame of value nodes
//   277 local                         [name1, initial1, ...] (NIL initials when absent), type or NIL
//   278 loop / 294 return / 295 break / 300 not / 305 exists / 311 unary minus    operand
//   279 for                           variable, start, end, step ([258, 1] when none), body
//   282 while                         condition, body
//   283 repeat                        body statements, condition
//   286 call                          function symbol, argument nodes
//   288 call ... with                 function expression, argument nodes
//   289 foreach                       verb (map or collect), collection, body, [value] or
//                                     [key, value], deeply flag
//   292 self                          NIL
//   297 assignment                    target (a 259, 46 or 91 node), value
#pragma once

#include "objects/Objects.h"

// A value given to a node or list being made: one held by a handle, or one in a slot of the parser's
// value stack (a locked array whose slots the collector sees and updates where they lie). Either is
// read only once the new array is allocated, so it is the value as any collection left it, and a value
// on the stack needs no handle of its own.
class TNodePart {
 public:
  TNodePart(const RefVar& value) : fAt(&value.Handle()->ref) {}
  explicit TNodePart(const Ref* stackSlot) : fAt(stackSlot) {}
  Ref Get() const { return *fAt; }

 private:
  const Ref* fAt;
};

// Nodes of one, two, three or five parts: arrays of 2, 3, 4 or 6 elements.
Ref AllocatePT1(long kind, TNodePart a);
Ref AllocatePT2(long kind, TNodePart a, TNodePart b);
Ref AllocatePT3(long kind, TNodePart a, TNodePart b, TNodePart c);
Ref AllocatePT5(long kind, TNodePart a, TNodePart b, TNodePart c, TNodePart d, TNodePart e);

// The node's kind (element 0).
long NodeKind(Ref node);
// Answers the kind and stores the parts (any pointer may be null); NIL for each part the node lacks.
long NodeParts(Ref node, Ref* a, Ref* b, Ref* c, Ref* d, Ref* e);

// The callback of `WalkNodes`: the closure, the node, its kind and its five parts. In a pre-order
// walk a zero answer keeps the walk out of the node's children. The children are found from the parts
// the callback was given, so a callback may replace only elements the walk does not descend into.
using WalkNodesCallback = long (*)(void* closure, const RefVar& node, long kind, const RefVar& a,
                                   const RefVar& b, const RefVar& c, const RefVar& d, const RefVar& e);

// Visits the tree under node: pre-order (the callback first, descending only when it answers
// nonzero) or post-order (the callback after the children, its answer ignored). The children of
// each kind, in order:
//   binary operators, 46, 91, 282   part 1, part 2
//   58, 312                         every argument, then the receiver when not NIL
//   263, 275                        every element of part 1
//   267                             part 2
//   270                             condition, then-branch, else-branch when not NIL
//   273                             the body, then the body of every handler
//   276                             every slot value of the frame
//   277                             every initial value that is not NIL
//   278, 294, 295, 300, 311         part 1
//   279                             start, end, step, body
//   283                             every body statement, then the condition
//   286                             every argument
//   288                             every argument, then the function expression
//   289                             collection, body
//   297                             a path or element target's object and path or index, then the
//                                   value (only the value for a variable target)
//   305                             a send-exists operand's receiver; a path or element operand's
//                                   object and path or index
//   others                          none: nested functions are not entered
// The walk keeps its own stack of pending nodes in a script array, so deep trees do not deepen the
// host stack and the callback may allocate.
void WalkNodes(const RefVar& node, void* closure, WalkNodesCallback callback, bool postorder);

// Whether a value is a parse-tree node: an array whose element 0 is its kind.
bool IsParseNode(Ref r);
// A parse-tree node's kind, or none for anything that is no node.
long ParseNodeKindOr(Ref r, long none);
// Element i of an array, NIL past its end or for anything but an array.
Ref ArrayElementOrNil(Ref array, long i);
