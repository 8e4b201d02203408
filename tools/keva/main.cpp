// keva: list, test, extract and inspect archives and pre-setup programs, and
// build them. Each subcommand lives in its own file; this one parses the
// command line and turns each family of errors into an exit status:
//   0  all is well
//   1  damaged data, a failed or refused entry, a file that cannot be read or written
//   2  a usage error (unknown option, missing argument, bad key), with a one-line hint
#include <CLI/CLI.hpp>

#include <iostream>
#include <new>

#include "tools/keva/cli.h"

int main(int argc, char** argv) {
    CLI::App app{
        "List, test, extract and inspect archives and the pre-setup programs that "
        "carry them, and build both.",
        "keva"};
    app.set_version_flag("--version", std::string("keva ") + KEVA_VERSION);
    app.require_subcommand(1);
    app.footer(
        "Run \"keva SUBCOMMAND --help\" for the options of a subcommand. Keys for locked "
        "entries come from --key-file or the environment variable KEVA_KEY.");

    CommandRun run;
    AddListCommand(app, run);
    AddTestCommand(app, run);
    AddExtractCommand(app, run);
    AddInfoCommand(app, run);
    AddPackCommand(app, run);
    AddBuildCommand(app, run);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version print and succeed; every other error prints with the hint.
        return app.exit(error) == 0 ? ExitOk : ExitUsage;
    }
    try {
        return run();
    } catch (const UsageError& error) {
        std::cerr << "keva: " << error.Message() << "\nRun with --help for more information.\n";
        return ExitUsage;
    } catch (const Exception& error) {
        std::cerr << "keva: " << error.Message() << '\n';
        return ExitFailed;
    } catch (const std::bad_alloc&) {
        std::cerr << "keva: out of memory\n";
        return ExitFailed;
    } catch (const std::exception& error) {
        // File system errors of the build side, and the packer's size limits.
        std::cerr << "keva: " << error.what() << '\n';
        return ExitFailed;
    }
}
