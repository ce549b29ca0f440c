#pragma once
// HttpsStandIn: a stand-in web site for browser tests, served over HTTPS on
// 127.0.0.1 (an ephemeral port) under a real site's host name, with a fresh
// self-signed certificate for that name. The browser reaches it through
// ChromiumOptions::loopbackHosts. Routes are set up by the caller's function
// before the server accepts connections; it runs on its own thread until the
// object goes. Throws std::runtime_error when the certificate cannot be made
// or no port can be bound.

#include <httplib.h>

#include <functional>
#include <string>
#include <thread>

#include "testing/temp_dir.h"

namespace qmtest {

class HttpsStandIn {
 public:
  HttpsStandIn(std::string host, const std::function<void(httplib::Server&)>& routes);
  ~HttpsStandIn();
  HttpsStandIn(const HttpsStandIn&) = delete;
  HttpsStandIn& operator=(const HttpsStandIn&) = delete;

  const std::string& host() const { return host_; }
  int port() const { return port_; }

 private:
  std::string host_;
  TempDir keys_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace qmtest
