/*
 * Measures time from the process's start and writes one text line of timings per presented frame.
 * The start is fixed once as a steady-clock point, so later readings are plain subtractions. Write
 * errors don't interrupt the frame loop: the first one is remembered and reported by close(), and
 * a successful open() clears it together with the frame count.
 */
#include "app/frame_stats.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

// The seconds between the process's exec and now, from the kernel's start time and
// the boot clock it is counted on (10 ms steps); nothing when /proc cannot tell.
std::optional<double> secondsSinceExec() {
    std::ifstream in("/proc/self/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    const std::optional<uint64_t> ticks = startTicksFromStat(line);
    const long perSecond = sysconf(_SC_CLK_TCK);
    timespec boot{};
    if (!ticks || perSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return std::nullopt;
    const double now = static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) * 1e-9;
    // For example, 12345 ticks at 100 a second is a start 123.45 s after boot; with the boot clock
    // at 125.00 the process is 1.55 s old.
    const double started = static_cast<double>(*ticks) / static_cast<double>(perSecond);
    if (started > now) return std::nullopt;
    return now - started;
}

// The process's start on the steady clock, found once while statics are set up.
const Clock::time_point gProcessStart = [] {
    const Clock::time_point now = Clock::now();
    const double sinceExec = secondsSinceExec().value_or(0.0);
    return now -
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(sinceExec));
}();

}  // namespace

double secondsSinceProcessStart() {
    return std::chrono::duration<double>(Clock::now() - gProcessStart).count();
}

std::optional<uint64_t> startTicksFromStat(std::string_view statLine) {
    const std::size_t close = statLine.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    // After the name come field 3 (state) onwards; the start time is field 22.
    std::size_t pos = close + 1;
    // Each pass skips spaces and takes one token, so a line that ends before field 22 gives
    // nothing.
    for (int field = 3; field <= 22; ++field) {
        while (pos < statLine.size() && statLine[pos] == ' ') ++pos;
        const std::size_t end = std::min(statLine.find(' ', pos), statLine.size());
        if (pos >= end) return std::nullopt;
        if (field == 22) {
            uint64_t v = 0;
            const char* first = statLine.data() + pos;
            const char* last = statLine.data() + end;
            auto [p, ec] = std::from_chars(first, last, v);
            // The whole token must be digits: "12x" stops short of `last` and is refused.
            if (ec != std::errc() || p != last) return std::nullopt;
            return v;
        }
        pos = end;
    }
    return std::nullopt;
}

FrameStats::~FrameStats() {
    if (file_) std::fclose(file_);
}

bool FrameStats::open(const std::filesystem::path& file, std::string* error) {
    if (file_) std::fclose(file_);
    file_ = std::fopen(file.c_str(), "w");
    if (!file_) {
        if (error)
            *error = "cannot write the frame statistics \"" + file.string() +
                     "\": " + std::strerror(errno);
        return false;
    }
    path_ = file;
    failure_.clear();
    frames_ = 0;
    return true;
}

// Call it straight after the failing call, while errno still holds that call's reason.
void FrameStats::failed() {
    if (failure_.empty()) failure_ = std::strerror(errno);
}

void FrameStats::frame(double endSeconds, double frameSeconds, double engineSeconds,
                       double drawSeconds, double presentSeconds) {
    // Without an open file the frame is neither written nor counted.
    if (!file_) return;
    // open() resets the count, so this heading is written once per file; an end of 1.25 s gives
    // 1250.000.
    if (frames_ == 0 && std::fprintf(file_, "first_frame_ms %.3f\n", endSeconds * 1e3) < 0)
        failed();
    if (std::fprintf(file_, "%llu %.6f %.3f %.3f %.3f %.3f\n",
                     static_cast<unsigned long long>(frames_), endSeconds, frameSeconds * 1e3,
                     engineSeconds * 1e3, drawSeconds * 1e3, presentSeconds * 1e3) < 0)
        failed();
    // Counted even when the write failed, so an index still matches its frame.
    ++frames_;
}

void FrameStats::flush() {
    if (file_ && std::fflush(file_) != 0) failed();
}

bool FrameStats::close(std::string* error) {
    if (file_) {
        // Writes are buffered, so an error may first show here; ferror also catches one left by an
        // earlier write.
        if (std::fflush(file_) != 0 || std::ferror(file_)) failed();
        if (std::fclose(file_) != 0) failed();
        // The stream is gone even when fclose fails, and the destructor must not close it again.
        file_ = nullptr;
    }
    if (failure_.empty()) return true;
    if (error)
        *error = "could not write the frame statistics \"" + path_.string() + "\": " + failure_;
    return false;
}

}  // namespace app
