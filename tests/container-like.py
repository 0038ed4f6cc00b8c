#!/usr/bin/python3
"""Runs a command under a seccomp filter like a container runtime's default one for a process
without CAP_SYS_ADMIN: no new namespace of any kind, no mount, no namespace joined, and no
personality but the few that Docker's and Podman's profiles allow (so no setarch -R). Drop
CAP_SYS_ADMIN first (setpriv --bounding-set -sys_admin --inh-caps -sys_admin) to stand for a
root container. With --user-namespaces, only new user namespaces are refused, as Ubuntu refuses
them to a user (kernel.apparmor_restrict_unprivileged_userns). Usage: container-like.py
[--user-namespaces] COMMAND [ARG...]"""
import errno
import os
import sys

import seccomp

# CLONE_NEWNS, NEWCGROUP, NEWUTS, NEWIPC, NEWUSER, NEWPID, NEWNET
NAMESPACE_FLAGS = (0x00020000, 0x02000000, 0x04000000, 0x08000000, 0x10000000, 0x20000000, 0x40000000)
CLONE_NEWUSER = 0x10000000

if len(sys.argv) < 2:
    sys.exit(__doc__)
refuse = seccomp.ERRNO(errno.EPERM)
policy = seccomp.SyscallFilter(defaction=seccomp.ALLOW)
# The 32-bit Wine loader's calls come through the i386 entry; a filter without it kills them.
policy.add_arch(seccomp.Arch.X86)
if sys.argv[1] == "--user-namespaces":
    # Ubuntu's refusal stood for: no user namespace, and every other namespace as allowed as it was.
    for call in ("clone", "unshare"):
        policy.add_rule(refuse, call, seccomp.Arg(0, seccomp.MASKED_EQ, CLONE_NEWUSER, CLONE_NEWUSER))
    policy.add_rule(seccomp.ERRNO(errno.ENOSYS), "clone3")
    # Loaded by root, without no_new_privs, so that sudo still works below it, as on Ubuntu.
    if os.geteuid() == 0:
        policy.set_attr(seccomp.Attr.CTL_NNP, 0)
    policy.load()
    os.execvp(sys.argv[2], sys.argv[2:])
for call in ("unshare", "setns", "mount", "umount2", "pivot_root", "open_tree", "move_mount", "fsopen"):
    policy.add_rule(refuse, call)
for flag in NAMESPACE_FLAGS:
    policy.add_rule(refuse, "clone", seccomp.Arg(0, seccomp.MASKED_EQ, flag, flag))
# The runtimes' profiles allow only personality 0, 8, 0x20000, 0x20008 and the query
# 0xffffffff: ADDR_NO_RANDOMIZE (setarch -R) is refused.
ADDR_NO_RANDOMIZE = 0x0040000
policy.add_rule(refuse, "personality", seccomp.Arg(0, seccomp.MASKED_EQ, ADDR_NO_RANDOMIZE, ADDR_NO_RANDOMIZE))
# As the runtimes do: clone3's flags sit in memory that a filter cannot read, so the C library
# is sent back to clone.
policy.add_rule(seccomp.ERRNO(errno.ENOSYS), "clone3")
policy.load()
os.execvp(sys.argv[1], sys.argv[1:])
