#pragma once
// Reading a file the game takes from outside (a configuration file, the controller
// database, a script): anything may sit at its path, so nothing is trusted. The path
// is followed through links and must end at a regular file; it is opened without
// blocking (a FIFO with no writer, or a device, never holds start-up) and checked
// again on the opened descriptor, so the check and the read are on the same file; and
// at most `capBytes` + 1 bytes are read, so an endless or growing file is refused
// without being read through. The caller logs `reason` after the file's name and goes
// on with its defaults.

#include <cstddef>
#include <filesystem>
#include <string>

namespace eng {

struct OutsideFile {
    enum class Status {
        Ok,
        Missing,     // nothing at the path (or a dangling link)
        NotRegular,  // a directory, FIFO, device or socket
        TooLarge,    // more than the cap
        Unreadable,  // no permission, an I/O error, ...
    };
    Status status = Status::Missing;
    std::string text;    // the whole file when ok()
    std::string reason;  // e.g. "is a FIFO, not a regular file"; empty when ok()

    bool ok() const { return status == Status::Ok; }
};

OutsideFile readOutsideFile(const std::filesystem::path& file, std::size_t capBytes);

// "64 KiB", "16 MiB" or "100 bytes", as the refusals write a cap.
std::string describeBytes(std::size_t bytes);

}  // namespace eng
