/*
 * Keeps one process-wide writer in a function-local static, built on first use, and passes
 * clipboard texts through it.
 */
#include "services/clipboard.h"

namespace services {

namespace {
ClipboardWriter& writer() {
    static ClipboardWriter w;
    return w;
}
}  // namespace

void setClipboardWriter(ClipboardWriter w) {
    writer() = std::move(w);
}

bool setClipboardText(std::string_view text) {
    return writer() ? writer()(text) : false;
}

}  // namespace services
