#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/call_error.hpp"
#include "platform/fd.hpp"
#include "platform/system.hpp"

extern char** environ;

namespace wb::platform {

namespace {

struct Pipe {
    Fd read, write;
};

// Moves a descriptor above the standard three, so that wiring the child's 0, 1
// and 2 can never overwrite one pipe end with another (the backend may run with
// a closed standard stream).
int aboveStandard(int fd) {
    if (fd > 2) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

// Close-on-exec on both ends: another thread's child must never hold one of our
// pipes open, or our reader would wait for that child's end instead of ours.
Pipe makePipe(const std::string& program) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throwOsError(errno, "cannot create a pipe for " + program);
    Pipe p;
    p.read = Fd(aboveStandard(fds[0]));
    p.write = Fd(aboveStandard(fds[1]));
    if (!p.read.open() || !p.write.open()) throwOsError(errno, "cannot create a pipe for " + program);
    return p;
}

// What the child reports through the error pipe when it cannot become the program.
struct StartFailure {
    int step;  // kChdir or kExec
    int err;
};
constexpr int kChdir = 1;
constexpr int kExec = 2;

[[noreturn]] void childFail(int errFd, int step) {
    StartFailure f{step, errno};
    ssize_t ignored = ::write(errFd, &f, sizeof f);
    (void)ignored;
    ::_exit(127);
}

void closeFrom(int lowest, int except) {
    // close_range is one system call; the loop is for kernels without it.
    if (except >= lowest) {
        if (except > lowest &&
            ::close_range(static_cast<unsigned>(lowest), static_cast<unsigned>(except - 1), 0) != 0)
            for (int fd = lowest; fd < except; ++fd) ::close(fd);
        lowest = except + 1;
    }
    if (::close_range(static_cast<unsigned>(lowest), ~0U, 0) != 0)
        for (int fd = lowest; fd < 65536; ++fd) ::close(fd);
}

// Everything the child needs, prepared before fork: between fork and exec in a
// threaded process only async-signal-safe system calls are allowed.
struct ChildPlan {
    const char* path;
    char* const* argv;
    char* const* envp;
    const char* cwd;  // nullptr: stay
    int in = -1;      // -1: inherit
    int out;
    int err;  // == out when joined
    int report;
};

[[noreturn]] void becomeChild(const ChildPlan& plan) {
    // Dispositions that the backend ignores (SIGPIPE above all) would otherwise
    // survive exec, and a blocked mask is inherited as it stands.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    if (plan.in >= 0 && ::dup2(plan.in, 0) < 0) childFail(plan.report, kExec);
    if (::dup2(plan.out, 1) < 0) childFail(plan.report, kExec);
    if (::dup2(plan.err, 2) < 0) childFail(plan.report, kExec);
    if (plan.cwd && ::chdir(plan.cwd) != 0) childFail(plan.report, kChdir);
    closeFrom(3, plan.report);
    ::execve(plan.path, plan.argv, plan.envp);
    childFail(plan.report, kExec);
}

std::optional<std::string> envValue(const std::vector<std::string>& env, const std::string& name) {
    const std::string prefix = name + "=";
    for (const std::string& entry : env)
        if (entry.compare(0, prefix.size(), prefix) == 0) return entry.substr(prefix.size());
    return std::nullopt;
}

// Holds SIGPIPE back from this thread while it writes to a child that may have
// ended, and swallows the one such a write raised, so the backend never dies of
// a child that did not read its input.
class PipeSignalGuard {
public:
    PipeSignalGuard() {
        sigset_t pipeOnly;
        ::sigemptyset(&pipeOnly);
        ::sigaddset(&pipeOnly, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &old_);
        sigset_t pending;
        ::sigpending(&pending);
        wasPending_ = ::sigismember(&pending, SIGPIPE) == 1;
    }
    ~PipeSignalGuard() {
        if (raised_ && !wasPending_) {
            sigset_t pipeOnly;
            ::sigemptyset(&pipeOnly);
            ::sigaddset(&pipeOnly, SIGPIPE);
            timespec zero{0, 0};
            while (::sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    void raised() { raised_ = true; }

private:
    sigset_t old_;
    bool wasPending_ = false;
    bool raised_ = false;
};

// Reads what is ready; false at end of stream.
bool drain(Fd& fd, std::string& into) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            if (static_cast<std::size_t>(n) < sizeof buf) return true;
            continue;
        }
        if (n == 0) {
            fd.reset();
            return false;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return true;
        fd.reset();
        return false;
    }
}

}  // namespace

ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                  const SpawnOptions& options) {
    // Resolve the program in the parent, where allocating is allowed.
    std::string path = program;
    if (program.find('/') == std::string::npos) {
        std::optional<std::string> searchPath =
            options.environment ? envValue(*options.environment, "PATH") : RealSystem().env("PATH");
        std::optional<std::string> found = findExecutable(program, searchPath);
        if (!found) throwOsError(ENOENT, program);
        path = *found;
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (options.environment) {
        for (const std::string& e : *options.environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }

    Pipe in;
    if (options.input == Input::Pipe) in = makePipe(program);
    Pipe out = makePipe(program);
    Pipe err;
    if (options.output == Output::Separate) err = makePipe(program);
    Pipe report = makePipe(program);

    ChildPlan plan{};
    plan.path = path.c_str();
    plan.argv = argv.data();
    plan.envp = options.environment ? envp.data() : environ;
    plan.cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
    plan.in = in.read.open() ? in.read.get() : -1;
    plan.out = out.write.get();
    plan.err = err.write.open() ? err.write.get() : out.write.get();
    plan.report = report.write.get();

    const pid_t pid = ::fork();
    if (pid < 0) throwOsError(errno, "cannot start " + program);
    if (pid == 0) becomeChild(plan);

    in.read.reset();
    out.write.reset();
    err.write.reset();
    report.write.reset();

    auto reap = [pid]() {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    };

    StartFailure failure{};
    ssize_t got;
    do {
        got = ::read(report.read.get(), &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        reap();
        if (failure.step == kChdir)
            throw CallError(osMessage(failure.err, options.cwd) + " (working directory for " + program + ")");
        throwOsError(failure.err, program);
    }
    report.read.reset();

    // Non-blocking reads: a full read of one stream must never wait while the
    // child is stuck writing the other.
    for (Fd* fd : {&out.read, &err.read})
        if (fd->open()) ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) | O_NONBLOCK);

    ProcessResult result;
    PipeSignalGuard pipeSignal;
    std::size_t written = 0;
    const std::string& input = options.inputBytes;
    if (in.write.open()) {
        if (input.empty())
            in.write.reset();
        else
            ::fcntl(in.write.get(), F_SETFL, ::fcntl(in.write.get(), F_GETFL) | O_NONBLOCK);
    }

    while (out.read.open() || err.read.open() || in.write.open()) {
        pollfd fds[3];
        nfds_t n = 0;
        int outAt = -1, errAt = -1, inAt = -1;
        if (out.read.open()) fds[outAt = static_cast<int>(n++)] = {out.read.get(), POLLIN, 0};
        if (err.read.open()) fds[errAt = static_cast<int>(n++)] = {err.read.get(), POLLIN, 0};
        if (in.write.open()) fds[inAt = static_cast<int>(n++)] = {in.write.get(), POLLOUT, 0};
        if (::poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            out.read.reset();
            err.read.reset();
            in.write.reset();
            reap();
            throwOsError(e, "cannot read the output of " + program);
        }
        if (outAt >= 0 && fds[outAt].revents) drain(out.read, result.out);
        if (errAt >= 0 && fds[errAt].revents) drain(err.read, result.err);
        if (inAt >= 0 && fds[inAt].revents) {
            while (written < input.size()) {
                ssize_t w = ::write(in.write.get(), input.data() + written, input.size() - written);
                if (w > 0) {
                    written += static_cast<std::size_t>(w);
                    continue;
                }
                if (w < 0 && errno == EINTR) continue;
                if (w < 0 && errno == EAGAIN) break;
                // The child closed its input (EPIPE) or it broke: what it did
                // not read is dropped, and its exit status tells the rest.
                if (w < 0 && errno == EPIPE) pipeSignal.raised();
                written = input.size();
            }
            if (written >= input.size()) in.write.reset();
        }
    }

    const int status = reap();
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace wb::platform
