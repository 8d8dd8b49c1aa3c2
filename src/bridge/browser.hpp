#pragma once

#include <string>

namespace wb::bridge {

// A page the browser can be given instead of the tokened address: readable by
// the user only, it sends the browser on to `url`, so the token never shows on
// a command line that other users can read. Removed with the object.
class StartFile {
public:
    explicit StartFile(const std::string& url);
    ~StartFile();
    StartFile(const StartFile&) = delete;
    StartFile& operator=(const StartFile&) = delete;
    // file:// address of the start file; empty when it could not be written.
    const std::string& fileUrl() const { return fileUrl_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string fileUrl_;
};

// Opens `url` in a window of width by height, without waiting for the browser.
// BROWSER, when set, names the programs to try (":"-separated, "%s" standing for
// the address) and "none" opens nothing; otherwise firefox, then Chromium or
// Chrome as an app window, then xdg-open. Returns the program started, or an
// empty text when none could be.
std::string openBrowser(const std::string& url, int width, int height);

}  // namespace wb::bridge
