#pragma once

#include <windows.h>

#include "support/ImportHook.h"

// While one lives, the WriteFile calls made through this executable's own import table after
// the first `after` fail, `count` of them, with `error`; the calls after them are the system's
// again. A failing call writes nothing, or with `halfFirst` the first half of its bytes, as a
// disk that fills in the middle does. It swaps the import table's entry, so only the code
// linked into the executable (CFile) meets the faults.
class FailingWrites {
public:
    FailingWrites(int count, DWORD error, int after = 0, bool halfFirst = false);
    FailingWrites(const FailingWrites&) = delete;
    FailingWrites& operator=(const FailingWrites&) = delete;

    // False when the executable's import table has no WriteFile of KERNEL32 to swap.
    bool Installed() const { return m_hook.Installed(); }
    // The calls that reached the system whole.
    int PassedOn() const;

private:
    ImportHook m_hook;
};
