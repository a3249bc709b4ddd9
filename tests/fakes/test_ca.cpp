#include "test_ca.hpp"

#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace korvanta::fakes {

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

// EVP_EC_gen returns null on failure, so a null key becomes a thrown error here rather than a
// crash later.
std::unique_ptr<EVP_PKEY, KeyFree> make_key() {
  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context names the issuer and subject so that "hash" and "keyid" values can be computed
  // from their keys.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "extension");
  // X509_add_ext keeps its own copy, so the extension made here is freed right after.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `key`, issued by `issuer` (itself when null) and signed with `issuer_key`.
std::unique_ptr<X509, X509Free> make_certificate(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, const char* name,
                                                 bool authority) {
  std::unique_ptr<X509, X509Free> certificate(X509_new());
  X509* cert = certificate.get();
  // The value 2 selects X.509 version 3, which the extensions below require.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the 16 random bytes a positive integer whose DER form needs no
  // leading zero byte.
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
  BN_free(number);
  // Valid from one hour back, so clocks slightly behind still accept it, until 30 days ahead
  // (2592000 seconds).
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 60L * 60 * 24 * 30);
  X509_set_pubkey(cert, key);
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  // With no issuer the certificate signs itself, so its issuer name equals its own subject.
  X509* signer = issuer ? issuer : cert;
  X509_set_issuer_name(cert, X509_get_subject_name(signer));
  if (authority) {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    // This subject key identifier is what the server certificate's "keyid" authority key
    // identifier refers to.
    add_extension(cert, signer, NID_subject_key_identifier, "hash");
  } else {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
    // Both names are listed so that a client connecting by address or by localhost passes the name
    // check.
    add_extension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(cert, signer, NID_authority_key_identifier, "keyid");
  }
  // Signed with the issuer's key, not the subject's; for the authority the two are the same key.
  check(X509_sign(cert, issuer_key, EVP_sha256()) > 0, "signing");
  return certificate;
}

std::string pem_of(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  char* data = nullptr;
  // The memory BIO's data is not NUL-terminated, so the returned length bounds the copy.
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return pem;
}

}  // namespace

std::string TestCertificates::ca_pem() const { return pem_of(ca.get()); }

std::string TestCertificates::server_pem() const { return pem_of(server.get()); }

TestCertificates make_test_certificates() {
  TestCertificates made;
  made.ca_key = make_key();
  made.ca = make_certificate(made.ca_key.get(), nullptr, made.ca_key.get(), "Korvanta Test CA", true);
  made.server_key = make_key();
  made.server = make_certificate(made.server_key.get(), made.ca.get(), made.ca_key.get(), "127.0.0.1", false);
  return made;
}

}  // namespace korvanta::fakes
