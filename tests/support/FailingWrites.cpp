#include "support/FailingWrites.h"

#include <string.h>

namespace {

using WriteFileFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
WriteFileFn g_system = nullptr;
int g_failuresLeft = 0;
DWORD g_error = 0;
int g_passedOn = 0;

BOOL WINAPI FailingWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written,
                             LPOVERLAPPED overlapped) {
    if (g_failuresLeft > 0) {
        --g_failuresLeft;
        if (written)
            *written = 0;
        SetLastError(g_error);
        return FALSE;
    }
    ++g_passedOn;
    return g_system(file, buffer, count, written, overlapped);
}

// The import table's slot of KERNEL32!WriteFile in this executable, found by the name the
// import was made with; null when there is none.
void** WriteFileSlot() {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return nullptr;
    for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         dll->Name != 0; ++dll) {
        if (_stricmp(reinterpret_cast<const char*>(base + dll->Name), "KERNEL32.dll") != 0)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(name->Name), "WriteFile") == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

void Store(void** slot, void* value) {
    DWORD was = 0;
    VirtualProtect(static_cast<void*>(slot), sizeof(*slot), PAGE_READWRITE, &was);
    *slot = value;
    VirtualProtect(static_cast<void*>(slot), sizeof(*slot), was, &was);
}

}  // namespace

FailingWrites::FailingWrites(int count, DWORD error) {
    m_slot = WriteFileSlot();
    if (!m_slot)
        return;
    m_original = *m_slot;
    g_system = reinterpret_cast<WriteFileFn>(m_original);
    g_failuresLeft = count;
    g_error = error;
    g_passedOn = 0;
    Store(m_slot, reinterpret_cast<void*>(&FailingWriteFile));
}

FailingWrites::~FailingWrites() {
    if (m_slot)
        Store(m_slot, m_original);
}

int FailingWrites::PassedOn() const {
    return g_passedOn;
}
