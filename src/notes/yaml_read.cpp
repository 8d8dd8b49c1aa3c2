// The YAML reader: the library's event parser builds plain JSON directly (no
// node graph), so tags, anchors and the cost of expanding aliases are all seen
// and checked here. Files this backend wrote itself take a faster road first.
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <optional>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "notes/yaml_data.hpp"
#include "notes/yaml_scalars.hpp"
#include "platform/text.hpp"

namespace wb::notes {

namespace {

using detail::keyText;
using detail::resolvePlain;

// The prefix of YAML core-schema tags; shownTag turns e.g. "tag:yaml.org,2002:int" into "!!int"
// for messages.
constexpr std::string_view kCoreTag = "tag:yaml.org,2002:";

std::string shownTag(const std::string& tag) {
    if (tag.compare(0, kCoreTag.size(), kCoreTag) == 0) return "!!" + tag.substr(kCoreTag.size());
    return tag;
}

// Marks count from zero; messages show them from one.
std::string where(const YAML::Mark& mark) {
    return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

// Rough memory a value takes: one per node plus its texts' bytes.
std::size_t costOf(const Json& v) {
    switch (v.type()) {
        case Json::value_t::string: return 1 + v.get_ref<const std::string&>().size();
        case Json::value_t::array: {
            std::size_t c = 1;
            for (const Json& e : v) c += costOf(e);
            return c;
        }
        case Json::value_t::object: {
            std::size_t c = 1;
            for (const auto& [k, e] : v.items()) c += 1 + k.size() + costOf(e);
            return c;
        }
        default: return 1;
    }
}

// Builds one document's value from the parser's events.
class Builder : public YAML::EventHandler {
public:
    explicit Builder(std::size_t budget) : budget_(budget) {}

    bool done() const { return finished_; }
    Json take() { return std::move(root_); }

    // A document start after one has ended throws, so readYaml accepts a single document instead
    // of merging several.
    void OnDocumentStart(const YAML::Mark&) override {
        if (finished_) throw YamlError("the file holds more than one YAML document");
    }
    void OnDocumentEnd() override { finished_ = true; }

    void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override { add(mark, nullptr, anchor); }

    // add records an anchor only when its node is complete, so an anchor whose collection is still
    // open is not yet in anchors_. Each alias spends the anchored value's whole cost again, so
    // many aliases to one large value use up the budget.
    void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
        auto it = anchors_.find(anchor);
        // An alias to a collection still being read would make a cycle.
        if (it == anchors_.end())
            throw YamlError("an alias refers to a value that contains it, at " + where(mark));
        spend(it->second.cost, mark);
        // Anchor 0 because the copy is not itself anchored.
        add(mark, it->second.value, 0);
    }

    void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  const std::string& value) override {
        if (!platform::validUtf8(value)) throw YamlError("a text that is not valid UTF-8, at " + where(mark));
        // A scalar spends one plus its bytes, the same as costOf charges a string.
        spend(1 + value.size(), mark);
        add(mark, scalar(mark, tag, value), anchor);
    }

    void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                         YAML::EmitterStyle::value) override {
        // A collection opens a Frame that later events fill; its end event pops it and passes the
        // finished value to add.
        collectionTag(mark, tag, "seq");
        spend(1, mark);
        stack_.push_back({Json::array(), anchor, mark, std::nullopt});
    }
    void OnSequenceEnd() override { close(); }

    void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                    YAML::EmitterStyle::value) override {
        collectionTag(mark, tag, "map");
        spend(1, mark);
        stack_.push_back({Json::object(), anchor, mark, std::nullopt});
    }
    void OnMapEnd() override { close(); }

private:
    // One open sequence or mapping, with the anchor and start mark its finished value is added
    // with.
    struct Frame {
        Json value;
        YAML::anchor_t anchor;
        YAML::Mark mark;
        std::optional<std::string> key;  // a mapping's key waiting for its value
    };
    // The cost is kept so each alias can spend it without walking the value again.
    struct Anchored {
        Json value;
        std::size_t cost;
    };

    // Expanding aliases is where a small file can become a huge value, so
    // every node built counts against a budget set by the file's size.
    void spend(std::size_t cost, const YAML::Mark& mark) {
        spent_ += cost;
        if (spent_ > budget_) throw YamlError("aliases expand past the size limit, at " + where(mark));
    }

    // Accepts no tag, the non-specific "?" or "!", or the core tag that matches the kind; e.g.
    // !!seq on a mapping, !!set or any local tag throws.
    static void collectionTag(const YAML::Mark& mark, const std::string& tag, std::string_view kind) {
        if (tag.empty() || tag == "?" || tag == "!") return;
        if (tag.compare(0, kCoreTag.size(), kCoreTag) == 0 && tag.substr(kCoreTag.size()) == kind) return;
        throw YamlError("unsupported YAML tag " + shownTag(tag) + " at " + where(mark));
    }

    // Plain scalars arrive tagged "?" and go through type resolution; every other case is decided
    // by its explicit tag.
    static Json scalar(const YAML::Mark& mark, const std::string& tag, const std::string& value) {
        if (tag == "?") return resolvePlain(value);
        if (tag == "!") return value;  // quoted, or the non-specific tag
        if (tag.compare(0, kCoreTag.size(), kCoreTag) == 0) {
            const std::string kind = tag.substr(kCoreTag.size());
            Json out;
            if (kind == "str") return value;
            if (kind == "null") return nullptr;
            if (kind == "bool") {
                bool b = false;
                if (detail::parseBool(value, b)) return b;
            } else if (kind == "int") {
                if (detail::parseInteger(value, out)) return out;
            } else if (kind == "float") {
                if (detail::parseFloat(value, out)) return out;
                if (detail::parseInteger(value, out)) return out.get<double>();
                if (detail::isSpecialFloat(value)) return value;  // no JSON form; kept as written
            } else {
                throw YamlError("unsupported YAML tag " + shownTag(tag) + " at " + where(mark));
            }
            // A known core tag whose text does not parse as that type is an error rather than a
            // fallback to text, e.g. !!int abc.
            throw YamlError("\"" + value + "\" is not a valid " + shownTag(tag) + " at " + where(mark));
        }
        throw YamlError("unsupported YAML tag " + shownTag(tag) + " at " + where(mark));
    }

    // The anchor is recorded before the value is placed, so later aliases find it. Inside a
    // mapping, values alternate: one with no pending key becomes the key, the next becomes its
    // value; e.g. for "a: 1" the scalar a sets key "a" and 1 is stored under it.
    void add(const YAML::Mark& mark, Json value, YAML::anchor_t anchor) {
        if (anchor != 0) {
            const std::size_t cost = costOf(value);
            spend(cost, mark);
            // The map keeps a copy, since value is moved into its place below.
            anchors_[anchor] = {value, cost};
        }
        if (stack_.empty()) {
            root_ = std::move(value);
            return;
        }
        Frame& top = stack_.back();
        if (top.value.is_array()) {
            top.value.push_back(std::move(value));
        } else if (!top.key) {
            // Keys must be scalars; keyText gives non-text ones their JSON spelling, e.g. key 1
            // becomes "1" and true becomes "true".
            if (value.is_array() || value.is_object())
                throw YamlError("a mapping key that is not a single value, at " + where(mark));
            top.key = keyText(value);
        } else {
            // A repeated key keeps its first place and takes the later value.
            top.value[*top.key] = std::move(value);
            top.key.reset();
        }
    }

    // End events carry no mark, so the collection's start mark is used for errors raised while
    // adding it.
    void close() {
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        add(frame.mark, std::move(frame.value), frame.anchor);
    }

    // Set once from the text's size; spent_ only grows, across the whole document.
    std::size_t budget_;
    std::size_t spent_ = 0;
    bool finished_ = false;
    Json root_;
    std::vector<Frame> stack_;
    std::unordered_map<YAML::anchor_t, Anchored> anchors_;
};

// Reads exactly the layout writeYaml() produces, and nothing else reliably:
// the caller accepts its value only when writing that value gives back the
// very same bytes, so anything unusual falls through to the full parser.
class CanonicalReader {
public:
    explicit CanonicalReader(std::string_view s) : s_(s) {}

    // The whole input must be consumed; the top level sits at indent 0 and depth 1, matching the
    // depth count the full parse is limited by.
    std::optional<Json> read() {
        if (s_.empty()) return std::nullopt;
        Json v;
        if (!node(0, 1, v) || p_ != s_.size()) return std::nullopt;
        return v;
    }

private:
    bool at(std::string_view what) const { return s_.compare(p_, what.size(), what) == 0; }

    // Requires one more character after the n spaces, so indentIs can read s_[pos + n] without
    // leaving the text.
    bool spacesAt(std::size_t pos, std::size_t n) const {
        if (pos + n >= s_.size()) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (s_[pos + i] != ' ') return false;
        return true;
    }

    // Exactly n spaces at the start of the current line, then content.
    bool indentIs(std::size_t n) const { return spacesAt(p_, n) && s_[p_ + n] != ' ' && s_[p_ + n] != '\n'; }

    // A mapping key at the current position, followed by ":" and a space or a
    // line end. Leaves the position after the ":".
    bool key(std::string& out) {
        const std::size_t start = p_;
        if (at("\"")) {
            // On failure the position goes back to where the key began.
            if (!quoted(out)) return p_ = start, false;
        } else {
            std::size_t end = p_;
            while (end < s_.size() && s_[end] != ':' && s_[end] != '\n') ++end;
            if (end == s_.size() || s_[end] != ':' || end == p_) return false;
            out = keyText(resolvePlain(s_.substr(p_, end - p_)));
            p_ = end;
        }
        if (p_ + 1 < s_.size() && s_[p_] == ':' && (s_[p_ + 1] == ' ' || s_[p_ + 1] == '\n')) {
            ++p_;
            return true;
        }
        p_ = start;
        return false;
    }

    // A look-ahead: the position is restored whether or not a key is found.
    bool looksLikeKey() {
        const std::size_t start = p_;
        std::string ignored;
        bool ok = key(ignored);
        p_ = start;
        return ok;
    }

    bool node(std::size_t n, int depth, Json& out) {
        if (depth > kMaxYamlDepth) return false;
        if (at("- ")) return sequence(n, depth, out);
        if (!at("[]\n") && !at("{}\n") && looksLikeKey()) return mapping(n, depth, out);
        // A scalar's literal-block lines sit two spaces deeper than the node.
        return scalar(n + 2, out);
    }

    // Entered with the position on the first "- " at indent n; each item's content sits at n + 2,
    // so a nested sequence or mapping starts right after the dash, e.g. "- - 1" or "- a: 1".
    bool sequence(std::size_t n, int depth, Json& out) {
        if (depth > kMaxYamlDepth) return false;
        out = Json::array();
        for (;;) {
            // On later rounds the position was moved past the indent, so it is again on a dash.
            p_ += 2;  // "- "
            Json item;
            if (at("- ")) {
                if (!sequence(n + 2, depth + 1, item)) return false;
            } else if (!at("[]\n") && !at("{}\n") && looksLikeKey()) {
                if (!mapping(n + 2, depth + 1, item)) return false;
            } else if (!scalar(n + 2, item)) {
                return false;
            }
            out.push_back(std::move(item));
            // Another item follows only when the next line has exactly n spaces and then "- ".
            if (!indentIs(n) || s_.compare(p_ + n, 2, "- ") != 0) return true;
            p_ += n;
        }
    }

    // A key followed by a line end takes a node on the next line indented two more; a key followed
    // by a space takes a scalar on the same line. E.g. "a:\n  b: 1\n" gives {"a": {"b": 1}}.
    bool mapping(std::size_t n, int depth, Json& out) {
        if (depth > kMaxYamlDepth) return false;
        out = Json::object();
        for (;;) {
            std::string k;
            if (!key(k)) return false;
            Json item;
            if (s_[p_] == '\n') {
                ++p_;
                if (!indentIs(n + 2)) return false;
                p_ += n + 2;
                if (!node(n + 2, depth + 1, item)) return false;
            } else {
                ++p_;  // the space after ":"
                if (!scalar(n + 2, item)) return false;
            }
            out[k] = std::move(item);
            // A line at indent n starting with "- " ends the mapping: it belongs to an enclosing
            // sequence.
            if (!indentIs(n) || s_.compare(p_ + n, 2, "- ") == 0) return true;
            p_ += n;
        }
    }

    // A scalar to the end of its line (a literal block: its lines too).
    bool scalar(std::size_t content, Json& out) {
        if (at("[]\n")) return p_ += 3, out = Json::array(), true;
        if (at("{}\n")) return p_ += 3, out = Json::object(), true;
        if (at("\"")) {
            std::string text;
            if (!quoted(text) || !at("\n")) return false;
            ++p_;
            out = std::move(text);
            return true;
        }
        if (at("|")) return literal(content, out);
        const std::size_t nl = s_.find('\n', p_);
        if (nl == std::string_view::npos) return false;
        // A plain scalar runs to the line end and resolves as the full parser would, e.g. "1" to 1
        // and "yes" to true.
        out = resolvePlain(s_.substr(p_, nl - p_));
        p_ = nl + 1;
        return true;
    }

    // Only headers without an indentation indicator are read. Blank lines add a newline each; a
    // line with fewer than content spaces ends the block. Strip then drops every trailing newline,
    // clip keeps exactly one and keep leaves them; e.g. "|-\n  ab\n\n" with content 2 gives "ab".
    bool literal(std::size_t content, Json& out) {
        Chomping chomp;
        if (at("|-\n")) {
            chomp = Chomping::Strip;
            p_ += 3;
        } else if (at("|+\n")) {
            chomp = Chomping::Keep;
            p_ += 3;
        } else if (at("|\n")) {
            chomp = Chomping::Clip;
            p_ += 2;
        } else {
            return false;
        }
        std::string text;
        while (p_ < s_.size()) {
            if (s_[p_] == '\n') {
                text += '\n';
                ++p_;
                continue;
            }
            // spacesAt also refuses a line that ends right after its spaces.
            if (!spacesAt(p_, content)) break;
            const std::size_t nl = s_.find('\n', p_);
            if (nl == std::string_view::npos) return false;
            text.append(s_.substr(p_ + content, nl - p_ - content));
            text += '\n';
            p_ = nl + 1;
        }
        if (chomp != Chomping::Keep) {
            while (!text.empty() && text.back() == '\n') text.pop_back();
            if (chomp == Chomping::Clip) text += '\n';
        }
        out = std::move(text);
        return true;
    }

    // A double-quoted scalar on one line, with the escapes writeYaml() uses.
    bool quoted(std::string& out) {
        ++p_;
        out.clear();
        while (p_ < s_.size()) {
            const char c = s_[p_++];
            if (c == '"') return true;
            if (c == '\n') return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (p_ >= s_.size()) return false;
            const char e = s_[p_++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case '0': out += '\0'; break;
                case 'x':
                case 'u': {
                    const std::size_t digits = e == 'x' ? 2 : 4;
                    if (p_ + digits > s_.size()) return false;
                    char32_t cp = 0;
                    for (std::size_t i = 0; i < digits; ++i) {
                        const char h = s_[p_ + i];
                        int d = h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
                        if (d < 0) return false;
                        cp = cp * 16 + static_cast<char32_t>(d);
                    }
                    p_ += digits;
                    // Surrogate code points have no UTF-8 form, so they are refused.
                    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
                    detail::appendUtf8(out, cp);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }

    enum class Chomping { Strip, Clip, Keep };

    std::string_view s_;
    std::size_t p_ = 0;
};

}  // namespace

// The raw bytes are checked first so the error can give a byte offset; line ends are unified
// before either reader sees the text.
Json readYaml(std::string_view raw) {
    std::size_t bad = 0;
    if (!platform::validUtf8(raw, &bad))
        throw YamlError("the file is not valid UTF-8 (byte " + std::to_string(bad) + ")");
    const std::string text = platform::unifyLineEnds(raw);

    if (std::optional<Json> fast = CanonicalReader(text).read()) {
        try {
            // writeYaml may throw for nesting too deep; that only abandons the fast road.
            if (writeYaml(*fast) == text) return std::move(*fast);
        } catch (const YamlError&) {
            // not one of ours after all; the full parser decides
        }
    }

    // A file without aliases costs about its own size; the allowance on top
    // leaves room for ordinary use of anchors and stops a nest of aliases long
    // before it can hurt.
    Builder builder(text.size() * 4 + (std::size_t{1} << 20));
    // For a 10 000-byte text the budget is 40 000 + 1 048 576 = 1 088 576 units, counted like
    // costOf.
    std::istringstream in(text);
    try {
        YAML::Parser parser(in);
        // HandleNextDocument returns false once the stream is exhausted; a second document throws
        // inside the Builder.
        while (parser.HandleNextDocument(builder)) {
        }
    } catch (const YAML::ParserException& e) {
        // Parser errors carry a mark, so the message points at a line and column.
        throw YamlError("YAML error at " + where(e.mark) + ": " + e.msg);
    } catch (const YAML::Exception& e) {
        throw YamlError(std::string("YAML error: ") + e.what());
    }
    // An empty text produces no events, so root_ is still null.
    return builder.take();
}

}  // namespace wb::notes
