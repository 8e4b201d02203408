// The installer's options: one table, read by the parser and by --help.
#include "presetup/options.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/ascii_case.h"
#include "platform/word_wrap.h"

namespace keva {

namespace {

// One row of the option table. apply receives the option's value, which is empty for a switch,
// only after the parser has checked it. Any action other than Run makes the option an action of
// its own, and a command line may name only one such action.
struct InstallerOption {
    const char* name;
    const char* slashName;   // the Windows form, or null
    const char* value;       // the value's name, or null for a switch
    InstallerAction action;  // Run: the option sets something for the run
    void (*apply)(InstallerOptions&, const std::string& value);
    const char* help;
};

// The apply for options whose whole effect is their action, which the parser records itself.
void Nothing(InstallerOptions&, const std::string&) {}

// The parser's Find returns the first row that matches, and --help lists the rows in this order.
constexpr std::array kOptions{
    InstallerOption{"--help", "/?", nullptr, InstallerAction::Help, Nothing,
                    "show this text and end"},
    InstallerOption{"--yes", "/S", nullptr, InstallerAction::Run,
                    [](InstallerOptions& o, const std::string&) { o.yes = true; },
                    "run unattended: as if OK were pressed at once; a message ends the run "
                    "with status 1 instead of waiting"},
    InstallerOption{"--quiet", nullptr, nullptr, InstallerAction::Run,
                    [](InstallerOptions& o, const std::string&) { o.yes = o.quiet = true; },
                    "run unattended and show nothing: no dialog, no progress lines "
                    "(with --extract: no progress bar)"},
    InstallerOption{"--list", nullptr, nullptr, InstallerAction::List, Nothing,
                    "list the entries of the archive, as keva list does"},
    InstallerOption{"--info", nullptr, nullptr, InstallerAction::Info, Nothing,
                    "show the payload, as keva info does"},
    InstallerOption{"--check", nullptr, nullptr, InstallerAction::Check, Nothing,
                    "verify the installer: its digest, and every entry expanded into nothing "
                    "with its checksum compared; nothing is written"},
    InstallerOption{"--extract", nullptr, "DIR", InstallerAction::Extract,
                    [](InstallerOptions& o, const std::string& dir) { o.directory = dir; },
                    "write the entries and the data file (zdata1.dsk) into DIR and start "
                    "nothing; no name leaves DIR, no link is followed"},
    InstallerOption{"--force", nullptr, nullptr, InstallerAction::Run,
                    [](InstallerOptions& o, const std::string&) { o.force = true; },
                    "let --extract replace existing files"},
};

// The option that the argument names, or null. value: what "--name=value" carries.
const InstallerOption* Find(const std::string& argument, bool slashSwitches, std::string& value,
                            bool& inlineValue) {
    // For "--extract=DIR" the split comes at the first '=': name is "--extract" and value is
    // "DIR". Without an '=', substr with npos leaves name as the whole argument.
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    // Only a double-dash argument carries an inline value. "/S=x" keeps its '=' and so matches no
    // name and no slash form.
    inlineValue = argument.starts_with("--") && equals != std::string::npos;
    if (inlineValue) value = argument.substr(equals + 1);
    for (const InstallerOption& option : kOptions) {
        // With an inline value, only rows that take a value can match. "--yes=1" therefore finds
        // nothing and is refused as an unknown option.
        if (name == option.name && (inlineValue ? option.value != nullptr : true)) return &option;
        // The Windows switches take either letter case, as Windows programs do.
        if (!inlineValue && slashSwitches && option.slashName != nullptr &&
            UpperAscii(argument) == option.slashName)
            return &option;
    }
    return nullptr;
}

constexpr int kHelpWidth = 79;
constexpr size_t kHelpIndent = 18;  // where the options' descriptions begin

// text wrapped to the help's width, each line after the first indented.
std::string Wrapped(const std::string& text, size_t indent) {
    // The descriptions get 79 - 18 = 61 columns. Each piece is measured by its byte count.
    const int width = kHelpWidth - static_cast<int>(indent);
    std::string wrapped;
    for (const TextSpan& line : WrapSpans(text, width, [](const std::string& piece) {
             return static_cast<int>(piece.size());
         })) {
        // Every line but the first gets its indent here. The caller's padded names supply the
        // first line's indent.
        if (!wrapped.empty()) wrapped += "\n" + std::string(indent, ' ');
        wrapped += text.substr(line.begin, line.end - line.begin);
    }
    return wrapped + "\n";
}

// Everything parsed before the problem is dropped. Only the action and the reason are set.
InstallerOptions Refused(const std::string& problem) {
    InstallerOptions refused;
    refused.action = InstallerAction::Usage;
    refused.problem = problem;
    return refused;
}

}  // namespace

InstallerOptions ParseInstallerOptions(const std::vector<std::string>& arguments,
                                       bool slashSwitches) {
    InstallerOptions options;
    const char* actionName = nullptr;
    bool help = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Everything after "--" goes to the setup program untouched, even arguments that look like
        // options.
        if (argument == "--") {
            options.setupArguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                          arguments.end());
            break;
        }
        std::string value;
        bool inlineValue = false;
        const InstallerOption* option = Find(argument, slashSwitches, value, inlineValue);
        if (option == nullptr) return Refused("unknown option " + argument);
        // A value not given inline is the next argument, as in "--extract DIR".
        if (option->value != nullptr && !inlineValue) {
            // If "--extract" is the last argument, the result is "--extract needs DIR".
            if (i + 1 == arguments.size())
                return Refused(std::string(option->name) + " needs " + option->value);
            // The next argument is taken as it stands, whatever it begins with.
            value = arguments[++i];
        }
        // "--extract=" gives an empty value and is refused the same way as a missing one.
        if (option->value != nullptr && value.empty())
            return Refused(std::string(option->name) + " needs " + option->value);
        // Help is only recorded, so the later arguments are still checked. For example, "--help
        // --bogus" is refused.
        if (option->action == InstallerAction::Help) {
            help = true;
            continue;
        }
        if (option->action != InstallerAction::Run) {
            // The names are compared as pointers into the table. A repeated "--list --list" points
            // at the same row's name and passes.
            if (actionName != nullptr && actionName != option->name)
                return Refused(std::string(actionName) + " and " + option->name +
                               " cannot be given together");
            actionName = option->name;
            options.action = option->action;
        }
        // apply also runs for actions. For "--extract a --extract b", the directory ends as "b".
        option->apply(options, value);
    }
    // Help wins over any other action, in any order. For example, "--list --help" ends as Help.
    if (help) options.action = InstallerAction::Help;
    return options;
}

std::string InstallerHelp(const std::string& name, const std::string& caption, bool slashSwitches) {
    std::string text = caption + "\n\nUsage: " + name + " [OPTION]... [-- ARGUMENT...]\n" +
                       Wrapped(
                           "Without options: the dialog; OK unpacks the files into a "
                           "directory of their own, starts the setup program, waits for it "
                           "and removes them.",
                           0) +
                       "\n";
    const auto item = [&](std::string names, const std::string& help) {
        names = "  " + names;
        // Names are padded to column 18, or followed by one space when longer. For example, "
        // --extract DIR" is 15 characters and is padded with 3 spaces.
        names.resize(std::max(names.size() + 1, kHelpIndent), ' ');
        text += names + Wrapped(help, kHelpIndent);
    };
    for (const InstallerOption& option : kOptions) {
        std::string names = option.name;
        if (option.value != nullptr) names += std::string(" ") + option.value;
        // The slash forms are shown only where the parser is told to accept them.
        if (slashSwitches && option.slashName != nullptr)
            names += std::string(", ") + option.slashName;
        item(names, option.help);
    }
    // This is not a table row, because the parser handles "--" before any lookup.
    item("-- ARGUMENT...", "hand the arguments that follow to the setup program");
    // The statuses 1 and 2 described here are InstallerFailed and InstallerUsage.
    text += "\n" + Wrapped(
                       "Exit status: the setup program's own when it ran; 1 when none ran "
                       "(cancelled, a damaged installer, a message in an unattended run) or "
                       "--list, --info, --check or --extract failed; 2 for a wrong command line; 0 "
                       "otherwise.",
                       0);
    return text;
}

}  // namespace keva
