// The root of host classes whose instances are made one at a time, on the stack or with `new`. It
// carries nothing; it names what such classes have in common.
#pragma once

class SingleObject {};
