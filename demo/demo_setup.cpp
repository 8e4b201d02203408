// The demo's setup program for the Windows build (kiv_s32.exe). The
// pre-setup starts it from the temporary directory it expanded the archive
// into, and waits until it ends. It tells where it runs and what came with
// it; with KEVA_SETUP_MARKS naming a folder (the whole-program tests) it
// writes those facts (its arguments too) there as files instead of showing a window, and stays
// KEVA_SETUP_STAY seconds (1 when unset).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.h"
#include "platform/text_codec.h"
#include "platform/window_system.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

// Names in UTF-8: on Windows any folder a user has, whatever its letters.
std::string Utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(Utf8Of(entry.path().filename()));
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    return text;
}

void Note(const fs::path& marks, const std::string& name, const std::string& text) {
    std::ofstream(marks / name, std::ios::binary) << text;
}

}  // namespace

int Main(const std::vector<std::string>& arguments) {
    const size_t argc = arguments.size();
    const std::string self = Utf8FileName(ModuleFileName());
    const fs::path here = fs::path(std::u8string(self.begin(), self.end())).parent_path();
    const char* marksFolder = std::getenv("KEVA_SETUP_MARKS");
    if (marksFolder != nullptr && *marksFolder != '\0') {
        const fs::path marks = marksFolder;
        Note(marks, "args", std::to_string(argc - 1) + "\n");
        std::string argv;
        for (size_t i = 1; i < argc; ++i) argv += Utf8FileName(arguments[i]) + "\n";
        Note(marks, "argv", argv);
        Note(marks, "path", self + "\n");
        Note(marks, "listing_start", Listing(here));
        // Stays a moment: the pre-setup must still be waiting when it ends
        // (or, for a test of the close, have ended before it).
        const char* stay = std::getenv("KEVA_SETUP_STAY");
        std::this_thread::sleep_for(std::chrono::seconds(stay ? std::atoi(stay) : 1));
        Note(marks, "listing_end", Listing(here));
        Note(marks, "done", "done\n");
        return 0;
    }
    std::ostringstream text;
    text << "Demo setup program running as " << self << "\n\narguments: " << argc - 1
         << "\n\nfiles in " << Utf8Of(here) << ":\n";
    std::string names = Listing(here);
    for (char& c : names)
        if (c == '\n') c = ' ';
    text << names << "\n\nThe pre-setup waits until you press OK, then removes them.";
    if (const auto windows = OpenWindowSystem())
        windows->MessageBox(text.str(), "Demo setup program", TMsgIcon::None);
    return 0;
}

}  // namespace keva

int main(int argc, char** argv) { return keva::Main(keva::ProgramArguments(argc, argv)); }
