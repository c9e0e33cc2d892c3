#pragma once
// On-screen driving controls: the four schemes a player can choose (0 touch buttons,
// 1 tilt, 2 steering wheel, 3 joystick). Any other number is ignored and leaves the
// current scheme in place.

#include "engine/component.h"

namespace drive {

class DrivingControls : public eng::Component {
public:
    static constexpr int kSchemes = 4;
    // Selects scheme `i`; returns false (and changes nothing) outside 0..3.
    bool selectScheme(int i) {
        if (i < 0 || i >= kSchemes) return false;
        scheme_ = i;
        return true;
    }
    int scheme() const { return scheme_; }

private:
    int scheme_ = 0;
};

}  // namespace drive
