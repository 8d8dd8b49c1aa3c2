// The YAML writer. Written by hand rather than through the library's emitter:
// round-trip is the rule for note and dictionary files, and that needs exact
// control over which texts go plain, which are quoted, and how a multi-line text
// keeps its final line breaks (the emitter has no chomping indicators).
#include <cmath>

#include "notes/yaml_data.hpp"
#include "notes/yaml_scalars.hpp"
#include "platform/text.hpp"

namespace wb::notes {

namespace {

using detail::nextCodePoint;
using detail::safeUnescaped;

bool asciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool asciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// Plain only where no YAML reader could take the text for anything else: a
// conservative set of characters, no leading digit or sign (dates and
// sexagesimals of other readers), and nothing our resolver turns into a
// non-text.
bool plainOk(std::string_view s) {
    if (s.empty() || s.back() == ' ') return false;
    const char first = s[0];
    if (!(asciiLetter(first) || first == '_' || first == '/' || first == '(' ||
          static_cast<unsigned char>(first) >= 0x80))
        return false;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            if (!safeUnescaped(nextCodePoint(s, i))) return false;
            continue;
        }
        if (!(asciiLetter(c) || asciiDigit(c) || c == ' ' || c == '_' || c == '.' || c == '/' || c == '(' ||
              c == ')' || c == '+' || c == '-' || c == ',' || c == ';' || c == '\'' || c == '='))
            return false;
        ++i;
    }
    if (s == "y" || s == "Y" || s == "n" || s == "N") return false;  // bools to some readers
    return detail::resolvePlain(s).is_string();
}

// A literal block keeps a multi-line text readable. It cannot carry control
// characters, CR, or a first line that starts with white space (the block's
// indentation is taken from its first non-empty line).
bool literalOk(std::string_view s) {
    if (s.find('\n') == std::string_view::npos) return false;
    std::size_t firstText = s.find_first_not_of('\n');
    if (firstText == std::string_view::npos) return false;
    if (s[firstText] == ' ' || s[firstText] == '\t') return false;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n' || c == '\t') {
            ++i;
            continue;
        }
        if (!safeUnescaped(nextCodePoint(s, i))) return false;
    }
    return true;
}

void hex(std::string& out, char32_t cp, int digits) {
    static const char* const kDigits = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(cp >> shift) & 0xF];
}

void doubleQuoted(std::string& out, std::string_view s) {
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            ++i;
            switch (c) {
                case '"': out += "\\\""; continue;
                case '\\': out += "\\\\"; continue;
                case '\n': out += "\\n"; continue;
                case '\t': out += "\\t"; continue;
                case '\r': out += "\\r"; continue;
                case '\0': out += "\\0"; continue;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        out += "\\x";
                        hex(out, static_cast<unsigned char>(c), 2);
                    } else {
                        out += c;
                    }
                    continue;
            }
        }
        const std::size_t start = i;
        const char32_t cp = nextCodePoint(s, i);
        if (safeUnescaped(cp)) {
            out.append(s.substr(start, i - start));
        } else if (cp < 0x100) {
            out += "\\x";
            hex(out, cp, 2);
        } else {
            out += "\\u";
            hex(out, cp, 4);
        }
    }
    out += '"';
}

class Writer {
public:
    std::string out;

    void top(const Json& v) {
        if (isBlock(v)) {
            collection(v, 0, 1);
        } else {
            scalar(v, 2);
        }
    }

private:
    static bool isBlock(const Json& v) { return (v.is_array() || v.is_object()) && !v.empty(); }

    void indent(int n) { out.append(static_cast<std::size_t>(n), ' '); }

    // A non-empty sequence or mapping whose first line starts at the current
    // position, which is column n; later lines are indented by n.
    void collection(const Json& v, int n, int depth) {
        if (depth > kMaxYamlDepth)
            throw YamlError("nesting deeper than " + std::to_string(kMaxYamlDepth) + " levels");
        bool first = true;
        if (v.is_array()) {
            for (const Json& item : v) {
                if (!first) indent(n);
                first = false;
                out += '-';
                if (isBlock(item)) {
                    out += ' ';
                    collection(item, n + 2, depth + 1);
                } else {
                    out += ' ';
                    scalar(item, n + 2);
                }
            }
            return;
        }
        for (const auto& [key, item] : v.items()) {
            if (!first) indent(n);
            first = false;
            keyScalar(key, n);
            out += ':';
            if (isBlock(item)) {
                out += '\n';
                indent(n + 2);
                collection(item, n + 2, depth + 1);
            } else {
                out += ' ';
                scalar(item, n + 2);
            }
        }
    }

    // Readers take a key on the same line as its ":" only up to 1024
    // characters; a longer one is written as an explicit "? key" line.
    void keyScalar(const std::string& key, int n) {
        if (!platform::validUtf8(key)) throw YamlError("a key that is not valid UTF-8");
        std::string written;
        if (plainOk(key))
            written = key;
        else
            doubleQuoted(written, key);
        if (written.size() <= kLongestImplicitKey) {
            out += written;
            return;
        }
        out += "? ";
        out += written;
        out += '\n';
        indent(n);
    }

    static constexpr std::size_t kLongestImplicitKey = 1000;

    // A scalar (or an empty collection) and its line end; a literal block's
    // lines are indented by `content`.
    void scalar(const Json& v, int content) {
        switch (v.type()) {
            case Json::value_t::null: out += "null"; break;
            case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
            case Json::value_t::number_integer:
            case Json::value_t::number_unsigned: out += v.dump(); break;
            case Json::value_t::number_float: number(v.get<double>()); break;
            case Json::value_t::array: out += "[]"; break;
            case Json::value_t::object: out += "{}"; break;
            case Json::value_t::string: text(v.get_ref<const std::string&>(), content); return;
            default: throw YamlError("a value with no YAML form");
        }
        out += '\n';
    }

    void number(double d) {
        if (!std::isfinite(d)) throw YamlError("a number with no JSON form");
        std::string s = Json(d).dump();
        // Shortest round-trip digits, but always with a "." so that every
        // reader takes it for a float and not an integer or a text.
        if (s.find('.') == std::string::npos) {
            auto e = s.find_first_of("eE");
            if (e == std::string::npos)
                s += ".0";
            else
                s.insert(e, ".0");
        }
        out += s;
    }

    void text(const std::string& s, int content) {
        if (!platform::validUtf8(s)) throw YamlError("a text that is not valid UTF-8");
        if (plainOk(s)) {
            out += s;
            out += '\n';
            return;
        }
        if (!literalOk(s)) {
            doubleQuoted(out, s);
            out += '\n';
            return;
        }
        std::size_t trailing = 0;
        while (trailing < s.size() && s[s.size() - 1 - trailing] == '\n') ++trailing;
        std::string_view body(s);
        if (trailing == 0) {
            out += "|-\n";
        } else if (trailing == 1) {
            out += "|\n";
            body.remove_suffix(1);
        } else {
            // The kept line breaks after the last line are written as empty lines.
            out += "|+\n";
            body.remove_suffix(1);
        }
        std::size_t start = 0;
        for (;;) {
            std::size_t nl = body.find('\n', start);
            std::string_view line = body.substr(start, nl == std::string_view::npos ? body.npos : nl - start);
            if (!line.empty()) {
                indent(content);
                out.append(line);
            }
            out += '\n';
            if (nl == std::string_view::npos) break;
            start = nl + 1;
        }
    }
};

}  // namespace

std::string writeYaml(const Json& value) {
    Writer w;
    w.top(value);
    return std::move(w.out);
}

}  // namespace wb::notes
