#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

#include "app/json.hpp"

namespace wb::settings {
class JsonStore;
}

namespace wb {

// Display form of a value in a log record: texts bare, True/False/None, numbers
// in shortest round-trip form, arrays and objects with texts single-quoted inside.
std::string displayForm(const Json& value);

// The activity log: one numbered record per call that passes the "app"/"log"
// gate, appended to the log file. Reads the gate through the settings store on
// every call, before taking its own mutex, so the two locks never nest.
class ActivityLog {
public:
    ActivityLog(settings::JsonStore& settings, std::string logPath)
        : settings_(settings), path_(std::move(logPath)) {}

    // The operation every Part logs through. `err` counts as set when truthy()
    // and is written in its display form (the backend passes true or false).
    // Failures (settings unreadable, log file not writable) reach the caller.
    void log(const Json& file, const Json& info, const Json& other, const Json& err = false);
    // A failure as `info` is written as its message.
    void log(const Json& file, const std::exception& info, const Json& other, const Json& err = false);

    // A caught failure: its message as info, a trace text naming the call and
    // the operation as other, err true. Origin "py".
    void failure(std::string_view call, std::string_view operation, const std::exception& e);

    // Trace text used by failure(); exposed for callers that log it themselves.
    static std::string trace(std::string_view call, std::string_view operation, std::string_view message);

    std::uint64_t counter() const;

private:
    settings::JsonStore& settings_;
    std::string path_;
    mutable std::mutex mutex_;
    std::uint64_t counter_ = 0;
};

// The page's notion of a set flag: anything but false, null, 0, "", [] and {}.
bool truthy(const Json& value);

}  // namespace wb
