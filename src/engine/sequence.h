#pragma once
// Timed sequences: a list of steps owned by a component, run in game time. Steps
// wait a number of game seconds, wait until a condition holds (checked once per
// frame, after the update), wait for the end of the frame, or run an action. A step
// that throws ends its sequence.

#include <deque>
#include <functional>
#include <string>

namespace eng {

class Component;

class Sequence {
  public:
    Sequence(Component& owner, std::string name) : owner_(&owner), name_(std::move(name)) {}

    Sequence& wait(float seconds);
    Sequence& waitUntil(std::function<bool()> condition);
    Sequence& waitEndOfFrame();
    Sequence& then(std::function<void()> action);

    const std::string& name() const { return name_; }
    Component& owner() const { return *owner_; }
    bool finished() const { return steps_.empty() || stopped_; }
    void stop() { stopped_ = true; }

    // Advances as far as the steps allow at game time `now`; `endOfFrame` is true
    // for the pass after the frame has been drawn.
    void advance(double now, bool endOfFrame);

  private:
    enum class Kind { Wait, WaitUntil, EndOfFrame, Action };
    struct Step {
        Kind kind;
        float seconds = 0.0f;
        std::function<bool()> condition;
        std::function<void()> action;
        double due = -1.0;  // set when the wait begins
    };
    Component* owner_;
    std::string name_;
    std::deque<Step> steps_;
    bool stopped_ = false;
};

}  // namespace eng
