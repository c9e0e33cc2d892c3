#include "engine/object.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/math.h"
#include "engine/scene.h"

namespace eng {

GameObject::GameObject(Scene& scene, std::string name, uint32_t id)
    : scene_(scene), name_(std::move(name)), id_(id) {}

GameObject::~GameObject() = default;

Engine& GameObject::engine() const {
    return scene_.engine();
}

std::string GameObject::path() const {
    return parent_ ? parent_->path() + "/" + name_ : name_;
}

void GameObject::setActive(bool on) {
    if (activeSelf_ == on) return;
    activeSelf_ = on;
    refreshActive(parent_ ? parent_->activeInHierarchy_ : true);
}

void GameObject::refreshActive(bool parentActive) {
    bool now = activeSelf_ && parentActive;
    if (now == activeInHierarchy_) return;
    activeInHierarchy_ = now;
    if (scene_.live()) {
        // Iterate by index: a callback may add components to this object.
        for (std::size_t i = 0; i < components_.size(); ++i) {
            Component& c = *components_[i];
            if (now)
                scene_.activate(c);
            else
                scene_.deactivate(c, true);
            if (activeInHierarchy_ != now) return;  // a callback switched us again
        }
    }
    for (std::size_t i = 0; i < children_.size(); ++i)
        children_[i]->refreshActive(activeInHierarchy_);
}

void GameObject::attach(std::unique_ptr<Component> c) {
    c->object_ = this;
    Component* raw = c.get();
    components_.push_back(std::move(c));
    scene_.registerComponent(raw);
    if (scene_.live() && activeInHierarchy_) scene_.activate(*raw);
}

bool GameObject::isDescendantOf(const GameObject& ancestor) const {
    for (const GameObject* p = parent_; p; p = p->parent_)
        if (p == &ancestor) return true;
    return false;
}

void GameObject::setParent(GameObject* parent, bool keepWorldPose) {
    if (parent == parent_ || parent == this || (parent && parent->isDescendantOf(*this))) return;
    glm::vec3 wp = position();
    glm::quat wr = rotation();
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    }
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    if (keepWorldPose) {
        setPosition(wp);
        setRotation(wr);
    }
    refreshActive(parent_ ? parent_->activeInHierarchy_ : true);
}

glm::mat4 GameObject::localToWorld() const {
    // Translation * rotation * scale, written out: the same products without the
    // multiplications by the identity's zeros and ones.
    glm::mat4 m = glm::mat4_cast(localRotation);
    m[0] *= localScale.x;
    m[1] *= localScale.y;
    m[2] *= localScale.z;
    m[3] = glm::vec4(localPosition, 1.0f);
    return parent_ ? parent_->localToWorld() * m : m;
}

glm::vec3 GameObject::position() const {
    return parent_ ? parent_->transformPoint(localPosition) : localPosition;
}

void GameObject::setPosition(const glm::vec3& p) {
    localPosition = parent_ ? parent_->inverseTransformPoint(p) : p;
}

glm::quat GameObject::rotation() const {
    return parent_ ? parent_->rotation() * localRotation : localRotation;
}

void GameObject::setRotation(const glm::quat& q) {
    localRotation = parent_ ? glm::normalize(glm::inverse(parent_->rotation()) * q) : q;
}

glm::vec3 GameObject::eulerAngles() const {
    return mathx::toEuler(rotation());
}
void GameObject::setEulerAngles(const glm::vec3& d) {
    setRotation(mathx::fromEuler(d));
}

glm::vec3 GameObject::forward() const {
    return rotation() * glm::vec3(0, 0, 1);
}
glm::vec3 GameObject::up() const {
    return rotation() * glm::vec3(0, 1, 0);
}
glm::vec3 GameObject::right() const {
    return rotation() * glm::vec3(1, 0, 0);
}

glm::vec3 GameObject::transformPoint(const glm::vec3& local) const {
    return glm::vec3(localToWorld() * glm::vec4(local, 1.0f));
}

glm::vec3 GameObject::inverseTransformPoint(const glm::vec3& world) const {
    return glm::vec3(glm::inverse(localToWorld()) * glm::vec4(world, 1.0f));
}

glm::vec3 GameObject::transformDirection(const glm::vec3& local) const {
    return rotation() * local;
}

glm::vec3 GameObject::inverseTransformDirection(const glm::vec3& world) const {
    return glm::inverse(rotation()) * world;
}

void GameObject::lookAt(const glm::vec3& target, const glm::vec3& up) {
    setRotation(mathx::lookRotation(target - position(), up, this->up()));
}

}  // namespace eng
