// Output that appears whole or not at all: written to a temporary file beside
// the target, which replaces the target only once it is complete. Devices and
// pipes are written directly.
#pragma once

#include <cstdio>
#include <string>

struct AtomicOutput {
  std::string path;      // "-": standard output, written directly
  std::string tempPath;  // empty when writing directly
  std::FILE* file = nullptr;
  bool committed = false;
  // Removes the temporary file unless committed.
  ~AtomicOutput();
};

// On failure `error` holds the reason and nothing is left behind.
bool OpenAtomicOutput(const std::string& path, AtomicOutput* out, std::string* error);
// Flushes, closes and moves the temporary file over the target.
bool CommitAtomicOutput(AtomicOutput* out, std::string* error);
// Closes and removes the temporary file; the target is left as it was.
void AbandonAtomicOutput(AtomicOutput* out);
// Removes `path` when it is a regular file, so a failed run leaves no earlier
// output that a reader could take for this run's.
void RemoveStaleOutput(const std::string& path);
