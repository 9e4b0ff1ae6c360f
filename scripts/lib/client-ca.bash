# The CA for client certificates (by default the development one), shared by run-server,
# issue-client-cert and revoke-client-cert. It lives in a directory of its own (server-data/client-ca by default),
# apart from the CA that signs the server's certificate: a machine's certificate says which
# organisations it may act for, a server certificate only which host it is.

client_ca_default_dir=server-data/client-ca

# Makes the CA in directory $1 unless it is there: ca.crt, ca.key (mode 0600), the records
# `openssl ca` keeps for revoking (index.txt, crlnumber, ca.cnf) and its first CRL, crl.pem, so
# a server can start with --client-crl at once.
ensure_client_ca() {
  local dir=$1
  if [ -f "$dir/ca.crt" ] && [ -f "$dir/ca.key" ] && [ -f "$dir/ca.cnf" ]; then
    echo "using the CA in $dir"
    return 0
  fi
  mkdir -p "$dir/issued"
  chmod 700 "$dir"
  dir=$(cd "$dir" && pwd)
  echo "making a CA for client certificates in $dir/ca.crt"
  (umask 077 && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -days 3650 -subj "/CN=Inventory client CA (${HOSTNAME:-localhost})" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$dir/ca.key" -out "$dir/ca.crt" 2>/dev/null)
  chmod 644 "$dir/ca.crt"
  : >"$dir/index.txt"
  echo 01 >"$dir/crlnumber"
  # Machine names need not be unique, so neither are subjects.
  cat >"$dir/ca.cnf" <<CNF
[ ca ]
default_ca = client_ca
[ client_ca ]
database = $dir/index.txt
certificate = $dir/ca.crt
private_key = $dir/ca.key
crlnumber = $dir/crlnumber
default_md = sha256
unique_subject = no
CNF
  make_client_crl "$dir"
}

# Writes the CA's CRL (every certificate revoked so far, valid for ten years) to $1/crl.pem,
# replacing the old one in one rename so a server never reads half a file.
make_client_crl() {
  local dir=$1
  openssl ca -batch -config "$dir/ca.cnf" -gencrl -crldays 3650 -out "$dir/crl.pem.new" \
    2>/dev/null
  chmod 644 "$dir/crl.pem.new"
  mv -f "$dir/crl.pem.new" "$dir/crl.pem"
}

# A value for openssl's -subj, with its separators escaped.
subject_value() {
  local text=$1
  text=${text//\\/\\\\}
  text=${text//\//\\/}
  text=${text//+/\\+}
  text=${text//=/\\=}
  printf '%s' "$text"
}
