// The one configuration of the PNG, JPEG and GIF decoder, shared by its
// implementation file and its user.
#pragma once

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS (1 << 20)

#include <stb_image.h>
