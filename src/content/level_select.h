#pragma once
// The level select screen of the "Menu" scene.

namespace eng {
class GameObject;
class Scene;
}  // namespace eng

namespace content {

// Builds the level select (`LevelScr`, hidden) under `canvasRoot` with its controller,
// the rewarded-coins button and their wiring, and returns the screen. Its back button
// shows the scene's `MenuScr`. The ad controllers `AdsInters` and `AdsRewards` are
// the scene's own when it has them, else made here.
eng::GameObject& buildLevelSelect(eng::Scene& s, eng::GameObject& canvasRoot);

}  // namespace content
