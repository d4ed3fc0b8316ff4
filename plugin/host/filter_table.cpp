#include "host/filter_table.h"

#include "host/trackbar.h"
#include "trace/tracing_run.h"

namespace {

const char* const kTrackNames[kTrackbarCount] = {"scale", "turdsize", "alphamax", "tolerance"};
const int kTrackDefaults[kTrackbarCount] = {100, 2, 10, 2};
const int kTrackMinimums[kTrackbarCount] = {1, 0, 0, 0};
const int kTrackMaximums[kTrackbarCount] = {1000, 100, 100, 100};

// Statically initialised: in place before any code of the module runs. The
// host writes its run-time entries; the plug-in never does.
FilterTable gFilterTable = {
    .flag = kFilterFlag,
    .windowWidth = 0,
    .windowHeight = 0,
    .name = "quilvex",
    .trackCount = kTrackbarCount,
    .trackNames = kTrackNames,
    .trackDefaults = kTrackDefaults,
    .trackMinimums = kTrackMinimums,
    .trackMaximums = kTrackMaximums,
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
