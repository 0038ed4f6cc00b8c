#include "support/LinkSwap.h"

#include "support/TestSupport.h"

namespace {

using FindResourceAFn = HRSRC(WINAPI*)(HMODULE, LPCSTR, LPCSTR);
FindResourceAFn g_system = nullptr;
// The names live in a function's statics, so that a fault set up before main (FaultedPatch.cpp)
// finds them made.
std::string& Target() {
    static std::string target;
    return target;
}
std::string& LeadsTo() {
    static std::string leadsTo;
    return leadsTo;
}
int g_callsLeft = 0;
bool g_swapped = false;

HRSRC WINAPI SwappingFindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    if (g_callsLeft > 0) {
        --g_callsLeft;
        if (g_callsLeft == 0)
            g_swapped = MoveFileA(Target().c_str(), (Target() + ".moved").c_str()) &&
                        MakeSymbolicLink(LeadsTo(), Target());
    }
    return g_system(module, name, type);
}

}  // namespace

LinkSwap::LinkSwap(const std::string& target, const std::string& leadsTo, int nth)
    : m_hook("FindResourceA", reinterpret_cast<void*>(&SwappingFindResourceA)) {
    // No call comes between the swap and these: the tests run on one thread.
    g_system = reinterpret_cast<FindResourceAFn>(m_hook.Original());
    Target() = target;
    LeadsTo() = leadsTo;
    g_callsLeft = nth;
    g_swapped = false;
}

bool LinkSwap::Swapped() {
    return g_swapped;
}
