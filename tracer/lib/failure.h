// The tracer's one way to fail: a Failure, thrown where the failure happens,
// whose what() is the one-line reason ("truncated BMP pixel data"). The
// command line catches it once and prints "quilvex: WHAT: WHY".
#pragma once

#include <stdexcept>
#include <string>

struct Failure : std::runtime_error {
  explicit Failure(const std::string& why) : std::runtime_error(why) {}
  Failure(std::string what, const std::string& why)
      : std::runtime_error(why), subject(std::move(what)) {}
  // WHAT: the option or file at fault. Empty when the thrower cannot know;
  // the pipeline then names the file of the stage that failed.
  std::string subject;
};
