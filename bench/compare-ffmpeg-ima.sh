#!/usr/bin/env bash
# Times `veltorscript --ima-compress` and `--ima-expand` on ten minutes of 22,050 Hz mono against
# ffmpeg's same conversions (its 'ima4' codec, adpcm_ima_qt, in and out of AIFF-C) and prints the
# wall-time ratios (veltorscript / ffmpeg, best of a few runs each; below 1.0 is faster). A
# measurement, never a test: it asserts nothing.
#
#   bash bench/compare-ffmpeg-ima.sh [path/to/veltorscript] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/best-time.sh
program="$(realpath "${1:-build/veltorscript}")"
runs="${2:-3}"
if ! command -v ffmpeg > /dev/null; then
  echo "ffmpeg is not installed (Debian package ffmpeg)" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Ten minutes of a tone with noise and pauses, as whole blocks of 64 big-endian 16-bit samples.
seconds=600
ffmpeg -nostdin -v error -f lavfi \
  -i "aevalsrc=exprs='if(lt(mod(t\,3)\,0.5)\,0\,0.9*sin(2*PI*440*t)+0.05*random(0))':s=22050:d=$seconds" \
  -f s16be -ac 1 -ar 22050 -y long.raw
bytes=$(stat -c %s long.raw)
head -c $((bytes / 128 * 128)) long.raw > in.raw

vc=$(best_time "$program" --ima-compress in.raw ours.ima)
fc=$(best_time ffmpeg -nostdin -v error -y -f s16be -ar 22050 -ac 1 -i in.raw -c:a adpcm_ima_qt theirs.aiff)
ve=$(best_time "$program" --ima-expand ours.ima ours.raw)
fe=$(best_time ffmpeg -nostdin -v error -y -i theirs.aiff -f s16be -c:a pcm_s16be theirs.raw)
printf '%d s of 22050 Hz mono (%d bytes of samples)\n' "$seconds" "$(stat -c %s in.raw)"
printf '%-10s %12s %12s %8s\n' conversion veltorscript ffmpeg ratio
printf '%-10s %11ss %11ss %7sx\n' compress "$vc" "$fc" "$(awk -v v="$vc" -v f="$fc" 'BEGIN { printf "%.2f", v / f }')"
printf '%-10s %11ss %11ss %7sx\n' expand "$ve" "$fe" "$(awk -v v="$ve" -v f="$fe" 'BEGIN { printf "%.2f", v / f }')"
