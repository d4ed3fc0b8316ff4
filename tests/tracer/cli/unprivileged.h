// A user whom permission bits stop, for the tests of what may be written:
// the tests' own when they run unprivileged, and nobody, in a child
// process, when they run as root (as CI does), whom no bit stops.
#pragma once

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace unprivileged {

struct User {
  bool becomeIt = false;  // the tests run as root: a child takes these ids
  uid_t uid = 0;
  gid_t gid = 0;
};

// Nothing when the tests run as root and there is no user nobody.
inline std::optional<User> Find() {
  User user;
  user.uid = geteuid();
  user.gid = getegid();
  if (user.uid != 0) return user;
  const passwd* nobody = getpwnam("nobody");
  if (!nobody || nobody->pw_uid == 0) return std::nullopt;
  user.becomeIt = true;
  user.uid = nobody->pw_uid;
  user.gid = nobody->pw_gid;
  return user;
}

// In a child process, before anything else.
inline bool Become(const User& user) {
  return !user.becomeIt ||
         (setgroups(0, nullptr) == 0 && setgid(user.gid) == 0 && setuid(user.uid) == 0);
}

// Lets the user create files in `folder`.
inline void Give(const std::filesystem::path& folder, const User& user) {
  if (user.becomeIt && chown(folder.c_str(), user.uid, user.gid) != 0)
    throw std::filesystem::filesystem_error("chown", folder,
                                            std::error_code(errno, std::generic_category()));
}

// What `body` returns when run as the user in a child process, or why it
// could not be run.
inline std::string Run(const User& user, const std::function<std::string()>& body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "<no pipe>";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    const std::string result = Become(user) ? body() : "<cannot become the unprivileged user>";
    const ssize_t n = write(pipeEnds[1], result.data(), result.size());
    _exit(n == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  close(pipeEnds[1]);
  std::string result;
  char buffer[256];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    result.append(buffer, static_cast<std::size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "<the child failed>";
}

}  // namespace unprivileged
#endif
