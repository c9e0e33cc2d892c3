#pragma once
// Which of a camera texture's two copies (the minimap's) a frame draws into and which
// the UI shows. On the software renderer, sampling a texture drawn earlier in the same
// frame makes the driver finish everything queued before it, the world included, in
// the middle of the frame; showing the copy drawn in an earlier frame, long finished,
// lets the world and the UI go to the rasteriser in one piece. The map is one frame
// behind the world, which at 60 frames a second nobody sees.
//
// GL-free: the world renderer keeps the two textures, this keeps the choice.

#include <cstdint>

namespace eng::render {

class TexturePair {
  public:
    // Starts frame `frame` (the renderer's count of frames drawn) for a camera that is
    // in this frame's scene. What the previous frame drew becomes the copy shown. A pair
    // whose camera missed the previous frame (another scene was drawn meanwhile) holds
    // an old picture and shows nothing until it is drawn again.
    void beginFrame(uint64_t frame) {
        if (!started_ || frame != lastFrame_ + 1) {
            shown_ = -1;
        } else if (drawn_ >= 0) {
            shown_ = drawn_;
        }
        drawn_ = -1;
        lastFrame_ = frame;
        started_ = true;
    }

    // The copy this frame draws into: never the one shown.
    int drawInto() {
        drawn_ = shown_ == 0 ? 1 : 0;
        return drawn_;
    }

    // The copy the UI samples this frame: the last one finished in an earlier frame,
    // or, when there is none yet (the camera's first frame), the one just drawn; -1
    // when neither.
    int shown() const { return shown_ >= 0 ? shown_ : drawn_; }

    // Whether the copy shown was drawn before this frame (the UI waits on nothing).
    bool showsEarlierFrame() const { return shown_ >= 0; }

  private:
    int shown_ = -1;  // finished in an earlier frame
    int drawn_ = -1;  // drawn in the current frame
    uint64_t lastFrame_ = 0;
    bool started_ = false;
};

}  // namespace eng::render
