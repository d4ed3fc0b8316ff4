// Brings the tracer's greymap into the host's spare frame buffer.
#pragma once

#include "host/records.h"

// 1 when the rendering was taken in, cropped to maxWidth x maxHeight, and the
// request's width and height set; 0 leaves the image and the request unchanged.
int ReadTracerOutput(YcPixel* spareImage, FrameRequest* request, int maxWidth,
                     int maxHeight) noexcept;

// The pixel step: rows x columns grey bytes, rows `width` bytes apart, become
// luma-only pixels y = g << 4 in rows `maxWidth` pixels apart.
void ExpandGreyRaster(const unsigned char* raster, int width, int rows, int columns,
                      YcPixel* spareImage, int maxWidth) noexcept;
