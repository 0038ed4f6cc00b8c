// Times launch to message box: the patcher on a fresh unpatched installation against a
// program that only shows the same box, interleaved A B A B ...
// Usage: launch_timer PATCHER BASELINE INSTALL_DIR PAIRS
#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BoxProbe.h"
#include "support/TestSupport.h"

namespace {

struct Target {
    const char* relativePath;
    DWORD unpatchedSize;
};
const Target kTargets[] = {
    {"Sound\\Li13_01_84.mp3", 47889},
    {"Sound\\Sc1Gen_09.mp3", 22849},
    {"Models\\Sound.txt", 83730},
};

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

// Seconds from CreateProcess to a visible box; the box is then answered and the process
// waited for. Negative on failure.
double TimeToBox(const std::string& exe, std::string& caption) {
    std::string line = "\"" + exe + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    LARGE_INTEGER start, shown;
    QueryPerformanceCounter(&start);
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    std::vector<HWND> boxes;
    for (;;) {
        boxes = FindDialogs(process.dwProcessId);
        if (!boxes.empty() || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0)
            break;
        Sleep(1);
    }
    QueryPerformanceCounter(&shown);
    double seconds = -1;
    if (!boxes.empty()) {
        seconds = Seconds(start, shown);
        char text[256] = "";
        GetWindowTextA(boxes.front(), text, sizeof(text));
        caption = text;
        MessageBoxView view;
        view.hwnd = boxes.front();
        PressOk(view);
    }
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return seconds;
}

const DWORD kSettleMs = 150;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: launch_timer PATCHER BASELINE INSTALL_DIR PAIRS\n");
        return 2;
    }
    std::string patcher = argv[1], baseline = argv[2], dir = argv[3];
    int pairs = atoi(argv[4]);
    std::vector<double> a, b, ratios;
    std::string successCaption;
    for (int i = 0; i < pairs; ++i) {
        for (const Target& t : kTargets) {
            if (!WriteBytes(dir + t.relativePath, std::string(t.unpatchedSize, '\0'))) {
                fprintf(stderr, "launch_timer: cannot write %s%s\n", dir.c_str(), t.relativePath);
                return 1;
            }
        }
        // Each launch starts from a quiet system: no set-up writes or process teardown of
        // the previous launch still under way.
        std::string captionA, captionB;
        Sleep(kSettleMs);
        double ta = TimeToBox(patcher, captionA);
        Sleep(kSettleMs);
        double tb = TimeToBox(baseline, captionB);
        if (ta < 0 || tb < 0 || captionA != captionB) {
            fprintf(stderr, "launch_timer: pair %d failed (the patcher %s its success box)\n", i + 1,
                    captionA == captionB ? "showed" : "did not show");
            return 1;
        }
        a.push_back(ta);
        b.push_back(tb);
        ratios.push_back(ta / tb);
        printf("pair %2d: patcher %7.1f ms, baseline %7.1f ms, ratio %.3f\n", i + 1, ta * 1000, tb * 1000, ta / tb);
    }
    printf("launch to message, median of %d pairs: patcher %.1f ms, baseline %.1f ms\n", pairs,
           Median(a) * 1000, Median(b) * 1000);
    printf("median of the pairwise ratios: %.3f (goal: at most 1.05)\n", Median(ratios));
    return 0;
}
