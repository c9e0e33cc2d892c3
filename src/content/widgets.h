#pragma once
// Small helpers for building UI in the scene builders.

#include <functional>
#include <glm/glm.hpp>
#include <string>

#include "engine/object.h"
#include "engine/scene.h"
#include "engine/ui.h"

namespace content {

// Palette shared by every screen.
namespace colors {
inline const glm::vec4 panel{0.07f, 0.08f, 0.10f, 0.86f};
inline const glm::vec4 shade{0.0f, 0.0f, 0.0f, 0.55f};
inline const glm::vec4 button{0.93f, 0.55f, 0.12f, 1.0f};
inline const glm::vec4 buttonDark{0.20f, 0.22f, 0.26f, 0.95f};
inline const glm::vec4 text{1.0f, 1.0f, 1.0f, 1.0f};
inline const glm::vec4 accent{1.0f, 0.80f, 0.25f, 1.0f};
inline const glm::vec4 nitro{0.25f, 0.75f, 1.0f, 1.0f};
}  // namespace colors

struct Place {
    glm::vec2 anchor{0.5f, 0.5f};
    glm::vec2 offset{0.0f, 0.0f};
    glm::vec2 size{200.0f, 60.0f};
};

eng::GameObject& canvas(eng::Scene& s, const std::string& name, int sortOrder);
// An invisible box of `size` reference units centred in its parent: a screen laid out
// from its top-left corner in reference units stays whole and centred on a window of
// any shape, while the backgrounds and bars around it reach the window's edges.
eng::GameObject& stage(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                       glm::vec2 size = {eng::kUiReferenceWidth, eng::kUiReferenceHeight});
// An invisible container laid out over its whole parent.
eng::GameObject& group(eng::Scene& s, const std::string& name, eng::GameObject& parent);
eng::GameObject& panel(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                       const Place& at, const glm::vec4& color = colors::panel);
eng::GameObject& fullPanel(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                           const glm::vec4& color = colors::shade);
eng::GameObject& label(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                       const std::string& text, const Place& at, float fontSize = 28.0f,
                       const glm::vec4& color = colors::text);
// A label with its alignment (and weight) set.
eng::GameObject& alignedLabel(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                              const std::string& text, const Place& at, float fontSize,
                              eng::Text::Align align, const glm::vec4& color = colors::text,
                              bool bold = false);
// The text component of a label.
eng::Text& textOf(eng::GameObject& o);
// Switches a freshly built object off (it waits to be shown) and hands it back.
eng::GameObject& inactive(eng::GameObject& o);
eng::GameObject& button(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                        const std::string& caption, const Place& at, std::function<void()> onClick,
                        const glm::vec4& color = colors::button);

}  // namespace content
