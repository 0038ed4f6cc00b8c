// The least program with the patcher's failure signal, one throw and one catch, built with the
// patcher's flags and its trims of the run-time: what the toolchain alone puts in the image.
#include <windows.h>

namespace {
// Out of line and on the command line, so that the compiler keeps both the throw and the catch.
__attribute__((noinline)) void FailOnArgument(const char* commandLine) {
    if (commandLine[0] != '\0')
        throw 1;
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    try {
        FailOnArgument(commandLine);
    } catch (int) {
        return 1;
    }
    return 0;
}
