#include "box_watcher.h"

#include <windows.h>

#include <map>
#include <set>

#include "ansi_text.h"

namespace {

constexpr int kMessageTextId = 0xFFFF;  // the static that holds a message box's text
constexpr DWORD kPollMilliseconds = 10;
constexpr int kPollsBeforeClosing = 50;

// The button that answers the box: OK where there is one, else the first
// that a box of any other type offers.
HWND AnswerButton(HWND box) {
  for (int id : {IDOK, IDCANCEL, IDYES, IDNO, IDABORT, IDRETRY, IDIGNORE}) {
    if (HWND button = GetDlgItem(box, id)) return button;
  }
  return nullptr;
}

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
  // Boxes already answered, and how long each unanswered one has been seen.
  std::set<HWND> pressed;
  std::map<HWND, int> waiting;
  while (!stop_) {
    Search search{GetCurrentProcessId(), {}};
    EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
    for (auto it = pressed.begin(); it != pressed.end();) {
      it = IsWindow(*it) ? std::next(it) : pressed.erase(it);
    }
    for (HWND box : search.boxes) {
      if (pressed.count(box)) continue;
      HWND button = AnswerButton(box);
      HWND textItem = GetDlgItem(box, kMessageTextId);
      // A box still being built gets a moment; one with no button at all is
      // closed anyway, so no run ever blocks on it.
      if ((button == nullptr || textItem == nullptr) && ++waiting[box] < kPollsBeforeClosing) {
        continue;
      }
      waiting.erase(box);
      MessageBoxSeen seen{Utf8FromAnsi(WindowText(box)),
                          textItem ? Utf8FromAnsi(WindowText(textItem)) : std::string()};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(std::move(seen));
      }
      pressed.insert(box);
      if (button != nullptr) {
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
      } else {
        PostMessageA(box, WM_CLOSE, 0, 0);
      }
    }
    Sleep(kPollMilliseconds);
  }
}
