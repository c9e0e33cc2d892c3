#pragma once
// A scene: the objects built for one of the game's scenes ("Menu", "Race",
// "Ending"), its pending delayed calls and timed sequences, and its render settings.
// Everything pending belongs to the scene and is dropped when it unloads.

#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object.h"
#include "engine/sequence.h"

namespace eng {

class Engine;
class PhysicsWorld;

// What a level's sky looks like; the renderer draws it.
struct SkyMaterial {
    std::string name;
    glm::vec3 zenith{0.3f, 0.5f, 0.9f};
    glm::vec3 horizon{0.8f, 0.85f, 0.9f};
    glm::vec3 sunDirection{0.3f, 0.8f, 0.5f};
    glm::vec3 sunColor{1.0f, 0.95f, 0.85f};
    bool night = false;
};

struct RenderSettings {
    const SkyMaterial* skybox = nullptr;
    glm::vec3 fogColor{0.7f, 0.75f, 0.8f};
    float fogDensity = 0.0f;
};

class Scene {
public:
    Scene(Engine& engine, std::string name);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return name_; }
    Engine& engine() const { return engine_; }
    bool live() const { return live_; }

    GameObject& create(std::string name, GameObject* parent = nullptr);
    const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }

    // Searches run in creation order, so they are deterministic.
    GameObject* findWithTag(std::string_view tag) const;  // first active one
    // By name, or by a path of names from an ancestor ("LevelScr/CoinsTxt"); active
    // or not. Null when nothing matches; `matches` receives the count.
    GameObject* find(std::string_view path, int* matches = nullptr) const;
    template <class T>
    T* findObjectOfType() const {  // first active and enabled component of type T
        for (Component* c : components_)
            if (auto* t = dynamic_cast<T*>(c); t && c->isActiveAndEnabled()) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> findObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (Component* c : components_)
            if (auto* t = dynamic_cast<T*>(c); t && (includeInactive || c->isActiveAndEnabled()))
                out.push_back(t);
        return out;
    }

    RenderSettings render;

    // Delayed calls by name (see Component::Invoke).
    void schedule(Component& target, std::string name, float delaySeconds);
    std::size_t pendingCalls() const { return calls_.size(); }
    Sequence& addSequence(Component& owner, std::string name);
    void stopSequences(const Component& owner);

    // Set by the physics layer: runs one fixed step of the simulation and its
    // contact callbacks. Empty in scenes without physics.
    std::function<void(float)> physicsStep;
    // The scene's physics world (engine/physics_world.h), made by the physics layer on
    // first use. It outlives every component: it goes after the objects are destroyed.
    PhysicsWorld* physicsWorld() const { return physics_.get(); }
    void setPhysicsWorld(std::unique_ptr<PhysicsWorld, void (*)(PhysicsWorld*)> world) {
        physics_ = std::move(world);
    }

    // Frame phases, run by the engine.
    void wake();  // wake / enable everything active at load, then the first starts
    void runStarts();
    void fixedUpdate();
    void update();
    void runDue();
    void lateUpdate();
    void endOfFrame();

    // Runs `fn`, and turns a missing reference (or any other exception) into an
    // error line naming `where`, so one faulty handler never stops the game.
    void guard(const Component* c, std::string_view where, const std::function<void()>& fn);

private:
    friend class GameObject;
    friend class Component;
    void registerComponent(Component* c);
    void activate(Component& c);
    // `objectOff`: the object is being switched off (which also stops the component's
    // sequences), not just the component disabled.
    void deactivate(Component& c, bool objectOff);

    Engine& engine_;
    std::string name_;
    bool live_ = false;
    bool destroying_ = false;
    uint32_t nextId_ = 1;
    std::vector<std::unique_ptr<GameObject>> objects_;
    std::vector<Component*> components_;
    std::vector<Component*> startQueue_;

    struct Call {
        Component* target;
        std::string name;
        double due;
        uint64_t order;
    };
    std::vector<Call> calls_;
    uint64_t callOrder_ = 0;
    std::vector<std::unique_ptr<Sequence>> sequences_;
    std::unique_ptr<PhysicsWorld, void (*)(PhysicsWorld*)> physics_{nullptr, nullptr};
};

}  // namespace eng
