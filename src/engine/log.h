#pragma once
// The game's diagnostic log: info and error lines with exact texts.
// Every line goes to every sink; sinks decide what they keep.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace eng {

enum class LogLevel { Info, Error };

class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void write(LogLevel level, std::string_view line) = 0;
};

class Log {
  public:
    void info(std::string_view line) { emit(LogLevel::Info, line); }
    void error(std::string_view line) { emit(LogLevel::Error, line); }
    void emit(LogLevel level, std::string_view line);

    void addSink(std::shared_ptr<LogSink> sink);
    void removeSink(const LogSink* sink);

  private:
    std::vector<std::shared_ptr<LogSink>> sinks_;
};

// Replaces control characters (and DEL) with visible escapes such as "\n", "\t"
// or "\x1b", and the backslash with "\\", so one logged value is always one line.
std::string escapeControl(std::string_view text);

// Keeps every line, exactly as emitted. For tests.
class MemoryLogSink : public LogSink {
  public:
    struct Line {
        LogLevel level;
        std::string text;
    };
    void write(LogLevel level, std::string_view line) override;
    const std::vector<Line>& lines() const { return lines_; }
    // Whether any line / how many lines have `text` somewhere in them.
    bool contains(std::string_view text) const;
    std::size_t count(std::string_view text) const;
    void clear() { lines_.clear(); }

  private:
    std::vector<Line> lines_;
};

// Bounded capture for the automation script and the scene dump: the most recent
// lines in a ring, and a bounded set of every distinct text seen so far, so that
// "expect log" can ask whether a line was ever logged without memory growing
// with the length of the run. Once maxDistinct texts are remembered, further new
// texts are not added to the set: seen() still finds them while they are among the
// recent lines, and forgets them after they leave the ring.
class RecentLogSink : public LogSink {
  public:
    explicit RecentLogSink(std::size_t maxRecent = 2000, std::size_t maxDistinct = 20000)
        : maxRecent_(maxRecent), maxDistinct_(maxDistinct) {}
    void write(LogLevel level, std::string_view line) override;
    bool seen(std::string_view text) const;
    const std::deque<MemoryLogSink::Line>& recent() const { return recent_; }

  private:
    std::size_t maxRecent_;
    std::size_t maxDistinct_;
    std::deque<MemoryLogSink::Line> recent_;
    std::unordered_map<std::string, std::size_t> distinct_;
};

// Human-readable lines on stderr ("mudline: error: ..."), info lines only when verbose.
class StderrLogSink : public LogSink {
  public:
    explicit StderrLogSink(bool verbose) : verbose_(verbose) {}
    void write(LogLevel level, std::string_view line) override;

  private:
    bool verbose_;
};

// The log file on disk: control characters escaped, identical consecutive lines
// folded into "(repeated N times)", the file capped at maxBytes with one rotation
// (mudline.log -> mudline.log.1). A file that cannot be opened or written (a full
// disk, say) makes the sink drop lines, counting them, and try the file again at the
// first line after `retry` has passed; the first line that lands says how many were
// lost. It never throws.
class FileLogSink : public LogSink {
  public:
    explicit FileLogSink(std::filesystem::path path, std::size_t maxBytes = 1u << 20,
                         std::chrono::milliseconds retry = std::chrono::seconds(5));
    ~FileLogSink() override;
    FileLogSink(const FileLogSink&) = delete;
    FileLogSink& operator=(const FileLogSink&) = delete;
    void write(LogLevel level, std::string_view line) override;
    void flush();
    const std::filesystem::path& path() const { return path_; }

  private:
    void writeRaw(std::string_view text);
    void flushRepeat();
    bool reopen();
    void failed();
    std::filesystem::path path_;
    std::size_t maxBytes_;
    std::chrono::milliseconds retry_;
    std::chrono::steady_clock::time_point retryAt_{};
    std::size_t lost_ = 0;
    std::size_t size_ = 0;
    std::FILE* file_ = nullptr;
    std::string last_;
    LogLevel lastLevel_ = LogLevel::Info;
    bool hasLast_ = false;
    std::size_t repeats_ = 0;
};

}  // namespace eng
