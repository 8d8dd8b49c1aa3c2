#pragma once

#include <mutex>
#include <string>
#include <type_traits>

#include "app/json.hpp"

namespace wb::settings {

// Deepest nesting a value may have to be written to a store or the log. Writing
// recurses once per level, so an absurdly deep value from the page must fail as
// a call rather than exhaust the thread's stack.
inline constexpr int kMaxNesting = 1000;

// Throws CallError when `value` nests deeper than kMaxNesting.
void checkNesting(const Json& value);

// The form every store is written in: 4 spaces a level, ASCII only (\u escapes,
// surrogate pairs beyond U+FFFF), members in order, no line feed at the end.
std::string indented(const Json& value);

// One JSON file in the data folder, read afresh on every call and written back
// whole. One mutex per file: a read holds it while reading and parsing, a change
// from its read to the end of its write.
class JsonStore {
public:
    explicit JsonStore(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    Json read() const;

    // Reads the value, lets `change` edit it, then writes it back atomically.
    // If `change` throws, nothing is written. Returns what `change` returns.
    template <class F>
    auto update(F&& change) {
        std::lock_guard lock(mutex_);
        Json value = parse();
        if constexpr (std::is_void_v<decltype(change(value))>) {
            change(value);
            write(value);
        } else {
            auto result = change(value);
            write(value);
            return result;
        }
    }

private:
    Json parse() const;  // caller holds mutex_
    void write(const Json& value) const;

    std::string path_;
    mutable std::mutex mutex_;
};

}  // namespace wb::settings
