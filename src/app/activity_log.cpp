#include "app/activity_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/call_error.hpp"
#include "settings/json_store.hpp"

namespace wb {

namespace {

void innerForm(const Json& value, std::string& out);

void quoted(const std::string& text, std::string& out) {
    out += '\'';
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        default: out += c;
        }
    }
    out += '\'';
}

void displayInto(const Json& value, std::string& out) {
    switch (value.type()) {
    case Json::value_t::string: out += value.get_ref<const std::string&>(); break;
    case Json::value_t::boolean: out += value.get<bool>() ? "True" : "False"; break;
    case Json::value_t::null: out += "None"; break;
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const Json& el : value) {
            if (!first) out += ", ";
            first = false;
            innerForm(el, out);
        }
        out += ']';
        break;
    }
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, el] : value.items()) {
            if (!first) out += ", ";
            first = false;
            quoted(key, out);
            out += ": ";
            innerForm(el, out);
        }
        out += '}';
        break;
    }
    default:
        // nlohmann prints floats in shortest round-trip form and integers plainly.
        out += value.dump();
    }
}

void innerForm(const Json& value, std::string& out) {
    if (value.is_string())
        quoted(value.get_ref<const std::string&>(), out);
    else
        displayInto(value, out);
}

}  // namespace

std::string displayForm(const Json& value) {
    std::string out;
    displayInto(value, out);
    return out;
}

bool truthy(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::string:
    case Json::value_t::array:
    case Json::value_t::object: return !value.empty();
    case Json::value_t::number_float: return value.get<double>() != 0.0;
    default: return value.get<std::int64_t>() != 0;
    }
}

void ActivityLog::log(const Json& file, const Json& info, const Json& other, bool err) {
    Json gate;
    {
        Json all = settings_.read();
        gate = all.at("app").at("log");
    }
    if (gate.is_string()) {
        const auto& g = gate.get_ref<const std::string&>();
        if (g == "off") return;
        if (g == "error" && !err) return;
    }
    std::string tail;
    tail += " $";
    displayInto(file, tail);
    tail += " $";
    displayInto(info, tail);
    tail += "  $";
    displayInto(other, tail);
    tail += " $";
    tail += err ? "True" : "False";
    tail += '\n';

    std::lock_guard lock(mutex_);
    ++counter_;
    std::string record = " $" + std::to_string(counter_) + tail;
    int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) throwOsError(errno, path_);
    const char* p = record.data();
    std::size_t left = record.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            throwOsError(e, path_);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::string ActivityLog::trace(std::string_view call, std::string_view operation, std::string_view message) {
    std::string out = "Failure in ";
    out += call;
    out += "\n  while: ";
    out += operation;
    out += "\n  error: ";
    out += message;
    return out;
}

void ActivityLog::failure(std::string_view call, std::string_view operation, const std::exception& e) {
    log("py", e.what(), trace(call, operation, e.what()), true);
}

std::uint64_t ActivityLog::counter() const {
    std::lock_guard lock(mutex_);
    return counter_;
}

}  // namespace wb
