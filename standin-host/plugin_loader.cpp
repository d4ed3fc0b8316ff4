/*
 * Loads a filter module, fetches its table through the exported GetFilterTable and prepares
 * trackbar values and names from it. LoadPlugin has to succeed first, since the other two
 * functions use the table's arrays without checking them. TrackbarValues leaves the table as it
 * is, while RenameTrackbars changes it in place.
 */
#include "plugin_loader.h"

#include <cstring>

#include "filter_check.h"

bool LoadPlugin(const std::string& path, LoadedPlugin* plugin, std::string* error) {
  // No dialog for a file that is no module; the error goes to our caller.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  plugin->module = LoadLibraryA(path.c_str());
  if (plugin->module == nullptr) {
    *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  plugin->getFilterTable = reinterpret_cast<GetFilterTableFunction>(
      reinterpret_cast<void*>(GetProcAddress(plugin->module, "GetFilterTable")));
  if (plugin->getFilterTable == nullptr) {
    *error = path + " exports no GetFilterTable";
    return false;
  }
  // Stored before the check, so plugin->table can be set even when the answer is false.
  plugin->table = plugin->getFilterTable();
  return CheckFilterTable(plugin->table, error);
}

// Overrides apply in order, so the last one for a name wins: with A and B defaulting to 10 and 20,
// B=5 then B=7 gives 10 and 7.
bool TrackbarValues(const FilterTable& table,
                    const std::vector<std::pair<std::string, int>>& overrides,
                    std::vector<int>* values, std::string* error) {
  values->assign(table.trackDefaults, table.trackDefaults + table.trackCount);
  for (const auto& [name, value] : overrides) {
    bool found = false;
    for (int i = 0; i < table.trackCount; ++i) {
      if (name == table.trackNames[i]) {
        (*values)[i] = value;
        found = true;
      }
    }
    if (!found) {
      *error = "the filter has no trackbar named " + name;
      return false;
    }
  }
  return true;
}

bool RenameTrackbars(LoadedPlugin* plugin,
                     const std::vector<std::pair<std::string, std::string>>& renames,
                     std::string* error) {
  if (renames.empty()) return true;
  FilterTable* table = plugin->table;
  // Lives as long as the process, as the table's own names do.
  static std::vector<std::string> texts;
  static std::vector<const char*> names;
  texts.assign(table->trackNames, table->trackNames + table->trackCount);
  // A rename sees the ones before it: A=B followed by B=C turns A into C.
  for (const auto& [from, to] : renames) {
    bool found = false;
    for (std::string& text : texts) {
      if (text == from) {
        text = to;
        found = true;
      }
    }
    if (!found) {
      *error = "the filter has no trackbar named " + from;
      return false;
    }
  }
  names.clear();
  // Collected only once the renames are done, since assigning to a string can move its characters
  // and leave an older pointer dangling.
  for (const std::string& text : texts) names.push_back(text.c_str());
  table->trackNames = names.data();
  if (plugin->getFilterTable() != table) {
    *error = "GetFilterTable answered another table the second time";
    return false;
  }
  return true;
}
