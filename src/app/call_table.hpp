#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/json.hpp"

namespace wb {

struct Param {
    Param(const char* n) : name(n) {}  // NOLINT: a bare name reads best in the table
    Param(const char* n, Json d) : name(n), fallback(std::move(d)) {}
    std::string name;
    std::optional<Json> fallback;  // set for a trailing parameter that may be left out
};

// The positional arguments of one call, filled up with the defaults of the
// parameters the page left out. Typed accessors fail with a message that names
// the parameter, before the call has done any work.
class Args {
public:
    Args(const std::vector<Param>& params, std::vector<Json> values)
        : params_(&params), values_(std::move(values)) {}

    std::size_t size() const { return values_.size(); }
    const Json& operator[](std::size_t i) const { return values_.at(i); }
    const std::vector<Json>& all() const { return values_; }

    const std::string& text(std::size_t i) const;
    bool boolean(std::size_t i) const;
    std::int64_t integer(std::size_t i) const;
    const Json& object(std::size_t i) const;

private:
    std::string nameOf(std::size_t i) const;
    [[noreturn]] void typeError(std::size_t i, std::string_view expected) const;

    const std::vector<Param>* params_;
    std::vector<Json> values_;
};

using CallFn = std::function<Json(const Args&)>;

struct CallEntry {
    std::string name;
    std::vector<Param> params;
    CallFn fn;
    bool variadic = false;  // takes any number of arguments after its params
};

class CallTable {
public:
    void add(CallEntry entry);
    bool has(std::string_view name) const;
    std::vector<std::string> names() const;

    // Checks the argument count and fills in defaults; throws CallError before
    // anything of the call runs when the name or the count is wrong.
    Args bind(std::string_view name, const Json& args) const;

    // bind() then run. Whatever the call throws goes to the caller.
    Json invoke(std::string_view name, const Json& args) const;

private:
    const CallEntry& find(std::string_view name) const;
    std::unordered_map<std::string, CallEntry> calls_;
};

}  // namespace wb
