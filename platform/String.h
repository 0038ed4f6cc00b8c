#pragma once

// An 8-bit ANSI string that owns its bytes. The text is always zero-terminated.
// Allocation failure raises std::bad_alloc.
class CString {
public:
    CString();
    CString(const char* psz);
    // Takes exactly `length` bytes, which need not be zero-terminated in `pch`.
    CString(const char* pch, int length);
    CString(const CString& other);
    ~CString();

    CString& operator=(const CString& other);
    CString& operator=(const char* psz);

    // The second text straight behind the first; nothing is added between them.
    friend CString operator+(const CString& left, const char* right);

    int GetLength() const { return m_nLength; }
    bool IsEmpty() const { return m_nLength == 0; }
    // Valid until the string is next changed or destroyed.
    const char* GetString() const { return m_pszData; }
    operator const char*() const { return m_pszData; }

private:
    void Assign(const char* pch, int length);
    static char* Allocate(int length);
    void Free();

    char* m_pszData;
    int m_nLength;
};
