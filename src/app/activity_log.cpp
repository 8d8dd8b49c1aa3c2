#include "app/activity_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "app/call_error.hpp"
#include "settings/json_store.hpp"
#include "settings/settings_store.hpp"

namespace wb {

namespace {

void innerForm(const Json& value, std::string& out);

// Inside brackets a text is quoted, and escaped so that a record's structure
// stays readable: no raw line breaks or control characters, and the quote
// character itself escaped.
void quoted(const std::string& text, std::string& out) {
    out += '\'';
    for (char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x",
                                  static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += hex;
                } else {
                    out += c;
                }
        }
    }
    out += '\'';
}

void number(const Json& value, std::string& out) {
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // JSON has no spelling for these; dump() would call them null.
        if (std::isnan(d)) {
            out += "nan";
            return;
        }
        if (std::isinf(d)) {
            out += d < 0 ? "-inf" : "inf";
            return;
        }
    }
    // Integers plainly; floats in the shortest form that reads back the same,
    // always with a fraction or an exponent ("1.0", "0.1", "1e+300").
    out += value.dump();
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
        default: number(value, out);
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
    settings::checkNesting(value);
    std::string out;
    displayInto(value, out);
    return out;
}

bool truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return false;
        case Json::value_t::boolean: return value.get<bool>();
        // Json::empty() is false for every text, so a text is asked directly.
        case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object: return !value.empty();
        case Json::value_t::number_float: return value.get<double>() != 0.0;
        case Json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
        default: return value.get<std::int64_t>() != 0;
    }
}

void ActivityLog::log(const Json& file, const Json& info, const Json& other, const Json& err) {
    // The gate is read before our own mutex is taken: the store holds its lock
    // while reading, and the two must never be held together.
    const Json gate = settings::getSetting(settings_, "app", "log");
    const bool set = truthy(err);
    if (gate.is_string()) {
        const auto& g = gate.get_ref<const std::string&>();
        if (g == "off") return;
        if (g == "error" && !set) return;
    }
    std::string tail = " $";
    tail += displayForm(file);
    tail += " $";
    tail += displayForm(info);
    tail += "  $";
    tail += displayForm(other);
    tail += " $";
    tail += displayForm(err);
    tail += '\n';

    std::lock_guard lock(mutex_);
    // The number is taken before the file is opened: a record whose append
    // fails still uses it, so numbers in the file are never given twice.
    ++counter_;
    const std::string record = " $" + std::to_string(counter_) + tail;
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
    if (::close(fd) != 0) throwOsError(errno, path_);
}

void ActivityLog::log(const Json& file, const std::exception& info, const Json& other, const Json& err) {
    log(file, Json(info.what()), other, err);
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
    log("py", e, trace(call, operation, e.what()), true);
}

std::uint64_t ActivityLog::counter() const {
    std::lock_guard lock(mutex_);
    return counter_;
}

}  // namespace wb
