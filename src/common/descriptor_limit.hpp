#pragma once
// The number of files the process may hold open at once.

namespace korvanta {

// Raises the soft limit on open descriptors to the hard limit, as servers do: every tunnel player
// holds two sockets, and the default soft limit (1024) would let a flood of them make unrelated
// file work fail. Children inherit the raised limit: they are Java programs, which raise their
// own limit the same way at start, and the opener's browser, which does too; the process start
// has no way to set a child's limit before it runs. Call it before any thread starts.
void raise_descriptor_limit();

}  // namespace korvanta
