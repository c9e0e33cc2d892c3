#pragma once
// The system clipboard, as far as the game needs it: putting a text on it. The app
// installs the real one (SDL) when it has a window; without one, setting the text
// reports false.

#include <functional>
#include <string_view>

namespace services {

using ClipboardWriter = std::function<bool(std::string_view text)>;

// Installs (or, with an empty function, removes) the clipboard writer.
void setClipboardWriter(ClipboardWriter writer);
// Puts `text` on the clipboard; false when there is no clipboard or it refused.
bool setClipboardText(std::string_view text);

}  // namespace services
