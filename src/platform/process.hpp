#pragma once

#include <optional>
#include <string>
#include <vector>

namespace wb::platform {

enum class Input {
    Inherit,  // the child reads the backend's own standard input
    Pipe,     // the child reads `inputBytes`, then end of input
};

enum class Output {
    Separate,  // stdout and stderr captured apart
    Joined,    // stderr joined into stdout, in the order written
};

struct SpawnOptions {
    std::string cwd;  // empty: the backend's own working directory
    Input input = Input::Inherit;
    std::string inputBytes;
    Output output = Output::Separate;
    // "NAME=value" entries that replace the inherited environment; its PATH is
    // then the one searched for `program`. Unset: the backend's own environment.
    std::optional<std::vector<std::string>> environment;
};

struct ProcessResult {
    bool exited = false;  // ended by exit() rather than by a signal
    int exitCode = -1;    // valid when exited
    int signal = 0;       // valid when !exited
    std::string out;      // raw bytes
    std::string err;      // raw bytes (empty when Joined)
    bool success() const { return exited && exitCode == 0; }
};

// Starts `program` (searched on PATH when it holds no "/") with separate
// arguments and no shell, reads its outputs side by side to their ends, and
// waits for it. Throws CallError with the OS message and the program name when
// it cannot be started (missing, not executable, cwd not enterable).
// The child gets default signal dispositions and an empty signal mask, and no
// descriptor of the backend beyond its standard three. A child that ends
// without reading its input is not a failure.
ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                  const SpawnOptions& options = {});

}  // namespace wb::platform
