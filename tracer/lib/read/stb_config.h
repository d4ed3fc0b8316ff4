// The one configuration of the PNG, JPEG and GIF decoder, shared by its
// implementation file and its user.
#pragma once

#include "read/image.h"

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS kMaxInputSide

#include <stb_image.h>
