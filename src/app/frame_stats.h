#pragma once
// Frame timing for `--frame-stats FILE`: the windowed runner hands over the parts of
// each presented frame and this writes them as plain text, one line a frame, for the
// frame-time benchmark (bench/frames.sh) to read.
//
// The file:
//   first_frame_ms MS             time from the start of the process to the first
//                                 presented frame
//   INDEX T FRAME ENGINE DRAW PRESENT
//                                 one line a presented frame: its index from 0, seconds
//                                 since the process started (at the end of the frame),
//                                 and milliseconds: the whole frame (events to present,
//                                 without the pacing sleep), the engine's frame without
//                                 the draw, the draw, and the present (with, when
//                                 the runner paces itself, the wait for the driver
//                                 to finish the picture before its sleep). T of one
//                                 line minus the last is the gap between presents.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Seconds on the steady clock since the process started: since its exec, as the
// kernel records it, when /proc can tell; else since this file's statics were set
// up, which is before main().
double secondsSinceProcessStart();

// The start time field (22nd, in clock ticks since boot) of a /proc/PID/stat line.
// The command name in parentheses may hold spaces and parentheses itself, so the
// fields are counted from its last ')'.
std::optional<uint64_t> startTicksFromStat(std::string_view statLine);

class FrameStats {
  public:
    FrameStats() = default;
    ~FrameStats();
    FrameStats(const FrameStats&) = delete;
    FrameStats& operator=(const FrameStats&) = delete;

    // Creates (or truncates) the file; false with the reason when it cannot.
    bool open(const std::filesystem::path& file, std::string* error);

    // One presented frame, its parts in seconds. `endSeconds` is
    // secondsSinceProcessStart() when it was presented.
    void frame(double endSeconds, double frameSeconds, double engineSeconds, double drawSeconds,
               double presentSeconds);

    // Writes out what is buffered (also done on destruction).
    void flush();
    // Writes out the rest and closes the file. False, with a message naming the file
    // and the first failure in `error`, when any write, flush or the close failed.
    bool close(std::string* error);
    uint64_t frames() const { return frames_; }

  private:
    void failed();
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    std::string failure_;  // the first failure, empty while every write landed
    uint64_t frames_ = 0;
};

}  // namespace app
