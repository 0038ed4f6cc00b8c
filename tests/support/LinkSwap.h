#pragma once

#include <windows.h>

#include <string>

#include "support/ImportHook.h"

// While one lives, the `nth` FindResourceA call made through this executable's own import
// table first moves the file `target` aside (to `target` + ".moved") and leaves at its name a
// symbolic link to `leadsTo`: the swap that someone who can write the game folder makes
// between the size check and the rewrite, made at that point every time rather than by a race.
class LinkSwap {
public:
    LinkSwap(const std::string& target, const std::string& leadsTo, int nth = 1);
    LinkSwap(const LinkSwap&) = delete;
    LinkSwap& operator=(const LinkSwap&) = delete;

    // False when the executable's import table has no FindResourceA of KERNEL32 to swap.
    bool Installed() const { return m_hook.Installed(); }
    // Whether the `nth` call came and the link stands at the target's name.
    static bool Swapped();

private:
    ImportHook m_hook;
};
