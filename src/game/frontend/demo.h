#pragma once
// The promotion button's controller. When it first runs it fetches the promotion
// record from `jsonURL` without holding up a frame (the request moves on once per
// update); a record whose `Name` passes the link gate is saved as "Jlink" and shows
// `CustomBtn`, anything else hides it and leaves "Jlink" as it was. The request is
// Demo's own: switching its object off or unloading the scene cancels and releases
// it (switched on again, the fetch starts over).

#include <string>

#include "engine/component.h"
#include "engine/object.h"
#include "services/http_fetch.h"

namespace game {

class Demo : public eng::Component {
  public:
    Demo();

    // Fields set in the scene, in declaration order.
    eng::Ref<eng::GameObject> CustomBtn{this, "CustomBtn"};
    std::string jsonURL;  // the configured promotion address unless the scene sets another

    void Start() override;
    void Update() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // The promotion button: opens the saved "Jlink" if it passes the link gate.
    void OpenLink();

    // Whether the record's request is in flight.
    bool fetching() const { return fetch_.running(); }

  private:
    void beginFetch();
    void finishFetch();

    services::HttpFetch fetch_;
    bool started_ = false;
    bool done_ = false;  // the fetch of this scene start has ended (either way)
};

}  // namespace game
