#!/usr/bin/env bash
# The Snakemake workflow of workflows/ on a real single-node Slurm (tools/slurm-local), over
# an archive of 20 generated drops: contact-angle and pendant-drop pictures and short
# videos. Checks that
#  1. the workflow's joined tables equal one nembra-ca analyse run over the same manifest,
#     row for row, byte for byte;
#  2. a run killed half-way (Snakemake with SIGKILL, its Slurm jobs cancelled; ten inputs to
#     measure again) and started again measures only the inputs without a result, and ends
#     with the same tables.
# Fails, saying why, when Slurm cannot start: it never skips.
#
#   tests/workflow/slurm_workflow_test.sh [NEMBRA_CA]   (default build/release/bin/nembra-ca)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cli=$(realpath "${1:-$root/build/release/bin/nembra-ca}")
[ -x "$cli" ] || { echo "FAILED: no nembra-ca at $cli" >&2; exit 1; }
command -v snakemake >/dev/null || { echo "FAILED: snakemake is missing (Debian package snakemake)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/nembra-workflow-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Snakemake keeps a cache of the workflow's sources under XDG_CACHE_HOME (~/.cache): here it
# goes with the rest of the test's files.
export XDG_CACHE_HOME="$work/cache"
# Snakemake 7's Slurm support reads USER (a login shell sets it; CI may not).
export USER=${USER:-$(id -un)}

fail() { echo "FAILED: $*" >&2; exit 1; }

echo "== Generating the archive"
mkdir -p "$work/archive"
synth() { "$cli" synth "$@" >/dev/null; }
(
  cd "$work/archive"
  for i in 1 2 3 4 5 6 7; do
    synth contact --size 480x270 --base-width 160 --angle $((30 + 15 * i)) --noise 2 --seed "$i" --output "cap-$i.png"
  done
  for i in 1 2 3 4 5; do
    synth contact --size 480x270 --base-width 160 --angle $((40 + 20 * i)) --angle-end $((50 + 20 * i)) \
      --frame-count 6 --output "spreading-$i.avi"
  done
  for i in 1 2 3 4 5; do
    synth pendant --size 400x400 --apex-radius 70 --b "0.$((18 + 3 * i))" --output "hanging-$i.png"
  done
  for i in 1 2 3; do
    synth pendant --size 400x400 --apex-radius 70 --b "0.2$i" --b-end "0.3$i" --frame-count 4 --output "necking-$i.avi"
  done
)
# The manifest, from what each drawing says to measure it with; one manifest per type too,
# for the single runs the workflow is compared with.
/usr/bin/python3 - "$work/archive" <<'EOF'
import csv, glob, json, os, shlex, sys
folder = sys.argv[1]
rows = []
for truth in sorted(glob.glob(os.path.join(folder, "*.json"))):
    with open(truth) as f:
        info = json.load(f)
    args = shlex.split(info["analyse arguments"])
    options = dict(zip(args[::2], args[1::2]))
    rows.append({"file": info["file"], "type": options["--type"], "roi": options["--roi"],
                 "mm-per-pixel": options.get("--mm-per-pixel", "")})
columns = ["file", "type", "roi", "mm-per-pixel"]
def write(name, selected):
    with open(os.path.join(folder, name), "w", newline="") as f:
        out = csv.DictWriter(f, columns)
        out.writeheader()
        out.writerows(selected)
write("manifest.csv", rows)
for kind in ("contact", "pendant"):
    write(kind + ".csv", [r for r in rows if r["type"] == kind])
EOF
inputs=$(($(wc -l <"$work/archive/manifest.csv") - 1))
[ "$inputs" -eq 20 ] || fail "the manifest lists $inputs inputs, not 20"
for kind in contact pendant; do
  "$cli" analyse --manifest "$work/archive/$kind.csv" --jobs 2 --output "$work/expected-$kind.csv" \
    || fail "nembra-ca analyse --manifest $kind.csv failed"
done

# Each measuring job asks for one core, so that the two-core node runs two at a time.
run_workflow() {
  exec_workflow "$@" &
  wait $!
}
# The same, as the process itself (so that a job started with & can be killed by its pid).
exec_workflow() {
  exec snakemake --snakefile "$root/workflows/Snakefile" --profile "$root/workflows/slurm" --directory "$work" \
    --config manifest=archive/manifest.csv nembra_ca="$cli" --set-threads measure=1 "$@"
}

check_tables() {
  local kind
  for kind in contact pendant; do
    [ -f "$work/results/$kind.csv" ] || fail "$1: no joined table results/$kind.csv"
    cmp -s "$work/expected-$kind.csv" "$work/results/$kind.csv" || {
      diff "$work/expected-$kind.csv" "$work/results/$kind.csv" | head -20 >&2
      fail "$1: results/$kind.csv differs from nembra-ca analyse --manifest $kind.csv"
    }
  done
  echo "$1: both joined tables equal the single run's ($(($(wc -l <"$work/results/contact.csv") - 1)) contact and $(($(wc -l <"$work/results/pendant.csv") - 1)) pendant rows)"
}

result_count() { find "$work/results/files" -name '*.csv' ! -name '*.partial.csv' 2>/dev/null | wc -l; }

on_slurm() {
  echo "== The workflow on Slurm"
  run_workflow >"$work/first.log" 2>&1 || { tail -n 40 "$work/first.log" >&2; fail "the workflow failed"; }
  check_tables "whole run"

  echo "== Killed half-way, then started again"
  # Ten inputs to measure again (every other one), so that the kill meets jobs at work.
  rm "$work/results/contact.csv" "$work/results/pendant.csv"
  find "$work/results/files" -name '*.csv' | sort | awk 'NR % 2 == 0' | xargs rm
  exec_workflow >"$work/second.log" 2>&1 &
  local snakemake_pid=$! deadline=$((SECONDS + 120))
  while [ "$(result_count)" -lt 13 ]; do
    kill -0 "$snakemake_pid" 2>/dev/null || { tail -n 40 "$work/second.log" >&2; fail "the workflow ended before it could be killed"; }
    [ $SECONDS -lt $deadline ] || fail "fewer than 13 results after 120 s"
    sleep 0.2
  done
  kill -9 "$snakemake_pid"
  wait "$snakemake_pid" 2>/dev/null || true
  scancel --full --quiet --partition=local || true
  # Cancelled jobs end within seconds (KillWait).
  for _ in $(seq 100); do
    [ -z "$(squeue -h -o %i)" ] && break
    sleep 0.2
  done
  [ -z "$(squeue -h -o %i)" ] || fail "Slurm jobs still running after the cancel"
  local done_before
  done_before=$(result_count)
  [ "$done_before" -lt 20 ] || fail "all 20 inputs were done before the kill"
  [ ! -e "$work/results/contact.csv" ] && [ ! -e "$work/results/pendant.csv" ] \
    || fail "a joined table exists after a run killed half-way"
  # The results already there must survive the second run untouched.
  (cd "$work/results/files" && find . -name '*.csv' ! -name '*.partial.csv' -printf '%p %i %T@\n' | sort) >"$work/before"
  # A run killed with SIGKILL leaves its lock.
  run_workflow --unlock >/dev/null 2>&1 || fail "snakemake --unlock failed"
  run_workflow >"$work/third.log" 2>&1 || { tail -n 40 "$work/third.log" >&2; fail "the resumed workflow failed"; }
  local measured
  measured=$(grep -c '^rule measure:' "$work/third.log" || true)
  [ "$measured" -eq $((20 - done_before)) ] \
    || fail "the resumed run measured $measured inputs, not the $((20 - done_before)) without a result"
  (cd "$work/results/files" && find . -name '*.csv' ! -name '*.partial.csv' -printf '%p %i %T@\n' | sort) >"$work/after"
  [ -z "$(comm -23 "$work/before" "$work/after")" ] || fail "results there before the resumed run were made again"
  check_tables "killed after $done_before of 20 inputs, resumed for the other $measured"
}
export -f on_slurm run_workflow exec_workflow check_tables result_count fail
export work root cli

echo "== Starting a single-node Slurm"
# A node of two processors, whatever this machine has: two jobs run at a time, so the kill
# after 13 results meets at most two at work and leaves inputs undone.
SLURM_LOCAL_CPUS=2 "$root/tools/slurm-local" run bash -c on_slurm
echo "Slurm workflow test passed"
