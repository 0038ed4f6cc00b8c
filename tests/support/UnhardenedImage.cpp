// The pe_image check's positive control: a GUI image linked without the patcher's hardening
// flags, with a section both writable and executable, that registers a frame-based handler.
#include <windows.h>

__asm__(".section .wxcode,\"awx\"\n\t.globl _WritableCode\n_WritableCode:\n\tret\n\t.text");
extern "C" void WritableCode();

namespace {
// The classic SEH prologue: the handler record goes at fs:[0].
void RegisterFrameHandler(void* record) {
    __asm__ volatile("movl %0, %%eax\n\tmovl %%eax, %%fs:0" : : "r"(record) : "eax", "memory");
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    WritableCode();
    if (GetTickCount() == 1)
        RegisterFrameHandler(nullptr);
    return MessageBoxA(nullptr, "control", "control", MB_OK);
}
