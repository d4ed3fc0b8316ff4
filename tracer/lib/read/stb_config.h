// The one configuration of the PNG, JPEG and GIF decoder, shared by its
// implementation file and its user.
#pragma once

#include "read/image.h"

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS kMaxInputSide
// Every buffer starts zeroed. A file whose scans leave coefficients or
// samples unset (a refinement before any first scan, no scan at all, a scan
// cut short) then decodes them as zeros, not as whatever the heap held.
// Large blocks come zeroed from the system, so this costs little.
#define STBI_MALLOC(size) calloc(1, size)
#define STBI_REALLOC(p, size) realloc(p, size)
#define STBI_FREE(p) free(p)

#include <stb_image.h>
