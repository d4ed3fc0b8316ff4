// What the host saw of each frame call and of the filter table, as JSON lines.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/records.h"
#include "stop_reason.h"

struct MessageBoxSeen {
  std::string caption;  // UTF-8
  std::string text;     // UTF-8
};

struct FrameReport {
  int frame = 0;
  int answer = 0;
  double milliseconds = 0;
  std::string title;  // UTF-8
  std::vector<MessageBoxSeen> boxes;
  int width = 0;
  int height = 0;
  bool exchanged = false;         // edit and spare images traded places
  bool formerEditIntact = false;  // the incoming frame's buffer still holds it
  bool requestAsCame = false;     // every field and both images as before the call
  int savingQueries = 0;
  std::optional<StopReason> stopped;  // set when the filter left the frame as it came
};

// The host's own values for the entries it fills in, told apart in the dump.
struct HostFill {
  const void* trackValues = nullptr;
  const void* checkValues = nullptr;
  const void* services = nullptr;
  const void* window = nullptr;
  const void* moduleInstance = nullptr;
};

std::string JsonString(const std::string& utf8);

std::string FormatFrameReport(const FrameReport& report);

// `when` names the moment; `calls` holds extra members (already JSON), may be empty.
std::string DescribeFilterTable(const FilterTable& table, const HostFill& fill,
                                const std::string& when, const std::string& calls);
