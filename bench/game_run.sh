#!/usr/bin/env bash
# Runs the game at each screen size under a virtual display and prints its figures: ticks and
# drawn frames a second, the slowest frame, CPU time, memory and GL calls per frame.
# Usage: bench/game_run.sh [BUILD_DIR]   (default build/release; built with its benchmarks)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
exec xvfb-run -a -s "-screen 0 1920x1200x24" "$build/bench_game_run" --benchmark_counters_tabular=true
