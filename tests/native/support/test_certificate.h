// A throw-away certificate authority and server certificate, made at test
// time, for in-process HTTPS servers.
#pragma once

#include <filesystem>
#include <string>

namespace tovik::testing {

// A fresh CA (its own key and a unique name) and a server certificate it
// signed for the built-in origin's host, "localhost" and 127.0.0.1, written
// as PEM files to a temporary directory that lives as long as this object.
class TestCertificate {
 public:
  TestCertificate();
  ~TestCertificate();
  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  std::string ca_file() const { return (dir_ / "ca.pem").string(); }
  std::string cert_file() const { return (dir_ / "server.pem").string(); }
  std::string key_file() const { return (dir_ / "server-key.pem").string(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace tovik::testing
