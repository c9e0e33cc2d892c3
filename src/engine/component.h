#pragma once
// Components: the game's behaviour, attached to scene objects. The engine calls them
// in this order within a frame: wake (first activation), enable, start (before the
// first update), fixed step (per physics step), update, due scheduled handlers and
// timed sequences, late update. Contact callbacks carry the other object.
//
// References to other objects and components are checked handles (Ref, RefList):
// reaching an empty one throws MissingReference, which the engine catches at the
// callback boundary, logs naming the component and field, and so ends only that
// handler; whatever it did before stays done.

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

class Engine;
class GameObject;
class GameTime;
class Input;
class Log;
class SavedStore;
class Scene;
class Sequence;
class Component;

// Name of a component's class without namespaces ("Pause").
std::string componentTypeName(const Component& c);

class MissingReference : public std::runtime_error {
  public:
    MissingReference(const std::string& component, std::string_view field, std::string_view detail);
};

class RefBase {
  public:
    enum Need { Required, Optional };
    RefBase(Component* owner, const char* field, Need need = Required);
    RefBase(const RefBase&) = delete;
    RefBase& operator=(const RefBase&) = delete;
    virtual ~RefBase() = default;
    const char* field() const { return field_; }
    bool required() const { return need_ == Required; }
    virtual bool isSet() const = 0;

  protected:
    [[noreturn]] void fail(std::string_view detail) const;
    // "[i] is out of range (size n)" and "[i] is not set", written out of line.
    [[noreturn]] void failOutOfRange(long long i, std::size_t size) const;
    [[noreturn]] void failUnset(long long i) const;
    Component* owner_;
    const char* field_;
    Need need_;
};

// A reference set in the scene: to a scene object, a component or an asset.
template <class T>
class Ref : public RefBase {
  public:
    using RefBase::RefBase;
    Ref& operator=(T* p) {
        p_ = p;
        return *this;
    }
    Ref& operator=(T& p) {
        p_ = &p;
        return *this;
    }
    T& operator*() const {
        if (!p_) fail("is not set");
        return *p_;
    }
    T* operator->() const { return &**this; }
    // The raw pointer, for references that are allowed to stay empty.
    T* get() const { return p_; }
    bool isSet() const override { return p_ != nullptr; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

// An array field of references; indexing is checked.
template <class T>
class RefList : public RefBase {
  public:
    using RefBase::RefBase;
    RefList& operator=(std::vector<T*> items) {
        items_ = std::move(items);
        return *this;
    }
    void push_back(T* p) { items_.push_back(p); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    T& operator[](long long i) const {
        if (i < 0 || static_cast<std::size_t>(i) >= items_.size()) failOutOfRange(i, items_.size());
        T* p = items_[static_cast<std::size_t>(i)];
        if (!p) failUnset(i);
        return *p;
    }
    // The raw entry or null, for code that tests before use.
    T* get(long long i) const {
        if (i < 0 || static_cast<std::size_t>(i) >= items_.size()) return nullptr;
        return items_[static_cast<std::size_t>(i)];
    }
    const std::vector<T*>& items() const { return items_; }
    bool isSet() const override { return !items_.empty(); }

  private:
    std::vector<T*> items_;
};

class Component {
  public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component();

    GameObject& gameObject() const { return *object_; }
    Scene& scene() const;
    Engine& engine() const;
    Log& log() const;
    SavedStore& store() const;
    GameTime& time() const;
    Input& input() const;

    bool enabled() const { return enabled_; }
    void setEnabled(bool on);
    bool isActiveAndEnabled() const;

    // Schedules this component's handler `name` to run after `delaySeconds` of game
    // time (0 runs at the next processing point, never inside this call). An unknown
    // name is logged as an error and nothing is scheduled. Pending calls survive the
    // object being switched off and are dropped when the scene unloads.
    void Invoke(std::string_view name, float delaySeconds);
    bool hasHandler(std::string_view name) const;
    // Runs a registered handler now; false when there is none of that name.
    bool callHandler(std::string_view name);

    // Starts a timed sequence owned by this component. Sequences stop when the
    // object is switched off or destroyed; disabling just the component leaves them
    // running.
    Sequence& startSequence(std::string name);
    void stopSequences();

    // Lifecycle, called by the engine.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    virtual void Start() {}
    // The empty ones mark the component as having none, and the scene stops calling
    // them; so an override never calls these base versions.
    virtual void FixedUpdate() { noFixedUpdate_ = true; }
    virtual void Update() { noUpdate_ = true; }
    virtual void LateUpdate() { noLateUpdate_ = true; }
    virtual void OnTriggerEnter(GameObject& /*other*/) {}
    virtual void OnCollisionEnter(GameObject& /*other*/) {}
    virtual void OnDestroy() {}

    const std::vector<RefBase*>& references() const { return refs_; }

  protected:
    // Registers a handler that Invoke can find by name.
    void handler(std::string name, std::function<void()> fn);

  private:
    friend class GameObject;
    friend class Scene;
    friend class RefBase;
    GameObject* object_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool startQueued_ = false;
    bool wasActive_ = false;      // OnEnable delivered and OnDisable not yet
    std::size_t index_ = 0;       // place in the scene's creation order
    bool noFixedUpdate_ = false;  // the class has no handler of its own for the phase
    bool noUpdate_ = false;
    bool noLateUpdate_ = false;
    std::map<std::string, std::function<void()>, std::less<>> handlers_;
    std::vector<RefBase*> refs_;
};

}  // namespace eng
