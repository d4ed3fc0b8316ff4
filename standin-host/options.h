// The host's command line.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct HostOptions {
  std::vector<std::pair<std::string, int>> trackValues;      // --track NAME=VALUE
  std::vector<std::pair<std::string, std::string>> renames;  // --rename-track OLD=NEW
  bool saving = false;
  int maxWidth = 0;  // 0: the frame's own size
  int maxHeight = 0;
  std::string reportPath;
  std::string tablePath;
  bool quiet = false;
  std::string pluginPath;
  std::string inputPath;
  std::string outputPath;
};

inline constexpr char kUsage[] =
    "usage: quilvex-host [--track NAME=VALUE]... [--saving] [--max WxH] [--report FILE] "
    "[--table FILE] [--rename-track OLD=NEW]... [--quiet] PLUGIN.auf INPUT OUTPUT";

// false with the reason in `error`.
bool ParseHostOptions(const std::vector<std::string>& arguments, HostOptions* options,
                      std::string* error);
