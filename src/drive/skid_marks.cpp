/*
 * Turns each wheel's sliding reports into short ground segments kept in a ring, and hands them
 * back oldest first, as plain marks or as decals. A wheel's streak state decides when a segment is
 * laid, and the second one of a streak also raises and saves the counter. Until the ring fills,
 * index order is age order; from then on next_ is both the oldest mark and the one overwritten
 * next.
 */
#include "drive/skid_marks.h"

#include "engine/math.h"
#include "engine/store.h"

namespace drive {

// The whole ring up front: a slide mid-race lays marks without allocating.
SkidMarks::SkidMarks() {
    ring_.reserve(kMaxMarks);
}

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
    // last moves only when a mark is laid, so small steps add up: three of 0.15 m in a line give
    // one 0.45 m mark.
    if (glm::distance(point, w.last) < kMarkSpacing) return;
    lay({w.last, point, normal, intensity});
    w.last = point;
    // The tally stops at 2, so a long streak counts once.
    if (w.marks < 2 && ++w.marks == 2) {
        counter_ = eng::mathx::satAdd(counter_, 1);
        store().setInt("skid", counter_);
    }
}

void SkidMarks::lay(const Mark& m) {
    ++laid_;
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

void SkidMarks::appendDecals(std::vector<eng::GroundDecal>& out) const {
    const std::size_t n = markCount();
    const bool full = ring_.size() >= kMaxMarks;
    out.reserve(out.size() + n);
    for (std::size_t i = 0; i < n; ++i) {
        const Mark& m = ring_[full ? (next_ + i) % kMaxMarks : i];
        // Places left before this mark is overwritten: kMaxMarks for the newest.
        const std::size_t left = kMaxMarks - (n - 1 - i);
        // In a full ring the oldest mark has left = 1 and fades to 1/384.
        const float fade =
            left >= kFadeMarks ? 1.0f : static_cast<float>(left) / static_cast<float>(kFadeMarks);
        const float strength = 0.3f + 0.45f * eng::mathx::clamp01(m.intensity);
        out.push_back({m.from, m.to, m.normal, kMarkWidth, strength * fade});
    }
}

}  // namespace drive
