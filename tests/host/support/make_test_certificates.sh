#!/bin/sh
# Makes the certificates of the library reader's https tests in the folder given: a test
# authority (ca.pem) and the server's certificate for 127.0.0.1 signed by it (server.pem,
# server.key), and a second authority that signed nothing the server shows (other_ca.pem).
set -e
cd "$1"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
  -subj "/CN=Mervato test authority" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
  -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
  -days 2 -extfile server.ext 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -keyout other_ca.key -out other_ca.pem -days 2 \
  -subj "/CN=Another authority" 2>/dev/null
