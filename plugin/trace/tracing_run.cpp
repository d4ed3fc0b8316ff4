#include "trace/tracing_run.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "host/trackbar.h"
#include "host/trackbar_settings.h"
#include "platform/platform.h"
#include "trace/find_tracer.h"
#include "trace/frame_export.h"
#include "trace/run_lock.h"
#include "trace/trace_import.h"
#include "trace/tracer_contract.h"

namespace {

// An output file left by an earlier frame must not pass for this frame's.
bool RemoveEarlierRendering() {
  errno = 0;
  return std::remove(kTracerOutputFile) == 0 || errno == ENOENT;
}

// 1 when the tracer ran to its end and reported success.
int RunTracer(const std::string& application, char* commandLine) {
  const platform::ProcessHandle process =
      platform::StartHiddenProcess(application.c_str(), commandLine);
  if (process == nullptr) return 0;
  const platform::WaitResult waited = platform::WaitForProcessEnd(process, kTracerWaitMilliseconds);
  if (waited != platform::WaitResult::kEnded) {
    // Never leave a tracer behind that could still write the output file.
    if (platform::EndProcess(process)) {
      platform::WaitForProcessEnd(process, platform::kWaitForever);
    }
    platform::CloseProcess(process);
    return 0;
  }
  unsigned exitCode = 1;
  const bool known = platform::ProcessExitCode(process, &exitCode);
  platform::CloseProcess(process);
  return known && exitCode == 0 ? 1 : 0;
}

}  // namespace

void FormatCommandLine(char* buffer, int scale, int turdsize, int alphamax, int tolerance) {
  std::snprintf(buffer, kCommandLineSize, kTracerCommandFormat, scale * 0.01, turdsize,
                alphamax * 0.1, tolerance * 0.1);
}

int TraceFrame(FilterTable* table, FrameRequest* request) {
  YcPixel* const editImage = request->editImage;
  YcPixel* const spareImage = request->spareImage;
  const int width = request->width;
  const int height = request->height;
  const int maxWidth = request->maxWidth;
  const int maxHeight = request->maxHeight;

  int values[kTrackbarCount];
  for (int i = 0; i < kTrackbarCount; ++i) {
    values[i] = TrackValue(kTrackbarSettings[i].name, *table);
  }

  // Taken after the trackbars, whose message box may wait for the user.
  const RunLock lock(kTracerWaitMilliseconds);
  if (!lock.Held()) return 0;

  if (WriteTracerInput(editImage, width, height, maxWidth) != 1) return 0;
  if (!RemoveEarlierRendering()) return 0;

  char commandLine[kCommandLineSize];
  FormatCommandLine(commandLine, values[kScaleTrackbar], values[kTurdsizeTrackbar],
                    values[kAlphamaxTrackbar], values[kToleranceTrackbar]);

  // Started by its full path, so a quilvex.exe in the current directory,
  // which follows whatever folder media was last opened from, is never run.
  const std::string tracer = FindTracer();
  if (tracer.empty()) return 0;
  if (RunTracer(tracer, commandLine) != 1) return 0;

  if (ReadTracerOutput(spareImage, request, maxWidth, maxHeight) != 1) return 0;
  request->editImage = spareImage;
  request->spareImage = editImage;
  return 1;
}

int QUILVEX_CDECL ProcessFrame(FilterTable* table, FrameRequest* request) noexcept {
  try {
    const unsigned start = platform::TickCount();
    if (TraceFrame(table, request) != 1) return 0;
    const unsigned elapsed = platform::TickCount() - start;  // right across a wrap
    if (table->services->isSaving(request->edit) == 0) {
      char title[kTitleSize];
      std::snprintf(title, kTitleSize - 1, "quilvex time:%d", static_cast<int>(elapsed));
      platform::SetWindowTitle(table->window, title);
    }
    return 1;
  } catch (...) {
    // Nothing may reach the host as an exception. Only the steps before the
    // exchange can throw, so the request is still as it came.
    return 0;
  }
}
