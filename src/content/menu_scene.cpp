// The "Menu" scene.

#include "content/ad_overlay.h"
#include "content/scene_builders.h"
#include "content/widgets.h"
#include "engine/audio.h"
#include "engine/engine.h"

namespace content {

void buildMenu(eng::Scene& s) {
    eng::Engine& engine = s.engine();
    eng::GameObject& music = s.create("backgrndMusic");
    auto& source = music.add<eng::AudioSource>();
    source.clip = "music_menu";
    source.loop = true;
    source.playOnAwake = true;

    eng::GameObject& root = canvas(s, "MenuCanvas", 0);
    eng::GameObject& menu = fullPanel(s, "MenuScr", root, {0.08f, 0.10f, 0.12f, 1.0f});
    label(s, "Title", menu, "MUDLINE", {{0.5f, 0.28f}, {0, 0}, {900.0f, 150.0f}}, 120.0f,
          colors::accent);
    label(s, "Subtitle", menu, "off-road quad racing", {{0.5f, 0.28f}, {0.0f, 90.0f}, {900.0f, 50.0f}},
          34.0f);
    button(s, "RaceBtn", menu, "RACE", {{0.5f, 0.6f}, {0, 0}, {340.0f, 84.0f}},
           [&engine] { engine.loadScene("Race"); });
    button(s, "QuitBtn", menu, "QUIT", {{0.5f, 0.6f}, {0.0f, 110.0f}, {340.0f, 70.0f}},
           [&engine] { engine.quit(); }, colors::buttonDark);
    buildAdOverlay(s);
}

}  // namespace content
