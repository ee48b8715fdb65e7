#!/bin/sh
# The player's exports of libclipdeck.so: the IMfs2Player statics and
# prepareRTCFragmentation, and nothing of the player's internals.
#   check_player_exports.sh LIBCLIPDECK
set -u
lib="$1"
syms=$(nm -DC --defined-only "$lib") || { echo "nm failed on $lib"; exit 1; }
status=0
for want in 'IMfs2Player::create(' 'IMfs2Player::destroy(' 'IMfs2Player::getFilePlayingInfo(' \
            'IMfs2Player::asyncGetFilePlayingInfo(' 'IMfs2Player::toString[abi:cxx11](IMfs2Player::_PlayingInfo const&)' \
            'IMfs2Player::toString[abi:cxx11](IMfs2Player::Stats const&)' \
            'IMfs2Player::getFileDetails(' 'IMfs2Player::toString[abi:cxx11](IMfs2Player::FileDetails const&)' \
            'prepareRTCFragmentation(webrtc::RTPFragmentationHeader&'; do
  printf '%s\n' "$syms" | grep -qF "$want" || { echo "missing export: $want"; status=1; }
done
leaked=$(printf '%s\n' "$syms" | grep -E 'CMfs2Player|FFmpegPlayer|FFStream|AVDecoder|FormatConverter|MediaReadThread|VideoTransSink|AsyncTaskThread|zarvo_avformat_open_input|fillPlayingInfo|openInputWithHttpFallback|g_count_av')
if [ -n "$leaked" ]; then
  echo "player internals exported:"; printf '%s\n' "$leaked"; status=1
fi
[ $status -eq 0 ] && echo "player exports ok"
exit $status
