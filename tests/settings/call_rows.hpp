#pragma once

#include <string>

#include "app/calls.hpp"

namespace wb::test {

// The calls bound through the real table, so that tests exercise its parameters
// and defaults too.
inline CallTable storeCalls(AppState& state) {
    return exposedCalls(state);
}

}  // namespace wb::test
