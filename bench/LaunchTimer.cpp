// Times launch to message box: the patcher against other programs that show the same box (a
// second build of the patcher, baselines), each launched on a fresh unpatched installation.
// Rounds run the programs in turn, in one order and then in the reverse one (A B C, C B A,
// ...), so that no program always goes first; the first round warms up and is dropped. Prints
// each program's median and, for each other program, the median of the per-round ratios
// patcher / other with a 95% bootstrap interval.
// Usage: launch_timer INSTALL_DIR ROUNDS PATCHER OTHER...
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BoxProbe.h"
#include "app/PatchTargets.h"

namespace {

// A fresh unpatched target: `size` zero bytes, in a folder that already exists.
bool WriteUnpatched(const std::string& path, DWORD size) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::string zeros(size, '\0');
    DWORD written = 0;
    BOOL ok = WriteFile(file, zeros.data(), size, &written, nullptr) && written == size;
    return CloseHandle(file) && ok;
}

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
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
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

// Each launch starts from a quiet system: no set-up writes or teardown of the last launch
// still under way.
const DWORD kSettleMs = 150;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The 2.5th and 97.5th percentiles of the median of `values` resampled with replacement;
// a fixed seed, so the same figures give the same interval.
void BootstrapInterval(const std::vector<double>& values, double& low, double& high) {
    const int kResamples = 10000;
    unsigned state = 20261218u;
    std::vector<double> medians;
    medians.reserve(kResamples);
    std::vector<double> sample(values.size());
    for (int r = 0; r < kResamples; ++r) {
        for (double& v : sample) {
            state = state * 1664525u + 1013904223u;
            v = values[(state >> 8) % values.size()];
        }
        medians.push_back(Median(sample));
    }
    std::sort(medians.begin(), medians.end());
    low = medians[size_t(kResamples * 0.025)];
    high = medians[size_t(kResamples * 0.975) - 1];
}

std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    // The medians need at least one round; atoi would take "0", "-3" and "ten" alike.
    char* end = nullptr;
    const long parsed = argc < 5 ? 0 : strtol(argv[2], &end, 10);
    if (argc < 5 || end == argv[2] || *end != '\0' || parsed < 1 || parsed > 100000) {
        fprintf(stderr,
                "usage: launch_timer INSTALL_DIR ROUNDS PATCHER OTHER... (ROUNDS from 1 to "
                "100000)\n");
        return 2;
    }
    const int rounds = static_cast<int>(parsed);
    std::string dir = argv[1];
    std::vector<std::string> programs(argv + 3, argv + argc);
    const size_t n = programs.size();
    std::vector<std::vector<double>> times(n);

    for (int round = 0; round <= rounds; ++round) {
        std::vector<double> t(n);
        std::vector<std::string> captions(n);
        for (size_t k = 0; k < n; ++k) {
            size_t p = round % 2 ? n - 1 - k : k;
            // Before every launch alike, whichever of them patch.
            for (const PatchTarget& target : kPatchTargets) {
                if (!WriteUnpatched(dir + target.relativePath, target.unpatchedSize)) {
                    fprintf(stderr, "launch_timer: cannot write %s%s\n", dir.c_str(),
                            target.relativePath);
                    return 1;
                }
            }
            Sleep(kSettleMs);
            t[p] = TimeToBox(programs[p], captions[p]);
            if (t[p] < 0) {
                fprintf(stderr, "launch_timer: round %d: %s showed no box\n", round,
                        BaseName(programs[p]).c_str());
                return 1;
            }
        }
        for (size_t p = 1; p < n; ++p) {
            if (captions[p] != captions[0]) {
                fprintf(
                    stderr,
                    "launch_timer: round %d: %s and the patcher showed different boxes (did the "
                    "patcher fail?)\n",
                    round, BaseName(programs[p]).c_str());
                return 1;
            }
        }
        fprintf(stderr, "\rlaunch_timer: round %d of %d", round, rounds);
        if (round == rounds)
            fprintf(stderr, "\n");
        fflush(stderr);
        if (round == 0)
            continue;  // warm-up
        for (size_t p = 0; p < n; ++p)
            times[p].push_back(t[p]);
    }

    printf("%d rounds after a warm-up one, order alternating\n", rounds);
    for (size_t p = 0; p < n; ++p)
        printf("  %-26s median %7.1f ms\n", BaseName(programs[p]).c_str(), Median(times[p]) * 1000);
    for (size_t p = 1; p < n; ++p) {
        std::vector<double> ratios;
        ratios.reserve(rounds);
        for (int r = 0; r < rounds; ++r)
            ratios.push_back(times[0][r] / times[p][r]);
        double low = 0, high = 0;
        BootstrapInterval(ratios, low, high);
        printf("  %s / %s: median ratio %.3f, 95%% interval %.3f to %.3f\n",
               BaseName(programs[0]).c_str(), BaseName(programs[p]).c_str(), Median(ratios), low,
               high);
    }
    return 0;
}
