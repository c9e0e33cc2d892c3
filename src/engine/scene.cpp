#include "engine/scene.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/log.h"

namespace eng {

Scene::Scene(Engine& engine, std::string name) : engine_(engine), name_(std::move(name)) {}

Scene::~Scene() {
    destroying_ = true;
    live_ = false;
    calls_.clear();
    sequences_.clear();
    for (Component* c : components_) {
        // Components still running are switched off first; only those that woke
        // have anything to tear down.
        if (c->wasActive_) {
            c->wasActive_ = false;
            guard(c, "OnDisable", [c] { c->OnDisable(); });
        }
        if (c->awoken_) guard(c, "OnDestroy", [c] { c->OnDestroy(); });
    }
    components_.clear();
    // Children hold raw pointers to each other only; destroy in reverse creation order.
    while (!objects_.empty()) objects_.pop_back();
    physicsStep = nullptr;
    physics_.reset();  // after the components, which may still hold Bullet objects
}

GameObject& Scene::create(std::string name, GameObject* parent) {
    objects_.push_back(std::make_unique<GameObject>(*this, std::move(name), nextId_++));
    GameObject& o = *objects_.back();
    if (parent) o.setParent(parent);
    return o;
}

GameObject* Scene::findWithTag(std::string_view tag) const {
    for (const auto& o : objects_)
        if (o->activeInHierarchy() && o->tag == tag) return o.get();
    return nullptr;
}

namespace {
// True when `o` is named `segments.back()` and the earlier segments name ancestors
// of it, in order from the top (not necessarily direct parents).
bool matchesPath(const GameObject& o, const std::vector<std::string_view>& segments) {
    if (o.name() != segments.back()) return false;
    const GameObject* p = o.parent();
    for (std::size_t i = segments.size() - 1; i-- > 0;) {
        while (p && p->name() != segments[i]) p = p->parent();
        if (!p) return false;
        p = p->parent();
    }
    return true;
}
}  // namespace

GameObject* Scene::find(std::string_view path, int* matches) const {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        segments.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    GameObject* found = nullptr;
    int count = 0;
    for (const auto& o : objects_) {
        if (matchesPath(*o, segments)) {
            if (!found) found = o.get();
            ++count;
        }
    }
    if (matches) *matches = count;
    return found;
}

void Scene::registerComponent(Component* c) {
    c->index_ = components_.size();
    components_.push_back(c);
}

void Scene::addToPhases(Component* c) {
    // Kept in creation order, whatever order the components start in.
    auto byCreation = [](const Component* a, const Component* b) { return a->index_ < b->index_; };
    for (auto* list : {&fixedUpdaters_, &updaters_, &lateUpdaters_})
        list->insert(std::upper_bound(list->begin(), list->end(), c, byCreation), c);
}

Scene::TypeIndex& Scene::typeSlot(const void* key) const {
    for (const auto& ix : typeIndex_)
        if (ix->key == key) return *ix;
    typeIndex_.push_back(std::make_unique<TypeIndex>());
    typeIndex_.back()->key = key;
    return *typeIndex_.back();
}

void Scene::reportMissing(const Component* c, std::string_view where, const MissingReference& e) {
    engine_.log().error(std::string("Missing reference: ") + e.what() + " (" +
                        (c ? componentTypeName(*c) + "." : std::string()) + std::string(where) +
                        " stopped)");
}

void Scene::reportFailure(const Component* c, std::string_view where, const std::exception& e) {
    engine_.log().error((c ? componentTypeName(*c) + "." : std::string()) + std::string(where) +
                        " failed: " + e.what());
}

void Scene::activate(Component& c) {
    if (!c.awoken_) {
        c.awoken_ = true;
        guard(&c, "Awake", [&c] { c.Awake(); });
    }
    if (!c.isActiveAndEnabled()) return;
    if (!c.wasActive_) {
        c.wasActive_ = true;
        guard(&c, "OnEnable", [&c] { c.OnEnable(); });
    }
    if (!c.started_ && !c.startQueued_ && c.isActiveAndEnabled()) {
        c.startQueued_ = true;
        startQueue_.push_back(&c);
    }
}

void Scene::deactivate(Component& c, bool objectOff) {
    if (objectOff) stopSequences(c);  // also for a component that was disabled already
    if (!c.wasActive_) return;
    c.wasActive_ = false;
    guard(&c, "OnDisable", [&c] { c.OnDisable(); });
}

void Scene::wake() {
    live_ = true;
#ifndef NDEBUG
    // A debug build names every required reference the scene left empty.
    for (const Component* c : components_)
        for (const RefBase* r : c->references())
            if (r->required() && !r->isSet())
                engine_.log().info("Scene \"" + name_ + "\": " + componentTypeName(*c) + "." +
                                   r->field() + " is not set.");
#endif
    // Walk every root's tree in creation order; objects already woken by a callback
    // (switched on by an earlier component's set-up) are not woken twice.
    std::vector<GameObject*> roots;
    for (const auto& o : objects_)
        if (!o->parent()) roots.push_back(o.get());
    std::function<void(GameObject&)> visit = [&](GameObject& o) {
        // Rechecked per component: a set-up call may switch its own object off, and the
        // rest of that object then wakes when it is switched on again.
        for (std::size_t i = 0; i < o.components_.size(); ++i) {
            if (!o.activeInHierarchy()) return;
            activate(*o.components_[i]);
        }
        if (!o.activeInHierarchy()) return;
        for (std::size_t i = 0; i < o.children_.size(); ++i) visit(*o.children_[i]);
    };
    for (GameObject* r : roots) visit(*r);
    runStarts();
}

void Scene::runStarts() {
    while (!startQueue_.empty()) {
        std::vector<Component*> batch;
        batch.swap(startQueue_);
        for (Component* c : batch) {
            c->startQueued_ = false;
            if (c->started_ || !c->isActiveAndEnabled()) continue;
            c->started_ = true;
            addToPhases(c);
            guard(c, "Start", [c] { c->Start(); });
        }
    }
}

void Scene::runPhase(std::vector<Component*>& list, std::string_view where,
                     void (Component::*handler)(), bool Component::*none) {
    // By index, over the components there when the phase began: a handler may add more.
    const std::size_t n = list.size();
    bool leaving = false;
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = list[i];
        if (!c->isActiveAndEnabled()) continue;  // all in the list have started
        guarded(c, where, [c, handler] { (c->*handler)(); });
        leaving |= c->*none;
    }
    if (leaving) std::erase_if(list, [none](const Component* c) { return c->*none; });
}

void Scene::fixedUpdate() {
    runPhase(fixedUpdaters_, "FixedUpdate", &Component::FixedUpdate, &Component::noFixedUpdate_);
    // Contact callbacks are guarded one by one by the physics layer; this catches
    // anything else, so a failing step never ends the frame loop.
    if (physicsStep)
        guarded(nullptr, "Physics step", [this] { physicsStep(GameTime::kFixedStep); });
}

void Scene::update() {
    runPhase(updaters_, "Update", &Component::Update, &Component::noUpdate_);
}

void Scene::lateUpdate() {
    runPhase(lateUpdaters_, "LateUpdate", &Component::LateUpdate, &Component::noLateUpdate_);
}

void Scene::schedule(Component& target, std::string name, float delaySeconds) {
    double delay = delaySeconds > 0.0f ? delaySeconds : 0.0;
    calls_.push_back({&target, std::move(name), engine_.time().time() + delay, callOrder_++});
}

void Scene::runDue() {
    const double now = engine_.time().time();
    const uint64_t cutoff = callOrder_;  // calls scheduled from here on wait for the next frame
    std::vector<Call> due;
    auto isDue = [&](const Call& c) { return c.order < cutoff && GameTime::reached(now, c.due); };
    for (const Call& c : calls_)
        if (isDue(c)) due.push_back(c);
    calls_.erase(std::remove_if(calls_.begin(), calls_.end(), isDue), calls_.end());
    std::stable_sort(due.begin(), due.end(), [](const Call& a, const Call& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    for (const Call& c : due) {
        if (destroying_) return;
        Component* target = c.target;
        const std::string& name = c.name;
        guard(target, name, [target, &name] { target->callHandler(name); });
    }
    const std::size_t n = sequences_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Sequence* s = sequences_[i].get();
        if (!s->finished()) guard(&s->owner(), s->name(), [s, now] { s->advance(now, false); });
    }
    sequences_.erase(std::remove_if(sequences_.begin(), sequences_.end(),
                                    [](const auto& s) { return s->finished(); }),
                     sequences_.end());
}

void Scene::endOfFrame() {
    const double now = engine_.time().time();
    const std::size_t n = sequences_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Sequence* s = sequences_[i].get();
        if (!s->finished()) guard(&s->owner(), s->name(), [s, now] { s->advance(now, true); });
    }
}

Sequence& Scene::addSequence(Component& owner, std::string name) {
    sequences_.push_back(std::make_unique<Sequence>(owner, std::move(name)));
    return *sequences_.back();
}

void Scene::stopSequences(const Component& owner) {
    for (auto& s : sequences_)
        if (&s->owner() == &owner) s->stop();
}

}  // namespace eng
