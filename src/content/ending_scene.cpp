// The "Ending" scene.

#include "content/scene_builders.h"
#include "content/widgets.h"
#include "engine/audio.h"
#include "engine/engine.h"

namespace content {

void buildEnding(eng::Scene& s) {
    eng::Engine& engine = s.engine();
    eng::GameObject& music = s.create("backgrndMusic");
    auto& source = music.add<eng::AudioSource>();
    source.clip = "music_menu";
    source.loop = true;
    source.playOnAwake = true;

    eng::GameObject& root = canvas(s, "EndingCanvas", 0);
    eng::GameObject& main = fullPanel(s, "MainPanel", root, {0.08f, 0.10f, 0.12f, 1.0f});
    label(s, "EndTitle", main, "RACE OVER", {{0.5f, 0.3f}, {0, 0}, {900.0f, 120.0f}}, 90.0f,
          colors::accent);
    button(s, "MenuBtn", main, "MENU", {{0.5f, 0.65f}, {0, 0}, {320.0f, 80.0f}},
           [&engine] { engine.loadScene("Menu"); });
}

}  // namespace content
