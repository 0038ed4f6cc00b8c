# shellcheck shell=sh disable=SC2154 # top, sandbox_uid and the rest come from harness/sandbox.sh
# Sourced by harness/sandbox.sh for sandbox_kind=none, where no namespace can be had: a script
# that needs the whole sandbox stops with the line; the demo runs Wine as an ordinary uid all
# the same, without the full disk.

# sandbox_run COMMAND...: COMMAND without a sandbox; its exit code.
sandbox_run() {
    if [ "${sandbox_need:-}" = full ]; then
        # The prelude's preflight refuses such a place first; this guards a place that changed since.
        sandbox_refuse
        return 1
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "sandbox: $sandbox_refusal, so Wine runs without a sandbox, as this user" >&2
        "$@"
        return
    fi
    if _blocked=$(blocked_parent "$top"); then
        echo "sandbox: Wine runs here as uid $sandbox_uid, which cannot enter $_blocked; clone into a folder that others can enter, such as /srv or /var/tmp" >&2
        return 1
    fi
    echo "sandbox: $sandbox_refusal, so Wine runs without a sandbox, as uid $sandbox_uid" >&2
    handed_to "$sandbox_uid:$sandbox_uid" as_sandbox_uid "$@"
}
