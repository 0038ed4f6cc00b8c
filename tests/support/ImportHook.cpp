#include "support/ImportHook.h"

#include <string.h>

namespace {

// The slot through which this executable's own code calls `function` of `dll`, found by the
// name the import was made with; null when there is none.
void** ImportSlot(const char* dll, const char* function) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return nullptr;
    for (auto* imported = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         imported->Name != 0; ++imported) {
        if (_stricmp(reinterpret_cast<const char*>(base + imported->Name), dll) != 0)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imported->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imported->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto* name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char*>(name->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

// The loader left the slots read-only.
void Store(void** slot, void* value) {
    DWORD was = 0;
    VirtualProtect(static_cast<void*>(slot), sizeof(*slot), PAGE_READWRITE, &was);
    *slot = value;
    VirtualProtect(static_cast<void*>(slot), sizeof(*slot), was, &was);
}

}  // namespace

ImportHook::ImportHook(const char* function, void* replacement, const char* dll)
    : m_slot(ImportSlot(dll, function)) {
    if (!m_slot)
        return;
    m_original = *m_slot;
    Store(m_slot, replacement);
}

ImportHook::~ImportHook() {
    if (m_slot)
        Store(m_slot, m_original);
}
