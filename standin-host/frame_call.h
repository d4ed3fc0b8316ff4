// One frame through the filter's callback, as the editor would hand it over.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "host_image.h"
#include "host_services.h"
#include "report.h"

struct FrameBuffers {
  int maxWidth = 0;
  int maxHeight = 0;
  std::vector<YcPixel> first;   // the edit image at each call
  std::vector<YcPixel> second;  // the spare image at each call
  std::vector<YcPixel> spareBefore;
};

void AllocateFrameBuffers(int maxWidth, int maxHeight, FrameBuffers* buffers);

struct FrameCall {
  FilterTable* table = nullptr;
  HostState* state = nullptr;
  HWND window = nullptr;
  int frame = 0;
  int frameCount = 0;
};

// Fills `report` and `output` (the edit image the filter left). false when
// the filter left the request in a state no host could show.
bool CallFrame(const FrameCall& call, const HostImage& input, FrameBuffers* buffers,
               FrameReport* report, HostImage* output, std::string* error);
