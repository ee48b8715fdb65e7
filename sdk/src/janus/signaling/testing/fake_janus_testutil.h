// fake_janus.py run for one test: a stand-in Janus on 127.0.0.1 that can
// answer in hostile ways (see the script for its modes).
#ifndef SDK_JANUS_FAKE_JANUS_TESTUTIL_H_
#define SDK_JANUS_FAKE_JANUS_TESTUTIL_H_

#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumo_test {

class FakeJanus {
 public:
  // Starts the script with args ("--mode", "huge-stream", ...); null with
  // the reason when it did not come up within 10 s.
  static std::unique_ptr<FakeJanus> start(const std::vector<std::string>& args, std::string* error);
  ~FakeJanus();  // stops the script

  // janus://127.0.0.1:PORT and janus+ws://127.0.0.1:PORT, with userinfo
  // ("user:pass@") when given.
  std::string httpUrl(const std::string& userinfo = "") const;
  std::string wsUrl(const std::string& userinfo = "") const;
  // The first line the script printed that starts with prefix, waiting up
  // to timeoutMs; "" when none came.
  std::string waitForLine(const std::string& prefix, int timeoutMs = 10000);
  std::vector<std::string> lines();

 private:
  FakeJanus() = default;
  void readLines();

  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  int httpPort_ = 0;
  int wsPort_ = 0;
  std::thread reader_;
  std::mutex mutex_;  // guards lines_
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

}  // namespace lumo_test

#endif  // SDK_JANUS_FAKE_JANUS_TESTUTIL_H_
