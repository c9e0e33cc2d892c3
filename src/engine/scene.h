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
#include <type_traits>
#include <vector>

#include "engine/component.h"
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
    // Type searches use an index per searched type, caught up with the components
    // added since the last search of that type (a scene never loses components
    // before it unloads), so they cost a walk over that type's components only.
    template <class T>
    T* findObjectOfType() const {  // first active and enabled component of type T
        const TypeIndex& ix = indexOf<T>();
        for (const TypeMatch& m : ix.matches)
            if (m.component->isActiveAndEnabled()) return static_cast<T*>(m.object);
        return nullptr;
    }
    template <class T>
    std::vector<T*> findObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        forEachObjectOfType<T>([&out](T& t) { out.push_back(&t); }, includeInactive);
        return out;
    }
    // The same search without building a list: `fn(T&)` for each match in creation
    // order. Components added by `fn` are not visited in this walk.
    template <class T, class Fn>
    void forEachObjectOfType(Fn&& fn, bool includeInactive = false) const {
        const TypeIndex& ix = indexOf<T>();
        const std::size_t n = ix.matches.size();
        for (std::size_t i = 0; i < n; ++i) {
            const TypeMatch m = ix.matches[i];
            if (includeInactive || m.component->isActiveAndEnabled())
                fn(*static_cast<T*>(m.object));
        }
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
    void guard(const Component* c, std::string_view where, const std::function<void()>& fn) {
        guarded(c, where, fn);
    }
    template <class Fn>
    void guarded(const Component* c, std::string_view where, Fn&& fn) {
        try {
            fn();
        } catch (const MissingReference& e) {
            reportMissing(c, where, e);
        } catch (const std::exception& e) {
            reportFailure(c, where, e);
        }
    }

  private:
    friend class GameObject;
    friend class Component;
    void registerComponent(Component* c);
    void addToPhases(Component* c);  // on its start
    void activate(Component& c);
    // `objectOff`: the object is being switched off (which also stops the component's
    // sequences), not just the component disabled.
    void deactivate(Component& c, bool objectOff);
    void reportMissing(const Component* c, std::string_view where, const MissingReference& e);
    void reportFailure(const Component* c, std::string_view where, const std::exception& e);
    // One frame phase over `list`: components whose class has no handler for the
    // phase find out on their first call (the empty base marks them) and leave it.
    void runPhase(std::vector<Component*>& list, std::string_view where,
                  void (Component::*handler)(), bool Component::*none);

    struct TypeMatch {
        Component* component;
        void* object;  // the component as the searched type
    };
    struct TypeIndex {
        const void* key;
        std::vector<TypeMatch> matches;  // in creation order
        std::size_t seen = 0;            // components_ looked at so far
    };
    template <class T>
    static const void* typeKey() {
        static const char key = 0;
        return &key;
    }
    TypeIndex& typeSlot(const void* key) const;
    template <class T>
    const TypeIndex& indexOf() const {
        using U = std::remove_cv_t<T>;
        TypeIndex& ix = typeSlot(typeKey<U>());
        for (; ix.seen < components_.size(); ++ix.seen) {
            Component* c = components_[ix.seen];
            if (U* t = dynamic_cast<U*>(c)) ix.matches.push_back({c, t});
        }
        return ix;
    }

    Engine& engine_;
    std::string name_;
    bool live_ = false;
    bool destroying_ = false;
    uint32_t nextId_ = 1;
    std::vector<std::unique_ptr<GameObject>> objects_;
    std::vector<Component*> components_;
    std::vector<Component*> startQueue_;
    // The started components of each per-frame phase, in creation order.
    std::vector<Component*> fixedUpdaters_, updaters_, lateUpdaters_;
    mutable std::vector<std::unique_ptr<TypeIndex>> typeIndex_;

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
