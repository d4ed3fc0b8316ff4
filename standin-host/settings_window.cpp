/*
 * Makes a window without showing it and reads back the title it holds.
 */
#include "settings_window.h"

namespace {
constexpr char kClassName[] = "QuilvexHostSettings";
}

HWND CreateSettingsWindow(const char* title) {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kClassName;
  // On a second call this fails because the class exists, and that class is used.
  RegisterClassA(&windowClass);
  return CreateWindowA(kClassName, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320,
                       240, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

std::string ReadWindowTitle(HWND window) {
  // Zeroed, so a failed read gives an empty string; longer titles are cut to 1023 bytes.
  char text[1024] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}
