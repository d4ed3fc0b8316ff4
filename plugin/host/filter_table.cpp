#include "host/filter_table.h"

#include <array>

#include "host/trackbar.h"
#include "trace/tracing_run.h"

namespace {

// One column of the settings, in the form of the host's arrays.
template <typename Value>
constexpr std::array<Value, kTrackbarCount> Column(Value TrackbarSetting::*field) {
  std::array<Value, kTrackbarCount> column{};
  for (int i = 0; i < kTrackbarCount; ++i) column[i] = kTrackbarSettings[i].*field;
  return column;
}

constexpr auto kTrackNames = Column(&TrackbarSetting::name);
constexpr auto kTrackDefaults = Column(&TrackbarSetting::initial);
constexpr auto kTrackMinimums = Column(&TrackbarSetting::minimum);
constexpr auto kTrackMaximums = Column(&TrackbarSetting::maximum);

// Statically initialised: in place before any code of the module runs. The
// host writes its run-time entries; the plug-in never does.
FilterTable gFilterTable = {
    .flag = kFilterFlag,
    .windowWidth = 0,
    .windowHeight = 0,
    .name = "quilvex",
    .trackCount = kTrackbarCount,
    .trackNames = kTrackNames.data(),
    .trackDefaults = kTrackDefaults.data(),
    .trackMinimums = kTrackMinimums.data(),
    .trackMaximums = kTrackMaximums.data(),
    .checkCount = 0,
    .checkNames = nullptr,
    .checkDefaults = nullptr,
    .frameCallback = ProcessFrame,
    .initCallback = nullptr,
    .exitCallback = AnswerOne,
    // The host passes the update callback one more argument, which the C
    // calling convention lets the exit callback ignore.
    .updateCallback = reinterpret_cast<UpdateCallback>(reinterpret_cast<void (*)()>(AnswerOne)),
    .windowProcedure = AnswerZero,
    .trackValues = nullptr,
    .checkValues = nullptr,
    .extraData = nullptr,
    .extraDataSize = 0,
    .information = "quilvexver0.01",
    .saveStart = nullptr,
    .saveEnd = nullptr,
    .services = nullptr,
    .window = nullptr,
    .moduleInstance = nullptr,
    .extraDataDefaults = nullptr,
    .saveFrame = nullptr,
    .projectLoad = nullptr,
    .projectSave = nullptr,
    .titleModify = nullptr,
    .modulePath = nullptr,
    .reserved = {0, 0},
};

}  // namespace

int QUILVEX_CDECL AnswerOne(FilterTable*) { return 1; }

int QUILVEX_CDECL AnswerZero(void*, unsigned, std::uintptr_t, std::intptr_t, void*, FilterTable*) {
  return 0;
}

void RebuildTrackbarIndex() { RebuildTrackbarIndex(ModuleTrackbarIndex(), gFilterTable); }

extern "C" FilterTable* QUILVEX_CDECL GetFilterTable() noexcept {
  try {
    RebuildTrackbarIndex();
  } catch (...) {
    // Out of memory: rather an empty index than a half-filled one.
    ModuleTrackbarIndex().clear();
  }
  return &gFilterTable;
}
