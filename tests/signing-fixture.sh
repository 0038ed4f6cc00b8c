# shellcheck shell=sh
# Sourced by the signing tests: a throwaway CA, a publisher's code-signing certificate, a
# software token holding a key of its own, and a local RFC 3161 timestamp authority, all made
# in a scratch folder at test time; no key is committed; and the release's own build tree.
# Callers set $ca (a folder) first, or call new_release_work.

# new_release_work SOURCE_DIR WORK: an empty WORK for one table of release checks: sets src,
# work, ca (WORK/ca), build (WORK/build) and release (the target's executable there), and reads
# tests/verdict.sh.
new_release_work() {
    src=$1 work=$2 ca="$2/ca" build="$2/build" release="$2/build/release/VeskarnPatch.exe"
    rm -rf "$2"
    mkdir -p "$ca" "$build"
    . "$src/tests/verdict.sh"
}

# self_signed_ca SUBJECT KEY_OUT PEM_OUT: a root certificate authority and its key.
self_signed_ca() {
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "$1" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
        -keyout "$2" -out "$3" 2>/dev/null
}

# issue_certificate SUBJECT EXTENSIONS CA_PEM CA_KEY KEY_OUT PEM_OUT [-force_pubkey PUBLIC_PEM]:
# a certificate from that CA for a new key in KEY_OUT, or, with -force_pubkey, for a key the
# CA never sees (one that lives on a token; KEY_OUT is then a throwaway).
issue_certificate() {
    _subject=$1 _extensions=$2 _ca_pem=$3 _ca_key=$4 _key=$5 _pem=$6
    shift 6
    openssl req -newkey rsa:2048 -nodes -subj "$_subject" -keyout "$_key" -out "$_key.csr" 2>/dev/null &&
    openssl x509 -req -days 2 -in "$_key.csr" -CA "$_ca_pem" -CAkey "$_ca_key" -CAcreateserial \
        -extfile "$_extensions" -out "$_pem" "$@" 2>/dev/null
}

# make_ca: $ca/ca.pem and its key, and $ca/signer.pem with its key file, signed by it.
make_ca() {
    self_signed_ca "/CN=Veskarn Throwaway Test CA" "$ca/ca.key" "$ca/ca.pem" &&
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
        >"$ca/signer.ext" &&
    issue_certificate "/CN=Veskarn Test Publisher/O=Throwaway" "$ca/signer.ext" "$ca/ca.pem" "$ca/ca.key" \
        "$ca/signer.key" "$ca/signer.pem"
}

# make_pfx PASSWORD: $ca/signer.pfx, the signer's key and chain under that password.
make_pfx() {
    SIGNING_PASSWORD=$1 openssl pkcs12 -export -inkey "$ca/signer.key" -in "$ca/signer.pem" \
        -certfile "$ca/ca.pem" -passout env:SIGNING_PASSWORD -out "$ca/signer.pfx"
}

# resign_changed_rsrc UNSIGNED_EXE OUT: UNSIGNED_EXE with one byte of its resources changed,
# signed with the signer's key into OUT; sets changed_at to the offset of that byte.
resign_changed_rsrc() {
    _rsrc=$(LC_ALL=C i686-w64-mingw32-objdump -h "$1" | awk '$2 == ".rsrc" { print $6 }')
    changed_at=$((0x$_rsrc + 5000))
    cp "$1" "$2.unsigned"
    printf 'Q' | dd of="$2.unsigned" bs=1 seek=$changed_at conv=notrunc status=none
    osslsigncode sign -certs "$ca/signer.pem" -key "$ca/signer.key" -h sha256 -n VeskarnPatch \
        -in "$2.unsigned" -out "$2" >/dev/null
}

# make_token PIN: a SoftHSM token "veskarn" in $ca/token with an RSA key "publisher" made on
# it, and $ca/token-chain.pem, the certificate for that key followed by the CA. Exports
# SOFTHSM2_CONF and sets token_module and token_key (the key's URI).
make_token() {
    token_module=""
    for m in /usr/lib/softhsm/libsofthsm2.so /usr/lib/*/softhsm/libsofthsm2.so; do
        [ -f "$m" ] && token_module=$m && break
    done
    [ -n "$token_module" ] || return 1
    mkdir -p "$ca/token/objects"
    printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' \
        "$ca/token/objects" >"$ca/token/softhsm2.conf"
    export SOFTHSM2_CONF="$ca/token/softhsm2.conf"
    # The tools take the PINs on their command lines: these throwaway ones only.
    softhsm2-util --init-token --free --label veskarn --pin "$1" --so-pin "so-$1" >/dev/null &&
    pkcs11-tool --module "$token_module" --token-label veskarn --login --pin "$1" \
        --keypairgen --key-type rsa:2048 --label publisher --id 01 >/dev/null 2>&1 &&
    pkcs11-tool --module "$token_module" --token-label veskarn --read-object --type pubkey --id 01 \
        -o "$ca/token/publisher.der" >/dev/null 2>&1 &&
    openssl pkey -pubin -inform DER -in "$ca/token/publisher.der" -out "$ca/token/publisher.pem" &&
    issue_certificate "/CN=Veskarn Token Publisher/O=Throwaway" "$ca/signer.ext" "$ca/ca.pem" "$ca/ca.key" \
        "$ca/token/throwaway.key" "$ca/token/leaf.pem" -force_pubkey "$ca/token/publisher.pem" &&
    cat "$ca/token/leaf.pem" "$ca/ca.pem" >"$ca/token-chain.pem" || return 1
    # shellcheck disable=SC2034 # read by the tests that source this
    token_key="pkcs11:token=veskarn;object=publisher;type=private"
}

# make_tsa DIR CA_SUBJECT SUBJECT CA_PEM: a timestamp authority's keys and openssl ts
# configuration (DIR/tsa.cnf) in DIR: a CA of its own, CA_PEM, and from it a timestamping
# certificate for SUBJECT.
make_tsa() {
    mkdir -p "$1" &&
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' \
        >"$1/tsa.ext" &&
    self_signed_ca "$2" "$1/ca.key" "$4" &&
    issue_certificate "$3" "$1/tsa.ext" "$4" "$1/ca.key" "$1/tsa.key" "$1/tsa.pem" || return 1
    cat >"$1/tsa.cnf" <<EOF
[ tsa ]
default_tsa = veskarn_tsa
[ veskarn_tsa ]
serial = $1/serial
signer_cert = $1/tsa.pem
certs = $4
signer_key = $1/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
EOF
    echo 01 >"$1/serial"
}

# start_tsa: a timestamp authority with a CA of its own ($ca/tsa-ca.pem), answering RFC 3161
# requests over HTTP on 127.0.0.1 (busybox httpd running openssl ts). Sets tsa_url and
# tsa_pid; stop_tsa ends it. Gives up after 20 ports that are taken.
start_tsa() {
    # The authority listens on loopback alone, so that no test reaches outside for it.
    if ! python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(); socket.create_connection(s.getsockname(), timeout=5)' 2>/dev/null; then
        echo "signing-fixture: loopback (127.0.0.1) is down here, and the tests' own timestamp authority listens there; bring it up (ip link set lo up) and run again" >&2
        return 1
    fi
    tsa="$ca/tsa"
    mkdir -p "$tsa/www/cgi-bin"
    make_tsa "$tsa" "/CN=Veskarn Throwaway TSA CA" "/CN=Veskarn Throwaway Timestamps" "$ca/tsa-ca.pem" || return 1
    cat >"$tsa/www/cgi-bin/ts" <<EOF
#!/bin/sh
head -c "\$CONTENT_LENGTH" >"$tsa/request.tsq"
if openssl ts -reply -config "$tsa/tsa.cnf" -queryfile "$tsa/request.tsq" -out "$tsa/reply.tsr" 2>>"$tsa/errors.log"; then
    printf 'Content-Type: application/timestamp-reply\r\n\r\n'
    cat "$tsa/reply.tsr"
else
    printf 'Status: 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\nno timestamp\n'
fi
EOF
    chmod +x "$tsa/www/cgi-bin/ts"
    tries=0
    while [ $tries -lt 20 ]; do
        tries=$((tries + 1))
        port=$((20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 40000))
        busybox httpd -f -p "127.0.0.1:$port" -h "$tsa/www" </dev/null >/dev/null 2>>"$tsa/errors.log" &
        tsa_pid=$!
        sleep 0.3
        if kill -0 "$tsa_pid" 2>/dev/null; then
            # shellcheck disable=SC2034 # read by the tests that source this
            tsa_url="http://127.0.0.1:$port/cgi-bin/ts"
            return 0
        fi
    done
    echo "signing-fixture: the timestamp authority found no free port: $(cat "$tsa/errors.log")" >&2
    return 1
}
stop_tsa() {
    [ -z "${tsa_pid:-}" ] || kill "$tsa_pid" 2>/dev/null
    tsa_pid=""
}

# release_configure ARGS...: configures $build for the release target; what CMake said is in
# $build/configure.out, and all of it in $build/configure.log.
release_configure() {
    mkdir -p "$build"
    cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF "$@" >"$build/configure.out" 2>&1
    _rc=$?
    cat "$build/configure.out" >>"$build/configure.log"
    return $_rc
}

# release_build [-u VAR | VAR=VALUE]...: the target with that environment, verbose; its
# output is in $out and kept in $build/release-build.log, where secret_nowhere looks too, and
# so is every command line of the tools that may see a secret, recorded as ps shows them
# (tests/support/record-command.sh, first on PATH under each tool's name).
release_build() {
    _recorder="$work/recorder"
    if [ ! -d "$_recorder" ]; then
        mkdir -p "$_recorder"
        for _tool in osslsigncode openssl pkcs11-tool p11tool softhsm2-util; do
            ln -s "$src/tests/support/record-command.sh" "$_recorder/$_tool"
        done
    fi
    out=$(env "$@" PATH="$_recorder:$PATH" VESKARN_REAL_PATH="$PATH" VESKARN_COMMAND_LOG="$build/command-lines.log" \
        cmake --build "$build" --target release -j 2 -- VERBOSE=1 2>&1)
    _rc=$?
    printf '%s\n' "$out" >>"$build/release-build.log"
    return $_rc
}

# secret_nowhere SECRET NAME: the secret is in no file of the build tree (cache, logs,
# generated files) and on no command line that the release build ran.
secret_nowhere() {
    if grep -rlF -- "$1" "$build"; then
        fail "$2" "found in the files above"
    fi
    [ -s "$build/release-build.log" ] || fail "$2" "no build log was kept to look in"
    grep -q '^osslsigncode sign ' "$build/command-lines.log" 2>/dev/null ||
        fail "$2" "no osslsigncode command line was recorded to look in"
}

# refused NAME TEXT [VAR=VALUE...]: the build stops, says TEXT, and leaves no release file.
refused() {
    name=$1 text=$2
    shift 2
    release_build "$@" && fail "$name" "the build went on"
    printf '%s' "$out" | grep -qF -- "$text" || fail "$name" "no line says \"$text\": $out"
    for _left in "$release" "$release.sha256" "$release.buildinfo" "$build/release/ПРОЧТИ.txt" "$build/release/ПРОЧТИ.txt.sha256"; do
        [ ! -e "$_left" ] || fail "$name" "a release file was left behind: $_left"
    done
}

# check_signed_release CN VERIFY_OPTION...: $release verifies with those options of
# osslsigncode verify (its log is $work/verify.log), is signed by common name CN (in either of
# the orders that osslsigncode's versions print a subject in) with SHA-256 under
# the program's name, and matches its checksum file.
check_signed_release() {
    _subject=$1
    shift
    LC_ALL=C osslsigncode verify "$@" -in "$release" >"$work/verify.log" 2>&1 ||
        fail "signed" "does not verify against the throwaway CA: $(tail -n 3 "$work/verify.log")"
    grep -q "^Signature verification: ok" "$work/verify.log" || fail "signed" "the signature does not verify"
    grep -q "Subject: \(.*[/,]\)\?CN=$_subject\([/,]\|$\)" "$work/verify.log" || fail "signed" "another signer"
    grep -q "Message digest algorithm  : SHA256" "$work/verify.log" || fail "signed" "not a SHA-256 signature"
    grep -q "Text description: VeskarnPatch" "$work/verify.log" || fail "signed" "no program name in the signature"
    (cd "$build/release" && LC_ALL=C sha256sum -c --quiet VeskarnPatch.exe.sha256) || fail "signed" "checksum file"
}
