// A program outside the project that uses the installed archive library:
// expands every entry of an archive below a directory.
#include <keva/archive/component.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: consumer ARCHIVE DIR\n", stderr);
        return 2;
    }
    keva::TSqueezer squeezer;
    squeezer.SetTargetPath(argv[2]);
    squeezer.MakeDirectories = true;
    try {
        squeezer.ExpandArchiveFile(argv[1], nullptr);
    } catch (const keva::Exception& error) {
        std::fprintf(stderr, "consumer: %s\n", error.what());
        return 1;
    }
    return 0;
}
