// How host code runs script code: a compiled code block at top level, a function object, a message
// sent to a frame (found along `_proto` and `_parent`, or along `_proto` alone, optionally only when
// implemented), and global functions by name. Every entry point pushes its arguments on the global
// interpreter's value stack, runs the call to completion and answers the result; an exception of the
// called code passes to the caller after the control stack is restored. Entry points may be used from
// host functions that the interpreter is running (nested runs).
#pragma once

#include <initializer_list>
#include <type_traits>

#include "interpreter/Interpreter.h"
#include "objects/Ref.h"
#include "objects/RefHandles.h"

// Runs a code block that takes no arguments at top level and answers its result. The context is
// accepted and not used.
Ref InterpretBlock(const RefVar& codeBlock, const RefVar& context);
// Calls a function object with the elements of an array of arguments (NIL for none).
Ref DoBlock(const RefVar& function, const RefVar& args);

// Pushes the elements of an array (nothing for NIL); answers their number.
long PushArgArray(const RefVar& args);
// Calls f with the n arguments already pushed.
Ref DoCall(const RefVar& f, long n);
// Sends msg to receiver with the method from implementor (NIL: -48809) and n arguments already pushed.
Ref DoSend(const RefVar& receiver, const RefVar& implementor, const RefVar& msg, long n);
// Runs f as a method of receiver, which is also the implementor.
Ref DoScript(const RefVar& receiver, const RefVar& f, const RefVar& args);
// Sends by name with `_proto` and `_parent` inheritance; msg must be a symbol (-48410).
Ref DoMessage(const RefVar& receiver, const RefVar& msg, const RefVar& args);
// The same, NIL when nothing implements msg; *sent (when sent is not null) says whether it was sent.
Ref DoMessageIfDefined(const RefVar& receiver, const RefVar& msg, const RefVar& args, long* sent);
// Sends along the receiver's `_proto` chain only.
Ref DoProtoMessage(const RefVar& receiver, const RefVar& msg, const RefVar& args);
Ref DoProtoMessageIfDefined(const RefVar& receiver, const RefVar& msg, const RefVar& args, long* sent);

Ref GetGFunctionFrame();
// The global function of that name; -48808 when there is none.
Ref VSGetGlobalFn(const RefVar& name);

// How a send family finds its implementor.
enum class ESendLookup {
  kInheritance,  // `FindImplementor`: the `_proto` chain, then the `_parent` chain
  kProto,        // `FindProtoImplementor`: the receiver's own `_proto` chain
};

// The cores of the families below: arguments as a list of views, each checked as the family says.
Ref VSCallArguments(const RefVar& f, std::initializer_list<const RefVar*> args);
Ref VSSendArguments(const RefVar& receiver, const RefVar& msg, ESendLookup lookup, bool ifDefined,
                    std::initializer_list<const RefVar*> args);
Ref VSCallGlobalFnArguments(const RefVar& name, std::initializer_list<const RefVar*> args);

// An argument as a view. A `Ref` becomes a `RefVar` that lives until the end of the call that it is an
// argument of.
inline const RefVar& ScriptArgument(const RefVar& value) {
  return value;
}

template <typename... Args>
concept ScriptArguments = sizeof...(Args) <= kMaxHostFunctionArguments &&
                          (std::is_convertible_v<const Args&, RefVar> && ...);

// The families: zero to six arguments, or an array of arguments.
template <typename... Args>
requires ScriptArguments<Args...> Ref VSCall(const RefVar& f, const Args&... args) {
  return VSCallArguments(f, {&ScriptArgument(args)...});
}
Ref VSCallWithArgArray(const RefVar& f, const RefVar& args);

template <typename... Args>
requires ScriptArguments<Args...> Ref VSSend(const RefVar& receiver, const RefVar& msg, const Args&... args) {
  return VSSendArguments(receiver, msg, ESendLookup::kInheritance, false, {&ScriptArgument(args)...});
}
Ref VSSendWithArgArray(const RefVar& receiver, const RefVar& msg, const RefVar& args);

template <typename... Args>
requires ScriptArguments<Args...> Ref VSSendIfDefined(const RefVar& receiver, const RefVar& msg,
                                                      const Args&... args) {
  return VSSendArguments(receiver, msg, ESendLookup::kInheritance, true, {&ScriptArgument(args)...});
}
Ref VSSendIfDefinedWithArgArray(const RefVar& receiver, const RefVar& msg, const RefVar& args);

template <typename... Args>
requires ScriptArguments<Args...> Ref VSSendProto(const RefVar& receiver, const RefVar& msg,
                                                  const Args&... args) {
  return VSSendArguments(receiver, msg, ESendLookup::kProto, false, {&ScriptArgument(args)...});
}
Ref VSSendProtoWithArgArray(const RefVar& receiver, const RefVar& msg, const RefVar& args);

template <typename... Args>
requires ScriptArguments<Args...> Ref VSSendProtoIfDefined(const RefVar& receiver, const RefVar& msg,
                                                           const Args&... args) {
  return VSSendArguments(receiver, msg, ESendLookup::kProto, true, {&ScriptArgument(args)...});
}
Ref VSSendProtoIfDefinedWithArgArray(const RefVar& receiver, const RefVar& msg, const RefVar& args);

template <typename... Args>
requires ScriptArguments<Args...> Ref VSCallGlobalFn(const RefVar& name, const Args&... args) {
  return VSCallGlobalFnArguments(name, {&ScriptArgument(args)...});
}
Ref VSCallGlobalFnWithArgArray(const RefVar& name, const RefVar& args);
