#pragma once
// A JSON picture of the running game for scripts and bug reports: the scene, its
// objects with their widgets' state, every saved value and the recent log lines.

#include <nlohmann/json.hpp>

namespace eng {
class Engine;
class RecentLogSink;
}  // namespace eng

namespace app {

// {scene, pendingScene, time, timeScale, frames, objects: [{path, active, activeSelf,
// tag, text, color, fill, interactable, value, canControl}], saved: {key: value},
// log: [{level, text}]}. Widget fields appear only on objects that carry the widget.
nlohmann::ordered_json dumpScene(eng::Engine& engine, const eng::RecentLogSink* log);

}  // namespace app
