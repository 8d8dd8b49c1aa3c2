#pragma once

// A lean WebSocket client for benchmarks: blocking socket, frames built and
// parsed by hand (mask key zero, so no per-byte work), so that the client is
// not what is measured. Also starts and stops the server under test.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace wb::bench {

using Clock = std::chrono::steady_clock;

class Connection {
public:
    // Connects to 127.0.0.1:port and upgrades at /bridge?token=...
    Connection(int port, const std::string& token);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // One text frame per message; several messages may go in one write.
    void send(const std::vector<std::string>& messages);
    void send(const std::string& message) { send(std::vector<std::string>{message}); }
    // The next text frame's payload (blocking).
    std::string readFrame();

private:
    bool fill();
    int fd_ = -1;
    std::string in_;
    std::size_t pos_ = 0;
};

// {"id":id,"call":name,"args":[]}
std::string callMessage(std::int64_t id, const std::string& name);
// Replies in a frame, single or array form.
int countReplies(const std::string& frame);

// A server under test: started with its stdout read up to the line that holds
// its address ("http://127.0.0.1:PORT/...?token=...").
struct Server {
    pid_t pid = -1;
    int port = 0;
    std::string token;
    Clock::time_point started;
};
Server launch(const std::vector<std::string>& argv, const std::string& cwd);
void stop(Server& server);
// Resident memory of a process in KiB.
long rssKiB(pid_t pid);

}  // namespace wb::bench
