// The baseline of the launch benchmark: a program that only shows the patcher's success box.
#include <windows.h>

#include "app/Messages.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    MessageBoxA(nullptr, VESKARN_SUCCESS_TEXT, VESKARN_SUCCESS_CAPTION, MB_OK);
    return 0;
}
