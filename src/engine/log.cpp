#include "engine/log.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

namespace eng {

void Log::emit(LogLevel level, std::string_view line) {
    // By index, so a sink that adds another sink while writing does not break the loop.
    for (std::size_t i = 0; i < sinks_.size(); ++i) sinks_[i]->write(level, line);
}

void Log::addSink(std::shared_ptr<LogSink> sink) {
    if (sink) sinks_.push_back(std::move(sink));
}

void Log::removeSink(const LogSink* sink) {
    std::erase_if(sinks_, [sink](const std::shared_ptr<LogSink>& s) { return s.get() == sink; });
}

std::string escapeControl(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto plain = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x20 && b != 0x7F && c != '\\';
    };
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t run = i;
        while (run < text.size() && plain(text[run])) ++run;
        out.append(text, i, run - i);
        if (run == text.size()) break;
        const char c = text[run];
        const auto b = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
        i = run + 1;
    }
    return out;
}

// ---------------------------------------------------------------------------

void MemoryLogSink::write(LogLevel level, std::string_view line) {
    lines_.push_back({level, std::string(line)});
}

bool MemoryLogSink::contains(std::string_view text) const {
    return std::any_of(lines_.begin(), lines_.end(),
                       [text](const Line& l) { return l.text.find(text) != std::string::npos; });
}

std::size_t MemoryLogSink::count(std::string_view text) const {
    return static_cast<std::size_t>(
        std::count_if(lines_.begin(), lines_.end(),
                      [text](const Line& l) { return l.text.find(text) != std::string::npos; }));
}

// ---------------------------------------------------------------------------

void RecentLogSink::write(LogLevel level, std::string_view line) {
    if (maxRecent_ > 0) {
        if (recent_.size() >= maxRecent_) recent_.pop_front();
        recent_.push_back({level, std::string(line)});
    }
    std::string key(line);
    auto it = distinct_.find(key);
    if (it != distinct_.end()) {
        ++it->second;
    } else if (distinct_.size() < maxDistinct_) {
        // When the set is full a new text is simply not remembered here; it can
        // still be found among the recent lines until it scrolls out.
        distinct_.emplace(std::move(key), 1);
    }
}

bool RecentLogSink::seen(std::string_view text) const {
    if (distinct_.count(std::string(text)) > 0) return true;
    return std::any_of(recent_.begin(), recent_.end(),
                       [text](const MemoryLogSink::Line& l) { return l.text == text; });
}

// ---------------------------------------------------------------------------

void StderrLogSink::write(LogLevel level, std::string_view line) {
    std::string out;
    if (level == LogLevel::Error) {
        out = "mudline: error: ";
    } else if (verbose_) {
        out = "mudline: ";
    } else {
        return;
    }
    out += escapeControl(line);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

// ---------------------------------------------------------------------------

namespace {

// Shortest cap we honour: one line with its time stamp and a few words must fit.
constexpr std::size_t kMinLogBytes = 256;

const char* levelName(LogLevel level) {
    return level == LogLevel::Error ? "ERROR" : "INFO";
}

// "YYYY-MM-DD HH:MM:SS.mmm" in local time.
std::string timestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
    return buf;
}

std::string formatLine(LogLevel level, std::string_view escaped, std::string_view suffix) {
    std::string out = timestamp();
    out += ' ';
    out += levelName(level);
    out += ' ';
    out += escaped;
    out += suffix;
    out += '\n';
    return out;
}

}  // namespace

FileLogSink::FileLogSink(std::filesystem::path path, std::size_t maxBytes,
                         std::chrono::milliseconds retry)
    : path_(std::move(path)), maxBytes_(std::max(maxBytes, kMinLogBytes)), retry_(retry) {
    std::error_code ec;
    if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ec);
    if (!reopen()) failed();
}

// Opens the file for appending; false while it cannot be opened.
bool FileLogSink::reopen() {
    file_ = std::fopen(path_.c_str(), "ab");
    if (!file_) return false;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    size_ = ec ? 0 : static_cast<std::size_t>(size);
    return true;
}

// A write or an open went wrong: drop lines until the retry time.
void FileLogSink::failed() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    retryAt_ = std::chrono::steady_clock::now() + retry_;
}

FileLogSink::~FileLogSink() {
    flushRepeat();
    if (file_) std::fclose(file_);
}

void FileLogSink::write(LogLevel level, std::string_view line) {
    if (!file_) {
        if (std::chrono::steady_clock::now() < retryAt_ || !reopen()) {
            if (!file_) failed();
            ++lost_;
            return;
        }
        if (lost_ > 0) {
            // A run of repeats in progress was lost with the rest.
            repeats_ = 0;
            hasLast_ = false;
            const std::size_t n = lost_;
            lost_ = 0;
            std::string lostLine = "(";
            lostLine += std::to_string(n);
            lostLine += " log lines were lost: the log file could not be written)";
            writeRaw(formatLine(LogLevel::Error, lostLine, {}));
            if (!file_) {
                lost_ = n + 1;
                return;
            }
        }
    }
    // last_ keeps the text as emitted: comparing it needs no escaping, which keeps
    // a flood of identical lines cheap.
    if (hasLast_ && level == lastLevel_ && line == last_) {
        ++repeats_;
        return;
    }
    flushRepeat();
    writeRaw(formatLine(level, escapeControl(line), {}));
    last_.assign(line);
    lastLevel_ = level;
    hasLast_ = true;
}

void FileLogSink::flush() {
    flushRepeat();
    if (file_) std::fflush(file_);
}

// The first of a run of identical lines is written at once; the copies that follow
// become one line when the run ends. A single copy is written again as it is.
void FileLogSink::flushRepeat() {
    if (repeats_ == 0) return;
    const std::size_t n = repeats_;
    repeats_ = 0;
    const std::string escaped = escapeControl(last_);
    if (n == 1) {
        writeRaw(formatLine(lastLevel_, escaped, {}));
    } else {
        writeRaw(formatLine(lastLevel_, escaped, " (repeated " + std::to_string(n) + " times)"));
    }
}

void FileLogSink::writeRaw(std::string_view text) {
    if (!file_) {
        ++lost_;
        return;
    }
    std::string cut;
    if (text.size() > maxBytes_) {
        // One enormous line must not break the cap either.
        cut.assign(text.substr(0, maxBytes_ - 1));
        cut += '\n';
        text = cut;
    }
    if (size_ > 0 && size_ + text.size() > maxBytes_) {
        std::fclose(file_);
        std::error_code ec;
        std::filesystem::path older = path_;
        older += ".1";
        std::filesystem::rename(path_, older, ec);
        // If the rename failed the file is truncated instead: the cap matters more.
        file_ = std::fopen(path_.c_str(), "wb");
        size_ = 0;
        if (!file_) {
            failed();
            ++lost_;
            return;
        }
    }
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), file_);
    if (written != text.size() || std::fflush(file_) != 0) {
        failed();
        ++lost_;
        return;
    }
    size_ += written;
}

}  // namespace eng
