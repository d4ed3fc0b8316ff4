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

// A stream's progress stays on one line until the host is done.
bool gProgressLineOpen = false;

// Returns the exit code for an ordinary failure, so callers can write `return Fail(...)`. An open
// progress line is ended first, or the message would run on from it.
int Fail(const std::string& message) {
  if (gProgressLineOpen) std::fputc('\n', stderr);
  gProgressLineOpen = false;
  std::fprintf(stderr, "quilvex-host: %s\n", message.c_str());
  std::fflush(stderr);
  return 2;
}

// Shown whatever --quiet says: a frame left untraced is a fault to see.
void ReportStop(int frame, const FrameReport& report) {
  if (gProgressLineOpen) std::fputc('\n', stderr);
  gProgressLineOpen = false;
  std::fprintf(stderr, "quilvex-host: frame %d left as it came after %.0f ms: %s\n", frame,
               report.milliseconds, StopReasonText(*report.stopped));
  std::fflush(stderr);
}

// Ends the process at once with exit code 3, which tells a crash from the 2 that Fail returns. No
// destructors on the stack run after this.
LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
  std::fprintf(stderr, "quilvex-host: exception 0x%08lX inside the filter\n",
               exception->ExceptionRecord->ExceptionCode);
  std::fflush(stderr);
  ExitProcess(3);
}

// The standard streams are borrowed, so they are left open.
struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr && file != stdin && file != stdout) std::fclose(file);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A path of "-" means standard input or output. It is switched to binary mode, since text mode
// would translate line ends and damage pixel data. If the file cannot be opened, the result is
// empty and the caller must test it.
File OpenFile(const std::string& path, bool write) {
  if (path == "-") {
    std::FILE* standard = write ? stdout : stdin;
    _setmode(_fileno(standard), _O_BINARY);
    return File(standard);
  }
  return File(std::fopen(path.c_str(), write ? "wb" : "rb"));
}

// Does not flush, so an error may show only later; FinishOutput flushes and checks for that.
bool WriteAll(std::FILE* file, const std::vector<std::uint8_t>& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// Flushes each time, so the lines already written are kept if the filter crashes on a later frame.
bool WriteText(std::FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

// Later frames of a stream take the first one's size: cut at the right and
// bottom, or filled out with black.
HostImage FittedTo(const HostImage& image, int width, int height) {
  if (image.width == width && image.height == height) return image;
  HostImage fitted{width, height, std::vector<YcPixel>(static_cast<size_t>(width) * height)};
  // The rows and columns common to both sizes are copied; the rest keeps its zero fill. A 6x4
  // image fitted to 4x5 loses its last two columns and gains one black row at the bottom.
  for (int row = 0; row < height && row < image.height; ++row) {
    for (int x = 0; x < width && x < image.width; ++x) {
      fitted.pixels[static_cast<size_t>(row) * width + x] =
          image.pixels[static_cast<size_t>(row) * image.width + x];
    }
  }
  return fitted;
}

// Calls whichever of the three callbacks the table has and returns their answers as JSON members
// without the enclosing braces. The exit callback goes last, and since it is called here,
// CloseFilter must not call it again.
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
  // Drops the comma after the last member; with no callbacks there is none to drop.
  if (!calls.empty()) calls.pop_back();
  return calls;
}

// The input, opened and read up to its first frame: a stream's header, or
// the whole of a picture.
struct HostInput {
  // Must outlive `source`, which holds only a plain pointer to it.
  File file;
  PeekableInput source;
  bool stream = false;
  Y4mHeader header;
  HostImage image;
  int frameWidth = 0;
  int frameHeight = 0;
};

// For a stream only the header is read, and RunFrames takes the frames one by one. For a picture
// everything is decoded here, so `image` is ready and RunFrames reads nothing more.
bool OpenInput(const std::string& path, HostInput* input, std::string* error) {
  input->file = OpenFile(path, false);
  if (!input->file) {
    *error = "cannot open " + path;
    return false;
  }
  input->source = PeekableInput{input->file.get(), {}, 0};
  // The kind is told from the first bytes, not from the name. Later reads go through the same
  // `source`, with no seeking back, so a pipe will do as input.
  input->stream = LooksLikeY4m(PeekBytes(&input->source, 10));
  if (input->stream) {
    if (!ReadY4mHeader(&input->source, &input->header, error)) {
      *error = path + ": " + *error;
      return false;
    }
    input->frameWidth = input->header.width;
    input->frameHeight = input->header.height;
    return true;
  }
  std::vector<std::uint8_t> bytes;
  // The limit bounds the memory taken before the picture's header has been looked at.
  if (!ReadAllBytes(&input->source, kMaxHostPictureFileBytes, &bytes)) {
    *error = path + ": file too large";
    return false;
  }
  if (!DecodeImage(bytes, &input->image, error)) {
    *error = path + ": " + *error;
    return false;
  }
  input->frameWidth = input->image.width;
  input->frameHeight = input->image.height;
  return true;
}

// The frame buffers' size and, for a picture, the output's format.
struct FramePlan {
  int maxWidth = 0;
  int maxHeight = 0;
  ImageKind outputKind = ImageKind::kUnknown;
};

bool PlanFrames(const HostOptions& options, const HostInput& input, FramePlan* plan,
                std::string* error) {
  // An option of 0 means not given, and the input's own size is used.
  const int maxWidth = options.maxWidth ? options.maxWidth : input.frameWidth;
  const int maxHeight = options.maxHeight ? options.maxHeight : input.frameHeight;
  if (input.frameWidth > maxWidth || input.frameHeight > maxHeight) {
    *error = "frame of " + std::to_string(input.frameWidth) + "x" +
             std::to_string(input.frameHeight) + " is larger than --max " +
             std::to_string(maxWidth) + "x" + std::to_string(maxHeight);
    return false;
  }
  // Multiplied as long long, since two large int sides could overflow. A size of 8192x8192 is
  // exactly the limit and passes.
  if (static_cast<long long>(maxWidth) * maxHeight > kMaxHostPicturePixels) {
    *error =
        "--max " + std::to_string(maxWidth) + "x" + std::to_string(maxHeight) + " is too large";
    return false;
  }
  plan->maxWidth = maxWidth;
  plan->maxHeight = maxHeight;
  plan->outputKind = ImageKindForPath(options.outputPath);
  // Checked before the filter is loaded, so a bad output name fails early. A stream is written as
  // a stream whatever its name, so the kind does not matter there.
  if (!input.stream && plan->outputKind == ImageKind::kUnknown) {
    *error = "cannot tell the picture format of " + options.outputPath +
             " (.bmp, .pgm, .ppm, .pnm, .yc)";
    return false;
  }
  return true;
}

// The files the host writes besides the frames.
struct SideFiles {
  File report;
  File tableDump;
};

// Files not asked for stay empty, and the code that writes them tests for that.
bool OpenSideFiles(const HostOptions& options, SideFiles* files, std::string* error) {
  if (!options.reportPath.empty() && !(files->report = OpenFile(options.reportPath, true))) {
    *error = "cannot write " + options.reportPath;
    return false;
  }
  if (!options.tablePath.empty() && !(files->tableDump = OpenFile(options.tablePath, true))) {
    *error = "cannot write " + options.tablePath;
    return false;
  }
  return true;
}

// The filter loaded, with the entries of its table that the editor fills in
// before the first frame.
struct HostedFilter {
  LoadedPlugin plugin;
  FilterTable* table = nullptr;
  // The table is given pointers into this vector and the next, so neither may grow or be replaced
  // once SetUpFilter has stored them.
  std::vector<int> trackValues;
  std::vector<int> checkValues;
  HostState* state = nullptr;
  HWND window = nullptr;
  HostFill fill;
};

// The order matters here: the table is dumped as loaded, then the host's entries are filled in,
// then trackbars are renamed, and the init callback runs last so that it finds the table complete.
bool SetUpFilter(const HostOptions& options, std::FILE* tableDump, HostedFilter* filter,
                 std::string* error) {
  if (!LoadPlugin(options.pluginPath, &filter->plugin, error)) return false;
  FilterTable* const table = filter->table = filter->plugin.table;
  // Written before the host changes the table, so the "load" record shows what the module itself
  // supplied.
  if (tableDump) WriteText(tableDump, DescribeFilterTable(*table, {}, "load", "") + "\n");

  if (!TrackbarValues(*table, options.trackValues, &filter->trackValues, error)) return false;
  filter->trackValues.push_back(0);  // never empty, so the entry is never null
  // The check boxes start from the table's own defaults; unlike the trackbars, no option changes
  // them here.
  filter->checkValues.assign(table->checkDefaults, table->checkDefaults + table->checkCount);
  filter->checkValues.push_back(0);  // never empty, so the entry is never null
  filter->state = InstallHostState(options.saving);
  filter->window = CreateSettingsWindow(table->name);
  if (filter->window == nullptr) {
    *error = "cannot create the settings window";
    return false;
  }
  // Taken only after the last push_back, which could have moved the vectors' storage.
  table->trackValues = filter->trackValues.data();
  table->checkValues = filter->checkValues.data();
  table->services = &filter->state->services;
  table->window = filter->window;
  table->moduleInstance = filter->plugin.module;
  // Remembers what the host put in, for CloseFilter to pass along when the table is described
  // again.
  filter->fill = HostFill{filter->trackValues.data(), filter->checkValues.data(),
                          &filter->state->services, filter->window, filter->plugin.module};
  if (!RenameTrackbars(&filter->plugin, options.renames, error)) return false;
  // A missing init callback counts as success; an answer of 0 is a refusal.
  if (table->initCallback != nullptr && table->initCallback(table) == 0) {
    *error = "the filter's init callback refused";
    return false;
  }
  return true;
}

// The output stream, opened with the first frame: its size is that frame's
// as the filter left it.
struct StreamOutput {
  File file;
  int width = 0;
  int height = 0;
};

// The first call opens the output and fixes its size in the header. If the filter turns a 640x480
// stream into 320x240 on the first frame, the header says 320x240 and every later frame is fitted
// to that.
bool WriteStreamFrame(const HostOptions& options, const Y4mHeader& header, const HostImage& shown,
                      StreamOutput* output, std::string* error) {
  bool written = true;
  if (!output->file) {
    output->file = OpenFile(options.outputPath, true);
    output->width = shown.width;
    output->height = shown.height;
    written = output->file &&
              WriteText(output->file.get(), FormatY4mHeader(header, output->width, output->height));
  }
  // `written` is tested first, so a file that could not be opened is never written to.
  written = written && WriteAll(output->file.get(),
                                EncodeY4mFrame(FittedTo(shown, output->width, output->height),
                                               header.subsampled));
  if (!written) *error = "cannot write " + options.outputPath;
  return written;
}

// Every frame of the input through the filter, each written as it comes out.
bool RunFrames(const HostOptions& options, const FramePlan& plan, HostInput* input,
               HostedFilter* filter, BoxWatcher* watcher, std::FILE* report, StreamOutput* output,
               std::string* error) {
  // One set of buffers serves the whole run, so the spare image carries over from one frame to the
  // next.
  FrameBuffers buffers;
  AllocateFrameBuffers(plan.maxWidth, plan.maxHeight, &buffers);
  for (int frame = 0;; ++frame) {
    if (input->stream) {
      if (!ReadY4mFrame(&input->source, input->header, &input->image, error)) {
        // A false return with no error text is the normal end of the stream. This works only
        // because `error` is still empty when the loop reaches this point.
        if (error->empty()) return true;
        *error = options.inputPath + ": frame " + std::to_string(frame) + ": " + *error;
        return false;
      }
    } else if (frame > 0) {
      // A picture is one frame, already written on the first pass.
      return true;
    }
    FrameReport frameReport;
    HostImage shown;
    // A stream passes 0 as the frame count, because its length is not known while it is being
    // read.
    const FrameCall call{filter->table, filter->state, filter->window, frame,
                         input->stream ? 0 : 1};
    const bool usable = CallFrame(call, input->image, &buffers, &frameReport, &shown, error);
    // Taken right after the call, so the boxes are reported with the frame they appeared in.
    frameReport.boxes = watcher->Take();
    // Written before `usable` is tested, so a frame that ends the run still has its line in the
    // report.
    if (report && !WriteText(report, FormatFrameReport(frameReport) + "\n")) {
      *error = "cannot write " + options.reportPath;
      return false;
    }
    if (!usable) {
      *error = "frame " + std::to_string(frame) + ": " + *error;
      return false;
    }
    if (frameReport.stopped) ReportStop(frame, frameReport);
    if (!input->stream) {
      // The file stays open in `output`, where FinishOutput flushes and checks it.
      output->file = OpenFile(options.outputPath, true);
      if (!output->file || !WriteAll(output->file.get(), EncodeImage(shown, plan.outputKind))) {
        *error = "cannot write " + options.outputPath;
        return false;
      }
      continue;
    }
    if (!WriteStreamFrame(options, input->header, shown, output, error)) return false;
    if (!options.quiet) {
      // The carriage return puts each frame's line over the one before. No newline follows, so the
      // flag tells later messages to begin with one.
      std::fprintf(stderr, "\rquilvex-host: frame %d, answer %d, %.0f ms", frame,
                   frameReport.answer, frameReport.milliseconds);
      std::fflush(stderr);
      gProgressLineOpen = true;
    }
  }
}

// The error text is set ahead for every failing return and cleared only on success.
bool FinishOutput(const HostOptions& options, const HostInput& input, StreamOutput* output,
                  std::string* error) {
  *error = "cannot write " + options.outputPath;
  if (input.stream && !output->file) {
    // No frame at all: still a well-formed, empty stream.
    output->file = OpenFile(options.outputPath, true);
    if (!output->file ||
        !WriteText(output->file.get(),
                   FormatY4mHeader(input.header, input.header.width, input.header.height))) {
      return false;
    }
  }
  if (input.stream && !options.quiet) std::fprintf(stderr, "\n");
  // Cleared whether or not a newline was due, so that Fail does not print a second one.
  gProgressLineOpen = false;
  // Buffered writes may fail only at the flush, and ferror catches an earlier failure; without
  // both, a full disk could pass for success.
  if (output->file && (std::fflush(output->file.get()) != 0 || std::ferror(output->file.get()))) {
    return false;
  }
  error->clear();
  return true;
}

// The editor calls the exit callback when it closes; the dump also notes
// what the other constant callbacks answer.
void CloseFilter(const HostedFilter& filter, std::FILE* tableDump) {
  FilterTable* const table = filter.table;
  // Either branch calls the exit callback once, if there is one: TableCalls does so when a dump is
  // wanted, the other branch directly.
  if (tableDump) {
    const std::string calls = TableCalls(table, filter.window, filter.state);
    WriteText(tableDump, DescribeFilterTable(*table, filter.fill, "end", calls) + "\n");
  } else if (table->exitCallback != nullptr) {
    table->exitCallback(table);
  }
  DestroyWindow(filter.window);
  // Comes last, because the callbacks and the table described above belong to the module.
  FreeLibrary(filter.plugin.module);
}

int Run(const HostOptions& options) {
  std::string error;
  HostInput input;
  FramePlan plan;
  SideFiles files;
  HostedFilter filter;
  // Each step needs the ones before it: the plan uses the input's frame size, and the filter's
  // setup writes to the table dump. The chain stops at the first failure, so the filter is loaded
  // only once the input and options have been accepted.
  if (!OpenInput(options.inputPath, &input, &error) || !PlanFrames(options, input, &plan, &error) ||
      !OpenSideFiles(options, &files, &error) ||
      !SetUpFilter(options, files.tableDump.get(), &filter, &error)) {
    return Fail(error);
  }
  // Presses OK on the filter's message boxes until the host is done.
  BoxWatcher watcher;
  StreamOutput output;
  // FinishOutput runs only when every frame went through.
  if (!RunFrames(options, plan, &input, &filter, &watcher, files.report.get(), &output, &error) ||
      !FinishOutput(options, input, &output, &error)) {
    return Fail(error);
  }
  CloseFilter(filter, files.tableDump.get());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Installed before anything else, so it is in place when the filter's code first runs.
  SetUnhandledExceptionFilter(ReportCrash);
  HostOptions options;
  std::string error;
  if (!ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    return Fail(error + "; " + kUsage);
  }
  if (options.help) {
    std::printf("%s\n\n%s", kUsage, kOptionsHelp);
    // A failed flush counts as failure, so help text that could not be written does not end with
    // exit code 0.
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  try {
    return Run(options);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  } catch (const std::exception& exception) {
    return Fail(exception.what());
  }
}
