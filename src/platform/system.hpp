#pragma once

#include <optional>
#include <string>

namespace wb::platform {

// The facts of the operating system that the backend branches on. Behind an
// interface so that the Windows and macOS branches run in tests on Linux, with
// a stubbed system name and fake programs on PATH.
class SystemFacts {
public:
    virtual ~SystemFacts() = default;
    // "Linux", "Windows", "Darwin" or another name.
    virtual std::string systemName() const = 0;
    virtual std::optional<std::string> env(const std::string& name) const = 0;
    // Full path of an executable found on PATH, or nothing.
    virtual std::optional<std::string> which(const std::string& program) const = 0;
    virtual std::string home() const = 0;
    // Home directory of a named user, or nothing when there is no such account.
    virtual std::optional<std::string> homeOf(const std::string& user) const = 0;
    virtual std::string loginName() const = 0;
};

// The executable search: the first regular, executable file named `program` in
// the folders of `pathValue` (the default search path when unset; an empty entry
// is the working directory), as an absolute path. A `program` that holds a "/"
// is taken as it stands when it is executable.
std::optional<std::string> findExecutable(const std::string& program,
                                          const std::optional<std::string>& pathValue);

// The real machine; `nameOverride` replaces only the system name (tests).
class RealSystem : public SystemFacts {
public:
    explicit RealSystem(std::optional<std::string> nameOverride = std::nullopt)
        : nameOverride_(std::move(nameOverride)) {}
    std::string systemName() const override;
    std::optional<std::string> env(const std::string& name) const override;
    std::optional<std::string> which(const std::string& program) const override;
    std::string home() const override;
    std::optional<std::string> homeOf(const std::string& user) const override;
    std::string loginName() const override;

private:
    std::optional<std::string> nameOverride_;
};

}  // namespace wb::platform
