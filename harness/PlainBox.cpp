// A program that only shows the patcher's success box, with the system's default DLL search:
// the launch benchmark's bare baseline, and the end-to-end tests' proof that a planted DLL
// would be loaded by a program that does not restrict the search.
#include <windows.h>

#include "app/Messages.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    MessageBoxA(nullptr, VESKARN_SUCCESS_TEXT, VESKARN_SUCCESS_CAPTION, MB_OK);
    return 0;
}
