#!/usr/bin/env bash
# Makes the two X.509 certificates that the example closings carry as the
# certificates of their TSE modules, and writes each one's DER encoding as a
# single line of Base64 (the form the registers write into "certificate").
#
# Run once by hand; the result is kept in tse_certificate_1.b64 and
# tse_certificate_2.b64 beside this script. Every run makes new keys, so
# running it again changes the example closings (tools/assets/make_examples.py
# reads these two files). The private keys are thrown away: the certificates
# only have to be real, parseable X.509, not usable.
#
# Module 1: brainpoolP256r1, few extensions: about 700 Base64 characters.
# Module 2: brainpoolP384r1 with the usual PKI extensions: well over 1000
#           characters, so the converter splits it over TSE_ZERTIFIKAT_I/_II.
# Both are self-signed and say in their subject that they belong to no real TSE.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# `openssl req -x509` of OpenSSL 3.0 cannot back-date a certificate, and the
# examples are closings of 2024; `openssl ca -selfsign` can.
mkdir -p db
: > db/index.txt
cat > ca.cnf <<'EOF'
[ca]
default_ca = demo
[demo]
database = db/index.txt
new_certs_dir = db
serial = db/serial
default_md = sha384
policy = anything
unique_subject = no
copy_extensions = none
[anything]
countryName = optional
stateOrProvinceName = optional
localityName = optional
organizationName = optional
organizationalUnitName = optional
commonName = optional
serialNumber = optional
emailAddress = optional
[req]
distinguished_name = dn_unused
[dn_unused]
[module1]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
[module2]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
certificatePolicies = 1.3.6.1.4.1.99999.1.2.3
subjectAltName = email:kasse@example.invalid, URI:urn:beispiel:tse:qm:0002
crlDistributionPoints = URI:http://pki.example.invalid/beispiel-tse/crl.der
authorityInfoAccess = caIssuers;URI:http://pki.example.invalid/beispiel-tse/ca.der, OCSP;URI:http://ocsp.example.invalid/beispiel-tse
EOF

make_cert() { # curve, serial (hex), extension section, subject, output
    local curve=$1 serial=$2 section=$3 subject=$4 out=$5
    openssl ecparam -name "$curve" -genkey -noout -out key.pem
    openssl req -new -key key.pem -config ca.cnf -utf8 -subj "$subject" -out req.pem
    echo "$serial" > db/serial
    openssl ca -batch -selfsign -config ca.cnf -keyfile key.pem -in req.pem \
        -utf8 -extensions "$section" -startdate 20230601000000Z -enddate 20310531235959Z \
        -notext -out cert.pem 2> /dev/null
    openssl x509 -in cert.pem -outform DER | base64 -w0 > "$out"
    echo >> "$out"
    echo "$(basename "$out"): $(($(wc -c < "$out") - 1)) characters"
}

make_cert brainpoolP256r1 4B51D7A3 module1 \
    "/C=DE/O=Korvant Beispieldaten/OU=Keine echte TSE/CN=Beispiel-TSE 1" \
    "$here/tse_certificate_1.b64"
make_cert brainpoolP384r1 2F6A11C09E module2 \
    "/C=DE/ST=Baden-Württemberg/L=Konstanz/O=Korvant Beispieldaten/OU=Keine echte TSE - nur für Beispieldateien/CN=Beispiel-TSE 2 (Mobilterminals)/serialNumber=QM-TSE-DEMO-0002" \
    "$here/tse_certificate_2.b64"
