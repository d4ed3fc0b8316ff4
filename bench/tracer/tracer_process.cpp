/*
 * Runs a tracer program as a child, learns by trial whether it accepts --binary, and reads and
 * writes the files exchanged with it. ProbeTracer comes first: the record it returns tells
 * ModeArgs, and through it GreymapArgs, which options a mode may use. The resulting argument list
 * has the form RunProgram takes. The file helpers report failure by returning false, and ReadPgm
 * builds on ReadText.
 */
#include "tracer_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace bench {

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  RunResult result;
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  // Close-on-exec keeps both ends out of children that other threads spawn meanwhile; a stray
  // write end there would hold back end of file. The copy made on descriptor 2 does not carry the
  // flag, so the child keeps its standard error.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    result.message = "cannot make a pipe";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  pid_t pid;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  char buffer[512];
  // Reads on after the message is full, because a child blocked on a full pipe would never exit.
  // The test precedes the append, so the message can reach 4095 + 512 = 4607 bytes.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    if (result.message.size() < 4096) result.message.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  if (spawned != 0) {
    result.message = "cannot start " + program;
    return result;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return result;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  while (!result.message.empty() && result.message.back() == '\n') result.message.pop_back();
  // A silent failure gets words of its own: ProbeTracer passes the message on as its error, and an
  // empty error means that the program runs.
  if (!result.ok && result.message.empty())
    result.message = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                       : "killed by signal " + std::to_string(WTERMSIG(status));
  return result;
}

TracerProgram ProbeTracer(const std::string& path, const std::string& dir) {
  TracerProgram tracer;
  tracer.path = path;
  GreyFrame probe;
  // A black 4 by 4 square in the middle of a white 8 by 8 picture, so there is a shape to trace.
  probe.width = probe.height = 8;
  probe.grey.assign(64, 255);
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 6; ++x) probe.grey[y * 8 + x] = 0;
  const std::string in = dir + "/probe.pgm", out = dir + "/probe-out.pgm";
  if (!WritePgm(probe, in)) {
    tracer.error = "cannot write " + in;
    return tracer;
  }
  // The run without the option must succeed first; only then does a failure of the next one say
  // something about --binary.
  const RunResult plain = RunProgram(path, {in, "-g", "-o", out});
  if (!plain.ok) {
    tracer.error = plain.message;
    return tracer;
  }
  const RunResult binary = RunProgram(path, {in, "--binary", "-g", "-o", out});
  tracer.knowsBinary = binary.ok;
  // A refusal as an unknown option is a valid answer and leaves the error empty. Any other failure
  // is reported, with knowsBinary false in both cases.
  if (!binary.ok && binary.message.find("unknown option") == std::string::npos)
    tracer.error = "--binary: " + binary.message;
  std::remove(in.c_str());
  std::remove(out.c_str());
  return tracer;
}

std::vector<std::string> ModeArgs(const TracerProgram& tracer, Mode mode) {
  std::vector<std::string> args = tracer.extra;
  if (mode == Mode::Binary && tracer.knowsBinary) args.push_back("--binary");
  return args;
}

std::vector<std::string> GreymapArgs(const TracerProgram& tracer, Mode mode,
                                     const std::string& input, double scale,
                                     const std::string& output) {
  char scaleText[32];
  // Gives the shortest form, 4 as "4" and 0.5 as "0.5", with at most six significant digits.
  std::snprintf(scaleText, sizeof scaleText, "%g", scale);
  std::vector<std::string> args{input, "-g", "--scale", scaleText, "--gamma", "1", "-j", "1"};
  for (std::string& a : ModeArgs(tracer, mode)) args.push_back(std::move(a));
  args.push_back("-o");
  args.push_back(output);
  return args;
}

bool WritePgm(const GreyFrame& frame, const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::fprintf(out, "P5\n%d %d\n255\n", frame.width, frame.height);
  const bool written =
      std::fwrite(frame.grey.data(), 1, frame.grey.size(), out) == frame.grey.size();
  // fclose comes first so that the file is closed even after a short write; its result counts
  // because buffered bytes may fail only then.
  return std::fclose(out) == 0 && written;
}

bool ReadText(const std::string& path, std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  text.clear();
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  return true;
}

bool ReadPgm(const std::string& path, GreyFrame& frame) {
  std::string bytes;
  if (!ReadText(path, bytes)) return false;
  // "P5", white space, optional comment lines, width, height, 255, one byte.
  std::size_t at = 2;
  if (bytes.compare(0, 2, "P5") != 0) return false;
  long fields[3];
  for (long& field : fields) {
    while (at < bytes.size() &&
           (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
      if (bytes[at] == '#')
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      else
        ++at;
    }
    const std::size_t start = at;
    while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) ++at;
    // Nine digits at most, so the value fits a long and later an int on every platform.
    if (at == start || at - start > 9) return false;
    field = std::strtol(bytes.c_str() + start, nullptr, 10);
  }
  if (fields[2] != 255 || at >= bytes.size()) return false;
  // Exactly one byte is skipped after the maximum value, since the first pixel may itself look
  // like white space.
  ++at;
  const std::size_t size = static_cast<std::size_t>(fields[0]) * fields[1];
  // Neither missing nor trailing bytes are accepted, and the frame is touched only once every
  // check has passed.
  if (bytes.size() - at != size) return false;
  frame.width = static_cast<int>(fields[0]);
  frame.height = static_cast<int>(fields[1]);
  frame.grey.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
  return true;
}

namespace {

// Skips one number of path data; false when none starts at `at`.
bool SkipNumber(const std::string& s, std::size_t& at) {
  // Works on a copy, so `at` stays put when no number is found.
  std::size_t i = at;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  const std::size_t digits = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  }
  // Accepts "5." and ".5" but not a lone sign or point. A second point or sign starts a new
  // number, so "1.5.5" is read as 1.5 and .5.
  if (i == digits || (i == digits + 1 && s[digits] == '.')) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    // The exponent is taken only if digits follow; otherwise the letter is left for the caller.
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
    if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
      i = j;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    }
  }
  at = i;
  return true;
}

}  // namespace

long CountCubics(const std::string& svg) {
  long cubics = 0;
  // The leading space keeps attributes such as id=" from matching.
  for (std::size_t at = 0; (at = svg.find(" d=\"", at)) != std::string::npos;) {
    at += 4;
    const std::size_t end = svg.find('"', at);
    if (end == std::string::npos) break;
    const std::string d = svg.substr(at, end - at);
    at = end;
    char command = 0;
    long numbers = 0;
    // Books the numbers gathered since the last letter: one letter may carry several curves, so c
    // with 12 numbers counts 2, and s with 8 also 2. An incomplete group is dropped by the
    // division.
    auto close = [&] {
      if (command == 'c' || command == 'C') cubics += numbers / 6;
      if (command == 's' || command == 'S') cubics += numbers / 4;
    };
    for (std::size_t i = 0; i < d.size();) {
      const char c = d[i];
      if (std::isalpha(static_cast<unsigned char>(c))) {
        // Has to run before the letter and the count are replaced.
        close();
        command = c;
        numbers = 0;
        ++i;
      } else if (SkipNumber(d, i)) {
        ++numbers;
      } else {
        ++i;  // white space or a comma
      }
    }
    // The last command has no letter after it to book it.
    close();
  }
  return cubics;
}

TempDir::TempDir(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  // mkdtemp fills in the X's in place. On failure path_ stays empty, which is what ok() tests.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // The form with an error code, because a destructor must not throw.
  std::filesystem::remove_all(path_, ignored);
}

void ForEachParallel(int count, int workers, const std::function<void(int, int)>& work) {
  std::atomic<int> next{0};
  auto loop = [&](int worker) {
    // Each index is handed out once, to whichever worker is free next, so uneven work spreads
    // itself.
    for (int i; (i = next.fetch_add(1)) < count;) work(i, worker);
  };
  std::vector<std::thread> threads;
  // The calling thread is worker 0, so one thread fewer is started; with one worker everything
  // runs in the caller.
  for (int w = 1; w < workers; ++w) threads.emplace_back(loop, w);
  loop(0);
  // The threads use locals of this function by reference, so it must not return before they end.
  for (std::thread& t : threads) t.join();
}

}  // namespace bench
