// What an FFmpeg stream tells about the media: codec mappings and the
// playing information record.
#ifndef CLIPDECK_SDK_PLAYER_PLAYING_INFO_H_
#define CLIPDECK_SDK_PLAYER_PLAYING_INFO_H_

extern "C" {
#include <libavformat/avformat.h>
}

#include "sdkplayer/imfs2player.h"

zarvo::lumo::AudioCodec afromAVCodecID(AVCodecID id);
zarvo::lumo::VideoCodec vfromAVCodecID(AVCodecID id);
// Fills the audio or video fields from the stream; returns the stream's
// milliseconds per time-base tick.
double fillPlayingInfo(IMfs2Player::PlayingInfo& info, AVStream* stream, bool audio);

// Degrees clockwise (0, 90, 180, 270) that show the stream's pictures
// upright, from its display matrix.
int streamRotation(const AVStream* stream);

#endif  // CLIPDECK_SDK_PLAYER_PLAYING_INFO_H_
