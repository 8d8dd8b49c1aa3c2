/*
 * Turns YAML scalar texts into JSON values under YAML 1.1 rules and holds the UTF-8 helpers the
 * reader uses. resolvePlain picks by the first character and tries null spellings, booleans,
 * integers and floats in turn, else keeps the text; the reader's tagged paths call parseBool,
 * parseInteger and parseFloat directly. Integers are summed as unsigned 64-bit magnitudes and
 * fitted by integerValue; floats are checked by hand and cleaned before from_chars reads them.
 */
#include "notes/yaml_scalars.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace wb::notes::detail {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// 99 is at least every base, so digitsOf rejects a non-digit by the same d >= base test.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// Digits of `base` with "_" allowed between them as YAML 1.1 allows; at least
// one digit. The magnitude is accumulated as unsigned, with overflow noted.
bool digitsOf(std::string_view s, int base, std::uint64_t& value, bool& overflow) {
    value = 0;
    overflow = false;
    bool any = false;
    for (char c : s) {
        if (c == '_') continue;
        int d = digitValue(c);
        if (d >= base) return false;
        any = true;
        // Flags overflow before value * base + d would pass the maximum; e.g. in base 10,
        // 1844674407370955161 followed by 6 overflows. value then stops growing, but later digits
        // are still checked.
        if (value > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) /
                        static_cast<unsigned>(base))
            overflow = true;
        else
            value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    return any;
}

// Fits a sign and magnitude into the narrowest JSON number; a magnitude past
// 64 bits becomes a float, as the page's own numbers would.
Json integerValue(bool negative, std::uint64_t magnitude, bool overflow, std::string_view digits, int base) {
    // Non-negative magnitudes up to INT64_MAX become signed and larger ones stay unsigned;
    // negatives reach down to INT64_MIN, so -9223372036854775808 stays exact. Anything else is a
    // double.
    if (!overflow) {
        if (!negative) {
            if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(magnitude);
            return magnitude;
        }
        if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return -static_cast<std::int64_t>(magnitude);
        if (magnitude == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
            return std::numeric_limits<std::int64_t>::min();
    }
    // Rebuilt from the digit text, since the magnitude stopped at overflow.
    double d = 0;
    for (char c : digits)
        if (c != '_') d = d * base + digitValue(c);
    return negative ? -d : d;
}

bool hasPrefix(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

}  // namespace

// A sign is accepted on the infinities only; "-.nan" is not special here.
bool isSpecialFloat(std::string_view s) {
    std::string_view body = s;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    if (body == ".inf" || body == ".Inf" || body == ".INF") return true;
    return s == ".nan" || s == ".NaN" || s == ".NAN";
}

// Exact listed spellings only; e.g. "yEs" is not a boolean.
bool parseBool(std::string_view s, bool& out) {
    static constexpr std::string_view yes[] = {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"};
    static constexpr std::string_view no[] = {"false", "False", "FALSE", "no", "No",
                                              "NO",    "off",   "Off",   "OFF"};
    for (auto y : yes)
        if (s == y) return out = true, true;
    for (auto n : no)
        if (s == n) return out = false, true;
    return false;
}

// The body must start with a digit, and any other leading 0 means octal: "010" is 8, while "09"
// fails (9 is no octal digit) and resolvePlain then tries parseFloat, which also fails, so "09"
// stays text.
bool parseInteger(std::string_view s, Json& out) {
    if (s.empty()) return false;
    bool negative = false;
    std::string_view body = s;
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body.empty() || !isDigit(body[0])) return false;
    int base = 10;
    std::string_view digits = body;
    if (hasPrefix(body, "0x")) {
        base = 16;
        digits = body.substr(2);
    } else if (hasPrefix(body, "0o")) {
        base = 8;
        digits = body.substr(2);
    } else if (hasPrefix(body, "0b")) {
        base = 2;
        digits = body.substr(2);
    } else if (body.size() > 1 && body[0] == '0') {
        base = 8;  // YAML 1.1's leading-zero octal
        digits = body.substr(1);
    }
    std::uint64_t magnitude = 0;
    bool overflow = false;
    if (!digitsOf(digits, base, magnitude, overflow)) return false;
    out = integerValue(negative, magnitude, overflow, digits, base);
    return true;
}

bool parseFloat(std::string_view s, Json& out) {
    // [-+]? digits? ("." digits?)? ([eE][-+]?digits)? with at least one mantissa
    // digit and either a "." or an exponent; "_" between digits.
    std::size_t i = 0;
    // A leading "+" is dropped from clean because from_chars does not accept it; "-" is copied.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t mantissaDigits = 0;
    bool dot = false, exponent = false;
    std::string clean;
    clean.reserve(s.size());
    if (i == 1 && s[0] == '-') clean += '-';
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (isDigit(c)) {
            ++mantissaDigits;
            clean += c;
        } else if (c == '_') {
            // An underscore before any digit fails, e.g. "_1.0".
            if (mantissaDigits == 0) return false;
        } else if (c == '.' && !dot) {
            dot = true;
            clean += c;
        } else {
            break;
        }
    }
    if (mantissaDigits == 0) return false;
    // After the mantissa only an exponent may follow, and it must have at least one digit.
    if (i < s.size()) {
        if (s[i] != 'e' && s[i] != 'E') return false;
        exponent = true;
        clean += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean += s[i++];
        std::size_t expDigits = 0;
        for (; i < s.size(); ++i) {
            if (!isDigit(s[i])) return false;
            clean += s[i];
            ++expDigits;
        }
        if (expDigits == 0) return false;
    }
    // E.g. "12" has neither and is left to parseInteger, while ".5" passes with one digit and a
    // dot.
    if (!dot && !exponent) return false;
    double d = 0;
    auto [end, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), d);
    if (end != clean.data() + clean.size()) return false;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here; strtod tells overflow (no
        // JSON form, so the text is kept, like .inf) from underflow (zero).
        d = std::strtod(clean.c_str(), nullptr);
        // E.g. plain 1e999 fails here and resolvePlain keeps it as the text "1e999".
        if (std::isinf(d)) return false;
    } else if (ec != std::errc()) {
        return false;
    }
    out = d;
    return true;
}

// E.g. "no" gives false, "nope" the text, "0x1F" 31, ".inf" the text ".inf" and "-.5" -0.5.
Json resolvePlain(std::string_view s) {
    if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
    const char c = s[0];
    if (c == 't' || c == 'T' || c == 'f' || c == 'F' || c == 'y' || c == 'Y' || c == 'n' || c == 'N' ||
        c == 'o' || c == 'O') {
        bool b = false;
        if (parseBool(s, b)) return b;
        return std::string(s);
    }
    if (isDigit(c) || c == '+' || c == '-' || c == '.') {
        if (isSpecialFloat(s)) return std::string(s);
        Json number;
        if (parseInteger(s, number)) return number;
        if (parseFloat(s, number)) return number;
    }
    return std::string(s);
}

// Strings pass unchanged; other scalars take their JSON dump, e.g. null gives "null" and 1.5 gives
// "1.5".
std::string keyText(const Json& scalar) {
    if (scalar.is_string()) return scalar.get<std::string>();
    return scalar.dump();
}

// Decodes the code point at s[i] and moves i past it, taking the length from the lead byte; e.g.
// bytes 0xC3 0xA9 give 0xE9 and i grows by 2.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

// Writes the shortest UTF-8 form, e.g. 0xE9 becomes 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace wb::notes::detail
