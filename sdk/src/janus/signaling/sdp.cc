/*
 * Turns SDP text into a SessionDescription and writes the two SDP texts this side sends, a
 * publisher's offer and a subscriber's answer. parseSdp reads the text line by line, gathers codec
 * facts for the media section in progress, and settles that section's payload type and fmtp when
 * it ends. makeSubscriberAnswer then works from such a parsed offer, so the payload types and mids
 * found there come back in the answer. Both writers share the helpers for the session head,
 * transport and candidates, which append to one stream in call order.
 */
#include "janus/signaling/sdp.h"

#include <sstream>

#include "janus/signaling/checked_number.h"
#include "janus/signaling/json_fields.h"

namespace lumo {
namespace janus {
namespace {

// Fixed types for our own offer only; an answer repeats the types of the offer it replies to.
constexpr int kOpusPt = 111;
constexpr int kH264Pt = 96;
// RTP carries the payload type in seven bits.
constexpr int kMaxPayloadType = 127;
constexpr size_t kQuotedLineChars = 80;

// Gives "" both when the prefix is missing and when nothing follows it, so parseSdp passes over an
// empty attribute such as "a=mid:" as if the line were unknown.
std::string afterPrefix(const std::string& line, const std::string& prefix) {
  return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : "";
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// The text before the first space (or slash) of value.
std::string firstWord(const std::string& value, char end = ' ') {
  // Without the end character find gives npos and the whole value is returned: "9/2" cut at the
  // slash gives "9", and so does a plain "9".
  return value.substr(0, value.find(end));
}

// a=rtpmap:PT NAME/RATE[/CH]: the payload type when NAME is the codec we take.
bool readRtpmap(const std::string& value, SdpMedia* media, std::vector<int>* h264Types) {
  const std::vector<std::string> parts = words(value);
  // A line with too few words is skipped, not refused; false is kept for a payload type that is no
  // number from 0 to 127.
  if (parts.size() < 2) return true;
  int pt = 0;
  if (!readInt(parts[0], 0, kMaxPayloadType, &pt)) return false;
  const std::string name = parts[1].substr(0, parts[1].find('/'));
  // The first opus type wins, because payloadType is no longer negative when a second one comes.
  if (media->kind == "audio" && (name == "opus" || name == "OPUS") && media->payloadType < 0) {
    media->payloadType = pt;
  }
  // H.264 types are only collected here: the choice depends on fmtp lines that may follow later in
  // the section.
  if (media->kind == "video" && name == "H264") h264Types->push_back(pt);
  return true;
}

void writeTransport(std::ostringstream& s, const LocalTransport& local, const char* setup) {
  s << "a=ice-ufrag:" << local.iceUfrag << "\r\n"
    << "a=ice-pwd:" << local.icePwd << "\r\n"
    << "a=ice-options:trickle\r\n"
    << "a=fingerprint:sha-256 " << local.fingerprint << "\r\n"
    << "a=setup:" << setup << "\r\n";
}

void writeCandidates(std::ostringstream& s, const LocalTransport& local) {
  // The stored candidates already begin with "candidate:", so only "a=" goes in front.
  for (const std::string& c : local.candidates) s << "a=" << c << "\r\n";
  s << "a=end-of-candidates\r\n";
}

void writeSessionHead(std::ostringstream& s, const std::string& bundle) {
  s << "v=0\r\n"
    << "o=- " << static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&s) & 0xffffffff)
    << " 2 IN IP4 127.0.0.1\r\n"
    << "s=-\r\n"
    << "t=0 0\r\n"
    << "a=group:BUNDLE " << bundle << "\r\n"
    << "a=msid-semantic: WMS lumo\r\n";
}

}  // namespace

// Passes over refused sections (port 0) and those without a codec we take. The pointer leads into
// media, so it holds only while this description lives and its list is unchanged.
const SdpMedia* SessionDescription::find(const std::string& kind) const {
  for (const SdpMedia& m : media) {
    if (m.kind == kind && m.port != 0 && m.payloadType >= 0) return &m;
  }
  return nullptr;
}

bool parseSdp(const std::string& text, SessionDescription* out, std::string* error) {
  // Filled locally and moved to *out at the very end, so a failed parse leaves the caller's
  // description as it was.
  SessionDescription sdp;
  std::istringstream in(text);
  std::string line;
  // Null until the first m= line, which keeps the media attributes from matching in the session
  // part.
  SdpMedia* media = nullptr;
  std::vector<int> h264Types;
  std::vector<std::pair<int, std::string>> fmtps;
  std::string badLine;  // the first line with a number out of range
  // Settles the section in progress and clears the lists for the next. It does nothing before the
  // first m= line.
  auto finishMedia = [&] {
    if (!media) return;
    if (media->kind == "video") {
      // Packetisation mode 1 first; else the first H.264 type.
      for (int pt : h264Types) {
        // With types 97 and 96, where only the fmtp of 96 has packetization-mode=1, 97 finds no
        // match and 96 is taken, although 97 was listed first.
        for (const auto& f : fmtps) {
          if (f.first == pt && f.second.find("packetization-mode=1") != std::string::npos &&
              media->payloadType < 0) {
            media->payloadType = pt;
          }
        }
      }
      if (media->payloadType < 0 && !h264Types.empty()) media->payloadType = h264Types.front();
    }
    // Must follow the choice above, since it looks for the fmtp of the chosen type. When that type
    // has several fmtp lines, the last one stays.
    for (const auto& f : fmtps) {
      if (f.first == media->payloadType) media->fmtp = f.second;
    }
    h264Types.clear();
    fmtps.clear();
  };
  while (badLine.empty() && std::getline(in, line)) {
    // getline splits at the line feed only, so a CRLF ending leaves the carriage return behind.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string v;
    if (!(v = afterPrefix(line, "m=")).empty()) {
      // Has to run before emplace_back, which may move the sections and leave the old media
      // pointer dangling.
      finishMedia();
      const std::vector<std::string> parts = words(v);
      sdp.media.emplace_back();
      media = &sdp.media.back();
      // A shorter m= line still adds its section, so the sections keep the count and order of the
      // text.
      if (parts.size() >= 3) {
        media->kind = parts[0];
        // PORT or PORT/COUNT
        if (!readInt(firstWord(parts[1], '/'), 0, 65535, &media->port)) badLine = line;
        media->protocol = parts[2];
        media->formats.assign(parts.begin() + 3, parts.end());
      }
    } else if (!(v = afterPrefix(line, "a=ice-ufrag:")).empty()) {
      // ICE credentials, fingerprint and setup belong to the whole description: whichever section
      // they stand in, the last value wins, while candidates from all sections add up.
      sdp.iceUfrag = v;
    } else if (!(v = afterPrefix(line, "a=ice-pwd:")).empty()) {
      sdp.icePwd = v;
    } else if (!(v = afterPrefix(line, "a=fingerprint:")).empty()) {
      const std::vector<std::string> parts = words(v);
      // Other hash types are passed over, so an SDP offering none but those fails at the
      // fingerprint check below.
      if (parts.size() == 2 && (parts[0] == "sha-256" || parts[0] == "SHA-256")) {
        sdp.fingerprint = parts[1];
      }
    } else if (!(v = afterPrefix(line, "a=setup:")).empty()) {
      sdp.setup = v;
    } else if (!(v = afterPrefix(line, "a=candidate:")).empty()) {
      // Puts the prefix back, giving the form writeCandidates expects.
      sdp.candidates.push_back("candidate:" + v);
    } else if (media && !(v = afterPrefix(line, "a=mid:")).empty()) {
      media->mid = v;
    } else if (media && !(v = afterPrefix(line, "a=rtpmap:")).empty()) {
      if (!readRtpmap(v, media, &h264Types)) badLine = line;
    } else if (media && !(v = afterPrefix(line, "a=fmtp:")).empty()) {
      const size_t space = v.find(' ');
      int pt = 0;
      if (!readInt(firstWord(v), 0, kMaxPayloadType, &pt)) badLine = line;
      fmtps.emplace_back(pt, space == std::string::npos ? "" : v.substr(space + 1));
    } else if (media && !(v = afterPrefix(line, "a=ssrc:")).empty()) {
      uint64_t ssrc = 0;
      // The upper limit makes the cast below lossless: 4294967295 passes, 4294967296 is refused.
      if (!readUnsigned(firstWord(v), 0, UINT32_MAX, &ssrc)) {
        badLine = line;
      } else if (media->ssrc == 0) {
        // The first non-zero ssrc stays, so further ssrc lines of the section change nothing,
        // though their numbers are still checked.
        media->ssrc = static_cast<uint32_t>(ssrc);
      }
    } else if (media && (line == "a=sendrecv" || line == "a=sendonly" || line == "a=recvonly" ||
                         line == "a=inactive")) {
      media->direction = line.substr(2);
    }
  }
  if (!badLine.empty()) {
    *error = "SDP with a number out of range: \"" + shownText(badLine, kQuotedLineChars) + "\"";
    return false;
  }
  // No m= line follows the last section, so it is settled here.
  finishMedia();
  if (sdp.iceUfrag.empty() || sdp.icePwd.empty()) {
    *error = "SDP without ICE credentials";
    return false;
  }
  if (sdp.fingerprint.empty()) {
    *error = "SDP without a sha-256 DTLS fingerprint";
    return false;
  }
  *out = std::move(sdp);
  return true;
}

std::string makePublisherOffer(const LocalTransport& local, uint32_t audioSsrc,
                               uint32_t videoSsrc) {
  std::ostringstream s;
  // These must be the mids written below, 0 for audio and 1 for video.
  writeSessionHead(s, "0 1");
  s << "m=audio 9 UDP/TLS/RTP/SAVPF " << kOpusPt << "\r\n"
    << "c=IN IP4 0.0.0.0\r\n"
    << "a=rtcp:9 IN IP4 0.0.0.0\r\n";
  // "actpass" leaves the DTLS role to the answering side.
  writeTransport(s, local, "actpass");
  // Candidates stand in the first section only, as the bundled video section shares its transport.
  writeCandidates(s, local);
  s << "a=mid:0\r\n"
    << "a=sendonly\r\n"
    << "a=rtcp-mux\r\n"
    << "a=rtpmap:" << kOpusPt << " opus/48000/2\r\n"
    << "a=fmtp:" << kOpusPt << " minptime=10;useinbandfec=1\r\n"
    << "a=ssrc:" << audioSsrc << " cname:lumo\r\n"
    << "a=ssrc:" << audioSsrc << " msid:lumo audio\r\n";
  s << "m=video 9 UDP/TLS/RTP/SAVPF " << kH264Pt << "\r\n"
    << "c=IN IP4 0.0.0.0\r\n"
    << "a=rtcp:9 IN IP4 0.0.0.0\r\n";
  writeTransport(s, local, "actpass");
  s << "a=mid:1\r\n"
    << "a=sendonly\r\n"
    << "a=rtcp-mux\r\n"
    << "a=rtpmap:" << kH264Pt << " H264/90000\r\n"
    << "a=rtcp-fb:" << kH264Pt << " nack\r\n"
    << "a=rtcp-fb:" << kH264Pt << " nack pli\r\n"
    << "a=fmtp:" << kH264Pt
    << " level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
    << "a=ssrc:" << videoSsrc << " cname:lumo\r\n"
    << "a=ssrc:" << videoSsrc << " msid:lumo video\r\n";
  return s.str();
}

// Writes one section for each offered one, in the same order, since SDP pairs the sections of
// offer and answer by position.
std::string makeSubscriberAnswer(const SessionDescription& offer, const LocalTransport& local,
                                 uint32_t receiverSsrc) {
  std::string bundle;
  // The session head comes before the sections, so the taken mids are gathered in a pass of their
  // own. With mids 0 and 1 and the video refused, the bundle is "0". The test for taken must stay
  // the same in both loops, or the bundle would name a refused section.
  for (const SdpMedia& m : offer.media) {
    const bool taken = (m.kind == "audio" || m.kind == "video") && m.payloadType >= 0 && m.port;
    if (taken) bundle += (bundle.empty() ? "" : " ") + m.mid;
  }
  std::ostringstream s;
  writeSessionHead(s, bundle);
  bool first = true;
  for (const SdpMedia& m : offer.media) {
    const bool taken = (m.kind == "audio" || m.kind == "video") && m.payloadType >= 0 && m.port;
    if (!taken) {
      // Port 0 refuses the section. The m= line still needs a format, so "0" stands in when the
      // offer listed none.
      s << "m=" << m.kind << " 0 " << m.protocol << " "
        << (m.formats.empty() ? "0" : m.formats.front()) << "\r\n"
        << "c=IN IP4 0.0.0.0\r\n";
      if (!m.mid.empty()) s << "a=mid:" << m.mid << "\r\na=inactive\r\n";
      continue;
    }
    s << "m=" << m.kind << " 9 UDP/TLS/RTP/SAVPF " << m.payloadType << "\r\n"
      << "c=IN IP4 0.0.0.0\r\n"
      << "a=rtcp:9 IN IP4 0.0.0.0\r\n";
    // We open the DTLS handshake, as an "actpass" offer allows.
    writeTransport(s, local, "active");
    // The first section taken, which need not be the first offered.
    if (first) writeCandidates(s, local);
    first = false;
    s << "a=mid:" << m.mid << "\r\n"
      << "a=recvonly\r\n"
      << "a=rtcp-mux\r\n";
    if (m.kind == "audio") {
      s << "a=rtpmap:" << m.payloadType << " opus/48000/2\r\n";
    } else {
      s << "a=rtpmap:" << m.payloadType << " H264/90000\r\n"
        << "a=rtcp-fb:" << m.payloadType << " nack\r\n"
        << "a=rtcp-fb:" << m.payloadType << " nack pli\r\n";
    }
    // The offer's own parameters are repeated, so the answer accepts the very H.264 or opus setup
    // offered.
    if (!m.fmtp.empty()) s << "a=fmtp:" << m.payloadType << " " << m.fmtp << "\r\n";
    // Audio and video need different ssrcs: a receiverSsrc of 1234 gives 1234 for audio and 1235
    // for video.
    s << "a=ssrc:" << receiverSsrc + (m.kind == "video" ? 1 : 0) << " cname:lumo\r\n";
  }
  return s.str();
}

}  // namespace janus
}  // namespace lumo
