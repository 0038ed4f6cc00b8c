# shellcheck shell=sh
# Sourced by the scripts that sign or check a release: runs `osslsigncode verify` and reads
# what it said, and reads the names behind a signature with OpenSSL.

# shown TEXT: TEXT as it may reach a terminal: every control byte, a newline included, and every
# C1 control in UTF-8 turned into "?", so that a name or a field of a download can neither move
# the cursor nor start a line of its own.
shown() { printf '%s' "$1" | LC_ALL=C tr '\000-\037\177' '[?*]' | LC_ALL=C sed 's/\xc2[\x80-\x9f]/?/g'; }

# say WORDS...: WORDS as one line, as they are; the echo of dash and others reads backslashes.
say() { printf '%s\n' "$*"; }

# verify_signature CA FILE LOG: verifies FILE's signature and its timestamp against CA (empty:
# the system's store, which SSL_CERT_FILE names as it does for OpenSSL's own tools, where
# osslsigncode reads no such variable), logging to LOG; its exit code is osslsigncode's. That
# passes a signature whose timestamp does not verify: ask timestamp_verifies.
verify_signature() {
    set -- "${1:-${SSL_CERT_FILE:-}}" "$2" "$3"
    if [ -n "$1" ]; then
        LC_ALL=C osslsigncode verify -CAfile "$1" -TSA-CAfile "$1" -in "$2" >"$3" 2>&1
    else
        LC_ALL=C osslsigncode verify -in "$2" >"$3" 2>&1
    fi
}

# timestamp_verifies LOG: whether the verification logged a timestamp that verifies.
timestamp_verifies() { grep -q "^Timestamp Server Signature verification: ok" "$1"; }

# signature_problem LOG: one line on why the verification logged in LOG failed.
signature_problem() {
    # osslsigncode 2.5 marks a header checksum that is not the file's with MISMATCH too.
    if grep -q "digest.*MISMATCH" "$1"; then
        say "its digest does not match the file: it was changed after signing"
    elif grep -q "No signature found" "$1"; then
        say "it carries no signature"
    elif grep -q "Verify error: " "$1"; then
        say "the certificate chain is not trusted: $(sed -n 's/.*Verify error: //p' "$1" | head -n 1)"
    else
        say "the signature does not verify"
    fi
}

# le FILE OFFSET COUNT: the little-endian number of COUNT (1, 2 or 4) bytes at OFFSET in FILE, the
# bytes past its end read as 0; one od, since a check reads twenty of them.
# shellcheck disable=SC2046 # od's number, its blanks taken off
le() { set -- $(od -An -v --endian=little -tu"$3" -j "$2" -N "$3" "$1"); echo "${1:-0}"; }
# file_bytes FILE OFFSET COUNT: COUNT bytes of FILE from OFFSET, to standard output.
file_bytes() { tail -c +$(($2 + 1)) "$1" | head -c "$3"; }
# put_le32 FILE OFFSET N: N as four little-endian bytes at OFFSET of FILE.
put_le32() {
    # shellcheck disable=SC2059 # the format is the four bytes, as octal escapes
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($3 & 255)) $(($3 >> 8 & 255)) $(($3 >> 16 & 255)) $(($3 >> 24)))" |
        dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# bytes_le BYTES OFFSET COUNT: sets _v to the little-endian number of COUNT bytes at OFFSET of
# BYTES, od -tu1's numbers; 1 when they do not reach that far.
bytes_le() {
    _at_=$2 _count_=$3
    # shellcheck disable=SC2086 # od's numbers, a word each
    set -- $1
    [ $((_at_ + _count_)) -le $# ] || return 1
    _v=0
    while [ "$_count_" -gt 0 ]; do
        eval "_v=\$((_v * 256 + \${$((_at_ + _count_))}))"
        _count_=$((_count_ - 1))
    done
}
# file_le FILE OFFSET COUNT: sets _v as le does, from the headers that pe_certificate read in one
# od when they reach that far.
file_le() { bytes_le "$_pe_head" "$2" "$3" || _v=$(le "$1" "$2" "$3"); }

# pe_certificate FILE: finds FILE's Authenticode signature in the image itself rather than in
# what one osslsigncode version extracts: the security directory (data directory 4) gives the
# certificate table's file offset (_at) and size (_table), whose first WIN_CERTIFICATE holds,
# past its 8-byte header, the DER of the PKCS#7 signed data (_der bytes), padded to 8 bytes
# (_entry bytes in all). Two od: the headers (the first 1,024 bytes, where a linker puts them;
# a number further in is one od more) and the first WIN_CERTIFICATE's 14 bytes.
# Fails when FILE carries no such signature, or is no PE image.
pe_certificate() {
    _pe_head=$(od -An -v -tu1 -N 1024 "$1") || return 1
    file_le "$1" 60 4 && _pe=$_v
    file_le "$1" "$_pe" 4 && [ "$_v" -eq 17744 ] || return 1 # "PE\0\0"
    _opt=$((_pe + 24))
    file_le "$1" $_opt 2
    case $_v in
    267) _dirs=$((_opt + 96)) ;;  # PE32
    523) _dirs=$((_opt + 112)) ;; # PE32+
    *) return 1 ;;
    esac
    file_le "$1" $((_dirs - 4)) 4 && [ "$_v" -ge 5 ] || return 1
    file_le "$1" $((_dirs + 32)) 4 && _at=$_v
    file_le "$1" $((_dirs + 36)) 4 && _table=$_v
    [ "$_table" -gt 8 ] || return 1
    _cert=$(od -An -v -tu1 -j "$_at" -N 14 "$1") || return 1
    bytes_le "$_cert" 0 4 || return 1
    _length=$_v
    # WIN_CERT_REVISION_2_0, WIN_CERT_TYPE_PKCS_SIGNED_DATA
    bytes_le "$_cert" 4 2 && [ "$_v" -eq 512 ] && bytes_le "$_cert" 6 2 && [ "$_v" -eq 2 ] || return 1
    # The DER's own length, from its outer SEQUENCE's header: the padding is left out.
    # shellcheck disable=SC2086 # od's numbers, a word each
    set -- $_cert
    [ $# -ge 10 ] || return 1
    shift 8
    [ "$1" -eq 48 ] || return 1
    if [ "$2" -lt 128 ]; then
        _der=$((2 + $2))
    else
        _n=$(($2 - 128))
        [ "$_n" -ge 1 ] && [ "$_n" -le 4 ] && [ $# -ge $((2 + _n)) ] || return 1
        _l=0 _i=3
        while [ "$_i" -lt $((3 + _n)) ]; do
            eval "_l=\$((_l * 256 + \${$_i}))"
            _i=$((_i + 1))
        done
        _der=$((2 + _n + _l))
    fi
    [ $((_der + 8)) -le "$_length" ] && [ $((_der + 8)) -le "$_table" ] || return 1
    # The first entry as the table lays it out, its length rounded up to 8.
    _entry=$(((_length + 7) / 8 * 8))
}

# pe_first_certificate FILE OUT: FILE with its certificate table cut to the first
# WIN_CERTIFICATE, the security directory's size made to match, into OUT: what osslsigncode,
# which refuses a table of two, can take the signature off.
pe_first_certificate() {
    pe_certificate "$1" || return 1
    head -c $((_at + _entry)) "$1" >"$2" && put_le32 "$2" $((_dirs + 36)) "$_entry"
}

# pe_signature FILE DER: the PKCS#7 signed data of FILE's Authenticode signature, into DER.
pe_signature() {
    pe_certificate "$1" || return 1
    file_bytes "$1" $((_at + 8)) "$_der" >"$2"
}

# certificate_table_extra FILE: one line on what FILE's certificate table holds past its
# signature beyond the zero padding to 8 bytes, nothing when it holds no more. Windows checks
# no such bytes unless EnableCertPaddingCheck is set, and the signature does not cover them, so
# whatever rides there is nobody's word.
certificate_table_extra() {
    pe_certificate "$1" || return 0
    # A second WIN_CERTIFICATE, 8-byte aligned after the first: a signature of its own.
    _next=$((_at + _entry))
    if [ $((_next + 8)) -lt $((_at + _table)) ] && [ "$(le "$1" $((_next + 4)) 2)" -eq 512 ] &&
        [ "$(le "$1" $((_next + 6)) 2)" -eq 2 ]; then
        _second=$(mktemp) && file_bytes "$1" $((_next + 8)) $(($(le "$1" "$_next" 4) - 8)) >"$_second"
        _by="a signer whose certificate it does not carry"
        pkcs7_signer "$_second" "$_second.pem"
        [ ! -s "$_second.pem" ] || _by=$(certificate_subjects "$_second.pem")
        rm -f "$_second" "$_second.pem"
        say "its certificate table holds a second signature, by $_by"
        return 0
    fi
    _past=$((_table - 8 - _der))
    _nonzero=$(file_bytes "$1" $((_at + 8 + _der)) "$_past" | tr -d '\000' | wc -c)
    if [ "$_past" -gt 7 ] || [ "$_nonzero" -gt 0 ]; then
        say "its certificate table holds $_past bytes past the signature, $_nonzero of them not zero, where at most 7 zero bytes of padding belong"
    fi
}

# The unsigned attributes that a signature may carry: Microsoft's for an RFC 3161 timestamp
# token, and for a nested signature.
timestamp_oid=1.3.6.1.4.1.311.3.3.1
nested_oid=1.3.6.1.4.1.311.2.4.1

# signature_layout DER: what the PKCS#7 signed data in DER holds besides its content, a line
# each: "signers N", the SignerInfos; "certificates N" and "crls N", what its bags hold; then,
# for each unsigned attribute of the first SignerInfo, "unsigned OID OFFSET LENGTH VALUES",
# where its first value lies in DER and how many values its SET holds. Read from OpenSSL's
# asn1parse ("OFFSET:d=DEPTH hl=HEADER l=LENGTH cons: SET"): SignedData's fields lie at depth 3
# (ContentInfo, [0], SignedData), its certificates the [0] among them, its CRLs the [1], its
# SignerInfos the last; the unsigned attributes are the [1] of the first SignerInfo.
signature_layout() {
    LC_ALL=C openssl asn1parse -inform DER -in "$1" 2>/dev/null | awk '
        { line = $0; sub(/^ +/, "", line)
          n++; o[n] = line; sub(/:.*/, "", o[n])
          d[n] = line; sub(/^[0-9]+:d=/, "", d[n]); sub(/ .*/, "", d[n])
          h[n] = line; sub(/.* hl=/, "", h[n]); sub(/ .*/, "", h[n])
          l[n] = line; sub(/.* l= */, "", l[n]); sub(/ .*/, "", l[n])
          k[n] = line; sub(/.* (cons|prim): */, "", k[n]); sub(/ +$/, "", k[n])
          o[n] += 0; d[n] += 0; h[n] += 0; l[n] += 0 }
        # children I: how many elements one level below element I.
        function children(i,   j, c) { for (j = i + 1; j <= n && d[j] > d[i]; j++) if (d[j] == d[i] + 1) c++; return c + 0 }
        END {
            for (i = 1; i <= n; i++) if (d[i] == 3) { set = i; if (k[i] ~ /^cont \[ 0 \]/) certs = i; if (k[i] ~ /^cont \[ 1 \]/) crls = i }
            if (!set) exit 1
            for (i = set + 1; i <= n; i++) if (d[i] == 4) { signers++; if (!first) first = i }
            print "signers", signers + 0
            print "certificates", certs ? children(certs) : 0
            print "crls", crls ? children(crls) : 0
            for (i = first + 1; i <= n && d[i] > 4; i++) if (d[i] == 5 && k[i] ~ /^cont \[ 1 \]/) attrs = i
            if (!attrs) exit 0
            for (i = attrs + 1; i <= n && d[i] > 5; i++) {
                if (d[i] != 6) continue
                oid = k[i + 1]; sub(/^OBJECT +:/, "", oid)
                values = 0; at = ""
                for (j = i + 2; j <= n && d[j] > 6; j++) if (d[j] == 8) { values++; if (at == "") at = o[j] " " h[j] + l[j] }
                print "unsigned", oid, at == "" ? "0 0" : at, values
            }
        }'
}

# attribute_value DIR OID OUT: the first value of the unsigned attribute OID of DIR/signature.der,
# from DIR/layout, into OUT; fails when there is none.
attribute_value() {
    _value=$(awk -v oid="$2" '$1 == "unsigned" && $2 == oid { print $3, $4; exit }' "$1/layout")
    [ -n "$_value" ] || return 1
    # shellcheck disable=SC2086 # offset and length
    set -- "$@" $_value
    file_bytes "$1/signature.der" "$4" "$5" >"$3"
}

# signature_names FILE DIR: the certificates behind FILE's signature, read with OpenSSL from
# the signature itself so that names read alike whatever osslsigncode prints: DIR/signer.pem,
# the signer's (every signer's, when there are more); DIR/layout (signature_layout); with an
# RFC 3161 timestamp, DIR/timestamp.der, the token, DIR/tsa.pem, the authority's, and
# DIR/token-layout; with a nested signature, DIR/nested.der and DIR/nested.pem, its signer's.
# Leaves out what FILE does not carry.
signature_names() {
    rm -f "$2/signature.der" "$2/signer.pem" "$2/layout" "$2/timestamp.der" "$2/tsa.pem" "$2/token-layout" \
        "$2/nested.der" "$2/nested.pem"
    pe_signature "$1" "$2/signature.der" || { rm -f "$2/signature.der"; return 0; }
    pkcs7_signer "$2/signature.der" "$2/signer.pem"
    signature_layout "$2/signature.der" >"$2/layout" || : >"$2/layout"
    if attribute_value "$2" $timestamp_oid "$2/timestamp.der"; then
        pkcs7_signer "$2/timestamp.der" "$2/tsa.pem"
        signature_layout "$2/timestamp.der" >"$2/token-layout" || : >"$2/token-layout"
    fi
    ! attribute_value "$2" $nested_oid "$2/nested.der" || pkcs7_signer "$2/nested.der" "$2/nested.pem"
}

# signature_others DIR: a line for each thing that the signature that signature_names read
# holds beyond the shape of a release's: one signer, its chain alone in the certificate bag, no
# CRLs, at most one timestamp of one value, and that token itself of one signer, its chain and
# no unsigned attributes. None of it is covered by the publisher's signature, so whatever rides
# there is not the publisher's one word. Nothing when there is none.
signature_others() {
    [ -s "$1/signature.der" ] || return 0
    _signers=$(awk '$1 == "signers" { print $2 }' "$1/layout")
    if [ "${_signers:-0}" -ne 1 ]; then
        say "its signed data holds ${_signers:-no readable} signers: $(certificate_subjects "$1/signer.pem")"
    fi
    signed_data_extras "$1/signature.der" "$1/layout" "$1/signer.pem" "its"
    _stamps=$(awk -v oid=$timestamp_oid '$1 == "unsigned" && $2 == oid' "$1/layout" | wc -l)
    [ "$_stamps" -le 1 ] || say "it carries $_stamps timestamp attributes, where a signature has one"
    awk '$1 == "unsigned" { print $2, $4, $5 }' "$1/layout" | while read -r _oid _bytes _values; do
        case $_oid in
        "$timestamp_oid")
            [ "$_values" -eq 1 ] || say "its timestamp attribute holds $_values values, where it has one" ;;
        "$nested_oid")
            _by="a signer whose certificate it does not carry"
            [ ! -s "$1/nested.pem" ] || _by=$(certificate_subjects "$1/nested.pem")
            say "a second signature is nested in it, by $_by" ;;
        *) say "it carries an unsigned attribute $_oid of $_bytes bytes, which no signature covers" ;;
        esac
    done
    [ -s "$1/timestamp.der" ] || return 0
    _signers=$(awk '$1 == "signers" { print $2 }' "$1/token-layout")
    [ "${_signers:-0}" -eq 1 ] || say "its timestamp token holds ${_signers:-no readable} signers, where it has one"
    signed_data_extras "$1/timestamp.der" "$1/token-layout" "$1/tsa.pem" "its timestamp token's"
    awk '$1 == "unsigned" { print $2, $4 }' "$1/token-layout" | while read -r _oid _bytes; do
        say "its timestamp token carries an unsigned attribute $_oid of $_bytes bytes, which nothing covers"
    done
}

# signed_data_extras DER LAYOUT SIGNER_PEM WHOSE: a line for the CRLs of the signed data in DER,
# and one for each certificate of its bag that is not in SIGNER_PEM's chain.
signed_data_extras() {
    _crls=$(awk '$1 == "crls" { print $2 }' "$2")
    [ "${_crls:-0}" -eq 0 ] || say "$4 signed data carries $_crls CRLs, which no signature covers"
    outside_chain "$1" "$3" | while IFS= read -r _subject; do
        say "$4 certificate bag holds a certificate outside the signer's chain, $_subject"
    done
}

# outside_chain DER SIGNER_PEM: the subject of each certificate in the bag of the signed data
# in DER that is neither the signer's nor, one by one, the issuer whose key signed the last
# certificate of its chain: the chain up to a self-issued certificate or the last issuer the
# bag holds.
outside_chain() {
    _bag=$(mktemp -d) || return 0
    LC_ALL=C openssl pkcs7 -inform DER -in "$1" -print_certs 2>/dev/null | split_certificates "$_bag"
    _current=""
    if [ -s "$2" ]; then
        _signer=$(certificate_fingerprint "$2")
        for _cert in "$_bag"/*.pem; do
            [ -e "$_cert" ] && [ -z "$_current" ] && [ "$(certificate_fingerprint "$_cert")" = "$_signer" ] || continue
            mv "$_cert" "$_bag/chain.1" && _current="$_bag/chain.1"
        done
    fi
    _links=1
    while [ -n "$_current" ] && [ "$(LC_ALL=C openssl x509 -in "$_current" -noout -subject -nameopt RFC2253)" != \
        "$(LC_ALL=C openssl x509 -in "$_current" -noout -issuer -nameopt RFC2253 | sed 's/^issuer=/subject=/')" ]; do
        _next=""
        for _cert in "$_bag"/*.pem; do
            [ -e "$_cert" ] || continue
            if LC_ALL=C openssl verify -no_check_time -partial_chain -trusted "$_cert" -- "$_current" >/dev/null 2>&1; then
                _next=$_cert
                break
            fi
        done
        [ -n "$_next" ] || break
        _links=$((_links + 1))
        mv "$_next" "$_bag/chain.$_links" && _current="$_bag/chain.$_links"
    done
    for _cert in "$_bag"/*.pem; do
        [ ! -e "$_cert" ] || certificate_subject "$_cert"
    done
    rm -rf "$_bag"
}

# pkcs7_signer DER PEM: the certificate that signed the PKCS#7 signed data in DER; its
# signature is not checked here (osslsigncode verify does that).
pkcs7_signer() {
    openssl smime -verify -noverify -nosigs -inform DER -in "$1" -signer "$2" -out /dev/null >/dev/null 2>&1 ||
        rm -f "$2"
}

# certificate_subject PEM: its subject as /CN=.../O=..., in the order of the certificate.
certificate_subject() { say "$(shown "$(LC_ALL=C openssl x509 -in "$1" -noout -subject -nameopt compat | sed 's/^subject= *//')")"; }
# split_certificates DIR: each certificate of the PEM on standard input as DIR/N.pem, N from 1,
# and nothing of what lies between them.
split_certificates() {
    awk -v d="$1" '/^-----BEGIN CERTIFICATE-----$/ { n++; on = 1 }
        on { print > (d "/" n ".pem") }
        /^-----END CERTIFICATE-----$/ { on = 0; close(d "/" n ".pem") }'
}
# certificate_subjects PEM: the subject of each certificate in PEM, joined by " and ".
certificate_subjects() {
    _split=$(mktemp -d) || return 0
    split_certificates "$_split" <"$1"
    for _cert in "$_split"/*.pem; do
        [ ! -e "$_cert" ] || certificate_subject "$_cert"
    done | awk 'NR > 1 { printf " and " } { printf "%s", $0 } END { if (NR) print "" }'
    rm -rf "$_split"
}
# certificate_fingerprint PEM: the SHA-256 fingerprint of its first certificate.
certificate_fingerprint() { LC_ALL=C openssl x509 -in "$1" -noout -fingerprint -sha256 2>/dev/null | sed 's/.*=//'; }

# signature_signer DIR: the signer's subject, from what signature_names read.
signature_signer() {
    if [ -s "$1/signer.pem" ]; then certificate_subject "$1/signer.pem"; else say "a signer whose certificate the signature does not carry"; fi
}

# signature_timestamp DIR: "timestamped TIME by AUTHORITY", or "no timestamp", from what
# signature_names read. TIME is the token's, AUTHORITY the subject of the certificate that
# signed it.
signature_timestamp() {
    if [ ! -s "$1/timestamp.der" ]; then
        say "no timestamp"
        return
    fi
    _when=$(LC_ALL=C openssl ts -reply -token_in -in "$1/timestamp.der" -text 2>/dev/null | sed -n 's/^Time stamp: //p')
    _by="an authority whose certificate the token does not carry"
    [ ! -s "$1/tsa.pem" ] || _by=$(certificate_subject "$1/tsa.pem")
    say "timestamped $(shown "${_when:-at a time the token does not give}") by $_by"
}
