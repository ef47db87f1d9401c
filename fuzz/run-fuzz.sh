#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/ (or the build VELTOR_FUZZ_BUILD names), then runs each over a copy of its committed seed
# corpus with a fixed seed. Usage:
#   bash fuzz/run-fuzz.sh [runs]        (default: 10,000,000 runs shared evenly among the targets; a
#                                        target whose runs do more work takes a share of its count, so
#                                        that none runs much past twenty seconds on a core of a busy
#                                        machine: the stage's time is spread over the targets, not
#                                        spent on the few slowest)
# Exits non-zero when a fuzzer finds a crash, a leak or a sanitizer report.
#
# The default keeps the whole stage's cost where it is as targets are added: each new target takes
# its runs from the others rather than adding to the total. Every target still runs its whole seed
# corpus first, whatever its count.
# The total was 14,000,000 until the test command outgrew its 35 minutes on two cores; at 10,000,000
# every target still runs its corpus and then about five sevenths of the runs it made before. A longer
# search is a larger count given on the command line.
set -euo pipefail
script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
cd "$(dirname "$0")/.."
target_count="$(grep -c '^fuzz ' "$script")"
runs="${1:-$((10000000 / target_count))}"
jobs="${JOBS:-$(nproc)}"
# scripts/test names its instrumented build (configured with VELTOR_FUZZ, tests and all), whose fuzz
# targets it has built already; alone, this script configures a build of its own without the tests.
build="${VELTOR_FUZZ_BUILD:-build-fuzz}"
if [ -z "${VELTOR_FUZZ_BUILD:-}" ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTOR_FUZZ=ON \
    -DVELTOR_BUILD_TESTS=OFF >/dev/null
fi
# Every target is a link to its library's fuzz program; veltor_fuzzers builds them all (see
# fuzz/CMakeLists.txt).
cmake --build "$build" -j"$jobs" --target veltor_fuzzers
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# fuzz <target> <corpus directory> <runs> [longest input, default 4096]
# Seeds that the build makes ($build/fuzz/<corpus directory>) join the committed ones. The targets run
# side by side, as many at once as there are jobs; each one's output is printed when all have ended.
targets=()
fuzz_one() {
  mkdir -p "$work/$1"
  cp "fuzz/$2"/* "$work/$1"/
  if [[ -d "$build/fuzz/$2" ]]; then cp "$build/fuzz/$2"/* "$work/$1"/; fi
  "$build/fuzz/$1" -runs="$3" -seed=1 -max_len="${4:-4096}" -timeout=20 -error_exitcode=77 "$work/$1"
}
fuzz() {
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  targets+=("$1")
  (if fuzz_one "$@" >"$work/$1.log" 2>&1; then echo "$1: $3 runs, no crash" >>"$work/$1.log"; echo 0; else echo 1; fi \
    >"$work/$1.status") &
}
# The targets that take longest (measured on two cores) start first, so that none of them is left
# running alone at the end; the rest follow in the order they were added. The shares below follow
# each target's time on two cores of a busy machine.
# The package iterators read a directory twice a run, from memory and through a pipe: two fifths as
# many runs.
fuzz package_directory_fuzzer corpus-package-directory "$((runs * 2 / 5))"
# Line bytes through the MNP class 5, V.42bis and fax line decoders; whole fax lines make the longer
# runs: an eighth as many runs.
fuzz link_codecs_fuzzer corpus-link-codecs "$((runs / 8))"
# Line bytes through the framed serial input machine, in chunks into client buffers: a thirteenth as
# many runs.
fuzz framed_serial_fuzzer corpus-framed-serial "$((runs / 13))"
# Each run replays a journal file for up to 700 ticks of the simulated clock: a tenth as many runs.
fuzz journal_file_fuzzer corpus-journal "$((runs / 10))"
# Script data and host option layouts, both ways, over one small record a run: three quarters as many
# runs.
fuzz script_comms_fuzzer corpus-script-comms "$((runs * 3 / 4))"
# Each input is read as objects at every word of it: a fifteenth as many runs.
fuzz code_object_fuzzer corpus-code-objects "$((runs / 15))"
# The importer's longest input takes the whole ROM objects file that the build copies into its seeds;
# with the fonts and text tables that file is two megabytes, and runs on it and its mutations made the
# full count take five to eight minutes on one core: a twenty-fifth as many runs.
rom_seed_size="$(stat -c %s "$build/fuzz/corpus/romsrc-objects.bin")"
fuzz import_fuzzer corpus "$((runs / 25))" "$((rom_seed_size > 4096 ? rom_seed_size : 4096))"
# Fax frames and pages from the line through the framed input machine with the modem's framing, each
# frame found sent again: a twentieth as many runs.
fuzz modem_fax_framing_fuzzer corpus-modem-fax-framing "$((runs / 20))"
# Fax page data from the line decoded into rows, in blocks and gets of any size: a tenth as many runs.
fuzz fax_page_data_fuzzer corpus-fax-page-data "$((runs / 10))"
# The T.30 session answered by a far end made of the input: a tenth as many runs.
fuzz t30_session_fuzzer corpus-t30-session "$((runs / 10))"
# The class 2 and class 2.0 session answered by a modem made of the input: a tenth as many runs.
fuzz class2_session_fuzzer corpus-class2-session "$((runs / 10))"
# Each run makes a page object and reads it back through one page decompressor.
fuzz store_page_fuzzer corpus-store-pages "$((runs / 5))"
# Each run decodes the input twice and converts it into all three formats: a quarter as many runs.
fuzz ink_stream_fuzzer corpus-ink "$((runs / 4))"
# Each run expands, draws and converts the ink into every class and draws it again each time: a fortieth
# as many runs.
fuzz ink_binary_fuzzer corpus-ink-binaries "$((runs / 40))"
# The flash store mounts and walks a 64 KB flash a run: a fortieth as many runs.
fuzz flash_store_image_fuzzer corpus-flash-store "$((runs / 40))"
# The host store loader makes a table per file, the package image reader opens soup indexes: a
# twenty-fifth and two fifths as many runs.
fuzz host_store_file_fuzzer corpus-host-store "$((runs / 25))"
fuzz package_image_fuzzer corpus-package-image "$((runs * 2 / 5))"
# The records-file reader and the IMA decoder do more work a run: a tenth as many runs.
fuzz records_fuzzer corpus-records "$((runs / 10))"
fuzz ima_fuzzer corpus-ima "$((runs / 10))"
# The tone codec synthesises a few hundred samples of up to twelve voices a run: a tenth as many runs.
fuzz tone_fuzzer corpus-tone "$((runs / 10))"
# Each sound frame is made and converted on the object heap: a tenth as many runs.
fuzz sound_frame_fuzzer corpus-sound-frames "$((runs / 10))"
# The card parser walks every tuple chain and builds its records: a tenth as many runs.
fuzz card_information_fuzzer corpus-cards "$((runs / 10))"
# Each run writes a card image file and inserts it (about 5 ms): a hundredth as many runs.
fuzz card_image_fuzzer corpus-card-images "$((runs / 100))"
fuzz paths_fuzzer corpus-paths "$runs"
# Key translation runs some four thousand keys over each mapping: a hundredth as many runs.
fuzz key_mapping_fuzzer corpus-key-mappings "$((runs / 100))"
fuzz soup_index_fuzzer corpus-soup-index "$((runs / 10))"
# The object formats' readers build heap objects a run: the streamed reader a tenth as many runs, the
# stored objects of a whole package image a hundredth.
fuzz streamed_object_fuzzer corpus-streamed "$((runs / 10))"
fuzz perm_object_fuzzer corpus-perm-objects "$((runs / 100))"
# The font engine opens each file thirty times over and reads every glyph: a twentieth as many runs.
fuzz font_fuzzer corpus-fonts "$((runs / 20))"
# The alerts' glyph reader reads and draws every glyph of a font at two sizes: a fiftieth as many runs.
fuzz alert_glyph_fuzzer corpus-fonts "$((runs / 50))"
fuzz break_table_fuzzer corpus-break-tables "$runs"
# The compression decoders also code every input and decode it back: a tenth as many runs; the
# arithmetic decoder, which may decode thousands of bytes from a few, a hundredth.
fuzz lz_fuzzer corpus-lz "$((runs / 10))"
fuzz brevix_fuzzer corpus-brevix "$((runs / 10))"
fuzz arithmetic_fuzzer corpus-arithmetic "$((runs / 100))"
# The ARM interpreter runs up to twenty thousand instructions of each input: a tenth as many runs.
fuzz arm_code_fuzzer corpus-arm-code "$((runs / 10))"
fuzz unicode_fuzzer corpus-unicode "$((runs / 10))"
# A sparse flash file holds a 16 KB map before its first slot, and each run reads a 4 MB image three
# times: longer inputs, a hundredth as many runs.
fuzz host_flash_file_fuzzer corpus-host-flash "$((runs / 100))" 24576
# The picture player draws and records every opcode twice a run: a hundredth as many runs.
fuzz picture_fuzzer corpus-pictures "$((runs / 100))"
# The bitmap readers draw, test, describe and munge each value several times: a two-hundredth as many
# runs.
fuzz bitmap_fuzzer corpus-bitmaps "$((runs / 200))"
# Block views: each run builds one small view template twice (about 400 microseconds under the
# sanitizers): a quarter as many runs.
fuzz block_view_fuzzer corpus-block-views "$((runs / 4))"
# The large-object stream reader makes a store and up to thousands of page objects a run: a fiftieth
# as many runs.
fuzz large_object_stream_fuzzer corpus-large-object-streams "$((runs / 50))"
# ARM protocol parts: each run relocates one part and reads its class record.
fuzz arm_protocol_part_fuzzer corpus-arm-protocol-parts "$runs"
# Option arrays from another task's block: each run builds, walks and changes one small array.
fuzz option_array_fuzzer corpus-option-arrays "$runs"
# Docking messages from a desktop: headers, data and padding read, discarded or found after stray bytes.
# Its corpus grows to messages that each start a docker and read several commands (the full count took
# 95-150 s alone on one core): a quarter as many runs.
fuzz docking_framing_fuzzer corpus-docking "$((runs / 4))"
# Received bytes in chunks through one input spec a run.
fuzz endpoint_input_fuzzer corpus-endpoint-input "$((runs / 10))"
# Shape values drawn, hit, found and turned a run, each drawing a few lists into bitmaps (about 15 ms):
# a hundredth as many runs.
fuzz shape_fuzzer corpus-shapes "$((runs / 100))"
# Polygon binaries and strokes through the shape recognizer's grouping, links and classification,
# the recognition world made and taken down each run: a fourteenth as many runs.
fuzz context_shape_fuzzer corpus-context-shapes "$((runs / 14))"
# Each dictionary is read, enumerated, iterated and edited a run: a tenth as many runs.
fuzz dictionary_fuzzer corpus-dictionaries "$((runs / 10))"
# Learning handles, prototype tables (a sound table is read through every accessor for all 256 codes)
# and rules containers: a tenth as many runs.
fuzz cursive_data_fuzzer corpus-cursive-data "$((runs / 10))"
# A word counted, laid out and searched over a RAM prototype table (about a millisecond): a hundredth as
# many runs.
fuzz cursive_matrix_fuzzer corpus-cursive-matrix "$((runs / 100))"
# Rules binaries: every own rule and the rules next to four neighbours run a run: a tenth as many runs.
fuzz post_rules_fuzzer corpus-post-rules "$((runs / 10))"
# Shape databases searched and trained, and learn arrays trained: a tenth as many runs.
fuzz ortho_database_fuzzer corpus-ortho "$((runs / 10))"
# Learning handles handed back by scripts, learnt from at an answer index of the input's choosing: a tenth
# as many runs.
fuzz learning_handle_fuzzer corpus-learning-handle "$((runs / 10))"
# Letter-image data as scripts may replace it, walked by every accessor (every variant a run): a tenth as
# many runs.
fuzz letter_images_fuzzer corpus-letter-images "$((runs / 10))"
# Strokes grouped in windows by the strokes-to-xrs domain, up to 300 strokes a run (each grouping call
# segments its window again, some 40 runs a second): a two-hundredth as many runs, inputs up to 12000
# bytes.
fuzz stroke_windows_fuzzer corpus-stroke-windows "$((runs / 200))" 12000
# Package names from a desktop's 'pkgX' message to the remote-debugging nub.
fuzz kivo_package_name_fuzzer corpus-kivo-package-names "$runs"

# Modem response lines through the reader, the parser under every class and each dialogue step (each
# line runs some forty dialogue steps): a fiftieth as many runs.
fuzz modem_response_fuzzer corpus-modem-responses "$((runs / 50))"
# Frames from the air through a relaying mesh node: each frame runs 40 ms of its loop, and frames that
# authenticate are deciphered, answered and forwarded: a tenth as many runs.
fuzz mesh_packet_fuzzer corpus-mesh-packets "$((runs / 10))"
# The mesh node's stored blobs: settings, identity, channels and contacts from the host's storage.
fuzz mesh_node_blobs_fuzzer corpus-mesh-blobs "$runs"
# Pen traces of up to 3303 points through the whole trajectory analysis (instrumented, some 40 runs a
# second: a long stroke without turns is scanned once for every point of it): a two-hundredth as many
# runs, inputs up to the longest trace.
fuzz cursive_trace_fuzzer corpus-cursive "$((runs / 200))" 13240
# The same traces through the number recognizer's extrema, polyline, chunks, band, loops and digit
# searches L, K, V and S (a trace is scanned a few times over): a tenth as many runs, inputs up to the longest trace.
fuzz number_trace_fuzzer corpus-cursive "$((runs / 10))" 13240
# The same traces through the whole word recognition driver (trajectory analysis, number recognizer,
# search, answers, split record and learning handle; some 30 runs a second): a three-hundredth as many
# runs, inputs up to the longest trace.
fuzz word_driver_fuzzer corpus-cursive "$((runs / 300))" 13240
# Strokes of up to 4000 points grouped into words a few at a time (each stroke is segmented again at
# every call of its line, some 150 runs a second): a twentieth as many runs, inputs up to 4000 points.
fuzz word_grouping_fuzzer corpus-word-grouping "$((runs / 20))" 16007
# Stored chunk lists of the styled-text engine.
fuzz text_chunk_list_fuzzer corpus-text-chunk-lists "$runs"
# Container streams of the styled-text engine.
fuzz text_container_fuzzer corpus-text-containers "$runs"
# Stored line tables and page breaks of the styled-text formatter.
fuzz text_line_table_fuzzer corpus-text-line-tables "$runs"
# The styled-text view's txData: flags, chunk list and saved line layout.
fuzz text_data_fuzzer corpus-text-data "$runs"
# Area settings and strokes through the print engine, each stroke drawn by the rasterizer: a tenth as
# many runs.
fuzz print_engine_fuzzer corpus-print-engine "$((runs / 10))"
# A PAP printer's status texts through the PostScript printer's reader.
fuzz printer_status_fuzzer corpus-printer-status "$runs" 300
# Words of up to 31 strokes, each cut into fragments, then segmented into up to 900 hypotheses: about
# 130 runs a second under the sanitizers, so a seventieth as many runs.
fuzz print_segmentation_fuzzer corpus-print-segmentation "$((runs / 70))"
# Each run draws and walks up to eight strokes and evaluates the network: a twenty-fifth as many runs.
fuzz print_net_patterns_fuzzer corpus-print-net-patterns "$((runs / 25))"
# Dictionary bytes searched over a word of four strokes: every character probable, so each run walks
# every transition; a tenth as many runs.
fuzz print_search_dictionary_fuzzer corpus-print-search-dictionary "$((runs / 10))" 2048
# Lines from the cellular module through its text readers and converters.
fuzz cellular_text_fuzzer corpus-cellular-text "$runs" 800
# Printers' HTTP answers and printer URIs through the IPP client (sixteen prefixes parsed again for
# half the inputs): a fifth as many runs.
fuzz ipp_response_fuzzer corpus-ipp-responses "$((runs / 5))" 8192
# Lines from a GPS receiver through the sentence reader, and the fix written back.
fuzz gps_sentence_fuzzer corpus-gps-sentences "$runs" 512
# Multicast DNS responses through the printer discovery's reader, one to four datagrams an input.
fuzz mdns_answer_fuzzer corpus-mdns-answers "$runs" 9000
wait
failed=0
for target in "${targets[@]}"; do
  cat "$work/$target.log"
  if [ "$(cat "$work/$target.status" 2>/dev/null)" != 0 ]; then
    echo "$target: FAILED"
    failed=1
  fi
done
exit "$failed"
