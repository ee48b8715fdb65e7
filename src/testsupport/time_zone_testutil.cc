// glibc re-reads the time zone on every local-time conversion while TZ is
// unset, freeing and copying its cached name under a lock of its own that
// ThreadSanitizer cannot see; glog converts the time of every log line. With
// TZ naming the default zone file the cache is kept, and local times stay
// exactly what they were.
#include <cstdlib>

namespace {

const bool kTimeZoneSet = [] {
  setenv("TZ", ":/etc/localtime", /*overwrite=*/0);
  return true;
}();

}  // namespace
