/*
 * Lists the registry keys a process holds open by copying its handles into this process and asking
 * the kernel for their names. OpenKeys takes a snapshot of the system's handle table, picks the
 * entries of one pid, and passes the copies that answer as keys to KeyObjectName. If the process
 * cannot be opened or the table cannot be read, the list is empty.
 */
#include "ProcessKeys.h"

#include <winternl.h>

std::wstring KeyObjectName(HKEY key) {
    std::vector<BYTE> name(4096);
    ULONG length = 0;
    if (NtQueryObject(key, static_cast<OBJECT_INFORMATION_CLASS>(1) /* ObjectNameInformation */,
                      name.data(), static_cast<ULONG>(name.size()), &length) < 0)
        return std::wstring();
    const UNICODE_STRING* text = reinterpret_cast<const UNICODE_STRING*>(name.data());
    // Length counts bytes: 20 means 10 characters.
    return std::wstring(text->Buffer, text->Length / sizeof(WCHAR));
}

std::vector<OpenKey> OpenKeys(DWORD pid) {
    std::vector<OpenKey> keys;
    HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, pid);
    if (!process)
        return keys;

    // The size is a first guess. If 200000 bytes are needed, doubling 65536 gives too little, so
    // the next try has 204096.
    std::vector<BYTE> table(1 << 16);
    ULONG needed = 0;
    NTSTATUS status;
    // STATUS_INFO_LENGTH_MISMATCH: the table grew; try again with more room.
    while ((status = NtQuerySystemInformation(SystemHandleInformation, table.data(),
                                              static_cast<ULONG>(table.size()), &needed)) ==
           static_cast<NTSTATUS>(0xC0000004L))
        table.resize(table.size() * 2 > needed ? table.size() * 2 : needed + 4096);
    if (status < 0) {
        CloseHandle(process);
        return keys;
    }

    const SYSTEM_HANDLE_INFORMATION* info =
        reinterpret_cast<const SYSTEM_HANDLE_INFORMATION*>(table.data());
    for (ULONG i = 0; i < info->Count; ++i) {
        const SYSTEM_HANDLE_ENTRY& entry = info->Handle[i];
        if (entry.OwnerPid != pid)
            continue;
        HANDLE copy = nullptr;
        // A handle's value has meaning only in the process that owns it, so it is copied here
        // before use.
        if (!DuplicateHandle(process,
                             reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(entry.HandleValue)),
                             GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
            continue;
        // Only a key answers this; asking other kinds of object their name can block.
        DWORD subKeys = 0;
        if (RegQueryInfoKeyW(static_cast<HKEY>(copy), nullptr, nullptr, nullptr, &subKeys, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr) == ERROR_SUCCESS) {
            std::wstring name = KeyObjectName(static_cast<HKEY>(copy));
            if (!name.empty())
                keys.push_back(OpenKey{name, entry.AccessMask});
        }
        // Closes our copy; the process keeps its own handle.
        CloseHandle(copy);
    }
    CloseHandle(process);
    return keys;
}
