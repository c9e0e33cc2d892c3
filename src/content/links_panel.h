#pragma once
// The main menu's links: the promotion button (`CustomBtn`, hidden until its record
// arrives), the rate, share and "More games" buttons along the bottom, the "More games"
// panel with the store links and the "Share Via" panel; and the privacy-policy link
// the privacy notice carries.

#include <glm/glm.hpp>

#include "engine/object.h"
#include "engine/scene.h"

namespace content {

// Puts the links on `menuScr` (the main menu's screen) and their panels on a canvas
// of their own above it.
void buildMenuLinks(eng::Scene& s, eng::GameObject& menuScr);

// A "Privacypolicy" button on `parent` at `anchor` + `offset` (reference units).
void addPrivacyLink(eng::Scene& s, eng::GameObject& parent, glm::vec2 anchor, glm::vec2 offset);

}  // namespace content
