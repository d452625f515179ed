#!/usr/bin/env bash
# Makes the trust material of the streamer configurator: a private certificate authority and one
# certificate for the streamer (the server) and one for the station (the client), all EC P-384
# signed with ecdsa-with-SHA256, valid 100,000 days, each end certificate with exactly one DNS
# name. Writes, in DER as the program reads them:
#   <out>/server/{ca.der,certificate.der,private_key.der}
#   <out>/client/{ca.der,certificate.der,private_key.der,server_name}
# Copy one of the two folders to "configurator/" in the per-user data folder of that end. The
# keys are written readable by their owner only; the CA key stays in <out>/ca/ to make more
# certificates later (keep it off the machines).
#
# Usage: configurator-trust.sh <out> [server name] [client name]
set -euo pipefail

out=${1:?usage: configurator-trust.sh <out> [server name] [client name]}
server_name=${2:-configurator.mirn}
client_name=${3:-station.mirn}
days=100000

# The names go into certificate requests and the station's server_name: DNS names only, so that
# no other text reaches openssl's configuration and the station accepts the name it is given.
dns_label='[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?'
for name in "$server_name" "$client_name"; do
    if [[ ${#name} -gt 253 || ! $name =~ ^$dns_label(\.$dns_label)*$ ]]; then
        echo "configurator-trust.sh: not a DNS name: $name" >&2
        exit 2
    fi
done

umask 077
mkdir -p "$out/ca" "$out/server" "$out/client"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

openssl ecparam -name secp384r1 -genkey -noout -out "$out/ca/ca_key.pem"
cat > "$tmp/ca.cnf" <<CNF
[req]
distinguished_name = dn
prompt = no
x509_extensions = ca_ext
[dn]
CN = Mirn configurator CA
[ca_ext]
basicConstraints = critical, CA:TRUE
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
keyUsage = critical, keyCertSign, cRLSign
CNF
openssl req -new -x509 -sha256 -days "$days" -key "$out/ca/ca_key.pem" -config "$tmp/ca.cnf" \
    -out "$out/ca/ca.pem"
openssl x509 -in "$out/ca/ca.pem" -outform DER -out "$out/ca/ca.der"

# <end> <dns name>
make_end() {
    local end=$1 name=$2
    openssl ecparam -name secp384r1 -genkey -noout -out "$tmp/$end.pem"
    openssl pkcs8 -topk8 -nocrypt -in "$tmp/$end.pem" -outform DER -out "$out/$end/private_key.der"
    openssl req -new -sha256 -key "$tmp/$end.pem" -subj "/CN=$name" -out "$tmp/$end.csr"
    cat > "$tmp/$end.ext" <<EXT
basicConstraints = critical, CA:FALSE
keyUsage = digitalSignature, nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = DNS:$name
EXT
    openssl x509 -req -sha256 -days "$days" -in "$tmp/$end.csr" -CA "$out/ca/ca.pem" -CAkey "$out/ca/ca_key.pem" \
        -CAcreateserial -extfile "$tmp/$end.ext" -outform DER -out "$out/$end/certificate.der" 2>/dev/null
    cp "$out/ca/ca.der" "$out/$end/ca.der"
    chmod 600 "$out/$end/private_key.der"
    chmod 644 "$out/$end/certificate.der" "$out/$end/ca.der"
}
make_end server "$server_name"
make_end client "$client_name"
printf '%s' "$server_name" > "$out/client/server_name"
chmod 644 "$out/client/server_name"
