#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "app/json.hpp"

namespace wb::notes {

// A file whose YAML cannot become plain JSON data: a syntax error, a tag that
// would build something other than plain data, an alias expansion past the
// budget, more than one document, bytes that are not UTF-8.
class YamlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads one YAML document into plain data. Plain scalars resolve by the YAML
// 1.1 types hand-written files assume (yes/no/on/off, 0x.., 0o.., .5, ~);
// quoted scalars are always texts. An empty document is null. Line ends
// CR LF and lone CR read as LF.
//
// .inf, -.inf and .nan (and a float too large for a double) have no JSON
// form; they stay the text they are written as, rather than silently turning
// into null when the value is sent on.
Json readYaml(std::string_view text);

// Block-style YAML whose readYaml() is `value` again: keys in their order,
// texts quoted or written as literal blocks wherever a plain scalar would read
// back as something else. Throws YamlError for nesting deeper than readYaml()
// accepts, so that a write never produces a file that cannot be read back.
std::string writeYaml(const Json& value);

// The deepest nesting of sequences and mappings writeYaml() accepts.
inline constexpr int kMaxYamlDepth = 400;

}  // namespace wb::notes
