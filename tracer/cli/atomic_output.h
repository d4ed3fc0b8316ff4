// Output that appears whole or not at all: written to a temporary file beside
// the target, which replaces the target only once it is complete. Devices and
// pipes are written directly.
#pragma once

#include <cstdio>
#include <string>

#include "file.h"

class AtomicOutput {
 public:
  // "-" is standard output, written directly. Throws Failure ("cannot
  // create: ...") and then leaves nothing behind.
  explicit AtomicOutput(const std::string& path);
  // Abandons the output unless it was committed.
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  std::FILE* stream() const { return file_.get(); }
  // Flushes, closes and moves the temporary file over the target. Throws
  // Failure after abandoning the output.
  void Commit();
  // Closes and removes the temporary file; the target is left as it was.
  void Abandon();

 private:
  std::string path_;
  std::string tempPath_;  // empty when writing directly
  File file_;
};

// Removes `path` when it is a regular file, so a failed run leaves no earlier
// output that a reader could take for this run's.
void RemoveStaleOutput(const std::string& path);
