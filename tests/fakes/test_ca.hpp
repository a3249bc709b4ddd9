#pragma once
// A certificate authority made at run time and a server certificate it signed for 127.0.0.1.

#include <memory>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace korvanta::fakes {

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

struct TestCertificates {
  std::unique_ptr<X509, X509Free> ca;
  std::unique_ptr<EVP_PKEY, KeyFree> ca_key;
  std::unique_ptr<X509, X509Free> server;  // for 127.0.0.1 and localhost
  std::unique_ptr<EVP_PKEY, KeyFree> server_key;

  std::string ca_pem() const;
  std::string server_pem() const;
};

TestCertificates make_test_certificates();

}  // namespace korvanta::fakes
