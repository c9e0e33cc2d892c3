#pragma once
// When a frame is presented where nothing holds frames back (no vsync): on a fixed
// schedule of ticks counted from the first frame, not from each frame's start, so the
// gaps between presents stay even whatever the frames cost. The runner finishes a
// frame, sleeps until presentAt() and then presents. A frame that finishes after its
// tick is presented at once and the schedule starts again from it: late frames are
// not made up for by a burst of quick ones.
//
// Times are seconds on any steady clock; the pacer reads no clock itself.

namespace app {

class FramePacer {
  public:
    explicit FramePacer(double tickSeconds) : tick_(tickSeconds) {}

    // The time to present the frame finished at `now`: the schedule's next tick, or
    // `now` itself for the first frame and for a late one (which re-anchors the
    // schedule there).
    double presentAt(double now) {
        if (!anchored_ || now > next_) {
            anchored_ = true;
            next_ = now + tick_;
            return now;
        }
        const double at = next_;
        next_ += tick_;
        return at;
    }

    double tick() const { return tick_; }

  private:
    double tick_;
    double next_ = 0.0;  // the tick the next frame is presented on
    bool anchored_ = false;
};

}  // namespace app
