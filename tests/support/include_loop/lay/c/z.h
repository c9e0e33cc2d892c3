#pragma once
// Included one way only: not part of the loop.
#include <vector>
