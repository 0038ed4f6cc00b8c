#pragma once

// Windows looks for a DLL that is loaded on demand (uxtheme.dll while a message box shows,
// say) in the program's own folder first, and a player starts us elevated from a downloads
// folder: after this call only the system folder is searched. SetDefaultDllDirectories is
// missing before Windows 8 without KB2533623; SetDllDirectoryA("") there at least takes the
// current directory out of the search. Call it first, before anything loads a DLL.
void RestrictDllSearch();
