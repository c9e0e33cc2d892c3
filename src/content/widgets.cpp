/*
 * Builds UI objects for the scenes out of engine components. A canvas is created without a parent;
 * the other builders hang a new object under the parent they are given, add its rectangle first
 * and then whatever draws it or takes clicks. Builders call one another where they overlap: an
 * aligned label is a plain label adjusted afterwards, and a button's caption is a label parented
 * to the button. Each returns the new object by reference, so calls can be nested or the result
 * changed further.
 */
#include "content/widgets.h"

namespace content {

namespace {
void placeRect(eng::GameObject& o, const Place& at) {
    o.add<eng::UiRect>().place(at.anchor, at.offset, at.size);
}
}  // namespace

eng::GameObject& canvas(eng::Scene& s, const std::string& name, int sortOrder) {
    eng::GameObject& o = s.create(name);
    o.add<eng::Canvas>().sortOrder = sortOrder;
    return o;
}

eng::GameObject& stage(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                       glm::vec2 size) {
    eng::GameObject& o = s.create(name, &parent);
    o.add<eng::UiRect>().place({0.5f, 0.5f}, {0.0f, 0.0f}, size);
    return o;
}

eng::GameObject& group(eng::Scene& s, const std::string& name, eng::GameObject& parent) {
    eng::GameObject& o = s.create(name, &parent);
    o.add<eng::UiRect>().fill();
    return o;
}

eng::GameObject& panel(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                       const Place& at, const glm::vec4& color) {
    eng::GameObject& o = s.create(name, &parent);
    placeRect(o, at);
    auto& img = o.add<eng::Image>();
    img.color = color;
    // Only this panel and the button round their corners; fullPanel leaves the image's own
    // default.
    img.cornerRadius = 12.0f;
    return o;
}

eng::GameObject& fullPanel(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                           const glm::vec4& color) {
    eng::GameObject& o = s.create(name, &parent);
    o.add<eng::UiRect>().fill();
    o.add<eng::Image>().color = color;
    return o;
}

eng::GameObject& label(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                       const std::string& text, const Place& at, float fontSize,
                       const glm::vec4& color) {
    eng::GameObject& o = s.create(name, &parent);
    placeRect(o, at);
    auto& t = o.add<eng::Text>();
    t.text = text;
    t.fontSize = fontSize;
    t.color = color;
    return o;
}

eng::GameObject& alignedLabel(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                              const std::string& text, const Place& at, float fontSize,
                              eng::Text::Align align, const glm::vec4& color, bool bold) {
    eng::GameObject& o = label(s, name, parent, text, at, fontSize, color);
    textOf(o).align = align;
    textOf(o).bold = bold;
    return o;
}

// The object must already hold a Text, as those from label and alignedLabel do. A button has none
// itself: its caption is on a child object.
eng::Text& textOf(eng::GameObject& o) {
    return o.require<eng::Text>();
}

eng::GameObject& inactive(eng::GameObject& o) {
    o.setActive(false);
    return o;
}

eng::GameObject& button(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                        const std::string& caption, const Place& at, std::function<void()> onClick,
                        const glm::vec4& color) {
    eng::GameObject& o = s.create(name, &parent);
    placeRect(o, at);
    auto& img = o.add<eng::Image>();
    img.color = color;
    img.cornerRadius = 10.0f;
    // Whatever the callback captures by reference must outlive the button.
    o.add<eng::Button>().onClick = std::move(onClick);
    // An empty caption creates no child at all. Otherwise the caption is inset 8 units left and
    // right and its font follows the height: a 200 by 60 button gets a 184 by 60 caption at size
    // 27.
    if (!caption.empty()) {
        // A caption never runs out of its button: a long one is drawn smaller.
        eng::GameObject& c =
            label(s, name + "Caption", o, caption,
                  Place{{0.5f, 0.5f}, {0, 0}, at.size - glm::vec2(16.0f, 0.0f)}, at.size.y * 0.45f);
        textOf(c).shrinkToFit = true;
    }
    return o;
}

}  // namespace content
