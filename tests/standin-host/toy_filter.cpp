// A small filter module for the host's own tests, independent of the real
// plug-in: "level" 0 refuses the frame, 1 inverts it into the spare image, 2
// also raises a message box in Shift_JIS, 3 leaves a half-size inverted frame,
// 4 asks a yes/no question first, 5 writes through a null pointer.
#include <windows.h>

#include "host/records.h"

namespace {

const char* const kNames[] = {"level"};
const int kDefaults[] = {1};
const int kMinimums[] = {0};
const int kMaximums[] = {5};
char titleBuffer[64];

int QUILVEX_CDECL Constant(FilterTable*) { return 1; }
int QUILVEX_CDECL Update(FilterTable*, int) { return 1; }

int QUILVEX_CDECL Invert(FilterTable* table, FrameRequest* request) {
  const int level = table->trackValues[0];
  if (level == 0) return 0;
  if (level == 2) {
    // "track level は存在しません" and "エラー" in code page 932.
    MessageBoxA(static_cast<HWND>(table->window),
                "track level \x82\xcd\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1",
                "\x83\x47\x83\x89\x81\x5b", MB_OK);
  }
  if (level == 5) {
    int* volatile nowhere = static_cast<int*>(table->extraData);
    *nowhere = 1;
  }
  if (level == 4) {
    MessageBoxA(static_cast<HWND>(table->window), "go on?", "toy", MB_YESNO);
  }
  const int width = level == 3 ? (request->width + 1) / 2 : request->width;
  const int height = level == 3 ? (request->height + 1) / 2 : request->height;
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      const YcPixel& in = request->editImage[row * request->maxWidth + x];
      request->spareImage[row * request->maxWidth + x] = YcPixel{
          static_cast<short>(4096 - in.y), static_cast<short>(-in.cb), static_cast<short>(-in.cr)};
    }
  }
  YcPixel* former = request->editImage;
  request->editImage = request->spareImage;
  request->spareImage = former;
  request->width = width;
  request->height = height;
  if (table->services->isSaving(request->edit) == 0) {
    wsprintfA(titleBuffer, "toy frame:%d", request->frame);
    SetWindowTextA(static_cast<HWND>(table->window), titleBuffer);
  }
  return 1;
}

FilterTable table = {.flag = 0x40040000,
                     .name = "toy",
                     .trackCount = 1,
                     .trackNames = kNames,
                     .trackDefaults = kDefaults,
                     .trackMinimums = kMinimums,
                     .trackMaximums = kMaximums,
                     .frameCallback = Invert,
                     .exitCallback = Constant,
                     .updateCallback = Update,
                     .information = "toy filter"};

}  // namespace

extern "C" __declspec(dllexport) FilterTable* QUILVEX_CDECL GetFilterTable() { return &table; }
