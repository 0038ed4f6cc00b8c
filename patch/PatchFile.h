#pragma once

#include <windows.h>

// Replaces the file at `path` by the "BINARY" resource `payloadId` (low 16 bits) of this
// executable, only while the file is exactly `expectedSize` bytes long. `payloadSize` bytes
// are written; the resource must hold at least that many. Returns 0 when the file has been
// replaced and -1 otherwise. A rewrite that fails after the file was emptied puts the old
// bytes back before -1 is returned.
// With `installDir`, the game folder that `path` begins with, the file is replaced only when it
// is the one below that folder: reached through no link below the folder, and with no other
// name (hard link) than that one. Without it, or where the system cannot tell where a file
// leads (before Vista), the size is the only test.
int PatchFile(const char* path, UINT payloadId, DWORD expectedSize, DWORD payloadSize,
              const char* installDir = nullptr);
