// Caps that keep a runaway script from exhausting the process: past them a script gets
// "Out of string space" or "Out of memory" instead of the host running out of memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vbs {

struct SizeLimits {
  std::size_t stringLength = std::size_t{1} << 26;  // UTF-16 code units
  std::size_t arrayItems = std::size_t{1} << 24;
};
// The limits of scripts run on the calling thread; a fuzz run lowers them.
inline thread_local SizeLimits tSizeLimits;
constexpr int kMaxCallDepth = 10000;
// Stack kept free below the deepest script call or nested expression.
constexpr std::size_t kStackReserve = 256 * 1024;

// The lowest stack address the calling thread may reach before deep recursion is refused.
const char* ThreadStackLimit();

// The current frame's address on the machine stack (not a sanitizer's substitute frame).
inline const char* StackPosition() { return static_cast<const char*>(__builtin_frame_address(0)); }

// The work one regular expression search (Test, Execute, Replace) may do beyond what is linear
// in its subject and pattern, in characters the matcher moves over (see SearchMeter): counted,
// not timed, so that a search ends alike on every machine.
inline thread_local std::uint64_t tSearchWork = 400'000'000;

// Expressions nest at most this deep (each level is a frame when the tree runs).
constexpr int kMaxExpressionDepth = 1000;

}  // namespace vbs
