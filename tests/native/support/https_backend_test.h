// A test fixture whose HTTP clients reach an in-process HTTPS server on
// loopback as the built-in backend origin, trusted through a certificate
// made for the test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "support/test_backend_env.h"
#include "support/test_certificate.h"
#include "support/test_https_server.h"

namespace tovik::testing {

// libcurl ends a request on its time limit by its own millisecond clock,
// which can run out a fraction of a millisecond before ours has.
inline constexpr std::chrono::milliseconds kTimeLimitSlack{5};

// A short time limit also covers the TLS handshake, which a loaded machine
// can stretch past it. Runs `attempt` with `first` as the limit, doubling it
// up to `last`, until an attempt answers that the exchange under test began
// within its limit; true then, false when none did. Each attempt asserts
// what holds wherever its limit fell.
inline bool with_growing_limit(std::chrono::milliseconds first, std::chrono::milliseconds last,
                               const std::function<bool(std::chrono::milliseconds)>& attempt) {
  for (std::chrono::milliseconds limit = first; limit <= last; limit *= 2) {
    if (attempt(limit)) return true;
  }
  return false;
}

class HttpsBackendTest : public ::testing::Test {
 protected:
  // Skipped in the constructor rather than in SetUp, which fixtures override:
  // without the hooks the clients reach no test server, and a loop test
  // would wait for ever.
  HttpsBackendTest() { skip_without_test_hooks(); }

  TestCertificate certificate_;
  TestHttpsServer server_{certificate_};
  ScopedTestBackend backend_{server_.port(), certificate_.ca_file()};

 private:
  // A helper of its own: the skip returns, which a constructor cannot.
  static void skip_without_test_hooks() {
#ifndef TOVIK_TEST_HOOKS
    GTEST_SKIP() << "needs a build with -DTOVIK_TEST_HOOKS=ON";
#endif
  }
};

}  // namespace tovik::testing
