#include "cgroup_cpu_limit.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace lumo {
namespace {

// A file's first line, or nullopt when it cannot be read.
std::optional<std::string> readLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

bool contains(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

std::optional<int64_t> parseInt(const std::string& text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || last != end) return std::nullopt;
  return value;
}

// Whole CPUs that `quota` microseconds in every `period` give; nullopt for
// no limit (a negative quota is v1's "unlimited") or nonsense.
std::optional<unsigned> cpusOf(std::optional<int64_t> quota, std::optional<int64_t> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  const int64_t cpus = (*quota + *period - 1) / *period;
  return static_cast<unsigned>(std::clamp<int64_t>(cpus, 1, 1 << 20));
}

// v2: "max 100000" is no limit, "200000 100000" two CPUs.
std::optional<unsigned> v2Limit(const std::string& dir) {
  const std::optional<std::string> line = readLine(dir + "/cpu.max");
  if (!line) return std::nullopt;
  const std::vector<std::string> fields = split(*line, ' ');
  if (fields.size() != 2 || fields[0] == "max") return std::nullopt;
  return cpusOf(parseInt(fields[0]), parseInt(fields[1]));
}

std::optional<unsigned> v1Limit(const std::string& dir) {
  const std::optional<std::string> quota = readLine(dir + "/cpu.cfs_quota_us");
  const std::optional<std::string> period = readLine(dir + "/cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  return cpusOf(parseInt(*quota), parseInt(*period));
}

std::optional<unsigned> tighter(std::optional<unsigned> a, std::optional<unsigned> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// mountinfo writes a space, tab, newline or backslash in a path as \ooo.
std::string unescapeOctal(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    const bool octal = field[i] == '\\' && i + 3 < field.size() &&
                       std::all_of(field.begin() + i + 1, field.begin() + i + 4,
                                   [](char c) { return c >= '0' && c <= '7'; });
    if (octal) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// One cgroup hierarchy as mounted: the cgroup that is its mount's root (not
// "/" inside a container) and where it is mounted.
struct CgroupMount {
  std::string root;
  std::string mountPoint;
};

// The mount of the v2 hierarchy (`v1Controller` empty) or of the v1
// hierarchy that holds that controller.
std::optional<CgroupMount> findMount(const std::vector<std::string>& mountinfo,
                                     const std::string& v1Controller) {
  for (const std::string& line : mountinfo) {
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const std::vector<std::string> before = split(line.substr(0, dash), ' ');
    const std::vector<std::string> after = split(line.substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3) continue;
    const std::string& fsType = after[0];
    const bool wanted = v1Controller.empty()
                            ? fsType == "cgroup2"
                            : fsType == "cgroup" && contains(split(after[2], ','), v1Controller);
    if (wanted) return CgroupMount{unescapeOctal(before[3]), unescapeOctal(before[4])};
  }
  return std::nullopt;
}

// The process's cgroup path in the v2 hierarchy ("0::/path") or in the v1
// hierarchy that lists `v1Controller` ("4:cpu,cpuacct:/path").
std::optional<std::string> findCgroupPath(const std::vector<std::string>& procCgroup,
                                          const std::string& v1Controller) {
  for (const std::string& line : procCgroup) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    const bool wanted = v1Controller.empty()
                            ? line.compare(0, first, "0") == 0 && controllers.empty()
                            : contains(split(controllers, ','), v1Controller);
    if (wanted) return path;
  }
  return std::nullopt;
}

// The tightest limit from the process's cgroup up to the mount's top.
template <typename ReadLimit>
std::optional<unsigned> hierarchyLimit(const std::string& root,
                                       const std::vector<std::string>& mountinfo,
                                       const std::vector<std::string>& procCgroup,
                                       const std::string& v1Controller, ReadLimit readLimit) {
  const std::optional<CgroupMount> mount = findMount(mountinfo, v1Controller);
  const std::optional<std::string> path = findCgroupPath(procCgroup, v1Controller);
  if (!mount || !path) return std::nullopt;
  // Below the mount's root the path is relative to it. A path outside it
  // (a cgroup namespace shows "/" or "/.."): the mount is then the process's
  // own cgroup, as a container is given it.
  std::string relative;
  const std::string mountRoot = mount->root == "/" ? "" : mount->root;
  if (path->compare(0, mountRoot.size(), mountRoot) == 0 &&
      (path->size() == mountRoot.size() || (*path)[mountRoot.size()] == '/') &&
      path->find("/..") == std::string::npos) {
    relative = path->substr(mountRoot.size());
  }
  while (!relative.empty() && relative.back() == '/') relative.pop_back();
  const std::string top = root + mount->mountPoint;
  std::optional<unsigned> limit;
  for (;;) {
    limit = tighter(limit, readLimit(top + relative));
    const size_t slash = relative.rfind('/');
    if (slash == std::string::npos) break;
    relative.resize(slash);
  }
  return limit;
}

}  // namespace

std::optional<unsigned> cgroupCpuLimit(const std::string& root) {
  const std::vector<std::string> mountinfo = readLines(root + "/proc/self/mountinfo");
  const std::vector<std::string> procCgroup = readLines(root + "/proc/self/cgroup");
  return tighter(hierarchyLimit(root, mountinfo, procCgroup, "", v2Limit),
                 hierarchyLimit(root, mountinfo, procCgroup, "cpu", v1Limit));
}

}  // namespace lumo
