// quilvex-host: loads a filter module and runs pictures or a video stream
// through it the way the video editor does.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "box_watcher.h"
#include "frame_call.h"
#include "image_files.h"
#include "options.h"
#include "peekable_input.h"
#include "plugin_loader.h"
#include "report.h"
#include "settings_window.h"
#include "y4m_stream.h"

namespace {

// The largest picture file that can hold kMaxHostPicturePixels: 16-bit RGB PNM.
constexpr std::size_t kMaxHostPictureFileBytes =
    static_cast<std::size_t>(kMaxHostPicturePixels) * 6 + 4096;

int Fail(const std::string& message) {
  std::fprintf(stderr, "quilvex-host: %s\n", message.c_str());
  std::fflush(stderr);
  return 2;
}

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
  std::fprintf(stderr, "quilvex-host: exception 0x%08lX inside the filter\n",
               exception->ExceptionRecord->ExceptionCode);
  std::fflush(stderr);
  ExitProcess(3);
}

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr && file != stdin && file != stdout) std::fclose(file);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File OpenFile(const std::string& path, bool write) {
  if (path == "-") {
    std::FILE* standard = write ? stdout : stdin;
    _setmode(_fileno(standard), _O_BINARY);
    return File(standard);
  }
  return File(std::fopen(path.c_str(), write ? "wb" : "rb"));
}

bool WriteAll(std::FILE* file, const std::vector<std::uint8_t>& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool WriteText(std::FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

// Later frames of a stream take the first one's size: cut at the right and
// bottom, or filled out with black.
HostImage FittedTo(const HostImage& image, int width, int height) {
  if (image.width == width && image.height == height) return image;
  HostImage fitted{width, height, std::vector<YcPixel>(static_cast<size_t>(width) * height)};
  for (int row = 0; row < height && row < image.height; ++row) {
    for (int x = 0; x < width && x < image.width; ++x) {
      fitted.pixels[static_cast<size_t>(row) * width + x] =
          image.pixels[static_cast<size_t>(row) * image.width + x];
    }
  }
  return fitted;
}

std::string TableCalls(FilterTable* table, HWND window, HostState* state) {
  std::string calls;
  if (table->updateCallback != nullptr) {
    calls += "\"updateAnswer\":" + std::to_string(table->updateCallback(table, 0)) + ",";
  }
  if (table->windowProcedure != nullptr) {
    calls += "\"windowProcedureAnswer\":" +
             std::to_string(table->windowProcedure(window, WM_COMMAND, 0, 0, &state->edit, table)) +
             ",";
  }
  if (table->exitCallback != nullptr) {
    calls += "\"exitAnswer\":" + std::to_string(table->exitCallback(table)) + ",";
  }
  if (!calls.empty()) calls.pop_back();
  return calls;
}

int Run(const HostOptions& options) {
  File input = OpenFile(options.inputPath, false);
  if (!input) return Fail("cannot open " + options.inputPath);
  PeekableInput source{input.get(), {}, 0};
  const bool stream = LooksLikeY4m(PeekBytes(&source, 10));

  HostImage image;
  Y4mHeader header;
  std::string error;
  if (stream) {
    if (!ReadY4mHeader(&source, &header, &error)) return Fail(options.inputPath + ": " + error);
  } else {
    std::vector<std::uint8_t> bytes;
    if (!ReadAllBytes(&source, kMaxHostPictureFileBytes, &bytes)) {
      return Fail(options.inputPath + ": file too large");
    }
    if (!DecodeImage(bytes, &image, &error)) return Fail(options.inputPath + ": " + error);
  }
  const int frameWidth = stream ? header.width : image.width;
  const int frameHeight = stream ? header.height : image.height;
  const int maxWidth = options.maxWidth ? options.maxWidth : frameWidth;
  const int maxHeight = options.maxHeight ? options.maxHeight : frameHeight;
  if (frameWidth > maxWidth || frameHeight > maxHeight) {
    return Fail("frame of " + std::to_string(frameWidth) + "x" + std::to_string(frameHeight) +
                " is larger than --max " + std::to_string(maxWidth) + "x" +
                std::to_string(maxHeight));
  }
  if (static_cast<long long>(maxWidth) * maxHeight > kMaxHostPicturePixels) {
    return Fail("--max " + std::to_string(maxWidth) + "x" + std::to_string(maxHeight) +
                " is too large");
  }
  const ImageKind outputKind = ImageKindForPath(options.outputPath);
  if (!stream && outputKind == ImageKind::kUnknown) {
    return Fail("cannot tell the picture format of " + options.outputPath +
                " (.bmp, .pgm, .ppm, .pnm, .yc)");
  }

  File report, tableDump;
  if (!options.reportPath.empty() && !(report = OpenFile(options.reportPath, true))) {
    return Fail("cannot write " + options.reportPath);
  }
  if (!options.tablePath.empty() && !(tableDump = OpenFile(options.tablePath, true))) {
    return Fail("cannot write " + options.tablePath);
  }

  LoadedPlugin plugin;
  if (!LoadPlugin(options.pluginPath, &plugin, &error)) return Fail(error);
  FilterTable* table = plugin.table;
  if (tableDump) WriteText(tableDump.get(), DescribeFilterTable(*table, {}, "load", "") + "\n");

  std::vector<int> trackValues;
  if (!TrackbarValues(*table, options.trackValues, &trackValues, &error)) return Fail(error);
  trackValues.push_back(0);  // never empty, so the entry is never null
  std::vector<int> checkValues(table->checkDefaults, table->checkDefaults + table->checkCount);
  checkValues.push_back(0);  // never empty, so the entry is never null
  HostState* state = InstallHostState(options.saving);
  HWND window = CreateSettingsWindow(table->name);
  if (window == nullptr) return Fail("cannot create the settings window");
  table->trackValues = trackValues.data();
  table->checkValues = checkValues.data();
  table->services = &state->services;
  table->window = window;
  table->moduleInstance = plugin.module;
  const HostFill fill{trackValues.data(), checkValues.data(), &state->services, window,
                      plugin.module};
  if (!RenameTrackbars(&plugin, options.renames, &error)) return Fail(error);
  if (table->initCallback != nullptr && table->initCallback(table) == 0) {
    return Fail("the filter's init callback refused");
  }

  BoxWatcher watcher;
  FrameBuffers buffers;
  AllocateFrameBuffers(maxWidth, maxHeight, &buffers);
  File output;
  int streamWidth = 0, streamHeight = 0;
  for (int frame = 0;; ++frame) {
    if (stream) {
      if (!ReadY4mFrame(&source, header, &image, &error)) {
        if (!error.empty())
          return Fail(options.inputPath + ": frame " + std::to_string(frame) + ": " + error);
        break;
      }
    } else if (frame > 0) {
      break;
    }
    FrameReport frameReport;
    HostImage shown;
    const FrameCall call{table, state, window, frame, stream ? 0 : 1};
    const bool usable = CallFrame(call, image, &buffers, &frameReport, &shown, &error);
    frameReport.boxes = watcher.Take();
    if (report && !WriteText(report.get(), FormatFrameReport(frameReport) + "\n")) {
      return Fail("cannot write " + options.reportPath);
    }
    if (!usable) return Fail("frame " + std::to_string(frame) + ": " + error);
    if (stream) {
      if (!output) {
        if (!(output = OpenFile(options.outputPath, true))) {
          return Fail("cannot write " + options.outputPath);
        }
        streamWidth = shown.width;
        streamHeight = shown.height;
        if (!WriteText(output.get(), FormatY4mHeader(header, streamWidth, streamHeight))) {
          return Fail("cannot write " + options.outputPath);
        }
      }
      if (!WriteAll(output.get(), EncodeY4mFrame(FittedTo(shown, streamWidth, streamHeight),
                                                 header.subsampled))) {
        return Fail("cannot write " + options.outputPath);
      }
      if (!options.quiet) {
        std::fprintf(stderr, "\rquilvex-host: frame %d, answer %d, %.0f ms", frame,
                     frameReport.answer, frameReport.milliseconds);
        std::fflush(stderr);
      }
    } else {
      output = OpenFile(options.outputPath, true);
      if (!output || !WriteAll(output.get(), EncodeImage(shown, outputKind))) {
        return Fail("cannot write " + options.outputPath);
      }
    }
  }
  if (stream && !output) {
    // No frame at all: still a well-formed, empty stream.
    if (!(output = OpenFile(options.outputPath, true)) ||
        !WriteText(output.get(), FormatY4mHeader(header, header.width, header.height))) {
      return Fail("cannot write " + options.outputPath);
    }
  }
  if (stream && !options.quiet) std::fprintf(stderr, "\n");
  if (output && (std::fflush(output.get()) != 0 || std::ferror(output.get()))) {
    return Fail("cannot write " + options.outputPath);
  }
  // The editor calls the exit callback when it closes; the dump also notes
  // what the other constant callbacks answer.
  if (tableDump) {
    const std::string calls = TableCalls(table, window, state);
    WriteText(tableDump.get(), DescribeFilterTable(*table, fill, "end", calls) + "\n");
  } else if (table->exitCallback != nullptr) {
    table->exitCallback(table);
  }
  DestroyWindow(window);
  FreeLibrary(plugin.module);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SetUnhandledExceptionFilter(ReportCrash);
  HostOptions options;
  std::string error;
  if (!ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    return Fail(error + "; " + kUsage);
  }
  try {
    return Run(options);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  } catch (const std::exception& exception) {
    return Fail(exception.what());
  }
}
