#include "engine/time.h"

#include <cmath>

namespace eng {

int GameTime::beginFrame(float unscaledSeconds) {
    if (!(unscaledSeconds > 0.0f)) unscaledSeconds = 0.0f;  // also catches NaN
    if (unscaledSeconds > kMaxFrame) unscaledSeconds = kMaxFrame;
    unscaled_ = unscaledSeconds;
    delta_ = unscaledSeconds * timeScale_;
    time_ += delta_;
    realTime_ += unscaled_;
    accumulator_ += delta_;
    ++frames_;
    int steps = 0;
    // A small tolerance keeps 0.02-second frames from drifting a step late through
    // rounding.
    const double step = kFixedStepSeconds;
    while (accumulator_ + 1e-7 >= step * (steps + 1)) ++steps;
    accumulator_ -= step * steps;
    if (accumulator_ < 0.0) accumulator_ = 0.0;
    return steps;
}

void GameTime::beginFixedStep() {
    inFixed_ = true;
    fixedTime_ += kFixedStepSeconds;
}

void GameTime::resetForScene() {
    delta_ = 0.0f;
    unscaled_ = 0.0f;
    time_ = 0.0;
    fixedTime_ = 0.0;
    accumulator_ = 0.0;
}

}  // namespace eng
