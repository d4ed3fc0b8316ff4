// The decoder's implementation, compiled here only (its warnings are off for
// this file in the build).
#define STB_IMAGE_IMPLEMENTATION
#include "read/stb_config.h"
