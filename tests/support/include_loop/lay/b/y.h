#pragma once
#include "lay/a/x.h"
