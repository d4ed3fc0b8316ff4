// Loading a filter module and making its table ready for frame calls.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "host/records.h"

using GetFilterTableFunction = FilterTable*(QUILVEX_CDECL*)();

struct LoadedPlugin {
  HMODULE module = nullptr;
  GetFilterTableFunction getFilterTable = nullptr;
  FilterTable* table = nullptr;
};

bool LoadPlugin(const std::string& path, LoadedPlugin* plugin, std::string* error);

// The current values: defaults, then the overrides by name.
bool TrackbarValues(const FilterTable& table,
                    const std::vector<std::pair<std::string, int>>& overrides,
                    std::vector<int>* values, std::string* error);

// Points the table's name array at a copy with names replaced, then asks for
// the table again, as a plug-in whose names changed under it would see.
bool RenameTrackbars(LoadedPlugin* plugin,
                     const std::vector<std::pair<std::string, std::string>>& renames,
                     std::string* error);
