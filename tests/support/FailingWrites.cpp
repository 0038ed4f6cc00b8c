/*
 * Stands in for the executable's imported WriteFile and fails a planned run of calls. The
 * constructor swaps the import slot and loads the file-wide counters; the replacement spends the
 * passes first, then the failures, then forwards the rest.
 */
#include "support/FailingWrites.h"

namespace {

using WriteFileFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
WriteFileFn g_system = nullptr;
int g_passesBefore = 0;
int g_failuresLeft = 0;
DWORD g_error = 0;
bool g_halfFirst = false;
int g_passedOn = 0;

BOOL WINAPI FailingWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written,
                             LPOVERLAPPED overlapped) {
    if (g_passesBefore > 0) {
        --g_passesBefore;
    } else if (g_failuresLeft > 0) {
        --g_failuresLeft;
        DWORD done = 0;
        // A 5-byte write sends 2 bytes and reports 2; a 1-byte write halves to 0, so nothing is
        // sent.
        if (g_halfFirst && count / 2 > 0)
            g_system(file, buffer, count / 2, &done, overlapped);
        if (written)
            *written = done;
        // Set last, because the half write above can change the thread's last error.
        SetLastError(g_error);
        return FALSE;
    }
    ++g_passedOn;
    return g_system(file, buffer, count, written, overlapped);
}

}  // namespace

FailingWrites::FailingWrites(int count, DWORD error, int after, bool halfFirst)
    : m_hook("WriteFile", reinterpret_cast<void*>(&FailingWriteFile)) {
    // No call comes between the swap and these: the tests run on one thread.
    g_system = reinterpret_cast<WriteFileFn>(m_hook.Original());
    g_passesBefore = after;
    g_failuresLeft = count;
    g_error = error;
    g_halfFirst = halfFirst;
    g_passedOn = 0;
}

int FailingWrites::PassedOn() const {
    return g_passedOn;
}
