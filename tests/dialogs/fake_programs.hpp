#pragma once

// Stand-ins for the picker programs: shell scripts on a PATH of the test's own
// that record their arguments and answer with a given status and output.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_root.hpp"

namespace wb::test {

class FakePrograms {
public:
    FakePrograms() {
        if (const char* p = ::getenv("PATH")) oldPath_ = p;
        ::setenv("PATH", bin_.str().c_str(), 1);
    }
    ~FakePrograms() {
        if (oldPath_)
            ::setenv("PATH", oldPath_->c_str(), 1);
        else
            ::unsetenv("PATH");
    }
    FakePrograms(const FakePrograms&) = delete;
    FakePrograms& operator=(const FakePrograms&) = delete;

    // Only shell built-ins inside: the PATH holds nothing but these fakes.
    void add(const std::string& name, int status, const std::string& out) {
        std::string script = "#!/bin/sh\n";
        script += "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + argsFile(name) + "'\n";
        script += "printf '%s' " + quoted(out) + "\n";
        script += "exit " + std::to_string(status) + "\n";
        install(name, script);
    }
    // Found on the PATH but cannot be started.
    void addBroken(const std::string& name) { install(name, "#!/nonexistent/interpreter\n"); }

    // The arguments of the last run, one "[arg]" a line; nothing if never run.
    std::optional<std::string> args(const std::string& name) const {
        if (!std::filesystem::exists(argsFile(name))) return std::nullopt;
        return readFile(argsFile(name));
    }

    static std::string argLines(const std::vector<std::string>& args) {
        std::string out;
        for (const auto& a : args) out += "[" + a + "]\n";
        return out;
    }

private:
    std::string argsFile(const std::string& name) const { return (rec_.path() / (name + ".args")).string(); }
    void install(const std::string& name, const std::string& script) {
        auto path = bin_.path() / name;
        writeFile(path, script);
        ::chmod(path.c_str(), 0755);
    }
    static std::string quoted(const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }

    TempDir bin_, rec_;
    std::optional<std::string> oldPath_;
};

}  // namespace wb::test
