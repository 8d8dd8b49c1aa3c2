#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/state.hpp"

namespace wb::test {

// A temporary folder removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// Writes and reads files whole, for fixtures.
void writeFile(const std::filesystem::path& p, const std::string& bytes);
std::string readFile(const std::filesystem::path& p);

// Records page callbacks in the order they arrive.
class RecordingPage : public PageCallbacks {
public:
    void callback(const std::string& name, Json args) override;
    std::vector<std::pair<std::string, Json>> taken() const;
    std::size_t count() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, Json>> calls_;
};

// A fresh copy of the built resource root in a temporary folder, with the
// process-wide state built on it, as start-up builds it. No test writes into the
// source tree or the build's own resource root.
class Sandbox {
public:
    explicit Sandbox(std::shared_ptr<platform::SystemFacts> system = nullptr);
    TempDir dir;       // holds resources/ and work/
    std::string root;  // the resource root
    std::string work;  // a working folder for the test's own files
    RecordingPage page;
    std::unique_ptr<AppState> state;

    // The log file's whole content.
    std::string logText() const;
    // Sets "app"/"log" in the sandbox's settings file.
    void setLogSetting(const Json& value);
};

}  // namespace wb::test
