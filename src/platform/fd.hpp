#pragma once

#include <dirent.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>

namespace wb::platform {

// Owns one file descriptor and closes it when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Calls `each` with every entry of a folder but "." and "..", in the file
// system's order, and the folder's descriptor (for *at calls on the entry).
// Throws CallError with the OS message and the folder.
void forEachEntry(const std::string& folder, const std::function<void(const dirent&, int folderFd)>& each);

}  // namespace wb::platform
