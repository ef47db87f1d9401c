# Sourced by the comparison scripts: best_time prints the best wall time, in seconds, of `runs` runs of
# a command (its standard output discarded).
best_time() {
  local best=""
  for ((k = 0; k < runs; ++k)); do
    local start end elapsed
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
    if [[ -z "$best" ]] || awk -v e="$elapsed" -v b="$best" 'BEGIN { exit !(e < b) }'; then best="$elapsed"; fi
  done
  echo "$best"
}
