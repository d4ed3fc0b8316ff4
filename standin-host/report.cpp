/*
 * Builds JSON objects by joining strings, one for a frame call and one for the filter table at a
 * given moment. The small helpers return complete JSON values, with a bare null for a null
 * pointer, so the builders add just the member names and commas. Names, titles and messages pass
 * through JsonString, which escapes line breaks. No line feed is appended to the finished objects.
 */
#include "report.h"

#include <cstdio>

namespace {

// Tells three states apart without printing the address, which can differ between runs. Null is
// tested first, so an entry reads null even when the host's own value is null too. With hostValue
// left out, a non-null pointer gives "set".
std::string Pointer(const void* value, const void* hostValue = nullptr) {
  if (value == nullptr) return "null";
  if (value == hostValue) return "\"host\"";
  return "\"set\"";
}

// Function pointers do not convert to const void* by themselves, so Pointer cannot take them.
template <typename Function>
std::string FunctionPointer(Function function) {
  return function == nullptr ? "null" : "\"set\"";
}

// Keeps null away from JsonString, whose std::string parameter cannot be built from it.
std::string Text(const char* text) { return text == nullptr ? "null" : JsonString(text); }

// A missing array gives null and a present one with count 0 gives [], so the two stay distinct.
std::string IntArray(const int* values, int count) {
  if (values == nullptr) return "null";
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i) out += ',';
    out += std::to_string(values[i]);
  }
  return out + "]";
}

std::string TextArray(const char* const* texts, int count) {
  if (texts == nullptr) return "null";
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i) out += ',';
    out += Text(texts[i]);
  }
  return out + "]";
}

}  // namespace

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  // Unsigned, because as signed chars the UTF-8 bytes from 0x80 up would be negative and be caught
  // by the control character test.
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string FormatFrameReport(const FrameReport& report) {
  char milliseconds[32];
  // Three decimals, so 12.34567 is written as 12.346.
  std::snprintf(milliseconds, sizeof milliseconds, "%.3f", report.milliseconds);
  std::string out = "{\"frame\":" + std::to_string(report.frame) +
                    ",\"answer\":" + std::to_string(report.answer) + ",\"ms\":" + milliseconds +
                    ",\"title\":" + JsonString(report.title) + ",\"boxes\":[";
  for (size_t i = 0; i < report.boxes.size(); ++i) {
    if (i) out += ',';
    out += "{\"caption\":";
    out += JsonString(report.boxes[i].caption);
    out += ",\"text\":";
    out += JsonString(report.boxes[i].text);
    out += '}';
  }
  auto flag = [](bool value) { return value ? "true" : "false"; };
  // The optional reason is dereferenced only when set; otherwise the member is a bare null.
  out += "],\"width\":" + std::to_string(report.width) +
         ",\"height\":" + std::to_string(report.height) +
         ",\"exchanged\":" + flag(report.exchanged) +
         ",\"former_edit_intact\":" + flag(report.formerEditIntact) +
         ",\"request_as_came\":" + flag(report.requestAsCame) +
         ",\"saving_queries\":" + std::to_string(report.savingQueries) +
         ",\"stopped\":" + (report.stopped ? JsonString(StopReasonName(*report.stopped)) : "null") +
         "}";
  return out;
}

// Entries the host fills are compared with `fill`, so a pointer that is no longer the host's shows
// as "set". exitIsUpdate is also true when both callbacks are null.
std::string DescribeFilterTable(const FilterTable& t, const HostFill& fill, const std::string& when,
                                const std::string& calls) {
  // A count the arrays cannot hold is shown, but its arrays are not walked.
  const int tracks = t.trackCount >= 0 && t.trackCount <= 256 ? t.trackCount : 0;
  // A checkCount of 300 is printed as 300 beside arrays without entries; 256 is still walked in
  // full.
  const int checks = t.checkCount >= 0 && t.checkCount <= 256 ? t.checkCount : 0;
  char flag[16];
  // Eight digits keep the leading zeros, so 64 reads 0x00000040.
  std::snprintf(flag, sizeof flag, "0x%08X", static_cast<unsigned>(t.flag));
  std::string out =
      "{\"when\":" + JsonString(when) + ",\"flag\":\"" + flag + "\"" +
      ",\"windowWidth\":" + std::to_string(t.windowWidth) +
      ",\"windowHeight\":" + std::to_string(t.windowHeight) + ",\"name\":" + Text(t.name) +
      ",\"trackCount\":" + std::to_string(t.trackCount) +
      ",\"trackNames\":" + TextArray(t.trackNames, tracks) +
      ",\"trackDefaults\":" + IntArray(t.trackDefaults, tracks) +
      ",\"trackMinimums\":" + IntArray(t.trackMinimums, tracks) +
      ",\"trackMaximums\":" + IntArray(t.trackMaximums, tracks) +
      ",\"checkCount\":" + std::to_string(t.checkCount) +
      ",\"checkNames\":" + TextArray(t.checkNames, checks) +
      ",\"checkDefaults\":" + IntArray(t.checkDefaults, checks) +
      ",\"frameCallback\":" + FunctionPointer(t.frameCallback) +
      ",\"initCallback\":" + FunctionPointer(t.initCallback) +
      ",\"exitCallback\":" + FunctionPointer(t.exitCallback) +
      ",\"updateCallback\":" + FunctionPointer(t.updateCallback) + ",\"exitIsUpdate\":" +
      (reinterpret_cast<void*>(t.exitCallback) == reinterpret_cast<void*>(t.updateCallback)
           ? "true"
           : "false") +
      ",\"windowProcedure\":" + FunctionPointer(t.windowProcedure) +
      ",\"trackValues\":" + Pointer(t.trackValues, fill.trackValues) +
      ",\"checkValues\":" + Pointer(t.checkValues, fill.checkValues) +
      ",\"extraData\":" + Pointer(t.extraData) +
      ",\"extraDataSize\":" + std::to_string(t.extraDataSize) +
      ",\"information\":" + Text(t.information) + ",\"saveStart\":" + FunctionPointer(t.saveStart) +
      ",\"saveEnd\":" + FunctionPointer(t.saveEnd) +
      ",\"services\":" + Pointer(t.services, fill.services) +
      ",\"window\":" + Pointer(t.window, fill.window) +
      ",\"moduleInstance\":" + Pointer(t.moduleInstance, fill.moduleInstance) +
      ",\"extraDataDefaults\":" + Pointer(t.extraDataDefaults) +
      ",\"saveFrame\":" + FunctionPointer(t.saveFrame) +
      ",\"projectLoad\":" + FunctionPointer(t.projectLoad) +
      ",\"projectSave\":" + FunctionPointer(t.projectSave) +
      ",\"titleModify\":" + FunctionPointer(t.titleModify) +
      ",\"modulePath\":" + Pointer(t.modulePath) + ",\"reserved\":[" +
      std::to_string(t.reserved[0]) + "," + std::to_string(t.reserved[1]) + "]";
  // `calls` must come without a leading comma. The comma is added only when something follows,
  // since JSON allows none before the closing brace.
  if (!calls.empty()) out += "," + calls;
  return out + "}";
}
