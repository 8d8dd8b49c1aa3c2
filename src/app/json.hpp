#pragma once

#include <nlohmann/json.hpp>

namespace wb {

// Member order is part of what the page and the stores rely on (settings listed in
// file order, key bindings merged member by member), so every JSON value in the
// backend keeps it.
using Json = nlohmann::ordered_json;

}  // namespace wb
