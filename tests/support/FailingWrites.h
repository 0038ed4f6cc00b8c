#pragma once

#include <windows.h>

// While one lives, the next `count` WriteFile calls made through this executable's own import
// table fail with `error`, writing nothing; the calls after them are the system's. It swaps the
// import table's entry, so only the code linked into the executable (CFile) meets the faults.
class FailingWrites {
public:
    FailingWrites(int count, DWORD error);
    ~FailingWrites();
    FailingWrites(const FailingWrites&) = delete;
    FailingWrites& operator=(const FailingWrites&) = delete;

    // False when the executable's import table has no WriteFile of KERNEL32 to swap.
    bool Installed() const { return m_slot != nullptr; }
    // The calls that reached the system after the failures.
    int PassedOn() const;

private:
    void** m_slot = nullptr;
    void* m_original = nullptr;
};
