# Shared set-up of the conversion benchmarks run through both tools (engine.sh,
# peak.sh), sourced after their own arguments are read: the tools and Python
# from the environment, a work folder removed on exit, and the input signal.
#
# Environment: KELVO_CONVERT_BENCH  direct tool  (default: build/bench/kelvo-convert-bench)
#              KELVO_ENGINE_BENCH   engine tool  (default: build/bench/kelvo-engine-bench)
#              PYTHON               the Python with numpy (default /usr/bin/python3)

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
direct="${KELVO_CONVERT_BENCH:-$root/build/bench/kelvo-convert-bench}"
engine="${KELVO_ENGINE_BENCH:-$root/build/bench/kelvo-engine-bench}"
python="${PYTHON:-/usr/bin/python3}"

# require_tools TOOL...: stops the benchmark unless every tool is there.
require_tools() {
  local tool
  for tool in "$@"; do
    if [[ ! -x "$tool" ]]; then
      echo "$tool not found (build the benchmarks, or set KELVO_CONVERT_BENCH / KELVO_ENGINE_BENCH)" >&2
      exit 1
    fi
  done
}

# make_input COUNT: COUNT random complex float32 samples as $work/input.iqbin
# (in a new work folder $work); data_mb is their size in MB.
make_input() {
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  "$python" "$root/bench/convert/make_input.py" "$1" "$work/input.iqbin"
  data_mb=$(( ($1 * 8 + 500000) / 1000000 ))
}
