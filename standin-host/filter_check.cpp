/*
 * Tests a filter table against the rules in turn, stops at the first one broken and describes it
 * in the error text, which stays untouched on success.
 */
#include "filter_check.h"

bool CheckFilterTable(const FilterTable* table, std::string* error) {
  if (table == nullptr) {
    *error = "GetFilterTable answered no table";
    return false;
  }
  // Order matters: a count is bounded before its arrays are looked at, and they may be null when
  // it is 0.
  if (table->name == nullptr) {
    *error = "the filter table has no name";
  } else if (table->trackCount < 0 || table->trackCount > kMaxTrackbars) {
    *error = "the filter table claims " + std::to_string(table->trackCount) + " trackbars";
  } else if (table->trackCount > 0 &&
             (table->trackNames == nullptr || table->trackDefaults == nullptr ||
              table->trackMinimums == nullptr || table->trackMaximums == nullptr)) {
    *error = "the filter table lacks a trackbar array";
  } else if (table->checkCount < 0 || table->checkCount > kMaxTrackbars) {
    *error = "the filter table claims " + std::to_string(table->checkCount) + " check boxes";
  } else if (table->checkCount > 0 &&
             (table->checkNames == nullptr || table->checkDefaults == nullptr)) {
    *error = "the filter table lacks a check-box array";
  } else if (table->frameCallback == nullptr) {
    *error = "the filter table has no frame callback";
  } else {
    // Indexing is possible here because the chain has already ruled out a null name array for a
    // positive count.
    for (int i = 0; i < table->trackCount; ++i) {
      if (table->trackNames[i] == nullptr) {
        *error = "trackbar " + std::to_string(i) + " has no name";
        return false;
      }
    }
    return true;
  }
  return false;
}
