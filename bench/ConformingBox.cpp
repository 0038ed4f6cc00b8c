// The second baseline of the launch benchmark: the least a conforming patcher does around its
// success box. The DLL search restricted, the game's key opened (or created, volatile) with
// full access, AppPath read through a 200-byte buffer, the box shown, the key closed after it.
#include <windows.h>

#include "app/Messages.h"
#include "platform/DllSearch.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RestrictDllSearch();
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brask\\Veskarn", 0, nullptr,
                        REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition) == ERROR_SUCCESS) {
        BYTE buffer[200];
        DWORD size = sizeof(buffer);
        DWORD type = 0;
        RegQueryValueExA(key, "AppPath", nullptr, &type, buffer, &size);
    }
    MessageBoxA(nullptr, VESKARN_SUCCESS_TEXT, VESKARN_SUCCESS_CAPTION, MB_OK);
    if (key)
        RegCloseKey(key);
    return 0;
}
