#!/bin/bash
# Runs a command under a file-size limit of KIB kibibytes with SIGXFSZ ignored, so that a
# write past the limit is cut short instead of killing the process.
# Usage: with-file-size-limit.sh KIB COMMAND [ARGS...]
set -u
kib=$1
shift
trap '' XFSZ
ulimit -f "$kib"  # bash counts in 1024-byte blocks
exec "$@"
