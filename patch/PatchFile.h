#pragma once

#include <windows.h>

#include "patch/GameFolder.h"

// Replaces the file at `path` by the "BINARY" resource `payloadId` (low 16 bits) of this
// executable, only while the file is exactly `expectedSize` bytes long. `payloadSize` bytes
// are written; the resource must hold at least that many. Returns 0 when the file has been
// replaced and -1 otherwise. A rewrite that fails after the file was emptied puts the old
// bytes back before -1 is returned.
// With `gameFolder`, the file is replaced only when the handle that rewrites it is one that the
// folder holds (CGameFolder::Holds); without it the size is the only test.
int PatchFile(const char* path, UINT payloadId, DWORD expectedSize, DWORD payloadSize,
              const CGameFolder* gameFolder = nullptr);
