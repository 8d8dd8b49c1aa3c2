#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "app/call_table.hpp"
#include "app/state.hpp"

namespace wb::calls {

// The ports that open, as {"success": true, "ports": [...]}.
Json getPorts(AppState& state, const Args& args);
// Starts a worker that sends each line of a port to the page as a numbered line
// through Out and logs it; returns at once.
Json readPort(AppState& state, const Args& args);
// Streams the lines of a port to the page through portData until stopread;
// returns at once when the port is already being read.
Json readDevice(AppState& state, const Args& args);
Json stopread(AppState& state, const Args& args);
// 299 pairs of numbered lines through Out, the second of each an error line.
Json test(AppState& state, const Args& args);

}  // namespace wb::calls

namespace wb::serial {

// The baud rate argument at `i`: a positive whole number, also as decimal text
// (a value from a <select> arrives as text).
std::uint32_t baudArgument(const Args& args, std::size_t i);

// Worker threads of readPort and upload still running. Workers are detached;
// tests wait for this to reach zero before they take down the state the workers
// use.
std::size_t runningWorkers();

namespace detail {
// Runs `body` on a detached thread, counted in runningWorkers() until `body`
// has returned. `body` must catch its own failures.
void startWorker(std::function<void()> body);
}  // namespace detail

}  // namespace wb::serial
