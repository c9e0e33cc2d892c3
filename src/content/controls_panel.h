#pragma once
// The Controls & display panel, the desktop part of the menu's settings: a
// "Controls & display" button on the settings screen opening a panel with every
// driving action's keys and controller button (click one, then press the new key or
// button; Escape cancels, Backspace clears it; actions sharing one are marked, with a
// message), a reset to the defaults, full screen, the window's size and the UI scale.
// Changes apply at once and the runner remembers them (engine/bindings.h; the file
// they are kept in is app/desktop_settings.h). Without a desktop service
// (Engine::desktop() null) nothing is added.
//
// Names: OpenDesktopSettings, DesktopSettings (the panel), CloseDesktopSettings,
// Key1_<action>, Key2_<action>, Pad_<action> (action as "steer-left"...),
// ResetControls, BindingsMessage, FullscreenBtn, WindowSizeBtn, UiScaleDown,
// UiScaleUp, UiScaleValue.

namespace eng {
class GameObject;
class Scene;
}  // namespace eng

namespace content {

void buildControlsPanel(eng::Scene& s, eng::GameObject& settingScr);

}  // namespace content
