# shellcheck shell=sh
# Sourced by the scripts that sign or check a release: runs `osslsigncode verify` and reads
# what it said, and reads the names behind a signature with OpenSSL.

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

# le FILE OFFSET COUNT: the little-endian number of COUNT bytes at OFFSET in FILE.
le() { od -An -v -tu1 -j "$2" -N "$3" "$1" | awk '{ for (i = NF; i >= 1; i--) n = n * 256 + $i } END { print n + 0 }'; }

# pe_certificate FILE: finds FILE's Authenticode signature in the image itself rather than in
# what one osslsigncode version extracts: the security directory (data directory 4) gives the
# certificate table's file offset (_at) and size (_table), whose first WIN_CERTIFICATE holds,
# past its 8-byte header, the DER of the PKCS#7 signed data (_der bytes), padded to 8 bytes.
# Fails when FILE carries no such signature, or is no PE image.
pe_certificate() {
    _pe=$(le "$1" 60 4)
    [ "$(le "$1" "$_pe" 4)" -eq 17744 ] || return 1 # "PE\0\0"
    _opt=$((_pe + 24))
    case $(le "$1" $_opt 2) in
    267) _dirs=$((_opt + 96)) ;;  # PE32
    523) _dirs=$((_opt + 112)) ;; # PE32+
    *) return 1 ;;
    esac
    [ "$(le "$1" $((_dirs - 4)) 4)" -ge 5 ] || return 1
    _at=$(le "$1" $((_dirs + 32)) 4)
    _table=$(le "$1" $((_dirs + 36)) 4)
    [ "$_table" -gt 8 ] || return 1
    # WIN_CERT_REVISION_2_0, WIN_CERT_TYPE_PKCS_SIGNED_DATA
    [ "$(le "$1" $((_at + 4)) 2)" -eq 512 ] && [ "$(le "$1" $((_at + 6)) 2)" -eq 2 ] || return 1
    # The DER's own length, from its outer SEQUENCE's header: the padding is left out.
    _der=$(od -An -v -tu1 -j $((_at + 8)) -N 6 "$1" | awk '{
        if ($1 != 48) exit 1
        if ($2 < 128) { print 2 + $2; exit }
        n = $2 - 128; if (n < 1 || n > 4) exit 1
        for (i = 3; i < 3 + n; i++) l = l * 256 + $i
        print 2 + n + l }') || return 1
    [ $((_der + 8)) -le "$(le "$1" "$_at" 4)" ] && [ $((_der + 8)) -le "$_table" ]
}

# pe_signature FILE DER: the PKCS#7 signed data of FILE's Authenticode signature, into DER.
pe_signature() {
    pe_certificate "$1" || return 1
    tail -c +$((_at + 9)) "$1" | head -c "$_der" >"$2"
}

# certificate_table_extra FILE: one line on what FILE's certificate table holds past its
# signature beyond the zero padding to 8 bytes, nothing when it holds no more. Windows checks
# no such bytes unless EnableCertPaddingCheck is set, and the signature does not cover them, so
# whatever rides there is nobody's word.
certificate_table_extra() {
    pe_certificate "$1" || return 0
    _past=$((_table - 8 - _der))
    _nonzero=$(tail -c +$((_at + 9 + _der)) "$1" | head -c "$_past" | tr -d '\000' | wc -c)
    if [ "$_past" -gt 7 ] || [ "$_nonzero" -gt 0 ]; then
        echo "its certificate table holds $_past bytes past the signature, $_nonzero of them not zero, where at most 7 zero bytes of padding belong"
    fi
}

# signature_names FILE DIR: the certificates behind FILE's signature, read with OpenSSL from
# the signature itself so that names read alike whatever osslsigncode prints: DIR/signer.pem,
# the signer's; with an RFC 3161 timestamp, DIR/timestamp.der, the token, and DIR/tsa.pem,
# the authority's. Leaves out what FILE does not carry.
signature_names() {
    rm -f "$2/signature.der" "$2/signer.pem" "$2/timestamp.der" "$2/tsa.pem"
    pe_signature "$1" "$2/signature.der" || { rm -f "$2/signature.der"; return 0; }
    pkcs7_signer "$2/signature.der" "$2/signer.pem"
    # The token is the SEQUENCE in the SET that follows its attribute's OID (Microsoft's for
    # RFC 3161): "OFFSET:d=DEPTH hl=HEADER l=LENGTH".
    _token=$(openssl asn1parse -inform DER -in "$2/signature.der" 2>/dev/null | awk '
        / OBJECT +:1\.3\.6\.1\.4\.1\.311\.3\.3\.1 *$/ { getline; getline; sub(/^ +/, ""); split($0, f, /[:= ]+/)
            for (i = 1; i in f; i++) { if (f[i] == "hl") hl = f[i + 1]; if (f[i] == "l") l = f[i + 1] }
            print f[1], hl + l; exit }')
    [ -n "$_token" ] || return 0
    # shellcheck disable=SC2086 # offset and length
    set -- "$@" $_token
    tail -c +$(($3 + 1)) "$2/signature.der" | head -c "$4" >"$2/timestamp.der"
    pkcs7_signer "$2/timestamp.der" "$2/tsa.pem"
}

# pkcs7_signer DER PEM: the certificate that signed the PKCS#7 signed data in DER; its
# signature is not checked here (osslsigncode verify does that).
pkcs7_signer() {
    openssl smime -verify -noverify -nosigs -inform DER -in "$1" -signer "$2" -out /dev/null >/dev/null 2>&1 ||
        rm -f "$2"
}

# certificate_subject PEM: its subject as /CN=.../O=..., in the order of the certificate.
certificate_subject() { openssl x509 -in "$1" -noout -subject -nameopt compat | sed 's/^subject= *//'; }

# signature_signer DIR: the signer's subject, from what signature_names read.
signature_signer() {
    if [ -s "$1/signer.pem" ]; then certificate_subject "$1/signer.pem"; else echo "a signer whose certificate the signature does not carry"; fi
}

# signature_timestamp DIR: "timestamped TIME by AUTHORITY", or "no timestamp", from what
# signature_names read. TIME is the token's, AUTHORITY the subject of the certificate that
# signed it.
signature_timestamp() {
    if [ ! -s "$1/timestamp.der" ]; then
        echo "no timestamp"
        return
    fi
    _when=$(openssl ts -reply -token_in -in "$1/timestamp.der" -text 2>/dev/null | sed -n 's/^Time stamp: //p')
    _by="an authority whose certificate the token does not carry"
    [ ! -s "$1/tsa.pem" ] || _by=$(certificate_subject "$1/tsa.pem")
    echo "timestamped ${_when:-at a time the token does not give} by $_by"
}
