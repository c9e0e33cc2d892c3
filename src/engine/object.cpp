/*
 * Keeps a tree of objects whose active state is pushed down at once and whose world poses are
 * worked out on demand. Transform setters store local values and mark the cached pose of the whole
 * subtree stale; the next read rebuilds it, parent first. World-space setters convert into the
 * parent's frame and go through the local ones. Activation changes reach components through the
 * scene, and only while it is live.
 */
#include "engine/object.h"

#include <cxxabi.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <stdexcept>

#include "engine/math.h"
#include "engine/scene.h"

namespace eng {

void GameObject::missingComponent(const std::type_info& type) const {
    const char* mangled = type.name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const std::string typeName = (status == 0 && demangled) ? demangled : mangled;
    // The demangled name is a malloc'd buffer, freed here after the copy and before the throw;
    // free accepts the null left by a failed demangle.
    std::free(demangled);
    throw std::logic_error(path() + " has no " + typeName);
}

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
    // Children depend on this object only through this flag, so when it is unchanged nothing below
    // can change either. An active child switched on under an inactive parent stops here.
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
            // The nested call has already brought the components and children to the newer state;
            // going on would apply the old one over it.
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
    // The owner is set and the component stored before the scene learns of it, so callbacks run by
    // activation can already reach the object.
    scene_.registerComponent(raw);
    if (scene_.live() && activeInHierarchy_) scene_.activate(*raw);
}

bool GameObject::isDescendantOf(const GameObject& ancestor) const {
    for (const GameObject* p = parent_; p; p = p->parent_)
        if (p == &ancestor) return true;
    return false;
}

void GameObject::setParent(GameObject* parent, bool keepWorldPose) {
    // Parenting to itself or to a descendant would close a loop, and path() and world() would then
    // recurse without end.
    if (parent == parent_ || parent == this || (parent && parent->isDescendantOf(*this))) return;
    // Read before relinking, while the old parent still defines the world pose. Scale is not
    // carried over.
    glm::vec3 wp = position();
    glm::quat wr = rotation();
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    }
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    poseChanged();
    if (keepWorldPose) {
        // Solved against the new parent: world x 12 under an unrotated, unscaled parent at x 10
        // becomes local x 2.
        setPosition(wp);
        setRotation(wr);
    }
    refreshActive(parent_ ? parent_->activeInHierarchy_ : true);
}

namespace {

template <class T>
bool sameBits(const T& a, const T& b) {
    // Bits on purpose: -0 after +0 is a change too, and a NaN is not news after itself.
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

uint64_t gWorldStamps = 0;  // the last stamp handed out

}  // namespace

void GameObject::poseChanged() {
    if (world_.stale) return;
    world_.stale = true;
    for (GameObject* ch : children_) ch->poseChanged();
}

void GameObject::setLocalPosition(const glm::vec3& p) {
    if (sameBits(p, localPosition_)) return;
    localPosition_ = p;
    poseChanged();
}

void GameObject::setLocalRotation(const glm::quat& q) {
    if (sameBits(q, localRotation_)) return;
    localRotation_ = q;
    poseChanged();
}

void GameObject::setLocalScale(const glm::vec3& s) {
    if (sameBits(s, localScale_)) return;
    localScale_ = s;
    poseChanged();
}

const GameObject::World& GameObject::remakeWorld() const {
    World& w = world_;
    // Asking the parent first clears its stale mark before this one's, which is what lets
    // poseChanged() stop at an object already marked.
    const World* up = parent_ ? &parent_->world() : nullptr;
    // Translation * rotation * scale, written out: the same products without the
    // multiplications by the identity's zeros and ones.
    glm::mat4 m = glm::mat4_cast(localRotation_);
    // Scaling the rotation's columns applies scale before rotation.
    m[0] *= localScale_.x;
    m[1] *= localScale_.y;
    m[2] *= localScale_.z;
    m[3] = glm::vec4(localPosition_, 1.0f);
    w.matrix = up ? up->matrix * m : m;
    w.worldRotation = up ? up->worldRotation * localRotation_ : localRotation_;
    w.stamp = ++gWorldStamps;
    w.stale = false;
    return w;
}

glm::mat4 GameObject::localToWorld() const {
    return world().matrix;
}

glm::vec3 GameObject::position() const {
    return parent_ ? parent_->transformPoint(localPosition_) : localPosition_;
}

void GameObject::setPosition(const glm::vec3& p) {
    setLocalPosition(parent_ ? parent_->inverseTransformPoint(p) : p);
}

glm::quat GameObject::rotation() const {
    return parent_ ? world().worldRotation : localRotation_;
}

void GameObject::setRotation(const glm::quat& q) {
    // World rotation is parent * local, so local is inverse(parent) * q: a parent heading of 90
    // and a wanted 120 give a local 30.
    setLocalRotation(parent_ ? glm::normalize(glm::inverse(parent_->rotation()) * q) : q);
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
    return glm::vec3(world().matrix * glm::vec4(local, 1.0f));
}

glm::vec3 GameObject::inverseTransformPoint(const glm::vec3& world) const {
    const World& w = this->world();
    // The inverse is made only when asked for, then reused until the stamp moves. Stamps start at
    // 1, so the initial 0 never matches a built pose.
    if (w.inverseStamp != w.stamp) {
        world_.inverse = glm::inverse(w.matrix);
        world_.inverseStamp = w.stamp;
    }
    return glm::vec3(w.inverse * glm::vec4(world, 1.0f));
}

// Directions take the rotation alone, so neither scale nor position affects them.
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
