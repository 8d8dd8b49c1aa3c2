/*
 * Test fixtures: a temporary folder made with mkdtemp and removed with everything in it on
 * destruction, whole-file read and write helpers, a page that records callbacks under a mutex, and
 * a Sandbox that copies the built resource root into its own temporary folder and builds an
 * AppState on that copy. Sandbox members are built in declaration order (dir, root, work, page,
 * state), so the folders exist before the state, and they are destroyed in reverse, so state goes
 * before the page it points to.
 */
#include "support/temp_root.hpp"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/system.hpp"

namespace wb::test {

TempDir::TempDir() {
    // mkdtemp overwrites the six X's in place, so the template must be a writable string; each
    // call yields a new folder.
    std::string tmpl = (std::filesystem::temp_directory_path() / "wbtest-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner permissions are added first so folders a test made read-only can still be emptied;
    // both calls report into ec instead of throwing, since a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    // trunc replaces any earlier content, and binary keeps the bytes exactly as given.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + p.string());
    out << bytes;
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void RecordingPage::callback(const std::string& name, Json args) {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(name, std::move(args));
}

std::vector<std::pair<std::string, Json>> RecordingPage::taken() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::size_t RecordingPage::count() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

Sandbox::Sandbox(std::shared_ptr<platform::SystemFacts> system) {
    namespace fs = std::filesystem;
    root = (dir.path() / "resources").string();
    work = (dir.path() / "work").string();
    // Each Sandbox copies into a fresh folder, so tests can change settings and logs without
    // touching the build's resource root.
    fs::copy(WB_RESOURCES, root, fs::copy_options::recursive);
    fs::create_directories(work);
    // With no facts given, the real machine is used; TerminalBench passes its FakeSystem here.
    if (!system) system = std::make_shared<platform::RealSystem>();
    state = std::make_unique<AppState>(Paths::fromRoot(root), std::move(system), work);
    state->page = &page;
}

std::string Sandbox::logText() const {
    std::error_code ec;
    // A missing log file reads as empty text, so tests can expect "" when nothing was logged.
    if (!std::filesystem::exists(state->paths.LFOLDER, ec)) return {};
    return readFile(state->paths.LFOLDER);
}

void Sandbox::setLogSetting(const Json& value) {
    state->settingsStore.update([&](Json& all) { all["app"]["log"] = value; });
}

}  // namespace wb::test
