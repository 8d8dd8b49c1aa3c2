/*
 * Maps a request target to a regular file inside the web folder and supplies the small HTTP
 * helpers the server needs. These are percent-decoding of path and query, a content type by
 * extension, and reading one query parameter. findWebFile first rejects any decoded path that
 * could climb out, before touching the file system. It then resolves both root and file with
 * fs::canonical and compares them element by element, so a symbolic link leading outside the
 * folder is refused as well.
 */
#include "bridge/web_files.hpp"

#include <array>
#include <utility>

namespace wb::bridge {

namespace fs = std::filesystem;

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' without two hex digits after it, or any decoded NUL byte, fails the whole decode. "+"
// means space only where plusIsSpace is set. For example, "a%2Fb" gives "a/b", while "%4" gives
// nullopt.
std::optional<std::string> percentDecode(std::string_view s, bool plusIsSpace) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '%') {
            if (i + 2 >= s.size()) return std::nullopt;
            int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            c = ' ';
        }
        if (c == '\0') return std::nullopt;
        out.push_back(c);
    }
    return out;
}

// Compares whole path elements rather than text, so /srv/webx/a is not inside /srv/web.
bool isWithin(const fs::path& inner, const fs::path& outer) {
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o) return false;
    return true;
}

}  // namespace

std::optional<std::string> decodeTargetPath(std::string_view target) {
    // Only the part before the first '?' or '#' is the path.
    return percentDecode(target.substr(0, target.find_first_of("?#")), false);
}

WebFile findWebFile(const fs::path& webRoot, std::string_view target) {
    std::optional<std::string> decoded = decodeTargetPath(target);
    // An undecodable target, or one that does not start with '/', counts as absent rather than
    // forbidden.
    if (!decoded || decoded->empty() || decoded->front() != '/') return {Lookup::NotFound, {}};
    std::string rel = decoded->substr(1);
    // "/" and any path ending in '/' map to index.html in that directory.
    if (rel.empty() || rel.back() == '/') rel += "index.html";
    if (rel.find('\\') != std::string::npos) return {Lookup::Forbidden, {}};
    // Refuse any segment that could climb, before the file system is asked.
    for (const fs::path& part : fs::path(rel))
        if (part == ".." || part == "." || part.empty()) return {Lookup::Forbidden, {}};
    // A target such as "//x" leaves rel starting with '/'. Joined with root, that would discard
    // root. The loop above does not catch it, because its first element is the root "/".
    if (rel.front() == '/') return {Lookup::Forbidden, {}};

    std::error_code ec;
    const fs::path root = fs::canonical(webRoot, ec);
    if (ec) return {Lookup::NotFound, {}};
    // canonical fails for a file that does not exist, which becomes NotFound.
    const fs::path real = fs::canonical(root / rel, ec);
    if (ec) return {Lookup::NotFound, {}};
    // A link inside the folder may still lead out of it.
    if (!isWithin(real, root)) return {Lookup::Forbidden, {}};
    // A directory named without a trailing slash, such as "/docs", is NotFound.
    if (!fs::is_regular_file(real, ec)) return {Lookup::NotFound, {}};
    return {Lookup::Found, real};
}

// Only the last extension counts, compared after lowercasing. So "App.JS" is JavaScript, and
// "x.tar.gz" falls back to application/octet-stream.
std::string_view contentType(std::string_view fileName) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> types{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".bmp", "image/bmp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wasm", "application/wasm"},
        {".xml", "application/xml"},
    }};
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext(fileName.substr(dot));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const auto& [e, type] : types)
        if (e == ext) return type;
    return "application/octet-stream";
}

// The first pair whose decoded key matches wins, and a key that fails to decode is skipped. A key
// with no '=' gives an empty text, and a value that fails to decode gives nullopt. For example,
// "?a=1&b=x%20y" with name b gives "x y".
std::optional<std::string> queryParam(std::string_view target, std::string_view name) {
    const std::size_t q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view query = target.substr(q + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        std::optional<std::string> key = percentDecode(pair.substr(0, eq), true);
        if (key && *key == name)
            return eq == std::string_view::npos ? std::optional<std::string>("")
                                                : percentDecode(pair.substr(eq + 1), true);
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    return std::nullopt;
}

}  // namespace wb::bridge
