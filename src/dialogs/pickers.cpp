/*
 * Opens a folder, file or image picker by the reported system name: zenity or else kdialog on
 * Linux, a PowerShell script on Windows, osascript on Darwin, and a path typed on the console
 * otherwise or when the picker program fails. Each Picker holds the arguments for every platform
 * and is built once as a function-local static. The console streams sit behind two pointers that
 * ConsoleSwap can replace, and consoleMutex serialises every prompt and read on them.
 */
#include "dialogs/pickers.hpp"

#include <iostream>
#include <mutex>
#include <string_view>
#include <vector>

#include "app/call_error.hpp"
#include "platform/process.hpp"
#include "workspace/paths.hpp"

namespace wb::dialogs {

namespace {

// One pattern list feeds the zenity filter, the kdialog filter, the PowerShell filter and the
// console prompt.
constexpr std::string_view kImagePatterns = "*.jpeg *.jpg *.png *.bmp *.svg *.webp *.tiff *.tif";
// Lower-case only, since hasImageSuffix lowers the path before matching; used only on Darwin,
// where osascript is given no filter.
constexpr std::string_view kImageSuffixes[] = {".jpeg", ".jpg",  ".png",  ".bmp",
                                               ".svg",  ".webp", ".tiff", ".tif"};

std::istream* consoleIn = &std::cin;
std::ostream* consoleOut = &std::cout;
// Two pickers waiting on the console at once would interleave their prompts and
// race for the same input line.
std::mutex consoleMutex;

// zenity and kdialog hold argument lists, powershell a whole script text, osascript one
// AppleScript expression; imagesOnly turns on the suffix check after osascript.
struct Picker {
    std::vector<std::string> zenity;
    std::vector<std::string> kdialog;
    std::string powershell;
    std::string osascript;
    std::string asking;  // the end of every console prompt
    bool imagesOnly = false;
};

// A script as PowerShell receives it: each line indented and ended, the line
// inside the braces a level deeper.
std::string powershellScript(const std::vector<std::string>& lines) {
    // Example: lines "if (x) {", "y", "}" give a newline, then the first and last lines at 12
    // spaces and "y" at 16, then 12 trailing spaces; "}" is checked before indenting and "{"
    // after, so both brace lines stay at the outer level.
    const std::string outer(12, ' '), inner(16, ' ');
    std::string script = "\n";
    bool inBraces = false;
    for (const std::string& line : lines) {
        if (line == "}") inBraces = false;
        script += (inBraces ? inner : outer) + line + "\n";
        if (line.ends_with("{")) inBraces = true;
    }
    return script + outer;
}

// extra goes between creating the dialog and ShowDialog, where the image picker sets its Filter;
// FileName is printed only on OK, so a cancel prints nothing.
std::vector<std::string> fileLines(const std::string& extra = {}) {
    std::vector<std::string> lines = {"Add-Type -AssemblyName System.Windows.Forms",
                                      "$file = New-Object System.Windows.Forms.OpenFileDialog"};
    if (!extra.empty()) lines.push_back(extra);
    lines.insert(lines.end(),
                 {"$result = $file.ShowDialog()", "if ($result -eq \"OK\") {", "$file.FileName", "}"});
    return lines;
}

const Picker& folderPicker() {
    static const Picker p{
        {"--file-selection", "--directory"},
        {"--getexistingdirectory"},
        powershellScript({"Add-Type -AssemblyName System.Windows.Forms",
                          "$folder = New-Object System.Windows.Forms.FolderBrowserDialog",
                          "$result = $folder.ShowDialog()", "if ($result -eq \"OK\") {",
                          "$folder.SelectedPath", "}"}),
        "POSIX path of (choose folder)",
        "folder path:",
    };
    return p;
}

const Picker& filePicker() {
    static const Picker p{
        {"--file-selection"},          {"--getopenfilename"}, powershellScript(fileLines()),
        "POSIX path of (choose file)", "file path:",
    };
    return p;
}

const Picker& imagePicker() {
    static const Picker p{
        {"--file-selection", "--file-filter=Images | " + std::string(kImagePatterns)},
        {"--getopenfilename", ".", std::string(kImagePatterns)},
        powershellScript(
            fileLines("$file.Filter = \"Image files|" + std::string(kImagePatterns) + "|All files|*.*\"")),
        "POSIX path of (choose file)",
        "image file path (" + std::string(kImagePatterns) + "):",
        true,
    };
    return p;
}

// The lock covers both the prompt and the read so another picker cannot answer in between; end of
// input throws, while an empty line returns an empty string rather than nothing.
std::string typedPath(std::string_view opening, const Picker& picker) {
    std::lock_guard lock(consoleMutex);
    *consoleOut << opening << " Please enter " << picker.asking << std::endl;
    std::string line;
    if (!std::getline(*consoleIn, line))
        throw CallError("End of input while waiting for a path on the console");
    return workspace::trimmed(line);
}

struct Ran {
    bool ok;
    std::string out;  // trimmed
};

// Runs a picker program by name, with the backend's own standard input, and
// takes its standard output as text; standard error is dropped.
Ran runPicker(const std::string& program, const std::vector<std::string>& args) {
    platform::ProcessResult r = platform::run(program, args);
    // Output that is not valid UTF-8 throws; the Windows and Darwin branches catch this and ask on
    // the console, the Linux branch lets it out.
    if (!workspace::validUtf8(r.out)) throw CallError("The output of " + program + " is not valid UTF-8");
    return {r.success(), workspace::trimmed(r.out)};
}

// Takes a copy, lowers only ASCII letters, then matches suffixes: "Photo.JPG" becomes "photo.jpg"
// and matches ".jpg".
bool hasImageSuffix(std::string path) {
    for (char& c : path)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::string_view suffix : kImageSuffixes)
        if (path.ends_with(suffix)) return true;
    return false;
}

PickResult pick(const platform::SystemFacts& system, const Picker& picker) {
    const std::string name = system.systemName();
    if (name == "Linux") {
        const char* program = system.which("zenity")    ? "zenity"
                              : system.which("kdialog") ? "kdialog"
                                                        : nullptr;
        if (!program) return typedPath("No native dialog available.", picker);
        // The first letter tells zenity from kdialog, the only two names program can hold here.
        Ran r = runPicker(program, program[0] == 'z' ? picker.zenity : picker.kdialog);
        // A failing exit, as on a closed window, gives nothing; a success with empty output gives
        // an empty string.
        return r.ok ? PickResult(r.out) : std::nullopt;
    }
    constexpr std::string_view failedOpening = "Failed to open native dialog.";
    if (name == "Windows") {
        try {
            Ran r = runPicker("powershell", {"-Command", picker.powershell});
            // The script prints nothing on cancel, so on Windows empty output also counts as no
            // choice.
            return r.ok && !r.out.empty() ? PickResult(r.out) : std::nullopt;
        } catch (const std::exception&) {
            return typedPath(failedOpening, picker);
        }
    }
    if (name == "Darwin") {
        try {
            Ran r = runPicker("osascript", {"-e", picker.osascript});
            if (!r.ok) return std::nullopt;
            // The chosen file is checked after the fact; a rejected one gives nothing, with the
            // message printed under the console lock.
            if (picker.imagesOnly && !hasImageSuffix(r.out)) {
                std::lock_guard lock(consoleMutex);
                *consoleOut << "Selected file is not a supported image format (" << kImagePatterns << ")"
                            << std::endl;
                return std::nullopt;
            }
            return r.out;
        } catch (const std::exception&) {
            return typedPath(failedOpening, picker);
        }
    }
    // Any other system name goes straight to the console.
    return typedPath("Unknown system.", picker);
}

}  // namespace

PickResult open_native_folder_dialog(const platform::SystemFacts& system) {
    return pick(system, folderPicker());
}
PickResult open_native_file_dialog(const platform::SystemFacts& system) {
    return pick(system, filePicker());
}
PickResult open_native_pic_file_dialog(const platform::SystemFacts& system) {
    return pick(system, imagePicker());
}

ConsoleSwap::ConsoleSwap(std::istream& in, std::ostream& out) : oldIn_(consoleIn), oldOut_(consoleOut) {
    std::lock_guard lock(consoleMutex);
    consoleIn = &in;
    consoleOut = &out;
}

// Restores the pointers found at construction, so nested swaps must end in reverse order.
ConsoleSwap::~ConsoleSwap() {
    std::lock_guard lock(consoleMutex);
    consoleIn = oldIn_;
    consoleOut = oldOut_;
}

}  // namespace wb::dialogs
