#!/usr/bin/env bash
# Runs every benchmark of a build (`make bench` calls it with the build directory): the Google
# Benchmark programs under <build>/bench, 7 repetitions each with their medians, the memory of the real
# program over note switches (bench/soak/measure-soak.mjs; SOAK_SWITCHES=N for a shorter run), then the
# start-up and memory comparison of the real program with its floor (bench/startup/measure-startup.mjs).
# Usage: bench/run-benchmarks.sh <build dir> [options of measure-startup.mjs, e.g. --runs 11]
set -uo pipefail

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 <build dir> [measure-startup.mjs options]" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
shift
repo_dir=$(cd "$(dirname "$0")/.." && pwd)
results_dir="$build_dir/bench/results"
mkdir -p "$results_dir"
status=0

# A Google Benchmark program links libbenchmark, shared or static.
is_google_benchmark() {
  readelf -d "$1" 2>/dev/null | grep -q 'libbenchmark' || grep -qa 'benchmark_repetitions' "$1"
}

benchmarks=()
while IFS= read -r -d '' file; do
  is_google_benchmark "$file" && benchmarks+=("$file")
done < <(find "$build_dir/bench" -type f -perm -u+x -not -path '*/CMakeFiles/*' -print0 2>/dev/null | sort -z)

echo "== Google Benchmark programs: ${#benchmarks[@]} found under $build_dir/bench"
for program in "${benchmarks[@]}"; do
  name=$(basename "$program")
  echo "-- $name"
  if ! "$program" --benchmark_repetitions=7 --benchmark_report_aggregates_only=true \
      --benchmark_out="$results_dir/$name.json" --benchmark_out_format=json; then
    echo "$name failed" >&2
    status=1
  fi
done

if [ ${#benchmarks[@]} -gt 0 ]; then
  echo
  echo "== Medians of the repetitions"
  python3 - "$results_dir" "${benchmarks[@]}" <<'PY'
import json, os, sys

results_dir, programs = sys.argv[1], sys.argv[2:]

def rate(value, unit, base):
    prefixes = ("Gi", "Mi", "Ki") if base == 1024 else ("G", "M", "k")
    for power, prefix in zip((3, 2, 1), prefixes):
        if value >= base**power:
            return f"{value / base**power:.1f} {prefix}{unit}/s"
    return f"{value:.1f} {unit}/s"

print(f"{'benchmark':<52}{'runs':>5}{'real':>14}{'cpu':>14}  throughput")
for program in programs:
    path = os.path.join(results_dir, os.path.basename(program) + ".json")
    try:
        with open(path) as file:
            report = json.load(file)
    except (OSError, ValueError) as error:
        print(f"{os.path.basename(program)}: no results ({error})")
        continue
    for entry in report.get("benchmarks", []):
        if entry.get("aggregate_name") != "median":
            continue
        unit = entry.get("time_unit", "ns")
        throughput = []
        if "bytes_per_second" in entry:
            throughput.append(rate(entry["bytes_per_second"], "B", 1024))
        if "items_per_second" in entry:
            throughput.append(rate(entry["items_per_second"], " items", 1000))
        name = entry.get("run_name", entry["name"])
        # A benchmark that fixes its own repetition count keeps it; the column shows what ran.
        runs = entry.get("repetitions", "")
        print(f"{name:<52}{runs:>5}{entry['real_time']:>11.1f} {unit:<2}{entry['cpu_time']:>11.1f} {unit:<2}  {', '.join(throughput)}")
PY
fi

echo
echo "== Sync server under load (bench/sync/sync_load_bench: 100 devices, medians of 3 runs)"
if [ -x "$build_dir/bench/sync/sync_load_bench" ]; then
  # PostgreSQL is started as the postgres user, which needs root; elsewhere SQLite alone.
  backend=sqlite
  [ "$(id -u)" -eq 0 ] && command -v pg_ctlcluster >/dev/null 2>&1 && backend=both
  if ! "$build_dir/bench/sync/sync_load_bench" --backend "$backend" --server "$build_dir/sync-server/tarnwick-sync"; then
    echo "sync_load_bench failed" >&2
    status=1
  fi
fi

# One interface benchmark in Chromium: a heading, then the script on the built site with its JSON report;
# skipped when the site or Chromium is missing.
interface_bench() {
  local title=$1 script=$2 report=$3
  shift 3
  echo
  echo "== $title (bench/interface/$script, Chromium)"
  if [ ! -f "$build_dir/web-dist/index.html" ] || [ ! -x "${TARNWICK_CHROMIUM:-/usr/bin/chromium}" ]; then
    echo "skipped: no built site under $build_dir/web-dist or no Chromium"
    return
  fi
  if ! node "$repo_dir/bench/interface/$script" "$@" --site "$build_dir/web-dist" --json "$results_dir/$report"; then
    echo "$script failed" >&2
    status=1
  fi
}

interface_bench "Typing in a long rich-text item" run-typing-bench.mjs typing-richtext.json richtext
interface_bench "Typing in a code block of 1,000 lines" run-code-typing-bench.mjs typing-code.json
interface_bench "Redrawing a sketch pad of 100 strokes of 200 points at 1300 px" run-sketch-bench.mjs sketch.json
interface_bench "Opening a note of 20 items" run-note-bench.mjs note-open.json
interface_bench "Scaling a 12-megapixel photo on the worker and on the page" run-image-bench.mjs image-resize.json
interface_bench "The recycle bin of 1,000 notes" run-trash-bench.mjs trash.json
if [ -x "$build_dir/sync-server/tarnwick-sync" ]; then
  interface_bench "First sync of 10,000 notes and a change seen on another device" run-sync-bench.mjs sync.json \
    --server "$build_dir/sync-server/tarnwick-sync"
  interface_bench "Three devices x 2,000 writes converging with 10 % of the answers lost" run-convergence-bench.mjs \
    convergence.json --server "$build_dir/sync-server/tarnwick-sync"
else
  echo
  echo "== First sync of 10,000 notes: skipped, no $build_dir/sync-server/tarnwick-sync"
fi
interface_bench "Notebook search: 10,000 notes, 30,000 items" run-search-bench.mjs search.json
interface_bench "The study list of 2,000 notes and 5,000 cards" run-study-bench.mjs study.json
interface_bench "Archive export and import: 10,000 notes, 1,000 pictures" run-archive-bench.mjs archive.json --runs 3

echo
echo "== Closing the program with pending saves (bench/durability/measure-close.mjs)"
if [ -x "$build_dir/host/e2e/tarnwick_test_host" ] && [ -x "$build_dir/host/e2e/send_close_request" ]; then
  if ! node "$repo_dir/bench/durability/measure-close.mjs" --build-dir "$build_dir" --json "$results_dir/close.json"; then
    status=1
  fi
else
  echo "skipped: no test harness under $build_dir/host/e2e (configure with tests)"
fi

echo
echo "== Memory over note switches in the real program (bench/soak/measure-soak.mjs, SOAK_SWITCHES=${SOAK_SWITCHES:-1000})"
if [ -x "$build_dir/host/e2e/tarnwick_test_host" ]; then
  if ! node "$repo_dir/bench/soak/measure-soak.mjs" --build-dir "$build_dir" --switches "${SOAK_SWITCHES:-1000}" \
      --json "$results_dir/soak.json"; then
    status=1
  fi
else
  echo "skipped: no test harness under $build_dir/host/e2e (configure with tests)"
fi

echo
echo "== Start-up and memory against the floor"
if ! node "$repo_dir/bench/startup/measure-startup.mjs" --build-dir "$build_dir" --json "$results_dir/startup.json" "$@"; then
  status=1
fi

echo
echo "== Time to usable against the floor's first paint, default and software rendering (bench/startup/measure-usable.mjs)"
for rendering in default software; do
  flag=()
  [ "$rendering" = software ] && flag=(--software)
  if ! node "$repo_dir/bench/startup/measure-usable.mjs" --build-dir "$build_dir" "${flag[@]}" \
      --json "$results_dir/usable-$rendering.json"; then
    status=1
  fi
done

echo
echo "Raw results (JSON): $results_dir"
exit $status
