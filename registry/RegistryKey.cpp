#include "registry/RegistryKey.h"

#include <string.h>

CRegistryKey::~CRegistryKey() {
    Close();
}

LONG CRegistryKey::Open(HKEY root, const char* subKey) {
    m_strSubKey = subKey;
    Close();

    HKEY hKey = nullptr;
    DWORD disposition = 0;
    LONG status = RegCreateKeyExA(root, subKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &hKey, &disposition);
    if (status == ERROR_SUCCESS)
        m_hKey.Reset(hKey);
    return status;
}

LONG CRegistryKey::QueryString(const char* valueName, CString& out) const {
    BYTE buffer[kValueBufferSize];
    DWORD size = sizeof(buffer);
    DWORD type = 0;
    LONG status = RegQueryValueExA(m_hKey.Get(), valueName, nullptr, &type, buffer, &size);
    if (status != ERROR_SUCCESS)
        return status;

    // String data need not be stored with its terminating zero: look no further than `size`.
    if (size > sizeof(buffer))
        size = sizeof(buffer);
    const char* text = reinterpret_cast<const char*>(buffer);
    const void* zero = memchr(text, 0, size);
    out = CString(text, zero ? static_cast<int>(static_cast<const char*>(zero) - text)
                             : static_cast<int>(size));
    return ERROR_SUCCESS;
}

void CRegistryKey::Close() {
    m_hKey.Reset();
}
