// The host's records as the plug-in sees them, in the host's 32-bit layout.
// The stand-in host includes this file too, so the layout is written once.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// The calling convention belongs to each callback's type, so it is spelled out rather than left to
// a compiler option that could change the default.
#define QUILVEX_CDECL __cdecl
#else
#define QUILVEX_CDECL
#endif

// Declared ahead because the callback types below take pointers to both records, while FilterTable
// itself holds those callback types.
struct FilterTable;
struct FrameRequest;

// Three 16-bit values with no padding, 6 bytes in all. The row converters depend on this: eight
// pixels fill exactly 48 bytes, which they load as three 16-byte words.
struct YcPixel {
  std::int16_t y;   // 0 black .. 4096 white
  std::int16_t cb;  // about -2048 .. 2048
  std::int16_t cr;  // about -2048 .. 2048
};

using FrameCallback = int(QUILVEX_CDECL*)(FilterTable*, FrameRequest*);
using InitCallback = int(QUILVEX_CDECL*)(FilterTable*);
using ExitCallback = int(QUILVEX_CDECL*)(FilterTable*);
using UpdateCallback = int(QUILVEX_CDECL*)(FilterTable*, int status);
using WindowProcedure = int(QUILVEX_CDECL*)(void* window, unsigned message, std::uintptr_t wparam,
                                            std::intptr_t lparam, void* edit, FilterTable*);
using SaveStartCallback = int(QUILVEX_CDECL*)(FilterTable*, int first, int last, void* edit);
using SaveEndCallback = int(QUILVEX_CDECL*)(FilterTable*, void* edit);
using SaveFrameQuery = int(QUILVEX_CDECL*)(FilterTable*, void* edit, int, int, int, int, int);
using ProjectLoadCallback = int(QUILVEX_CDECL*)(FilterTable*, void* edit, void* data, int size);
using ProjectSaveCallback = int(QUILVEX_CDECL*)(FilterTable*, void* edit, void* data, int* size);
using TitleModifyCallback = int(QUILVEX_CDECL*)(FilterTable*, void* edit, int frame, char* title,
                                                int max);
using HostQuery = int(QUILVEX_CDECL*)(void* edit);

// Only the saving query is used; the real table goes on past it.
struct HostServices {
  // The five slots ahead of isSaving are here for their size. Each takes one pointer, which puts
  // isSaving at byte 20 with 4-byte pointers; dropping or reordering one would make the query call
  // the wrong slot.
  void* frameImage;
  void* frameImageSource;
  void* framePixels;
  void* audio;
  void* editing;
  HostQuery isSaving;  // nonzero while saving output rather than previewing
};

// Order, type and size of the fields are fixed by the host, which reads and writes them by offset.
// A field inserted in the middle shifts all that follow it, and the 32-bit assertions below then
// stop the build.
struct FilterTable {
  int flag;
  int windowWidth;
  int windowHeight;
  const char* name;
  // Length of the four arrays that follow. They run in parallel: position i means the same
  // trackbar in trackNames, trackDefaults, trackMinimums and trackMaximums, and in trackValues
  // too.
  int trackCount;
  const char* const* trackNames;
  const int* trackDefaults;
  const int* trackMinimums;
  const int* trackMaximums;
  int checkCount;
  const char* const* checkNames;
  const int* checkDefaults;
  FrameCallback frameCallback;
  InitCallback initCallback;
  ExitCallback exitCallback;
  UpdateCallback updateCallback;
  WindowProcedure windowProcedure;
  // TrackValue reads this at the position found through trackNames, so the host must have filled
  // it before a setting is asked for.
  int* trackValues;  // host-filled
  int* checkValues;  // host-filled
  void* extraData;
  int extraDataSize;
  const char* information;
  SaveStartCallback saveStart;
  SaveEndCallback saveEnd;
  HostServices* services;  // host-filled
  // Also the owner of the message box that TrackValue shows for an unknown trackbar name.
  void* window;            // host-filled settings window
  void* moduleInstance;    // host-filled from here on
  void* extraDataDefaults;
  SaveFrameQuery saveFrame;
  ProjectLoadCallback projectLoad;
  ProjectSaveCallback projectSave;
  TitleModifyCallback titleModify;
  char* modulePath;
  int reserved[2];
};

// The picture is width x height, but the rows of its buffer lie maxWidth pixels apart, so row r
// starts at editImage + r * maxWidth. With maxWidth 1920 and width 640, row 2 begins at pixel
// 3840, not 1280.
struct FrameRequest {
  int flag;
  YcPixel* editImage;   // maxWidth x maxHeight, row 0 at the top
  YcPixel* spareImage;  // same size, distinct buffer
  int width;
  int height;
  int maxWidth;
  int maxHeight;
  int frame;
  int frameCount;
  int originalWidth;
  int originalHeight;
  short* audio;
  int audioSamples;
  int audioChannels;
  void* displayPixels;
  void* edit;  // opaque, handed back to the host's queries
  int bytesPerPixel;
  int bytesPerRow;
  int reserved[8];
};

// Checked on every build, unlike the offsets below, because fixed-width members give the same size
// whatever the pointer width.
static_assert(sizeof(YcPixel) == 6 && alignof(YcPixel) == 2);

#if UINTPTR_MAX == 0xFFFFFFFFu
// These numbers hold for 4-byte pointers. In a 64-bit build name would move from 12 to 16 to be
// aligned and later fields would drift further, so the checks are compiled for 32-bit targets
// alone. Having one assertion per field makes the first failing line point at the field that
// moved.
static_assert(offsetof(FilterTable, flag) == 0);
static_assert(offsetof(FilterTable, windowWidth) == 4);
static_assert(offsetof(FilterTable, windowHeight) == 8);
static_assert(offsetof(FilterTable, name) == 12);
static_assert(offsetof(FilterTable, trackCount) == 16);
static_assert(offsetof(FilterTable, trackNames) == 20);
static_assert(offsetof(FilterTable, trackDefaults) == 24);
static_assert(offsetof(FilterTable, trackMinimums) == 28);
static_assert(offsetof(FilterTable, trackMaximums) == 32);
static_assert(offsetof(FilterTable, checkCount) == 36);
static_assert(offsetof(FilterTable, checkNames) == 40);
static_assert(offsetof(FilterTable, checkDefaults) == 44);
static_assert(offsetof(FilterTable, frameCallback) == 48);
static_assert(offsetof(FilterTable, initCallback) == 52);
static_assert(offsetof(FilterTable, exitCallback) == 56);
static_assert(offsetof(FilterTable, updateCallback) == 60);
static_assert(offsetof(FilterTable, windowProcedure) == 64);
static_assert(offsetof(FilterTable, trackValues) == 68);
static_assert(offsetof(FilterTable, checkValues) == 72);
static_assert(offsetof(FilterTable, extraData) == 76);
static_assert(offsetof(FilterTable, extraDataSize) == 80);
static_assert(offsetof(FilterTable, information) == 84);
static_assert(offsetof(FilterTable, saveStart) == 88);
static_assert(offsetof(FilterTable, saveEnd) == 92);
static_assert(offsetof(FilterTable, services) == 96);
static_assert(offsetof(FilterTable, window) == 100);
static_assert(offsetof(FilterTable, moduleInstance) == 104);
static_assert(offsetof(FilterTable, extraDataDefaults) == 108);
static_assert(offsetof(FilterTable, saveFrame) == 112);
static_assert(offsetof(FilterTable, projectLoad) == 116);
static_assert(offsetof(FilterTable, projectSave) == 120);
static_assert(offsetof(FilterTable, titleModify) == 124);
static_assert(offsetof(FilterTable, modulePath) == 128);
static_assert(offsetof(FilterTable, reserved) == 132);
// The reserved pair starts at 132 and takes two 4-byte integers, giving 140 with no padding at the
// end.
static_assert(sizeof(FilterTable) == 140);

static_assert(offsetof(FrameRequest, flag) == 0);
static_assert(offsetof(FrameRequest, editImage) == 4);
static_assert(offsetof(FrameRequest, spareImage) == 8);
static_assert(offsetof(FrameRequest, width) == 12);
static_assert(offsetof(FrameRequest, height) == 16);
static_assert(offsetof(FrameRequest, maxWidth) == 20);
static_assert(offsetof(FrameRequest, maxHeight) == 24);
static_assert(offsetof(FrameRequest, frame) == 28);
static_assert(offsetof(FrameRequest, frameCount) == 32);
static_assert(offsetof(FrameRequest, originalWidth) == 36);
static_assert(offsetof(FrameRequest, originalHeight) == 40);
static_assert(offsetof(FrameRequest, audio) == 44);
static_assert(offsetof(FrameRequest, audioSamples) == 48);
static_assert(offsetof(FrameRequest, audioChannels) == 52);
static_assert(offsetof(FrameRequest, displayPixels) == 56);
static_assert(offsetof(FrameRequest, edit) == 60);
static_assert(offsetof(FrameRequest, bytesPerPixel) == 64);
static_assert(offsetof(FrameRequest, bytesPerRow) == 68);
static_assert(offsetof(FrameRequest, reserved) == 72);
// Eight reserved integers from offset 72 add 32 bytes, giving 104.
static_assert(sizeof(FrameRequest) == 104);

// Five 4-byte pointers come first, and 5 x 4 is 20.
static_assert(offsetof(HostServices, isSaving) == 20);
#endif
