#include "platform/String.h"

#include <string.h>

#include <new>

namespace {
char g_emptyString[1] = {0};
}

CString::CString() : m_pszData(g_emptyString), m_nLength(0) {}

CString::CString(const char* psz) : CString() {
    Assign(psz, psz ? static_cast<int>(strlen(psz)) : 0);
}

CString::CString(const char* pch, int length) : CString() {
    Assign(pch, length);
}

CString::CString(const CString& other) : CString() {
    Assign(other.m_pszData, other.m_nLength);
}

CString::~CString() {
    Free();
}

// Assign sets both members, which cppcheck does not follow.
// cppcheck-suppress operatorEqVarError
CString& CString::operator=(const CString& other) {
    if (this != &other)
        Assign(other.m_pszData, other.m_nLength);
    return *this;
}

CString& CString::operator=(const char* psz) {
    Assign(psz, psz ? static_cast<int>(strlen(psz)) : 0);
    return *this;
}

CString operator+(const CString& left, const char* right) {
    int rightLength = right ? static_cast<int>(strlen(right)) : 0;
    CString result;
    if (left.m_nLength + rightLength == 0)
        return result;
    char* data = CString::Allocate(left.m_nLength + rightLength);
    memcpy(data, left.m_pszData, left.m_nLength);
    if (rightLength)
        memcpy(data + left.m_nLength, right, rightLength);
    data[left.m_nLength + rightLength] = '\0';
    result.m_pszData = data;
    result.m_nLength = left.m_nLength + rightLength;
    return result;
}

// The source may lie inside our own buffer, so the new one is filled before the old is freed.
void CString::Assign(const char* pch, int length) {
    if (length <= 0) {
        Free();
        return;
    }
    char* data = Allocate(length);
    memcpy(data, pch, length);
    data[length] = '\0';
    Free();
    m_pszData = data;
    m_nLength = length;
}

char* CString::Allocate(int length) {
    if (length < 0 || length == 0x7FFFFFFF)
        throw std::bad_alloc();
    return new char[length + 1];
}

void CString::Free() {
    if (m_pszData != g_emptyString)
        delete[] m_pszData;
    m_pszData = g_emptyString;
    m_nLength = 0;
}
