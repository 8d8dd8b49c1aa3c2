#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/call_table.hpp"
#include "support/temp_root.hpp"

namespace wb::test {

using namespace std::chrono_literals;

// A pseudo-terminal pair in raw mode. The slave's name is the port the code
// under test opens; the test plays the board on the master. The test keeps a
// slave descriptor of its own so that the pair outlives the code's opens and
// closes.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& name() const { return name_; }
    int master() const { return master_; }

    // Bytes from the board.
    void write(std::string_view bytes);
    // What reached the board: reads until `count` bytes came or `limit` ran out.
    std::string read(std::size_t count, std::chrono::milliseconds limit = 10s);
    // Everything that reaches the board within `quiet` of the last byte.
    std::string readUntilQuiet(std::chrono::milliseconds quiet = 200ms);
    // The board is unplugged.
    void closeMaster();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
};

// Polls `condition` every millisecond until it holds or `limit` runs out.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s);

// Open descriptors of this process, to see that a port was closed.
std::size_t openDescriptors();

// The serial calls bound to one state, as the call table binds them.
CallTable serialCalls(AppState& state);

// The callbacks of one name, in order.
std::vector<Json> callbacksNamed(const RecordingPage& page, const std::string& name);

// A sandbox whose workers are all finished before it is taken down.
class SerialSandbox : public Sandbox {
public:
    SerialSandbox();
    ~SerialSandbox();
    CallTable calls;
    Json call(const std::string& name, Json args) { return calls.invoke(name, args); }
};

}  // namespace wb::test
