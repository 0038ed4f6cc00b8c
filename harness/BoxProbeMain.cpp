// boxprobe: starts a program, prints each message box it shows, answers OK, and prints the
// exit code. Usage: boxprobe [--cwd DIR] PROGRAM [ARGS...]
#include <stdio.h>

#include "BoxProbe.h"

namespace {
std::string Quote(const char* arg) {
    std::string s(arg);
    return s.find_first_of(" \t\"") == std::string::npos ? s : "\"" + s + "\"";
}
}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    const char* cwd = nullptr;
    if (argc > 2 && strcmp(argv[1], "--cwd") == 0) {
        cwd = argv[2];
        first = 3;
    }
    if (first >= argc) {
        fprintf(stderr, "usage: boxprobe [--cwd DIR] PROGRAM [ARGS...]\n");
        return 2;
    }
    std::string commandLine = Quote(argv[first]);
    for (int i = first + 1; i < argc; ++i)
        commandLine += " " + Quote(argv[i]);

    RunOptions options;
    options.currentDir = cwd;
    ProbedRun run = RunAndAnswer(commandLine, options);
    if (!run.started) {
        fprintf(stderr, "boxprobe: cannot start %s (error %lu)\n", commandLine.c_str(),
                run.startError);
        return 2;
    }
    for (const MessageBoxView& box : run.boxes) {
        printf("message box: [%s] %s\n", box.hasIcon ? "warning" : "no icon",
               WideToUtf8(box.caption).c_str());
        printf("  %s\n", WideToUtf8(box.text).c_str());
        printf("  pressed OK\n");
    }
    if (run.exited)
        printf("exit code: %lu\n", run.exitCode);
    if (!run.problem.empty())
        printf("boxprobe: %s\n", run.problem.c_str());
    fflush(stdout);
    return run.problem.empty() && run.exited ? 0 : 1;
}
