// The setup launcher's work: it carries the installation package as a resource, writes it to
// a temporary file, runs it with the launcher's own arguments and deletes it again, one
// instance at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ssStreams.h"
#include "platform/win32/Types.h"

inline constexpr int kSetupResourceId = 1000;
// "Completted %d %%": the percent copied.
inline constexpr int kProgressTextId = 1000;
inline constexpr char kTempFilePrefix[] = "_TempSetupFile";
inline constexpr char16_t kExtractingText[] = u"Extracting...";
inline constexpr std::size_t kCopyChunk = 61440;
inline constexpr char kInstanceMutexSuffix[] = "_lock";

// Unless another instance of the program runs (it is left as it is), extracts and runs the
// program's package resource with the arguments.
void RunSetup(int resourceId, const std::vector<std::string>& arguments);

// Writes the program's package resource to a temporary file, runs it with the arguments in
// the current folder, waits for it and deletes the file; returns the package's exit code. The
// package is checked before it is written and the written file again before it runs: what
// fails either check is never run, and the temporary file is deleted in every case.
int ExtractAndRun(int resourceId, const std::vector<std::string>& arguments);

// Copies the resource stream from its start into the file in pieces of at most kCopyChunk
// bytes, showing the percent copied in the wait window after each and 100 at the end; returns
// the bytes copied. A short read raises.
std::int64_t CopyResourceToFile(TStream& resource, TStream& file);

// A new, empty file of this user's in the temporary folder, named after the prefix.
std::string MakeTempFileName(const std::string& prefix);

// Runs the program file open at `program` (a descriptor, so that the file that was checked is
// the one that runs) with `name` as its own name and the arguments, each handed on unchanged,
// in `folder`; waits for it to end and returns its exit code (128 + the signal when a signal
// ended it). Raises when the program cannot be started.
int RunProcess(int program, const std::string& name, const std::vector<std::string>& arguments,
               const std::string& folder);
