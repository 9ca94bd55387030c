// A throw-away CA and server certificate made with OpenSSL at test time, so
// no key material is kept in the source tree.
#include "support/test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "support/test_backend_env.h"

namespace tovik::testing {

namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// Throws instead of returning an error, so any failed OpenSSL step stops the fixture that is
// building the certificate.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key make_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// Two hex digits per byte, high nibble first. For example, byte 0xA7 gives "a7", so 16 bytes give
// 32 digits.
std::string random_hex(int bytes) {
  std::vector<unsigned char> data(bytes);
  check(RAND_bytes(data.data(), bytes) == 1, "random bytes");
  std::string hex;
  for (unsigned char byte : data) {
    hex += "0123456789abcdef"[byte >> 4];
    hex += "0123456789abcdef"[byte & 15];
  }
  return hex;
}

struct Extension {
  int nid;
  std::string value;
};

// Signs a certificate for `key` named `common_name`; a null issuer makes it
// self-signed.
Cert make_cert(const std::string& common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
               const std::vector<Extension>& extensions) {
  Cert cert(X509_new());
  check(cert != nullptr, "allocation");
  BIGNUM* serial = nullptr;
  // The serial is built from 16 random bytes, so certificates made in separate runs do not share a
  // serial. `BN_hex2bn` returns 0 when it parses nothing.
  check(BN_hex2bn(&serial, random_hex(16).c_str()) != 0, "serial");
  // Version 2 is X.509 v3, because the numbering starts at zero. The extensions added below need
  // v3.
  bool ok = X509_set_version(cert.get(), 2) == 1 &&
            BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get())) != nullptr;
  BN_free(serial);
  // The certificate is valid from an hour in the past to a day ahead. A small clock difference
  // between the machine and the test therefore never makes it "not yet valid".
  ok = ok && X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr &&
       X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600) != nullptr &&
       X509_set_pubkey(cert.get(), key) == 1;
  X509_NAME* name = X509_get_subject_name(cert.get());
  ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char*>(common_name.c_str()),
                                        -1, -1, 0) == 1;
  // With no issuer, the certificate names itself as issuer and is later signed with its own key.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  ok = ok && X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) == 1;
  check(ok, "certificate fields");
  X509V3_CTX context;
  // The context is given both the signer and the subject. The "hash" subject key identifier reads
  // the public key set above, and "keyid" reads the signer's own subject key identifier.
  X509V3_set_ctx(&context, signer, cert.get(), nullptr, nullptr, 0);
  for (const Extension& extension : extensions) {
    X509_EXTENSION* made = X509V3_EXT_conf_nid(nullptr, &context, extension.nid, extension.value.c_str());
    check(made != nullptr, "extension");
    // `X509_add_ext` stores a copy, so the extension made here is freed right after it is added,
    // whether or not adding it worked.
    ok = X509_add_ext(cert.get(), made, -1) == 1;
    X509_EXTENSION_free(made);
    check(ok, "extension");
  }
  // The certificate is signed with the issuer's key when there is an issuer, and with its own key
  // otherwise. `X509_sign` returns the signature size, so any positive value means success.
  check(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0, "signature");
  return cert;
}

FILE* open_for_writing(const std::filesystem::path& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  check(file != nullptr, "file");
  return file;
}

void write_cert(const std::filesystem::path& path, X509* cert) {
  // The file is closed by `unique_ptr` even when `check` throws.
  std::unique_ptr<FILE, FileCloser> file(open_for_writing(path));
  check(PEM_write_X509(file.get(), cert) == 1, "writing a certificate");
}

void write_key(const std::filesystem::path& path, EVP_PKEY* key) {
  std::unique_ptr<FILE, FileCloser> file(open_for_writing(path));
  // There is no cipher and no passphrase, so the server can load the key without asking for one.
  check(PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "writing a key");
}

}  // namespace

TestCertificate::TestCertificate() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovik-cert-XXXXXX").string();
  // `mkdtemp` replaces the six X's in place, and `dir_` takes the name it made.
  check(mkdtemp(pattern.data()) != nullptr, "temporary directory");
  dir_ = pattern;

  Key ca_key = make_key();
  // The CA carries the CA:TRUE and keyCertSign uses a client needs to accept it as an issuer. The
  // random suffix gives each CA a different name.
  Cert ca = make_cert("Tovik Test CA " + random_hex(4), ca_key.get(), nullptr, nullptr,
                      {{NID_basic_constraints, "critical,CA:TRUE"},
                       {NID_key_usage, "critical,keyCertSign,cRLSign"},
                       {NID_subject_key_identifier, "hash"}});
  Key server_key = make_key();
  Cert server = make_cert(backend_host(), server_key.get(), ca.get(), ca_key.get(),
                          {{NID_basic_constraints, "critical,CA:FALSE"},
                           {NID_key_usage, "critical,digitalSignature"},
                           {NID_ext_key_usage, "serverAuth"},
                           {NID_subject_alt_name, "DNS:" + backend_host() + ",DNS:localhost,IP:127.0.0.1"},
                           {NID_authority_key_identifier, "keyid"}});
  // Writes the three PEM files read through `ca_file`, `cert_file` and `key_file`.
  write_cert(ca_file(), ca.get());
  write_cert(cert_file(), server.get());
  write_key(key_file(), server_key.get());
}

TestCertificate::~TestCertificate() {
  std::error_code ignored;
  // The `error_code` form of `remove_all` does not throw, so a failed removal cannot escape the
  // destructor.
  std::filesystem::remove_all(dir_, ignored);
}

}  // namespace tovik::testing
