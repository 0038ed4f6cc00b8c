#pragma once

#include <windows.h>

// A kernel32 function that older Windows lacks, looked up at run time so that the program
// still starts there: null where the system lacks it.
FARPROC FindKernel32Proc(const char* name);

template <typename Fn>
Fn FindKernel32Function(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(FindKernel32Proc(name)));
}
