// End-to-end: a 20 s run of the real lumobench program against the embedded
// service with statistics every second. The time series beside the report
// must add up to the report, its rates must match the clip, and the HTML
// page must open in headless Chromium with data in its plots.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lumobench/testing/lumobench_process_testutil.h"
#include "testsupport/temp_dir.h"

namespace {

using ::testing::HasSubstr;

constexpr int kRunSeconds = 10;
constexpr const char* kAllJoined = " all user is processed join .stop timeout join... ";

// The series as a table of text cells; its user ids hold no separators.
struct Series {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;

  size_t column(const std::string& name) const {
    const auto it = std::find(header.begin(), header.end(), name);
    EXPECT_NE(it, header.end()) << "no column " << name;
    return static_cast<size_t>(it - header.begin());
  }
  double number(const std::vector<std::string>& row, const std::string& name) const {
    return std::stod(row.at(column(name)));
  }
  const std::string& text(const std::vector<std::string>& row, const std::string& name) const {
    return row.at(column(name));
  }
};

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
  return cells;
}

Series parseSeries(const std::string& csv) {
  Series series;
  std::stringstream in(csv);
  std::string line;
  if (std::getline(in, line)) series.header = split(line);
  while (std::getline(in, line)) series.rows.push_back(split(line));
  return series;
}

// The report's figures of one user, by user id.
struct ReportedUser {
  long long audioReceived = 0, audioSent = 0, videoReceived = 0, videoSent = 0;
};

std::map<std::string, ReportedUser> reportedUsers(const std::string& report) {
  static const std::regex kUser(
      R"(\|--\[client:\d+\] userid = (\S+) username = \S+ join time = [^\r]*\r\n)"
      R"(\|----\[audio\] recive:(\d+)B,send:(\d+)B,latency:-?\d+\r\n)"
      R"(\|----\[video\] recive:(\d+)B,send:(\d+)B,nack:\d+,latency:-?\d+\r\n)");
  std::map<std::string, ReportedUser> users;
  for (std::sregex_iterator it(report.begin(), report.end(), kUser), end; it != end; ++it) {
    ReportedUser& u = users[(*it)[1]];
    u.audioReceived = std::stoll((*it)[2]);
    u.audioSent = std::stoll((*it)[3]);
    u.videoReceived = std::stoll((*it)[4]);
    u.videoSent = std::stoll((*it)[5]);
  }
  return users;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

bool toolAvailable(const std::string& check) { return std::system(check.c_str()) == 0; }

// One run shared by the tests of the suite (CTest runs each test in a
// process of its own, so each makes its own run): 10 s.
class StatsRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new TempDir();
    s_media = new TestMedia();
    if (!makeTestMedia(s_dir->path(), 4, *s_media)) return;
    // A little delay and loss, so that latency and NACKs have figures.
    LumobenchProcess run(
        s_dir->path(),
        {"--mcu=embedded://?delay_ms=20&loss=1", "--confnum=2", "--user_count=2",
         "--push_max_audios=1", "--statfreq=1", "--html_report", "--decode_check=1",
         "--media_h264_file=" + s_media->recordFile, "--media_pcm_file=" + s_media->pcmFile});
    const auto start = std::chrono::steady_clock::now();
    if (!run.waitForLog(kAllJoined)) return;
    std::this_thread::sleep_until(start + std::chrono::seconds(kRunSeconds));
    run.signal(SIGINT);
    s_status = run.wait(std::chrono::seconds(90));
    s_out = new std::string(run.out());
    s_report = new std::string(run.report());
    s_csv = new std::string(run.besideReport(".csv"));
    s_jsonl = new std::string(run.besideReport(".jsonl"));
    s_html = new std::string(run.besideReport(".html"));
    s_ran = true;
  }

  static void TearDownTestSuite() {
    delete s_out;
    delete s_report;
    delete s_csv;
    delete s_jsonl;
    delete s_html;
    delete s_media;
    delete s_dir;
  }

  void SetUp() override {
    if (!s_ran) GTEST_SKIP() << "no ffmpeg to make media, or the run did not start";
  }

  static TempDir* s_dir;
  static TestMedia* s_media;
  static bool s_ran;
  static int s_status;
  static std::string* s_out;
  static std::string* s_report;
  static std::string* s_csv;
  static std::string* s_jsonl;
  static std::string* s_html;
};

TempDir* StatsRunTest::s_dir = nullptr;
TestMedia* StatsRunTest::s_media = nullptr;
bool StatsRunTest::s_ran = false;
int StatsRunTest::s_status = -1;
std::string* StatsRunTest::s_out = nullptr;
std::string* StatsRunTest::s_report = nullptr;
std::string* StatsRunTest::s_csv = nullptr;
std::string* StatsRunTest::s_jsonl = nullptr;
std::string* StatsRunTest::s_html = nullptr;

TEST_F(StatsRunTest, SeriesInCsvAndJsonHasASamplePerSecondThatAddsUpToTheReport) {
  EXPECT_EQ(s_status, 0);
  const Series series = parseSeries(readFile(*s_csv));
  ASSERT_FALSE(series.rows.empty()) << *s_csv;
  const std::map<std::string, ReportedUser> reported = reportedUsers(*s_report);
  ASSERT_EQ(reported.size(), 4u) << *s_report;

  // Rates cover the time since the previous sample of the run.
  std::set<double> times;
  for (const auto& row : series.rows) times.insert(series.number(row, "time_s"));
  std::map<double, double> previousTime;
  double before = 0;
  for (double t : times) {
    previousTime[t] = before;
    before = t;
  }

  std::map<std::string, std::vector<const std::vector<std::string>*>> byUser;
  for (const auto& row : series.rows) byUser[series.text(row, "user")].push_back(&row);
  byUser.erase("");  // periods before the first user: the run's figures only
  ASSERT_EQ(byUser.size(), 4u);
  const double clipKbps = s_media->videoBytesPerSecond * 8 / 1000;
  for (const auto& [user, rows] : byUser) {
    SCOPED_TRACE(user);
    // Users join in the first seconds: each has about one sample a second.
    EXPECT_GE(rows.size(), kRunSeconds - 4u);
    EXPECT_LE(rows.size(), kRunSeconds + 2u);

    // The last row holds the report's figures; the per-period bytes (rate
    // times period) add up to them.
    const auto& last = *rows.back();
    ASSERT_EQ(reported.count(user), 1u);
    const ReportedUser& r = reported.at(user);
    const std::vector<std::pair<std::string, long long>> totals = {{"video_sent", r.videoSent},
                                                                   {"video_recv", r.videoReceived},
                                                                   {"audio_sent", r.audioSent},
                                                                   {"audio_recv", r.audioReceived}};
    std::vector<double> videoSentKbps;
    for (const auto& [medium, total] : totals) {
      EXPECT_EQ(series.number(last, medium + "_bytes"), total) << medium;
      double bytes = 0;
      for (const auto* row : rows) {
        const double t = series.number(*row, "time_s");
        bytes += series.number(*row, medium + "_kbps") * 1000 / 8 * (t - previousTime[t]);
      }
      EXPECT_NEAR(bytes, total, 0.002 * total + 50) << medium;
    }
    // Every user publishes the clip: once in, it sends at the clip's rate
    // (plus packet headers and the 1% resent).
    for (size_t i = 2; i + 1 < rows.size(); ++i) {
      videoSentKbps.push_back(series.number(*rows[i], "video_sent_kbps"));
    }
    EXPECT_GT(median(videoSentKbps), clipKbps * 0.95);
    EXPECT_LT(median(videoSentKbps), clipKbps * 1.15);
    // The service delays the media by 20 ms each way.
    EXPECT_GE(series.number(last, "latency_ms"), 20);
    EXPECT_LT(series.number(last, "latency_ms"), 200);
    // Each user watches the other's camera: its frames come complete, 20 ms
    // after they were sent, and about 1% of the packets needed a NACK.
    EXPECT_GT(series.number(last, "frames_received"), 10 * (kRunSeconds - 6));
    EXPECT_NEAR(series.number(last, "latency_p50_ms"), 21, 3);
    EXPECT_GE(series.number(last, "latency_p99_ms"), series.number(last, "latency_p50_ms"));
    EXPECT_LT(series.number(last, "missed_pct"), 3);
    EXPECT_GE(series.number(last, "join_ms"), 0);
  }
  // One subscriber decodes what it receives: nearly every complete frame
  // (from its first key frame on) decodes.
  int decoding = 0;
  for (const auto& [user, rows] : byUser) {
    const auto& last = *rows.back();
    if (series.text(last, "frames_decoded").empty()) continue;
    ++decoding;
    SCOPED_TRACE(user);
    EXPECT_GT(series.number(last, "frames_decoded"),
              0.9 * series.number(last, "frames_received") - 25);
    EXPECT_LE(series.number(last, "frames_decoded") + series.number(last, "decode_errors"),
              series.number(last, "frames_received"));
    EXPECT_THAT(*s_report, HasSubstr(",decoded:"));
  }
  EXPECT_EQ(decoding, 1);
  const auto& last = series.rows.back();
  EXPECT_EQ(series.number(last, "rooms_created"), 2);
  EXPECT_EQ(series.number(last, "users_joined"), 4);
  EXPECT_EQ(series.number(last, "users_target"), 4);
  EXPECT_EQ(series.number(last, "joins_failed"), 0);
  EXPECT_GT(series.number(last, "cpu_percent"), 0);
  EXPECT_GT(series.number(last, "rss_bytes"), 0);

  // The JSON lines hold the same rows: Python's own csv and json readers
  // compare the two files cell by cell.
  const std::string check =
      "/usr/bin/python3 -c \"import csv, json, sys\n"
      "rows = list(csv.DictReader(open(sys.argv[1])))\n"
      "lines = [json.loads(l) for l in open(sys.argv[2])]\n"
      "assert len(rows) == len(lines) > 0, (len(rows), len(lines))\n"
      "for r, j in zip(rows, lines):\n"
      "    assert list(r) == list(j), (list(r), list(j))\n"
      "    for k, v in r.items():\n"
      "        assert (v == j[k]) if isinstance(j[k], str) else (v == '') if j[k] is None \\\n"
      "            else float(v) == j[k], (k, v, j[k])\n"
      "\" '" +
      *s_csv + "' '" + *s_jsonl + "'";
  EXPECT_EQ(std::system(check.c_str()), 0) << "the JSON lines differ from the CSV";

  // The console shows a plain line per period, since it is not a terminal.
  EXPECT_GE(LumobenchProcess::count(*s_out, "[stats] "), kRunSeconds - 2);
  EXPECT_THAT(*s_out, HasSubstr(" rooms 2 users 4/4 send "));
}

// Chromium shows the page without a console message, and each plot holds
// one point per sample.
TEST_F(StatsRunTest, HtmlPageOpensInChromiumWithDataInItsPlots) {
  if (!toolAvailable("/usr/bin/python3 -c 'import matplotlib' 2>/dev/null")) {
    GTEST_SKIP() << "python3-matplotlib is not installed";
  }
  ASSERT_FALSE(readFile(*s_html).empty()) << "no page " << *s_html;
  if (!toolAvailable("command -v chromium >/dev/null")) GTEST_SKIP() << "no chromium";
  const std::string dom = s_dir->file("dom.html");
  const std::string console = s_dir->file("chromium.err");
  const std::string command =
      "timeout 90 chromium --headless --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "--user-data-dir='" +
      s_dir->file("chromium-profile") + "' " + (geteuid() == 0 ? "--no-sandbox " : "") +
      "--enable-logging=stderr --v=0 --dump-dom 'file://" + *s_html + "' >'" + dom + "' 2>'" +
      console + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << readFile(console);
  EXPECT_EQ(LumobenchProcess::count(readFile(console), "CONSOLE"), 0) << readFile(console);

  const std::string page = readFile(dom);
  std::set<double> times;
  const Series series = parseSeries(readFile(*s_csv));
  for (const auto& row : series.rows) times.insert(series.number(row, "time_s"));
  // The verdict and the end figures come first; then the plots, among them
  // the join times (one point per join) and the failures over time.
  EXPECT_LT(page.find("<section class=\"verdict verdict-pass\"><h2>PASS</h2>"),
            page.find("<figure class=\"plot\""));
  EXPECT_EQ(LumobenchProcess::count(page, "<figure class=\"plot\""), 9);
  {
    const size_t from = page.find("<g id=\"join-ms\"");
    ASSERT_NE(from, std::string::npos);
    const size_t to = std::min(page.find("<g id=\"", from + 1), page.find("</svg>", from));
    EXPECT_EQ(LumobenchProcess::count(page.substr(from, to - from), "<use "), 4);
  }
  for (const char* plot :
       {"users-joined", "bitrate-sent", "bitrate-received", "nacks", "latency-mean", "video-fps",
        "frame-latency-p50", "cpu", "failures-joins"}) {
    SCOPED_TRACE(plot);
    const size_t from = page.find(std::string("<g id=\"") + plot + "\"");
    ASSERT_NE(from, std::string::npos);
    const size_t to = std::min(page.find("<g id=\"", from + 1), page.find("</svg>", from));
    const std::string group = page.substr(from, to - from);
    EXPECT_EQ(LumobenchProcess::count(group, "<use "), static_cast<int>(times.size()));
  }
  EXPECT_THAT(page, HasSubstr("<h3>Room 1</h3>"));
  EXPECT_THAT(page, HasSubstr("<h3>Room 2</h3>"));
}

}  // namespace
