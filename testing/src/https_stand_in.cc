#include "testing/https_stand_in.h"

#include <chrono>
#include <stdexcept>

#include "base/child_process.h"

namespace qmtest {
namespace {

using namespace std::chrono_literals;

void makeCertificate(const std::string& host, const TempDir& dir) {
  base::ChildProcessSpec spec;
  spec.program = "/usr/bin/openssl";
  spec.arguments = {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=" + host,
                    "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()};
  spec.timeout = 30s;
  auto run = base::ChildProcess::run(spec);
  if (!run.ok()) throw std::runtime_error("openssl could not run for the certificate of " + host);
  if (run->exitCode != 0) throw std::runtime_error("openssl failed for " + host + ": " + run->standardError);
}

}  // namespace

HttpsStandIn::HttpsStandIn(std::string host, const std::function<void(httplib::Server&)>& routes)
    : host_(std::move(host)) {
  makeCertificate(host_, keys_);
  server_ = std::make_unique<httplib::SSLServer>((keys_ / "cert.pem").string().c_str(),
                                                 (keys_ / "key.pem").string().c_str());
  if (!server_->is_valid()) throw std::runtime_error("the HTTPS stand-in for " + host_ + " has no valid key");
  routes(*server_);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the HTTPS stand-in for " + host_ + " found no port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

HttpsStandIn::~HttpsStandIn() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace qmtest
