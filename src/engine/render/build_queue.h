#pragma once
// Work a renderer does once before it first draws, as a list of steps taken one at a
// time: the window shows its first frame without waiting for them, then takes a step
// after each frame it presents. The first step that fails stops the queue and keeps
// its message; the steps after it never run.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace eng::render {

class BuildQueue {
  public:
    // True when the step succeeded; false with the reason in `error`.
    using Step = std::function<bool(std::string* error)>;

    void add(Step step) { steps_.push_back(std::move(step)); }

    // Runs the next step, if one is left. False when that step failed or one failed
    // before, with the failure's message in `error`.
    bool runNext(std::string* error) {
        if (failed_) return fail(error);
        if (next_ >= steps_.size()) return true;
        std::string why;
        Step step = std::move(steps_[next_++]);
        if (!step(&why)) {
            failed_ = true;
            failure_ = why.empty() ? std::string("a start-up step failed") : std::move(why);
            steps_.clear();
            next_ = 0;
            return fail(error);
        }
        if (next_ == steps_.size()) {
            steps_.clear();
            next_ = 0;
        }
        return true;
    }
    // Every step left, in order, up to the first failure.
    bool runAll(std::string* error) {
        while (pending() > 0)
            if (!runNext(error)) return false;
        return runNext(error);
    }

    std::size_t pending() const { return steps_.size() - next_; }
    // Every step ran and none failed.
    bool done() const { return !failed_ && pending() == 0; }
    bool failed() const { return failed_; }

  private:
    bool fail(std::string* error) const {
        if (error) *error = failure_;
        return false;
    }

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    bool failed_ = false;
    std::string failure_;
};

}  // namespace eng::render
