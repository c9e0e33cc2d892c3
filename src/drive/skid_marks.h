#pragma once
// The skid-mark recorder: one per race, shared by every wheel of every quad. A wheel
// that slides lays marks; a continuous run of marks by one wheel is a streak, and
// each time a wheel lays the second mark of a new streak the drift counter grows by
// one and is written to saved "skid". The counter starts at 0 when the scene loads;
// nothing writes 0 to "skid". Marks are kept in a bounded ring for drawing: the
// effects renderer reads them as ground decals, darker the harder the wheel slid, the
// oldest fading out before the ring overwrites them.

#include <cstdint>
#include <glm/glm.hpp>
#include <unordered_map>
#include <vector>

#include "engine/component.h"
#include "engine/particles.h"

namespace drive {

class SkidMarks : public eng::Component, public eng::DecalTrail {
  public:
    static constexpr std::size_t kMaxMarks = 2048;
    // A wheel lays a mark each time it has slid this far since its last one.
    static constexpr float kMarkSpacing = 0.35f;
    // Drawing: a tyre's width in metres, and how many of the oldest marks fade out.
    static constexpr float kMarkWidth = 0.24f;
    static constexpr std::size_t kFadeMarks = 384;

    struct Mark {
        glm::vec3 from, to, normal;
        float intensity;
    };

    SkidMarks();

    // Called by a wheel every physics step. `wheelId` is unique per wheel in the
    // race. A wheel that is not sliding (or is in the air) ends its streak.
    void reportWheel(uintptr_t wheelId, bool sliding, const glm::vec3& point,
                     const glm::vec3& normal, float intensity);

    int32_t count() const { return counter_; }
    // Oldest first.
    std::vector<Mark> marks() const;
    std::size_t markCount() const { return ring_.size() < kMaxMarks ? ring_.size() : kMaxMarks; }

    // Ground decals: one per mark, oldest first. Alpha grows with the slide's intensity
    // (0.5..1 when marks are laid) and falls over the last kFadeMarks places of the
    // ring, so a mark is nearly clear when it is overwritten.
    uint64_t decalRevision() const override { return laid_; }
    void appendDecals(std::vector<eng::GroundDecal>& out) const override;

  private:
    struct WheelStreak {
        bool active = false;
        int marks = 0;
        glm::vec3 last{0.0f};
    };
    void lay(const Mark& m);
    std::unordered_map<uintptr_t, WheelStreak> wheels_;
    std::vector<Mark> ring_;
    std::size_t next_ = 0;
    int32_t counter_ = 0;
    uint64_t laid_ = 0;  // marks laid since the scene loaded
};

}  // namespace drive
