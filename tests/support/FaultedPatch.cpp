// Linked into a copy of the patcher for the end-to-end tests: before WinMain runs, it sets up
// the fault that the environment names, so that the run meets it where a player's would.
//   VESKARN_FAULT=swap   at the VESKARN_FAULT_AT'th payload lookup, VESKARN_FAULT_TARGET is
//                        moved aside for a symbolic link to VESKARN_FAULT_LEADS_TO (LinkSwap)
//   VESKARN_FAULT=write  the VESKARN_FAULT_AT'th WriteFile writes half its bytes and fails
//                        with a full disk (FailingWrites)
//   VESKARN_FAULT=alloc  from the VESKARN_FAULT_AT'th call of this executable's malloc on,
//                        every one fails, as when memory runs out (ImportHook)
// A fault that cannot be set up ends the process at once with exit code 3, and no box.
#include <stdlib.h>

#include <memory>

#include "support/FailingWrites.h"
#include "support/ImportHook.h"
#include "support/LinkSwap.h"
#include "support/TestSupport.h"

namespace {

using MallocFn = void*(__cdecl*)(size_t);
MallocFn g_malloc = nullptr;
int g_allocationsLeft = 0;

void* __cdecl RunningOutMalloc(size_t size) {
    if (g_allocationsLeft == 0)
        return nullptr;
    --g_allocationsLeft;
    return g_malloc(size);
}

struct InjectedFault {
    InjectedFault() {
        std::string kind = EnvVar("VESKARN_FAULT");
        int at = static_cast<int>(strtol(EnvVar("VESKARN_FAULT_AT").c_str(), nullptr, 10));
        bool installed = false;
        if (kind == "swap" && at > 0) {
            swap = std::make_unique<LinkSwap>(EnvVar("VESKARN_FAULT_TARGET"),
                                              EnvVar("VESKARN_FAULT_LEADS_TO"), at);
            installed = swap->Installed();
        } else if (kind == "write" && at > 0) {
            writes = std::make_unique<FailingWrites>(1, ERROR_DISK_FULL, at - 1, true);
            installed = writes->Installed();
        } else if (kind == "alloc" && at > 0) {
            g_allocationsLeft = at - 1;
            allocations = std::make_unique<ImportHook>(
                "malloc", reinterpret_cast<void*>(&RunningOutMalloc), "msvcrt.dll");
            g_malloc = reinterpret_cast<MallocFn>(allocations->Original());
            installed = allocations->Installed();
        }
        if (!installed)
            ExitProcess(3);
    }
    std::unique_ptr<LinkSwap> swap;
    std::unique_ptr<FailingWrites> writes;
    std::unique_ptr<ImportHook> allocations;
};

InjectedFault g_fault;  // NOLINT(cert-err58-cpp): the fault is set up before the run, or none

}  // namespace
