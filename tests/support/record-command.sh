#!/bin/sh
# Stands in, by name, for a tool that may see a secret (osslsigncode, openssl, the PKCS#11
# tools): appends the command line that any local user could read in ps while it runs to
# $VESKARN_COMMAND_LOG, then runs the real tool found on $VESKARN_REAL_PATH.
name=${0##*/}
printf '%s\n' "$name $*" >>"$VESKARN_COMMAND_LOG"
PATH=$VESKARN_REAL_PATH exec "$name" "$@"
