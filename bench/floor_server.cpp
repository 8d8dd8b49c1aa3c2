// The floor of this design: one thread, Beast WebSocket, each call answered
// inline on the I/O thread. Speaks the same protocol for get_cwd.
// Boost 1.74's Asio uses std::exchange without including <utility>.
// clang-format off
#include <utility>
// clang-format on
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <climits>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>  // Boost 1.74 uses std::exchange without including it

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

std::string cwd() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? buf : "";
}

class Session : public std::enable_shared_from_this<Session> {
public:
    explicit Session(tcp::socket s) : ws_(std::move(s)) {}
    void start() {
        ws_.async_accept([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->read();
        });
    }

private:
    void read() {
        ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return;
            const auto msg = nlohmann::ordered_json::parse(beast::buffers_to_string(self->in_.data()));
            self->in_.consume(self->in_.size());
            nlohmann::ordered_json reply = {{"id", msg["id"]}, {"value", cwd()}};
            self->out_ = reply.dump();
            self->ws_.text(true);
            self->ws_.async_write(asio::buffer(self->out_), [self](beast::error_code ec2, std::size_t) {
                if (!ec2) self->read();
            });
        });
    }
    websocket::stream<tcp::socket> ws_;
    beast::flat_buffer in_;
    std::string out_;
};

void accept(tcp::acceptor& acceptor) {
    acceptor.async_accept([&acceptor](beast::error_code ec, tcp::socket s) {
        if (!ec) {
            s.set_option(tcp::no_delay(true));
            std::make_shared<Session>(std::move(s))->start();
        }
        accept(acceptor);
    });
}

}  // namespace

int main() {
    asio::io_context ioc{1};
    tcp::acceptor acceptor(ioc, {asio::ip::make_address("127.0.0.1"), 0});
    std::cout << "http://127.0.0.1:" << acceptor.local_endpoint().port() << "/index.html?token=floor"
              << std::endl;
    accept(acceptor);
    ioc.run();
}
