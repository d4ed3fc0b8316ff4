// How soft the picture's edges are: the Gaussian blur that, with the pixels'
// own area sampling, gives the profiles of its straight edges.
#pragma once

#include "bitmap.h"
#include "trace/grey/levels.h"

// The blur, in pixels (a Gaussian's standard deviation), of the picture's
// straight edges, read across them along the rows and columns; 0 for a
// picture whose edges are sharp and area-sampled, and for one whose edges
// give too little evidence (noise, gradients, too few of them).
double EstimateSoftness(const GreyLevels& greys, const Bitmap& bitmap);
