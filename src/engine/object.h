#pragma once
// Scene objects: name, tag, layer, active flag, hierarchy and transform. An object
// is active in the scene when it and all its ancestors are active.

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/component.h"

namespace eng {

class Scene;
class Engine;

class GameObject {
  public:
    GameObject(Scene& scene, std::string name, uint32_t id);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    const std::string& name() const { return name_; }
    uint32_t id() const { return id_; }
    Scene& scene() const { return scene_; }
    Engine& engine() const;
    // Names from the root down, joined by '/'.
    std::string path() const;

    std::string tag;
    int layer = 0;

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    // Switching takes effect at once: a later read in the same handler sees it, and
    // components get their wake / enable / disable calls inside this call.
    void setActive(bool on);

    GameObject* parent() const { return parent_; }
    const std::vector<GameObject*>& children() const { return children_; }
    void setParent(GameObject* parent, bool keepWorldPose = false);
    bool isDescendantOf(const GameObject& ancestor) const;

    // Transform, local to the parent. Every change goes through a setter, which marks
    // the world poses of this object and everything under it as out of date; setting
    // the value already there changes nothing.
    const glm::vec3& localPosition() const { return localPosition_; }
    const glm::quat& localRotation() const { return localRotation_; }
    const glm::vec3& localScale() const { return localScale_; }
    void setLocalPosition(const glm::vec3& p);
    void setLocalRotation(const glm::quat& q);
    void setLocalScale(const glm::vec3& s);

    glm::mat4 localToWorld() const;
    // Changes whenever the world pose may have changed: this object's transform or
    // parent, or any ancestor's. Equal numbers mean the same world pose.
    uint64_t worldStamp() const { return world().stamp; }
    glm::vec3 position() const;
    void setPosition(const glm::vec3& p);
    glm::quat rotation() const;
    void setRotation(const glm::quat& q);
    glm::vec3 eulerAngles() const;
    void setEulerAngles(const glm::vec3& degrees);
    glm::vec3 forward() const;
    glm::vec3 up() const;
    glm::vec3 right() const;
    glm::vec3 transformPoint(const glm::vec3& local) const;
    glm::vec3 inverseTransformPoint(const glm::vec3& world) const;
    glm::vec3 transformDirection(const glm::vec3& local) const;
    glm::vec3 inverseTransformDirection(const glm::vec3& world) const;
    // Turns the object so its forward points at `target`, up leaning to `up`.
    void lookAt(const glm::vec3& target, const glm::vec3& up = glm::vec3(0, 1, 0));

    template <class T, class... Args>
    T& add(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *c;
        attach(std::move(c));
        return ref;
    }
    template <class T>
    T* get() const {
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    // For a component the object is built with: a missing one is a fault in the code that
    // built it, reported (by a throw naming the object and the type), never a null.
    template <class T>
    T& require() const {
        if (T* t = get<T>()) return *t;
        missingComponent(typeid(T));
    }
    // This object first, then its children depth-first; inactive ones are skipped
    // unless asked for.
    template <class T>
    T* getInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy_) return nullptr;
        if (T* t = get<T>()) return t;
        for (GameObject* ch : children_)
            if (T* t = ch->getInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  private:
    friend class Scene;
    void attach(std::unique_ptr<Component> c);
    [[noreturn]] void missingComponent(const std::type_info& type) const;
    void refreshActive(bool parentActive);

    // Marks this world pose and those of every descendant out of date. An object
    // already marked has its descendants marked too (a pose is made only after its
    // parent's), so the walk stops there.
    void poseChanged();

    // The world pose, kept from the last time it was asked for and made again on the
    // first ask after a change to this object's transform or parent, or an ancestor's,
    // so it always holds what working it out anew gives.
    struct World {
        bool stale = true;   // a change since it was made
        uint64_t stamp = 0;  // 0 until first made; unique across all objects
        glm::mat4 matrix{1.0f};
        glm::quat worldRotation{1.0f, 0.0f, 0.0f, 0.0f};
        uint64_t inverseStamp = 0;  // the stamp `inverse` was made for
        glm::mat4 inverse{1.0f};
    };
    // The kept pose while nothing changed since it was made, else made anew.
    const World& world() const { return world_.stale ? remakeWorld() : world_; }
    const World& remakeWorld() const;

    Scene& scene_;
    std::string name_;
    uint32_t id_;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;  // this object and every ancestor are active
    GameObject* parent_ = nullptr;
    std::vector<GameObject*> children_;
    glm::vec3 localPosition_{0.0f};
    glm::quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 localScale_{1.0f};
    std::vector<std::unique_ptr<Component>> components_;
    mutable World world_;
};

}  // namespace eng
