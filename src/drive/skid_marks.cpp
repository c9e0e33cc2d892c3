#include "drive/skid_marks.h"

#include "engine/math.h"
#include "engine/store.h"

namespace drive {

void SkidMarks::reportWheel(uintptr_t wheelId, bool sliding, const glm::vec3& point,
                            const glm::vec3& normal, float intensity) {
    WheelStreak& w = wheels_[wheelId];
    if (!sliding) {
        w.active = false;
        w.marks = 0;
        return;
    }
    if (!w.active) {  // a new streak starts here
        w.active = true;
        w.marks = 0;
        w.last = point;
        return;
    }
    if (glm::distance(point, w.last) < kMarkSpacing) return;
    lay({w.last, point, normal, intensity});
    w.last = point;
    if (w.marks < 2 && ++w.marks == 2) {
        counter_ = eng::mathx::satAdd(counter_, 1);
        store().setInt("skid", counter_);
    }
}

void SkidMarks::lay(const Mark& m) {
    if (ring_.size() < kMaxMarks) {
        ring_.push_back(m);
        return;
    }
    ring_[next_] = m;
    next_ = (next_ + 1) % kMaxMarks;
}

std::vector<SkidMarks::Mark> SkidMarks::marks() const {
    if (ring_.size() < kMaxMarks) return ring_;
    std::vector<Mark> out;
    out.reserve(kMaxMarks);
    for (std::size_t i = 0; i < kMaxMarks; ++i) out.push_back(ring_[(next_ + i) % kMaxMarks]);
    return out;
}

}  // namespace drive
