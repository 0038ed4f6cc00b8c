#pragma once

#include <windows.h>

// The slot of this executable's import table through which its own code calls `function` of
// KERNEL32; null when it imports no such function by name.
void** Kernel32ImportSlot(const char* function);

// Puts `value` in an import slot, which the loader left read-only.
void StoreImportSlot(void** slot, void* value);
