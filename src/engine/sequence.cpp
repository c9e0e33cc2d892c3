#include "engine/sequence.h"

#include "engine/time.h"

namespace eng {

Sequence& Sequence::wait(float seconds) {
    steps_.push_back({Kind::Wait, seconds, {}, {}, -1.0});
    return *this;
}
Sequence& Sequence::waitUntil(std::function<bool()> condition) {
    steps_.push_back({Kind::WaitUntil, 0.0f, std::move(condition), {}, -1.0});
    return *this;
}
Sequence& Sequence::waitEndOfFrame() {
    steps_.push_back({Kind::EndOfFrame, 0.0f, {}, {}, -1.0});
    return *this;
}
Sequence& Sequence::then(std::function<void()> action) {
    steps_.push_back({Kind::Action, 0.0f, {}, std::move(action), -1.0});
    return *this;
}

void Sequence::advance(double now, bool endOfFrame) {
    try {
        while (!steps_.empty() && !stopped_) {
            Step& s = steps_.front();
            switch (s.kind) {
                case Kind::Wait:
                    if (s.due < 0.0) s.due = now + s.seconds;
                    if (!GameTime::reached(now, s.due)) return;
                    break;
                case Kind::WaitUntil:
                    // Checked once per frame, in the pass after the update.
                    if (endOfFrame) return;
                    if (s.condition && !s.condition()) return;
                    break;
                case Kind::EndOfFrame:
                    if (!endOfFrame) return;
                    break;
                case Kind::Action: {
                    auto action = std::move(s.action);
                    steps_.pop_front();
                    if (action) action();
                    continue;
                }
            }
            steps_.pop_front();
        }
    } catch (...) {
        // A step that fails (a missing reference, say) ends its sequence: the steps after
        // it count on it having run. The caller logs the failure once.
        stop();
        throw;
    }
}

}  // namespace eng
