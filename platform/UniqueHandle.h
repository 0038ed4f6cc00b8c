#pragma once

#include <windows.h>

// Both null and INVALID_HANDLE_VALUE mean "no file": CreateFileA fails with the latter.
struct FileHandleTraits {
    using Type = HANDLE;
    static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static bool Close(HANDLE h) { return CloseHandle(h) != FALSE; }
};

struct KeyHandleTraits {
    using Type = HKEY;
    static bool IsValid(HKEY h) { return h != nullptr; }
    static bool Close(HKEY h) { return RegCloseKey(h) == ERROR_SUCCESS; }
};

// The one owner of a Win32 handle: not copyable, closed on destruction.
template <typename Traits>
class UniqueHandle {
public:
    using Type = typename Traits::Type;

    UniqueHandle() = default;
    explicit UniqueHandle(Type h) : m_h(h) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Type Get() const { return m_h; }
    explicit operator bool() const { return Traits::IsValid(m_h); }

    // Closes the held handle, if any; false only when the system refused to close it.
    // The handle is given up either way.
    bool Reset(Type h = Type()) {
        Type old = m_h;
        m_h = h;
        return Traits::IsValid(old) ? Traits::Close(old) : true;
    }

private:
    Type m_h = Type();
};

using unique_hfile = UniqueHandle<FileHandleTraits>;
using unique_hkey = UniqueHandle<KeyHandleTraits>;
