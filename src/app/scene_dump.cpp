/*
 * Builds a JSON snapshot of the running game: the scene and its objects, the clock, the saved
 * values and the recent log. dumpScene() collects the sections and calls objectJson() once per
 * object. ordered_json keeps keys in the order they are inserted, so moving an assignment changes
 * the layout of the output.
 */
#include "app/scene_dump.h"

#include "drive/car_controller.h"
#include "drive/chase_camera.h"
#include "drive/finish_camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"
#include "engine/ui.h"

namespace app {

namespace {

// Path, active state and tag are written for every object. The other keys appear only if the
// object has the matching component, so a reader must allow for their absence.
nlohmann::ordered_json objectJson(const eng::GameObject& o) {
    nlohmann::ordered_json j;
    j["path"] = o.path();
    j["active"] = o.activeInHierarchy();
    j["activeSelf"] = o.activeSelf();
    j["tag"] = o.tag;
    if (const auto* t = o.get<eng::Text>()) {
        j["text"] = t->text;
        j["color"] = {t->color.r, t->color.g, t->color.b, t->color.a};
    }
    if (const auto* i = o.get<eng::Image>()) j["fill"] = i->fillAmount;
    if (const auto* b = o.get<eng::Button>()) j["interactable"] = b->interactable;
    if (const auto* s = o.get<eng::Slider>()) j["value"] = s->value();
    if (const auto* c = o.get<drive::CarController>()) j["canControl"] = c->canControl;
    if (const auto* c = o.get<drive::ChaseCamera>()) {
        // The finish camera is optional; without one, "orbiting" is false. Likewise a chase camera
        // without a target reports a distance of 0.
        const auto* finish = o.get<drive::FinishCamera>();
        j["camera"] = {
            {"view", eng::cameraViewId(c->view())},
            {"following", c->enabled()},
            {"orbiting", finish && finish->orbiting()},
            {"distance", c->target ? glm::distance(o.position(), c->target->position()) : 0.0f}};
    }
    return j;
}

}  // namespace

nlohmann::ordered_json dumpScene(eng::Engine& engine, const eng::RecentLogSink* log) {
    nlohmann::ordered_json j;
    const eng::Scene* scene = engine.scene();
    // Without a scene the name is empty and the object list stays an empty array, so both keys are
    // present either way.
    j["scene"] = scene ? scene->name() : std::string();
    if (engine.sceneChangePending()) j["pendingScene"] = engine.pendingScene();
    j["time"] = engine.time().time();
    j["timeScale"] = engine.time().timeScale();
    j["frames"] = engine.time().frameCount();
    // Made an array explicitly: a default JSON value is null and would be written so if nothing
    // were added. The saved values and log lines below start out typed for the same reason.
    nlohmann::ordered_json objects = nlohmann::ordered_json::array();
    if (scene)
        for (const auto& o : scene->objects()) objects.push_back(objectJson(*o));
    j["objects"] = std::move(objects);
    nlohmann::ordered_json saved = nlohmann::ordered_json::object();
    engine.store().forEach([&saved](const std::string& key, const eng::SavedStore::Value& v) {
        // Visiting the variant stores each value under its own JSON type, so a number is not
        // turned into a string.
        std::visit([&](const auto& x) { saved[key] = x; }, v);
    });
    j["saved"] = std::move(saved);
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    // The log sink may be null, which gives an empty list.
    if (log)
        for (const auto& l : log->recent())
            lines.push_back(
                {{"level", l.level == eng::LogLevel::Error ? "error" : "info"}, {"text", l.text}});
    j["log"] = std::move(lines);
    return j;
}

}  // namespace app
