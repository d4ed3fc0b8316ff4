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
  bool help = false;  // --help or -h: the usage, and nothing else
  std::string pluginPath;
  std::string inputPath;
  std::string outputPath;
};

inline constexpr char kUsage[] =
    "usage: quilvex-host [--track NAME=VALUE]... [--saving] [--max WxH] [--report FILE] "
    "[--table FILE] [--rename-track OLD=NEW]... [--quiet] PLUGIN.auf INPUT OUTPUT";

// What --help prints after kUsage.
inline constexpr char kOptionsHelp[] =
    "Loads a filter module as AviUtl does and runs a picture or a video stream through it.\n"
    "  INPUT                   BMP (24/32-bit), PNM (P5/P6) or YUV4MPEG2; - is standard input\n"
    "  OUTPUT                  .bmp .pgm .ppm .pnm .yc for a picture, a YUV4MPEG2 stream for a\n"
    "                          stream; - is standard output\n"
    "  --track NAME=VALUE      sets a trackbar (default: the filter's defaults)\n"
    "  --saving                the saving query answers \"saving\"\n"
    "  --max WxH               the frame buffers' size (default: the frame's)\n"
    "  --report FILE           one JSON line per frame\n"
    "  --table FILE            the filter table as loaded and at the end, as JSON lines\n"
    "  --rename-track OLD=NEW  renames a trackbar in the filter's table (for tests)\n"
    "  --quiet                 no progress on standard error\n"
    "  --help                  this text\n";

// false with the reason in `error`. A --help anywhere answers true at once.
bool ParseHostOptions(const std::vector<std::string>& arguments, HostOptions* options,
                      std::string* error);
