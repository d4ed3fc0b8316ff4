#include "box_watcher.h"

#include <windows.h>

#include <set>

#include "ansi_text.h"

namespace {

constexpr int kMessageTextId = 0xFFFF;  // the static that holds a message box's text

struct Search {
  DWORD process;
  std::vector<HWND> boxes;
};

BOOL CALLBACK CollectBox(HWND window, LPARAM context) {
  Search* search = reinterpret_cast<Search*>(context);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char className[64] = {};
  if (process == search->process && GetClassNameA(window, className, sizeof className) > 0 &&
      lstrcmpA(className, "#32770") == 0 && IsWindowVisible(window)) {
    search->boxes.push_back(window);
  }
  return TRUE;
}

std::string WindowText(HWND window) {
  char text[8192] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

}  // namespace

BoxWatcher::BoxWatcher() : thread_([this] { Watch(); }) {}

BoxWatcher::~BoxWatcher() {
  stop_ = true;
  thread_.join();
}

std::vector<MessageBoxSeen> BoxWatcher::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<MessageBoxSeen> boxes;
  boxes.swap(seen_);
  return boxes;
}

void BoxWatcher::Watch() {
  std::set<HWND> pressed;
  while (!stop_) {
    Search search{GetCurrentProcessId(), {}};
    EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
    for (auto it = pressed.begin(); it != pressed.end();) {
      it = IsWindow(*it) ? std::next(it) : pressed.erase(it);
    }
    for (HWND box : search.boxes) {
      if (pressed.count(box)) continue;
      HWND button = GetDlgItem(box, IDOK);
      HWND textItem = GetDlgItem(box, kMessageTextId);
      if (button == nullptr || textItem == nullptr) continue;  // not yet built
      MessageBoxSeen seen{Utf8FromAnsi(WindowText(box)), Utf8FromAnsi(WindowText(textItem))};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(std::move(seen));
      }
      pressed.insert(box);
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    }
    Sleep(10);
  }
}
