// The debugger: the description of a stack frame that the remote-debugging nub answers, in which it
// sets the frame's function name, its program counter (-1 when unknown) and the names of its receiver
// and implementor.
stackframeinfoframeprototype := {CodeBlock: nil, programCounter: -1, receiver: nil, implementor: nil};
