/*
 * Sends a firmware file to a serial port on a worker thread, and builds a chip's upload command
 * line from a JSON table. upload checks its port, baud and file arguments on the calling thread,
 * starts the worker and returns null at once. The worker writes the file in 1024-byte chunks, each
 * followed by a drain and a 10 ms pause, and reports through the page's Out callback.
 * UploadToDevice reads mcu.json from the data folder afresh on each call, looks up the chip and
 * fills in the command's placeholders.
 */
#include "serial/upload.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "app/call_error.hpp"
#include "platform/atomic_file.hpp"
#include "serial/port.hpp"
#include "serial/readers.hpp"

namespace wb::serial {

namespace {

// Also the size of the stack buffer in uploadWorker; a 100 KiB file goes out as 100 chunks, so at
// least one second of pauses.
constexpr std::size_t kChunk = 1024;
constexpr Millis kPause{10};

class FirmwareFile {
public:
    explicit FirmwareFile(const std::string& path) : path_(path) {
        // A relative path is taken from the process's own working directory,
        // which never changes, not from the terminal's.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // Throwing from the constructor means no FirmwareFile ever exists after a failed open.
        if (fd_ < 0) throwOsError(errno, path);
    }
    ~FirmwareFile() {
        // close() leaves fd_ at -1, so an explicitly closed file is not closed a second time here.
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    FirmwareFile(const FirmwareFile&) = delete;
    FirmwareFile& operator=(const FirmwareFile&) = delete;

    // Up to `size` bytes; fewer only at the end of the file.
    std::size_t read(char* into, std::size_t size) {
        std::size_t got = 0;
        while (got < size) {
            // Continues after what is already in the buffer, so short reads keep looping until
            // `size` bytes or end of file.
            ssize_t n = ::read(fd_, into + got, size - got);
            if (n < 0) {
                // A signal interrupting the read is retried rather than failing the upload.
                if (errno == EINTR) continue;
                throwOsError(errno, path_);
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }

    void close() {
        // fd_ is cleared before the call, so the destructor skips it even when close throws.
        const int fd = std::exchange(fd_, -1);
        // Closing explicitly lets a close error reach uploadWorker's catch and be reported, which
        // the destructor could not do.
        if (::close(fd) != 0 && errno != EINTR) throwOsError(errno, path_);
    }

private:
    std::string path_;
    int fd_ = -1;
};

void uploadWorker(AppState& state, const std::string& port, std::uint32_t baud, const std::string& firmware) {
    // The pause after each chunk is what paces a transfer of a thousand chunks;
    // the default 50 us of timer slack would add up to a noticeable share.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    try {
        Port serial(port, baud, std::nullopt);
        FirmwareFile file(firmware);
        char chunk[kChunk];
        for (;;) {
            const std::size_t n = file.read(chunk, sizeof chunk);
            // An empty file sends nothing and still reports "Upload complete.".
            if (n == 0) break;
            serial.write(std::string_view(chunk, n));
            serial.drain();
            std::this_thread::sleep_for(kPause);
        }
        file.close();
        state.page->callback("Out", Json::array({"Upload complete."}));
    } catch (const std::exception& e) {
        const std::string message = e.what();
        // Reporting can fail too, and nothing may escape the detached thread, so this inner
        // failure is swallowed.
        try {
            state.page->callback("Out", Json::array({message, true}));
            state.log.log("py", "got error", message, true);
        } catch (...) {
        }
    }
}

const std::string& textMember(const Json& value, const char* what, const std::string& where) {
    if (!value.is_string()) throw CallError(std::string(what) + " must be text in " + where);
    return value.get_ref<const std::string&>();
}

}  // namespace

std::string replaceAll(std::string text, const std::string& placeholder, const std::string& value) {
    // An empty placeholder matches at every position, so the text is returned unchanged.
    if (placeholder.empty()) return text;
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

}  // namespace wb::serial

namespace wb::calls {

using namespace wb::serial;

Json upload(AppState& state, const Args& args) {
    // A bad argument fails the call itself before any worker starts.
    std::string port = args.text(0);
    const std::uint32_t baud = baudArgument(args, 1);
    std::string firmware = args.text(2);
    // port and firmware are moved into the closure because the worker outlives this call; state is
    // captured by reference and must outlive the worker.
    serial::detail::startWorker([&state, port = std::move(port), baud, firmware = std::move(firmware)] {
        uploadWorker(state, port, baud, firmware);
    });
    return nullptr;
}

Json UploadToDevice(AppState& state, const Args& args) {
    const std::string& chip = args.text(0);
    const std::string& port = args.text(1);
    const std::string& firmware = args.text(2);

    const std::string path = state.paths.DAFOLDER + "/mcu.json";
    Json table;
    try {
        table = Json::parse(platform::readWholeFile(path));
    } catch (const Json::parse_error& e) {
        throw CallError(path + " is not valid JSON: " + e.what());
    }
    if (!table.is_object()) throw CallError(path + " must hold an object of chips");
    auto entry = table.find(chip);
    if (entry == table.end()) throw CallError("no chip \"" + chip + "\" in " + path);
    if (!entry->is_object() || !entry->contains("upload_command"))
        throw CallError("the chip \"" + chip + "\" has no upload_command in " + path);

    std::string command = textMember(entry->at("upload_command"), "upload_command", path);
    command = replaceAll(std::move(command), "{port}", port);
    command = replaceAll(std::move(command), "{file}", firmware);
    // Only RP2040 gets $(whoami) filled in with the login name; for other chips that text stays as
    // written.
    if (chip == "RP2040") command = replaceAll(std::move(command), "$(whoami)", state.system->loginName());

    state.log.log("py", "COMMAND:", command);
    return command;
}

}  // namespace wb::calls
