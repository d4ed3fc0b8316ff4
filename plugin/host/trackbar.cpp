/*
 * Turns a trackbar name into its current value, held within its range. RebuildTrackbarIndex maps
 * the names in a filter table to their array positions, and TrackValue finds a name there and
 * reads the table's parallel arrays at that position. The index must have been built from a table
 * with the same trackbar order, since a stored position is used without a further check. The
 * overload without an index reads the one shared by the module.
 */
#include "host/trackbar.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

// "track %s は存在しません" and "エラー" in code page 932.
constexpr char kMissingTrackFormat[] =
    "track %s \x82\xCD\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB9\x82\xF1";
constexpr char kErrorCaption[] = "\x83\x47\x83\x89\x81\x5B";

TrackbarIndex gModuleIndex;

}  // namespace

bool ByteWiseLess::operator()(std::string_view a, std::string_view b) const noexcept {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  // An empty view may hold a null pointer, which memcmp must not be given. For "scale" and
  // "scales" the five common bytes tie, and the shorter one sorts first.
  const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  return order != 0 ? order < 0 : a.size() < b.size();
}

TrackbarIndex& ModuleTrackbarIndex() { return gModuleIndex; }

void RebuildTrackbarIndex(TrackbarIndex& index, const FilterTable& table) {
  index.clear();
  for (int i = 0; i < table.trackCount; ++i) index[table.trackNames[i]] = i;
}

int TrackValue(const TrackbarIndex& index, const char* name, const FilterTable& table) {
  const auto found = index.find(std::string_view(name));
  if (found == index.end()) {
    char message[kFormatBufferSize];
    FormatText(message, kMissingTrackFormat, name);
    platform::ShowMessageBox(table.window, message, kErrorCaption, platform::kMessageBoxOk);
    return 0;
  }
  const int i = found->second;
  int value = table.trackValues[i];
  if (value < table.trackMinimums[i]) value = table.trackMinimums[i];
  if (table.trackMaximums[i] < value) value = table.trackMaximums[i];
  return value;
}

int TrackValue(const char* name, const FilterTable& table) {
  return TrackValue(gModuleIndex, name, table);
}

int FormatText(char (&buffer)[kFormatBufferSize], const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  // A bounded formatter that cuts, where the checked one would abort. Some
  // runtimes leave a cut text unterminated.
  const int length = std::vsnprintf(buffer, kFormatBufferSize, format, arguments);
  va_end(arguments);
  buffer[kFormatBufferSize - 1] = '\0';
  return length;
}
