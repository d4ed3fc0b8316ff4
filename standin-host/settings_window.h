// The filter's settings window: real, so the plug-in's window calls land,
// and hidden, so nothing needs a display.
#pragma once

#include <windows.h>

#include <string>

HWND CreateSettingsWindow(const char* title);

std::string ReadWindowTitle(HWND window);
