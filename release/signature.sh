# shellcheck shell=sh
# Sourced by the scripts that sign or check a release: runs `osslsigncode verify` and reads
# what it said.

# verify_signature CA FILE LOG: verifies FILE's signature and its timestamp against CA (empty:
# the system's store), logging to LOG; its exit code is osslsigncode's. That passes a
# signature whose timestamp does not verify: ask timestamp_verifies.
verify_signature() {
    if [ -n "$1" ]; then
        osslsigncode verify -CAfile "$1" -TSA-CAfile "$1" -in "$2" >"$3" 2>&1
    else
        osslsigncode verify -in "$2" >"$3" 2>&1
    fi
}

# timestamp_verifies LOG: whether the verification logged a timestamp that verifies.
timestamp_verifies() { grep -q "^Timestamp Server Signature verification: ok" "$1"; }

# signature_problem LOG: one line on why the verification logged in LOG failed.
signature_problem() {
    if grep -q "MISMATCH" "$1"; then
        echo "its digest does not match the file: it was changed after signing"
    elif grep -q "No signature found" "$1"; then
        echo "it carries no signature"
    elif grep -q "Verify error: " "$1"; then
        echo "the certificate chain is not trusted: $(sed -n 's/.*Verify error: //p' "$1" | head -n 1)"
    else
        echo "the signature does not verify"
    fi
}

# signature_signer LOG: the subject of the signer's certificate in a verification log.
signature_signer() {
    sed -n '/Signer.s certificate:/,/Subject:/s/^[[:space:]]*Subject: //p' "$1" | head -n 1
}

# signature_timestamp LOG: "timestamped TIME by AUTHORITY" from a verification log, or
# "no timestamp". The authority is the subject of the certificate that signed the timestamp.
signature_timestamp() {
    awk '
        /^[[:space:]]*Timestamp time: / { sub(/^[[:space:]]*Timestamp time: /, ""); when = $0 }
        /^[[:space:]]*Issuer: / && when != "" && issuer == "" { sub(/^[[:space:]]*Issuer: /, ""); issuer = $0 }
        /^Timestamp verified using:/ { block = 1 }
        block && /Signer #0:/ { leaf = 1 }
        block && leaf && /Subject *: / && tsa == "" { sub(/^[[:space:]]*Subject *: /, ""); tsa = $0 }
        /^Timestamp Server Signature verification:/ { block = 0 }
        END {
            if (when == "") { print "no timestamp"; exit }
            print "timestamped " when " by " (tsa != "" ? tsa : "a timestamp authority certified by " issuer)
        }' "$1"
}
