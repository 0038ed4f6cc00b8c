#include "Kernel32Seam.h"

#include <string.h>

#include "platform/Kernel32.h"

namespace {
const char* g_name = nullptr;
FARPROC g_standIn = nullptr;
}  // namespace

Kernel32StandIn::Kernel32StandIn(const char* name, FARPROC standIn) {
    g_name = name;
    g_standIn = standIn;
}

Kernel32StandIn::~Kernel32StandIn() {
    g_name = nullptr;
    g_standIn = nullptr;
}

FARPROC FindKernel32Proc(const char* name) {
    if (g_name && strcmp(name, g_name) == 0)
        return g_standIn;
    return GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
}
