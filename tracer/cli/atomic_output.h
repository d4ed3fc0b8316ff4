// Output that appears whole or not at all: written to a temporary file beside
// the target, which replaces the target only once it is complete. Devices,
// pipes and the standard output are written in place.
#pragma once

#include <cstdio>
#include <string>

#include "file.h"

class AtomicOutput {
 public:
  // "-" is standard output. Links are followed: the file they lead to is
  // replaced, and keeps its permission bits. Throws Failure ("cannot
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
  std::string target_;    // the file replaced at commit
  std::string tempPath_;  // empty when writing in place
  File file_;
};
