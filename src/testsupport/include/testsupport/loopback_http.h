// Plain TCP clients of a server on 127.0.0.1, for tests of HTTP endpoints.
#ifndef TESTSUPPORT_LOOPBACK_HTTP_H_
#define TESTSUPPORT_LOOPBACK_HTTP_H_

#include <string>

// A connection to 127.0.0.1:port that has sent nothing yet; -1 when refused.
// The caller closes it.
int connectLoopback(int port);

// Sends request to 127.0.0.1:port and returns the whole answer, up to the
// server's close ("" when refused or answered with nothing).
std::string loopbackRequest(int port, const std::string& request);

#endif  // TESTSUPPORT_LOOPBACK_HTTP_H_
