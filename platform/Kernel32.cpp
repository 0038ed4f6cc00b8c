#include "platform/Kernel32.h"

FARPROC FindKernel32Proc(const char* name) {
    return GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
}
