#include "janus/signaling/sdp.h"

#include <gtest/gtest.h>

namespace lumo {
namespace janus {
namespace {

// A Janus answer with one audio and one video section; the arguments are
// the video section's port, payload types and ssrc.
std::string answer(const std::string& port = "9", const std::string& rtpmapPt = "96",
                   const std::string& fmtpPt = "96", const std::string& ssrc = "12345") {
  return "v=0\r\n"
         "o=- 1 1 IN IP4 127.0.0.1\r\n"
         "s=-\r\n"
         "t=0 0\r\n"
         "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
         "a=ice-ufrag:u\r\n"
         "a=ice-pwd:pppppppppppppppppppppp\r\n"
         "a=fingerprint:sha-256 AB:CD\r\n"
         "a=setup:active\r\n"
         "a=mid:0\r\n"
         "a=rtpmap:111 opus/48000/2\r\n"
         "a=ssrc:777 cname:x\r\n"
         "m=video " +
         port +
         " UDP/TLS/RTP/SAVPF 96\r\n"
         "a=mid:1\r\n"
         "a=rtpmap:" +
         rtpmapPt +
         " H264/90000\r\n"
         "a=fmtp:" +
         fmtpPt +
         " packetization-mode=1\r\n"
         "a=ssrc:" +
         ssrc + " cname:x\r\n";
}

TEST(SdpTest, ReadsJanusAnswer) {
  SessionDescription sdp;
  std::string error;
  ASSERT_TRUE(parseSdp(answer("9/2", "96", "96", "4294967295"), &sdp, &error)) << error;
  ASSERT_TRUE(sdp.find("video"));
  EXPECT_EQ(sdp.find("video")->payloadType, 96);
  EXPECT_EQ(sdp.find("video")->fmtp, "packetization-mode=1");
  EXPECT_EQ(sdp.find("video")->ssrc, 4294967295u);
  EXPECT_EQ(sdp.find("audio")->ssrc, 777u);
  EXPECT_EQ(sdp.fingerprint, "AB:CD");
}

// Numbers Janus (or anything in its place) may send that are not numbers of
// their field. The ssrc cases once threw out of std::stoul and aborted the
// process ("abc", the 20 digits) or were cut to another value ("-1",
// 4294967296).
TEST(SdpTest, RefusesNumbersOutOfRange) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"ssrc not a number", answer("9", "96", "96", "abc")},
      {"ssrc of 20 digits", answer("9", "96", "96", "99999999999999999999")},
      {"ssrc past 32 bits", answer("9", "96", "96", "4294967296")},
      {"ssrc negative", answer("9", "96", "96", "-1")},
      {"ssrc with sign", answer("9", "96", "96", "+5")},
      {"ssrc of 300 digits", answer("9", "96", "96", std::string(300, '9'))},
      {"port not a number", answer("x")},
      {"port past 65535", answer("65536")},
      {"payload type past 127", answer("9", "300")},
      {"payload type negative", answer("9", "-96")},
      {"fmtp payload type not a number", answer("9", "96", "9x6")},
  };
  for (const auto& c : cases) {
    SessionDescription sdp;
    std::string error;
    EXPECT_FALSE(parseSdp(c.text, &sdp, &error)) << c.name;
    EXPECT_NE(error.find("number out of range"), std::string::npos) << c.name << ": " << error;
    EXPECT_LT(error.size(), 200u) << c.name;
  }
}

}  // namespace
}  // namespace janus
}  // namespace lumo
