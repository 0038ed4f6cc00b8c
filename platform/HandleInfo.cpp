#include "platform/HandleInfo.h"

DWORD ReadFinalPath(GetFinalPathNameByHandleAFn getFinalPathName, HANDLE handle, char* buffer,
                    DWORD size) {
    // The length without the terminator; when the buffer is too small, the size it would need
    // with it, which is never less than `size`.
    DWORD length = getFinalPathName(handle, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= size)
        return 0;
    // A name that the ANSI code page cannot hold comes back with '?' in its place, and no real
    // name holds one: such a path is not the one on disk. Only the "\\?\" prefix has one.
    for (DWORD i = 3; i < length; ++i) {
        if (buffer[i] == '?')
            return 0;
    }
    return length;
}
