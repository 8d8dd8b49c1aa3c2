/*
 * Derives the fixed paths from the resource root and builds the shared state, whose stores all
 * live under data/.
 */
#include "app/state.hpp"

namespace wb {

Paths Paths::fromRoot(const std::string& root) {
    Paths p;
    p.FOLDER = root;
    p.LFOLDER = root + "/notes.txt";
    p.NFOLDER = root + "/Notes";
    p.DFOLDER = root + "/Dict";
    p.DAFOLDER = root + "/data";
    p.WFOLDER = root + "/web";
    p.IFOLDER = p.WFOLDER + "/img";
    return p;
}

// log is built from settingsStore, which is declared before it in AppState and therefore already
// constructed.
AppState::AppState(Paths p, std::shared_ptr<platform::SystemFacts> sys, std::string cwd)
    : paths(std::move(p)),
      system(std::move(sys)),
      settingsStore(paths.DAFOLDER + "/settings.json"),
      infoStore(paths.DAFOLDER + "/info.json"),
      keybindStore(paths.DAFOLDER + "/keybinds.json"),
      log(settingsStore, paths.LFOLDER),
      virtual_cwd(std::move(cwd)) {}

// The counter is increased before it is returned, so the first number is 1.
std::uint64_t AppState::next_id() {
    std::lock_guard lock(si_lock);
    return ++sequence;
}

}  // namespace wb
