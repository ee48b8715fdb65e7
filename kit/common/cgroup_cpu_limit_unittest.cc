#include "cgroup_cpu_limit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "common/usable_cores.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

// A directory that is removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "cgroup-fixture-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

constexpr char kV2Mount[] = "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
constexpr char kV1CpuMount[] =
    "37 36 0:33 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n";

struct ParseCase {
  const char* name;
  std::map<std::string, std::string> files;  // path under the fixture root -> text
  std::optional<unsigned> expected;
};

const ParseCase kParseCases[] = {
    {"v2_two_cpus",
     {{"proc/self/mountinfo", kV2Mount},
      {"proc/self/cgroup", "0::/app\n"},
      {"sys/fs/cgroup/app/cpu.max", "200000 100000\n"}},
     2},
    {"v2_max_is_no_limit",
     {{"proc/self/mountinfo", kV2Mount},
      {"proc/self/cgroup", "0::/app\n"},
      {"sys/fs/cgroup/app/cpu.max", "max 100000\n"}},
     std::nullopt},
    {"v2_part_of_a_cpu_rounds_up",
     {{"proc/self/mountinfo", kV2Mount},
      {"proc/self/cgroup", "0::/app\n"},
      {"sys/fs/cgroup/app/cpu.max", "150000 100000\n"}},
     2},
    {"v2_under_one_cpu_is_one",
     {{"proc/self/mountinfo", kV2Mount},
      {"proc/self/cgroup", "0::/app\n"},
      {"sys/fs/cgroup/app/cpu.max", "10000 100000\n"}},
     1},
    {"v2_ancestor_is_tighter",
     {{"proc/self/mountinfo", kV2Mount},
      {"proc/self/cgroup", "0::/pod/ctr\n"},
      {"sys/fs/cgroup/pod/cpu.max", "300000 100000\n"},
      {"sys/fs/cgroup/pod/ctr/cpu.max", "max 100000\n"}},
     3},
    {"v2_leaf_is_tighter",
     {{"proc/self/mountinfo", kV2Mount},
      {"proc/self/cgroup", "0::/pod/ctr\n"},
      {"sys/fs/cgroup/pod/cpu.max", "800000 100000\n"},
      {"sys/fs/cgroup/pod/ctr/cpu.max", "400000 100000\n"}},
     4},
    // A container's mount whose root is its own cgroup, which it sees by
    // its full path.
    {"v2_container_mount_root",
     {{"proc/self/mountinfo",
       "30 1 0:26 /kubepods/pod1/c1 /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n"},
      {"proc/self/cgroup", "0::/kubepods/pod1/c1\n"},
      {"sys/fs/cgroup/cpu.max", "200000 100000\n"}},
     2},
    // In a cgroup namespace the process sees its cgroup as "/".
    {"v2_cgroup_namespace",
     {{"proc/self/mountinfo", kV2Mount},
      {"proc/self/cgroup", "0::/\n"},
      {"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
     1},
    // A path outside the mount's root (moved after the namespace was made).
    {"v2_path_outside_mount_root",
     {{"proc/self/mountinfo", kV2Mount},
      {"proc/self/cgroup", "0::/../other\n"},
      {"sys/fs/cgroup/cpu.max", "500000 100000\n"}},
     5},
    {"v2_escaped_mount_point",
     {{"proc/self/mountinfo", "30 1 0:26 / /my\\040cgroups rw - cgroup2 cgroup2 rw\n"},
      {"proc/self/cgroup", "0::/a\n"},
      {"my cgroups/a/cpu.max", "600000 100000\n"}},
     6},
    {"v2_garbage_is_ignored",
     {{"proc/self/mountinfo", kV2Mount},
      {"proc/self/cgroup", "0::/app\n"},
      {"sys/fs/cgroup/app/cpu.max", "lots 100000\n"}},
     std::nullopt},
    {"v2_zero_period_is_ignored",
     {{"proc/self/mountinfo", kV2Mount},
      {"proc/self/cgroup", "0::/app\n"},
      {"sys/fs/cgroup/app/cpu.max", "200000 0\n"}},
     std::nullopt},
    {"v1_comounted_cpu_cpuacct",
     {{"proc/self/mountinfo", kV1CpuMount},
      {"proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n1:name=systemd:/\n"},
      {"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "300000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
     3},
    {"v1_minus_one_is_no_limit",
     {{"proc/self/mountinfo", kV1CpuMount},
      {"proc/self/cgroup", "4:cpu,cpuacct:/docker/abc\n"},
      {"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "-1\n"},
      {"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
     std::nullopt},
    // cpuacct alone is not the cpu controller.
    {"v1_cpuacct_is_not_cpu",
     {{"proc/self/mountinfo",
       "38 36 0:34 / /sys/fs/cgroup/cpuacct rw - cgroup cgroup rw,cpuacct\n"},
      {"proc/self/cgroup", "3:cpuacct:/a\n"},
      {"sys/fs/cgroup/cpuacct/a/cpu.cfs_quota_us", "100000\n"},
      {"sys/fs/cgroup/cpuacct/a/cpu.cfs_period_us", "100000\n"}},
     std::nullopt},
    // Hybrid: the v1 cpu controller limits, the v2 tree holds no cpu.max.
    {"hybrid_v1_limit",
     {{"proc/self/mountinfo",
       std::string(kV1CpuMount) + "46 36 0:42 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"},
      {"proc/self/cgroup", "4:cpu,cpuacct:/j\n0::/j\n"},
      {"sys/fs/cgroup/cpu,cpuacct/j/cpu.cfs_quota_us", "700000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/j/cpu.cfs_period_us", "100000\n"}},
     7},
    {"no_cgroup_files", {}, std::nullopt},
    {"no_cgroup_mount",
     {{"proc/self/mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"},
      {"proc/self/cgroup", "0::/app\n"}},
     std::nullopt},
};

class CgroupCpuLimitParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(CgroupCpuLimitParseTest, ReadsTheTightestLimit) {
  const ParseCase& testCase = GetParam();
  TempDir root;
  for (const auto& [path, text] : testCase.files) {
    const fs::path file = fs::path(root.path()) / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  EXPECT_EQ(cgroupCpuLimit(root.path()), testCase.expected) << testCase.name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CgroupCpuLimitParseTest, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                           return std::string(info.param.name);
                         });

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// A child cgroup with a CPU quota, made at the top of a writable cpu
// hierarchy (v2 with the cpu controller, or v1's cpu), removed at the end.
class QuotaCgroup {
 public:
  // `quota` microseconds of CPU in every 100 ms.
  explicit QuotaCgroup(long quota) {
    const std::string name = "lumo-cores-test-" + std::to_string(getpid());
    for (const char* v2 : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
      if (tryMake(std::string(v2) + "/" + name, "cpu.max", std::to_string(quota) + " 100000")) {
        return;
      }
    }
    if (tryMake("/sys/fs/cgroup/cpu/" + name, "cpu.cfs_period_us", "100000") &&
        !writeFile(dir_ + "/cpu.cfs_quota_us", std::to_string(quota))) {
      remove();
    }
  }
  ~QuotaCgroup() { remove(); }
  const std::string& dir() const { return dir_; }

 private:
  bool tryMake(const std::string& dir, const std::string& file, const std::string& text) {
    if (mkdir(dir.c_str(), 0755) != 0) return false;
    dir_ = dir;
    if (access((dir + "/" + file).c_str(), W_OK) == 0 && writeFile(dir + "/" + file, text)) {
      return true;
    }
    remove();
    return false;
  }
  void remove() {
    if (!dir_.empty()) rmdir(dir_.c_str());
    dir_.clear();
  }
  std::string dir_;
};

// A process moved into a cgroup limited to 1.5 CPUs counts at most 2 cores
// (fewer only when its affinity allows fewer).
TEST(UsableCoresCgroupTest, ProcessInLimitedCgroupCountsItsQuota) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  const unsigned affinity = static_cast<unsigned>(CPU_COUNT(&allowed));
  QuotaCgroup cgroup(150000);
  if (cgroup.dir().empty()) GTEST_SKIP() << "no writable cgroup with a cpu controller here";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    unsigned cores = 0;
    if (writeFile(cgroup.dir() + "/cgroup.procs", "0")) cores = usableCores();
    (void)!write(fds[1], &cores, sizeof(cores));
    _exit(0);
  }
  close(fds[1]);
  unsigned cores = 0;
  const ssize_t got = read(fds[0], &cores, sizeof(cores));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof(cores)));
  EXPECT_EQ(cores, std::min(affinity, 2u)) << "in " << cgroup.dir();
  // Outside the cgroup this process still counts its affinity (this
  // machine's own cgroup sets no quota, or the test would say little).
  EXPECT_GE(usableCores(), cores);
}

}  // namespace
}  // namespace lumo
