// Every branch of the three pickers, run on Linux with the system name stubbed
// and fake picker programs on the PATH.
#include "dialogs/pickers.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "app/call_error.hpp"
#include "dialogs/fake_programs.hpp"

namespace wb::dialogs {
namespace {

using test::FakePrograms;

// Space-separated image patterns; the tests expect this exact text in the image prompt, the zenity
// filter, kdialog's arguments, the PowerShell Filter line and the Darwin rejection message.
const std::string kPatterns = "*.jpeg *.jpg *.png *.bmp *.svg *.webp *.tiff *.tif";

// One row per picker: its function, the prompt ending, and the exact argument lists expected for
// each external program.
struct Kind {
    const char* label;
    PickResult (*pick)(const platform::SystemFacts&);
    std::string asking;  // the end of the console prompts
    std::vector<std::string> zenity, kdialog;
    std::string powershell, osascript;
};

// Rebuilds the PowerShell script exactly as passed after -Command: a leading newline, each line
// followed by a newline, then twelve spaces. For example {"a"} gives "\na\n" and twelve spaces.
std::string ps(const std::vector<std::string>& lines) {
    std::string s = "\n";
    for (const auto& l : lines) s += l + "\n";
    return s + "            ";
}

// A function-local static, so the table is built once on first use and shared by every test.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> k = {
        {"folder",
         open_native_folder_dialog,
         "folder path:",
         {"--file-selection", "--directory"},
         {"--getexistingdirectory"},
         ps({"            Add-Type -AssemblyName System.Windows.Forms",
             "            $folder = New-Object System.Windows.Forms.FolderBrowserDialog",
             "            $result = $folder.ShowDialog()", "            if ($result -eq \"OK\") {",
             "                $folder.SelectedPath", "            }"}),
         "POSIX path of (choose folder)"},
        {"file",
         open_native_file_dialog,
         "file path:",
         {"--file-selection"},
         {"--getopenfilename"},
         ps({"            Add-Type -AssemblyName System.Windows.Forms",
             "            $file = New-Object System.Windows.Forms.OpenFileDialog",
             "            $result = $file.ShowDialog()", "            if ($result -eq \"OK\") {",
             "                $file.FileName", "            }"}),
         "POSIX path of (choose file)"},
        {"image",
         open_native_pic_file_dialog,
         "image file path (" + kPatterns + "):",
         {"--file-selection", "--file-filter=Images | " + kPatterns},
         {"--getopenfilename", ".", kPatterns},
         ps({"            Add-Type -AssemblyName System.Windows.Forms",
             "            $file = New-Object System.Windows.Forms.OpenFileDialog",
             "            $file.Filter = \"Image files|" + kPatterns + "|All files|*.*\"",
             "            $result = $file.ShowDialog()", "            if ($result -eq \"OK\") {",
             "                $file.FileName", "            }"}),
         "POSIX path of (choose file)"},
    };
    return k;
}

// fakes replaces PATH for the test's whole life, and console routes prompts to out and typed
// answers from in.
class Pickers : public ::testing::Test {
protected:
    FakePrograms fakes;
    std::istringstream in;
    std::ostringstream out;
    ConsoleSwap console{in, out};

    // Only the given name decides the branch; the host's real system name plays no part.
    static platform::RealSystem on(const char* name) { return platform::RealSystem(std::string(name)); }
    // clear() resets the eof and fail flags left by an earlier read to the end, or the next read
    // would fail at once. out is emptied so each check sees only new prompts.
    void typed(const std::string& text) {
        in.clear();
        in.str(text);
        out.str("");
    }
};

TEST_F(Pickers, ConsoleFallbackPromptsAndTrims) {
    // Linux without picker programs, and a system the pickers do not know.
    const std::pair<const char*, const char*> systems[] = {{"Linux", "No native dialog available."},
                                                           {"Plan9", "Unknown system."}};
    for (const auto& [system, opening] : systems) {
        for (const Kind& k : kinds()) {
            // Leading spaces and a tab, and trailing spaces and \r, are trimmed from the single
            // line read.
            typed("  \t/home/u/my project.txt  \r\nnext line\n");
            EXPECT_EQ(k.pick(on(system)), "/home/u/my project.txt") << system << " " << k.label;
            EXPECT_EQ(out.str(), std::string(opening) + " Please enter " + k.asking + "\n") << system;
            // Only one line is taken.
            std::string rest;
            // The next line is still readable, so the picker consumed exactly one line.
            std::getline(in, rest);
            EXPECT_EQ(rest, "next line");
        }
    }
    // An empty line gives "", not nullopt or an error. A last line without a newline is still
    // taken.
    typed("\n");
    EXPECT_EQ(open_native_folder_dialog(on("Linux")), "");  // an empty line is a result too
    typed("/last/line/without/end");
    EXPECT_EQ(open_native_file_dialog(on("Linux")), "/last/line/without/end");
}

TEST_F(Pickers, ConsoleEndOfInputIsAFailure) {
    // With in empty, all four systems end in the console. Linux and Plan9 have no picker here, and
    // Windows and Darwin fall back because fakes installed neither powershell nor osascript.
    for (const char* system : {"Linux", "Plan9", "Windows", "Darwin"}) {
        typed("");
        EXPECT_THROW(open_native_folder_dialog(on(system)), CallError) << system;
    }
}

TEST_F(Pickers, LinuxRunsZenityFirstThenKdialog) {
    fakes.add("zenity", 0, "/home/u/chosen\n");
    fakes.add("kdialog", 0, "/wrong");
    for (const Kind& k : kinds()) {
        EXPECT_EQ(k.pick(on("Linux")), "/home/u/chosen") << k.label;
        EXPECT_EQ(fakes.args("zenity"), FakePrograms::argLines(k.zenity)) << k.label;
    }
    // No args file means kdialog never ran: zenity answered first, and nothing was prompted.
    EXPECT_EQ(fakes.args("kdialog"), std::nullopt);
    EXPECT_EQ(out.str(), "");

    // onlyKde's PATH holds kdialog alone; the spaces around its answer are trimmed.
    FakePrograms onlyKde;  // a PATH with kdialog alone
    onlyKde.add("kdialog", 0, " /home/u/kde pick \n");
    for (const Kind& k : kinds()) {
        EXPECT_EQ(k.pick(on("Linux")), "/home/u/kde pick") << k.label;
        EXPECT_EQ(onlyKde.args("kdialog"), FakePrograms::argLines(k.kdialog)) << k.label;
    }
}

TEST_F(Pickers, LinuxStatusDecides) {
    struct Case {
        int status;
        std::string output;
        PickResult want;
    };
    // Status 0 returns the trimmed output even when it is empty; any nonzero status returns
    // nullopt whatever the output.
    const Case cases[] = {
        {0, "", ""},  // a program that answers nothing but succeeds gives an empty text
        {0, "\n", ""},
        {1, "/home/u/x\n", std::nullopt},
        {5, "", std::nullopt},
    };
    for (const Case& c : cases) {
        fakes.add("zenity", c.status, c.output);
        EXPECT_EQ(open_native_file_dialog(on("Linux")), c.want) << c.status << " " << c.output;
    }
    // The Linux branch lets the failures of the run through.
    fakes.add("zenity", 0, "bad \xFF bytes");
    // On Linux, output that is not valid text and a program that cannot start both throw CallError
    // instead of falling back to the console.
    EXPECT_THROW(open_native_file_dialog(on("Linux")), CallError);
    fakes.addBroken("zenity");
    EXPECT_THROW(open_native_file_dialog(on("Linux")), CallError);
    EXPECT_EQ(out.str(), "");
}

TEST_F(Pickers, WindowsRunsPowershellAndNeverAnswersEmpty) {
    for (const Kind& k : kinds()) {
        fakes.add("powershell", 0, "C:\\Users\\u\\pick me.png\r\n");
        EXPECT_EQ(k.pick(on("Windows")), "C:\\Users\\u\\pick me.png") << k.label;
        EXPECT_EQ(fakes.args("powershell"), FakePrograms::argLines({"-Command", k.powershell})) << k.label;
    }
    // On Windows a blank answer counts as no pick, giving nullopt, where Linux would give "".
    const std::pair<int, std::string> nulls[] = {{0, ""}, {0, " \r\n"}, {1, "C:\\x"}};
    for (const auto& [status, output] : nulls) {
        fakes.add("powershell", status, output);
        EXPECT_EQ(open_native_folder_dialog(on("Windows")), std::nullopt) << status << " " << output;
    }
    EXPECT_EQ(out.str(), "");
}

TEST_F(Pickers, DarwinRunsOsascriptAndTestsImageSuffixes) {
    for (const Kind& k : kinds()) {
        fakes.add("osascript", 0, "/Users/u/Pictures/Cat.PNG\n");
        EXPECT_EQ(k.pick(on("Darwin")), "/Users/u/Pictures/Cat.PNG") << k.label;
        EXPECT_EQ(fakes.args("osascript"), FakePrograms::argLines({"-e", k.osascript})) << k.label;
    }
    fakes.add("osascript", 1, "/Users/u/x.png");
    EXPECT_EQ(open_native_pic_file_dialog(on("Darwin")), std::nullopt);
    EXPECT_EQ(out.str(), "");

    // Only the image picker checks the suffix. The check ignores case, so Cat.PNG, b.JPG and g.Tif
    // pass; a rejection prints the pattern list and returns nullopt.
    fakes.add("osascript", 0, "/Users/u/notes.txt\n");
    EXPECT_EQ(open_native_file_dialog(on("Darwin")), "/Users/u/notes.txt");  // only images are tested
    EXPECT_EQ(open_native_pic_file_dialog(on("Darwin")), std::nullopt);
    EXPECT_EQ(out.str(), "Selected file is not a supported image format (" + kPatterns + ")\n");

    for (const char* name : {"a.jpeg", "b.JPG", "c.bmp", "d.svg", "e.webp", "f.tiff", "g.Tif"}) {
        fakes.add("osascript", 0, std::string("/p/") + name);
        EXPECT_EQ(open_native_pic_file_dialog(on("Darwin")), std::string("/p/") + name);
    }
}

TEST_F(Pickers, WindowsAndDarwinFallBackToTheConsole) {
    const std::pair<const char*, const char*> programs[] = {{"Windows", "powershell"},
                                                            {"Darwin", "osascript"}};
    for (const auto& [system, program] : programs) {
        // Missing, not startable, or answering bytes that are not text.
        for (int variant = 0; variant < 3; ++variant) {
            // Variant 0 leaves own empty, so the program is missing; 1 installs one that cannot
            // start; 2 answers bytes that are not text. Each falls back with the "Failed to open
            // native dialog." prompt.
            FakePrograms own;
            if (variant == 1) own.addBroken(program);
            if (variant == 2) own.add(program, 0, "\xC3(");
            for (const Kind& k : kinds()) {
                typed(" typed.txt \n");
                EXPECT_EQ(k.pick(on(system)), "typed.txt") << system << " " << variant << " " << k.label;
                EXPECT_EQ(out.str(), "Failed to open native dialog. Please enter " + k.asking + "\n");
            }
        }
    }
}

}  // namespace
}  // namespace wb::dialogs
