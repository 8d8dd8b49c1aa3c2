/*
 * A blocking benchmark client for the bridge protocol and a launcher for the server under test.
 * Connection opens a loopback socket, sends a fixed upgrade request carrying the token and reads
 * until the headers end. Any frame bytes that came in with them stay in in_ from pos_, where
 * readFrame parses frames and calls fill only when no whole frame is buffered. launch forks the
 * server with BROWSER=none and reads its stdout up to the address line to learn port and token.
 * stop kills and reaps it, and rssKiB reads its resident memory.
 */
#include "client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace wb::bench {

Connection::Connection(int port, const std::string& token) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    // The key is fixed and only the status line of the reply is compared, not its accept header.
    const std::string req = "GET /bridge?token=" + token + " HTTP/1.1\r\nHost: " + host +
                            "\r\nOrigin: http://" + host +
                            "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    if (::write(fd_, req.data(), req.size()) != static_cast<ssize_t>(req.size()))
        throw std::runtime_error("write");
    // One read may return the headers together with the first frame's bytes; those stay in in_
    // past pos_.
    while (in_.find("\r\n\r\n") == std::string::npos)
        if (!fill()) throw std::runtime_error("closed during handshake");
    if (in_.compare(0, 12, "HTTP/1.1 101") != 0)
        throw std::runtime_error("handshake refused: " + in_.substr(0, 40));
    pos_ = in_.find("\r\n\r\n") + 4;
}

Connection::~Connection() {
    if (fd_ >= 0) ::close(fd_);
}

bool Connection::fill() {
    // When every buffered byte has been consumed, the buffer is emptied before the read so it does
    // not keep growing; false means end of stream or a read error.
    if (pos_ > 0 && pos_ == in_.size()) {
        in_.clear();
        pos_ = 0;
    }
    char buf[65536];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    in_.append(buf, static_cast<std::size_t>(n));
    return true;
}

void Connection::send(const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& m : messages) {
        // 0x81 is FIN plus opcode 1 (text). 0x80 in the next byte marks the frame as masked.
        // Lengths under 126 fit in seven bits, up to 65535 follow 126 as 16 bits big-endian, and
        // larger ones follow 127 as 64 bits; a 300-byte message gets 0xFE, 0x01, 0x2C.
        out.push_back(static_cast<char>(0x81));
        const std::size_t n = m.size();
        if (n < 126) {
            out.push_back(static_cast<char>(0x80 | n));
        } else if (n < 65536) {
            out.push_back(static_cast<char>(0x80 | 126));
            out.push_back(static_cast<char>(n >> 8));
            out.push_back(static_cast<char>(n & 0xff));
        } else {
            out.push_back(static_cast<char>(0x80 | 127));
            for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
        }
        out.append(4, '\0');  // mask key zero: the payload goes as it is
        out += m;
    }
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
        // Partial writes resume at done, and a write returning zero or an error throws.
        if (n <= 0) throw std::runtime_error("write failed");
        done += static_cast<std::size_t>(n);
    }
}

std::string Connection::readFrame() {
    for (;;) {
        const std::size_t avail = in_.size() - pos_;
        if (avail >= 2) {
            const auto* p = reinterpret_cast<const unsigned char*>(in_.data() + pos_);
            // Server frames are unmasked, so the payload follows the header at once. If the
            // extended length bytes have not all arrived, head is set to 0 and more is read.
            std::size_t len = p[1] & 0x7f, head = 2;
            if (len == 126 && avail >= 4) {
                len = (std::size_t{p[2]} << 8) | p[3];
                head = 4;
            } else if (len == 127 && avail >= 10) {
                len = 0;
                for (int i = 0; i < 8; ++i) len = (len << 8) | p[2 + i];
                head = 10;
            } else if (len >= 126) {
                head = 0;
            }
            if (head && avail >= head + len) {
                const int opcode = p[0] & 0x0f;
                std::string payload = in_.substr(pos_ + head, len);
                pos_ += head + len;
                if (opcode == 1 || opcode == 2) return payload;
                continue;  // control frames are of no interest here
            }
        }
        if (pos_ > 0) {
            // Consumed bytes are erased before reading more, so a partial frame moves to the front
            // of in_.
            in_.erase(0, pos_);
            pos_ = 0;
        }
        if (!fill()) throw std::runtime_error("connection closed");
    }
}

std::string callMessage(std::int64_t id, const std::string& name) {
    // Every call this client sends has an empty argument array.
    return "{\"id\":" + std::to_string(id) + ",\"call\":\"" + name + "\",\"args\":[]}";
}

int countReplies(const std::string& frame) {
    int n = 0;
    // Each search resumes four characters past the previous match, so every "id" key in the frame
    // is counted once.
    for (std::size_t at = frame.find("\"id\""); at != std::string::npos; at = frame.find("\"id\"", at + 4))
        ++n;
    return n;
}

Server launch(const std::vector<std::string>& argv, const std::string& cwd) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    Server s;
    std::vector<std::string> env;
    // The child gets the parent's whole environment plus BROWSER=none.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.emplace_back("BROWSER=none");
    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    s.started = Clock::now();
    s.pid = ::fork();
    if (s.pid == 0) {
        ::dup2(out[1], 1);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[4096];
    for (;;) {
        const auto at = text.find("http://127.0.0.1:");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            const std::string line = text.substr(at, text.find('\n', at) - at);
            s.port = std::atoi(line.c_str() + 17);
            s.token = line.substr(line.find("token=") + 6);
            break;
        }
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) throw std::runtime_error("server " + argv[0] + " printed no address");
        text.append(buf, static_cast<std::size_t>(n));
    }
    // Keep the pipe open but unread: the servers print nothing more.
    return s;
}

void stop(Server& server) {
    // The server is reaped after SIGKILL, and pid is set to -1 so a second stop does nothing.
    if (server.pid > 0) {
        ::kill(server.pid, SIGKILL);
        ::waitpid(server.pid, nullptr, 0);
        server.pid = -1;
    }
}

long rssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace wb::bench
