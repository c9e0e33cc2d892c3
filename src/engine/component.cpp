/*
 * Hands a component's requests on to the scene and engine that its object belongs to. The
 * component itself keeps its flags, its handlers by name and the list of its references, while
 * scheduling, sequences and activation are left to the scene. The service getters go from the
 * object to its scene to the engine, so the component must be attached to an object before they
 * are called.
 */
#include "engine/component.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/scene.h"

namespace eng {

std::string componentTypeName(const Component& c) {
    const char* mangled = typeid(c).name();
    int status = 0;
    // Given a null buffer, __cxa_demangle allocates the result with malloc, hence the free below.
    // On failure it returns null, which free accepts, and the raw name is used instead.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : mangled;
    std::free(demangled);
    // Only the part after the last "::" is kept, so "eng::Camera" becomes "Camera".
    auto colon = name.rfind("::");
    if (colon != std::string::npos) name = name.substr(colon + 2);
    return name;
}

MissingReference::MissingReference(const std::string& component, std::string_view field,
                                   std::string_view detail)
    : std::runtime_error(component + "." + std::string(field) + " " + std::string(detail)) {}

RefBase::RefBase(Component* owner, const char* field, Need need)
    : owner_(owner), field_(field), need_(need) {
    // Runs while the reference is being constructed, so members of a component are listed in
    // declaration order. The owner's Component base must already be built, as it is for members of
    // a derived class.
    if (owner_) owner_->refs_.push_back(this);
}

void RefBase::fail(std::string_view detail) const {
    throw MissingReference(owner_ ? componentTypeName(*owner_) : std::string("?"), field_, detail);
}

void RefBase::failOutOfRange(long long i, std::size_t size) const {
    std::string detail = "[";
    detail += std::to_string(i);
    detail += "] is out of range (size ";
    detail += std::to_string(size);
    detail += ")";
    fail(detail);
}

void RefBase::failUnset(long long i) const {
    std::string detail = "[";
    detail += std::to_string(i);
    detail += "] is not set";
    fail(detail);
}

Component::~Component() = default;

Scene& Component::scene() const {
    return object_->scene();
}
Engine& Component::engine() const {
    return object_->scene().engine();
}
Log& Component::log() const {
    return engine().log();
}
SavedStore& Component::store() const {
    return engine().store();
}
GameTime& Component::time() const {
    return engine().time();
}
Input& Component::input() const {
    return engine().input();
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && object_ && object_->activeInHierarchy();
}

void Component::setEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    // The flag is already stored by now, so on an inactive object or in a scene that is not live
    // the change is just remembered.
    if (!object_ || !object_->scene().live() || !object_->activeInHierarchy()) return;
    if (on)
        object_->scene().activate(*this);
    else
        object_->scene().deactivate(*this, false);
}

void Component::handler(std::string name, std::function<void()> fn) {
    // Registering a name again replaces its earlier handler.
    handlers_[std::move(name)] = std::move(fn);
}

bool Component::hasHandler(std::string_view name) const {
    return handlers_.count(name) != 0;
}

bool Component::callHandler(std::string_view name) {
    auto it = handlers_.find(name);
    if (it == handlers_.end()) return false;
    it->second();
    return true;
}

void Component::Invoke(std::string_view name, float delaySeconds) {
    if (!hasHandler(name)) {
        log().error("No handler named \"" + escapeControl(name) + "\" on " +
                    componentTypeName(*this) + "; nothing scheduled.");
        return;
    }
    scene().schedule(*this, std::string(name), delaySeconds);
}

Sequence& Component::startSequence(std::string name) {
    return scene().addSequence(*this, std::move(name));
}

void Component::stopSequences() {
    scene().stopSequences(*this);
}

}  // namespace eng
