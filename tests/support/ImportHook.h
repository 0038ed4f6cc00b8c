#pragma once

#include <windows.h>

// While one lives, this executable's own calls of `function` of `dll` go to `replacement`: the
// slot of its import table is swapped, and put back on destruction.
class ImportHook {
public:
    ImportHook(const char* function, void* replacement, const char* dll = "KERNEL32.dll");
    ~ImportHook();
    ImportHook(const ImportHook&) = delete;
    ImportHook& operator=(const ImportHook&) = delete;

    // False when the executable imports no such function by name.
    bool Installed() const { return m_slot != nullptr; }
    // What the slot held before: the system's function.
    void* Original() const { return m_original; }

private:
    void** m_slot = nullptr;
    void* m_original = nullptr;
};
