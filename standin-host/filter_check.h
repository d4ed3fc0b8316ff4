// Whether a record answered by GetFilterTable can be driven as a filter.
#pragma once

#include <string>

#include "host/records.h"

inline constexpr int kMaxTrackbars = 256;

// false with the reason in `error`.
bool CheckFilterTable(const FilterTable* table, std::string* error);
