#pragma once

#include <windows.h>

#include "platform/String.h"
#include "platform/UniqueHandle.h"

// One registry key, opened (or created, empty and volatile) with full access.
// Every operation returns the system's status unchanged; nothing is raised or shown.
class CRegistryKey {
public:
    CRegistryKey() = default;
    virtual ~CRegistryKey();
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    // Creates `subKey` and any missing key above it when absent. A key already held is
    // closed first. `subKey` is remembered even when the open fails.
    LONG Open(HKEY root, const char* subKey);

    // Reads at most 200 bytes of the value, whatever its type, as text up to the first zero
    // byte. `out` is assigned only on success; longer data gives ERROR_MORE_DATA.
    LONG QueryString(const char* valueName, CString& out) const;

    void Close();

    HKEY GetHandle() const { return m_hKey.Get(); }
    const CString& GetSubKey() const { return m_strSubKey; }

    static const DWORD kValueBufferSize = 200;

private:
    unique_hkey m_hKey;
    CString m_strSubKey;
};
