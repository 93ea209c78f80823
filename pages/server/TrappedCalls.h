#pragma once
// System calls that the page process's filter hands to a handler of the process's own (SIGSYS)
// instead of the kernel, where no kernel feature confines its files: the handler answers only
// what drawing needs and refuses the rest, so that a process that took over Poppler learns
// nothing of any path.
//
//   - a stat of a descriptor (the C library's fstat, an empty path with AT_EMPTY_PATH) is
//     answered as fstat; a stat of any path is refused;
//   - an open, where the process may open no file, is answered only for the files opened before
//     the filter (PreloadedFonts), from their descriptors.

#include <string>
#include <utility>
#include <vector>

namespace TrappedCalls {

// Whether the handler can answer a call on this machine's processors (it sets the call's value
// in the registers it saved); elsewhere the filter refuses those calls or leaves them to the
// kernel.
#if defined(__x86_64__)
inline constexpr bool supported = true;
#else
inline constexpr bool supported = false;
#endif

// The files an open may be answered with: each path (absolute, as the font configuration names
// it) with the descriptor opened for reading before the filter, kept open for the process's
// life.
using Files = std::vector<std::pair<std::string, int>>;

// Installs the handler, once, before the filter that traps the calls is loaded; `files` are all
// that an open is answered with (none: every open trapped is refused).
void install(Files files);

}  // namespace TrappedCalls
