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
  // replaced, and keeps its permission bits, and its owner and group where
  // the process may set them. As cp does, a file the process may not write
  // is refused. A file with other names (hard links), or in a folder where
  // no file can be created, is rewritten in its place instead, so that
  // every name sees the new content: that is held in a temporary file (in
  // the system's folder for them, when the target's refuses it) until it is
  // complete. Throws Failure ("cannot create: ...", "Permission denied")
  // and then leaves nothing behind.
  explicit AtomicOutput(const std::string& path);
  // Abandons the output unless it was committed.
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  std::FILE* stream() const { return file_.get(); }
  // Flushes, closes and moves the temporary file over the target, or copies
  // it into the target rewritten in place. Throws Failure after abandoning
  // the output; a target rewritten in place may then hold part of the new
  // content (room for it is claimed first where the system can, so a full
  // disk is not the cause).
  void Commit();
  // Closes and removes the temporary file; the target is left as it was.
  void Abandon();

 private:
  OutputTarget target_;   // the file replaced or rewritten at commit
  std::string tempPath_;  // empty when writing to the target itself
  File file_;             // what the output is written to
  File rewrite_;          // the target, when it is rewritten in place
};
