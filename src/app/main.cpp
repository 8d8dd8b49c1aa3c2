// Start-up: fix the resource root, print the seven paths, create the shared
// state, register the calls and hand the process to the page bridge.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "app/calls.hpp"
#include "app/state.hpp"
#include "bridge/bridge.hpp"
#include "platform/system.hpp"

namespace {

// The resource root is the folder "resources" beside the executable, so that a
// build tree or an installed copy carries its own.
std::string resourceRoot() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::filesystem::path exe = n > 0 ? std::filesystem::path(std::string(buf, static_cast<std::size_t>(n)))
                                      : std::filesystem::current_path() / "wirebench";
    return (exe.parent_path() / "resources").string();
}

}  // namespace

int main() {
    // Diagnostics of the bridge go to standard error; the backend's own record is
    // the activity log.
    const wb::Paths paths = wb::Paths::fromRoot(resourceRoot());
    for (const std::string* p : {&paths.FOLDER, &paths.LFOLDER, &paths.NFOLDER, &paths.DFOLDER,
                                 &paths.DAFOLDER, &paths.WFOLDER, &paths.IFOLDER})
        std::cout << *p << '\n';
    std::cout.flush();

    wb::AppState state(paths, std::make_shared<wb::platform::RealSystem>(),
                       std::filesystem::current_path().string());
    wb::CallTable calls = wb::exposedCalls(state);

    wb::bridge::Bridge bridge(calls, {.webFolder = paths.WFOLDER});
    state.page = &bridge;
    state.endProcess = [&bridge] { bridge.endAfterFlush(); };
    const int code = bridge.run();
    // Workers of readPort and upload do not keep the process alive: end it here
    // without tearing down state that they may still be using.
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}
