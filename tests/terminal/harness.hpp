#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/calls.hpp"
#include "platform/system.hpp"
#include "support/temp_root.hpp"
#include "terminal/runner.hpp"
#include "terminal/shell.hpp"

namespace wb::test {

// A machine whose facts the test decides: the system name, the environment, the
// folder searched for programs, the home directories.
class FakeSystem : public platform::SystemFacts {
public:
    std::string name = "Linux";
    std::map<std::string, std::string> vars;
    std::optional<std::string> path;  // searched by which(); unset: nothing found
    std::string homeDir = "/home/fake";
    std::map<std::string, std::string> homes;

    std::string systemName() const override { return name; }
    std::optional<std::string> env(const std::string& n) const override {
        auto it = vars.find(n);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> which(const std::string& program) const override {
        if (!path) return std::nullopt;
        return platform::findExecutable(program, path);
    }
    std::string home() const override { return homeDir; }
    std::optional<std::string> homeOf(const std::string& user) const override {
        auto it = homes.find(user);
        if (it == homes.end()) return std::nullopt;
        return it->second;
    }
    std::string loginName() const override { return "fake"; }
};

// A sandboxed state on a fake machine, with the terminal's calls bound as the
// page binds them (defaults and type checks included).
struct TerminalBench {
    std::shared_ptr<FakeSystem> sys = std::make_shared<FakeSystem>();
    Sandbox box{sys};
    AppState& state = *box.state;
    CallTable table = exposedCalls(state);

    Json call(const std::string& name, Json args) { return table.invoke(name, args); }
    Json run(const std::string& cmd) { return call("run_command", Json::array({cmd})); }
    Json run(const std::string& cmd, const std::string& password) {
        return call("run_command", Json::array({cmd, password}));
    }
    std::string cwd() { return state.virtual_cwd.get(); }
};

}  // namespace wb::test
