#pragma once
// The share and rate buttons. On the desktop there is no system share chooser, so
// "Share Via" opens the game's own small panel after the end of the frame: copy the
// text to the clipboard, or open a mail draft with `subject` and `body`.

#include <string>

#include "engine/component.h"
#include "engine/object.h"

namespace game {

class ShareAndRate : public eng::Component {
  public:
    ShareAndRate();

    // Fields set in the scene, in declaration order.
    std::string subject;  // configured defaults unless the scene sets others
    std::string body;
    // The "Share Via" panel; optional, as a scene may have none.
    eng::Ref<eng::GameObject> SharePanel{this, "SharePanel", eng::RefBase::Optional};

    void OnAndroidTextSharingClick();
    // Nothing to do on this platform.
    void OniOSTextSharingClick() {}
    // The game's configured store page.
    void RateUs();

    // The panel's buttons.
    void CopyShareText();  // subject and body on the clipboard, the panel closes
    void MailShareText();  // a mail draft through the link opener, the panel closes
    void CloseShare();

    // The text as copied: the subject, a blank line, the body.
    std::string shareText() const;
};

}  // namespace game
