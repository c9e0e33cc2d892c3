#pragma once
// A folder that includes its neighbour, which includes it back.
#include "lay/b/y.h"
#include "lay/c/z.h"
