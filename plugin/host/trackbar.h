// The filter's settings, read by trackbar name.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "host/records.h"

// Plain byte order: bytes compare as unsigned, a prefix sorts first. Looks up
// by view, so a look-up copies nothing.
struct ByteWiseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};

// Trackbar name (own copy) -> position in the table's trackbar arrays.
using TrackbarIndex = std::map<std::string, int, ByteWiseLess>;

inline constexpr std::size_t kFormatBufferSize = 8192;

// The module's index: empty at load, refilled by GetFilterTable.
TrackbarIndex& ModuleTrackbarIndex();

// Refills `index` from the table's trackbar names; a later duplicate wins.
// May throw std::bad_alloc, leaving the index partly filled.
void RebuildTrackbarIndex(TrackbarIndex& index, const FilterTable& table);

// The named trackbar's current value, raised to its minimum and then lowered
// to its maximum. A name the index lacks is reported in a message box owned
// by the table's window, and answers 0.
int TrackValue(const TrackbarIndex& index, const char* name, const FilterTable& table);
int TrackValue(const char* name, const FilterTable& table);  // the module's index

// printf-style formatting into the buffer; a text too long is cut, and the
// buffer is always terminated. Answers the formatter's count (unused).
int FormatText(char (&buffer)[kFormatBufferSize], const char* format, ...);
