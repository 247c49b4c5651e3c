#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ and runs each for a while.
#   scripts/fuzz.sh [SECONDS] [TARGET...]    default 60 seconds, every fuzz/*_fuzz.cpp
# Each target keeps its corpus in build-fuzz/corpus/<target>/ (seeded from the
# test fixtures named in fuzz/<target>.seeds), uses fuzz/<target>.dict when there
# is one, and writes what it finds to build-fuzz/findings/<target>/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/setup.sh"

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$top"/fuzz/*_fuzz.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi

install_missing
dir="$top/build-fuzz"
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUMENO_FUZZ=ON -DLUMENO_BENCH=OFF
fi
cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]}"

# Seeds: the fixtures under tests/data whose names match the patterns in
# fuzz/<target>.seeds (blank-separated, compared without case), if there is one.
seed() {
  local target=$1 corpus=$2 pattern
  [ -f "$top/fuzz/$target.seeds" ] || return 0
  for pattern in $(cat "$top/fuzz/$target.seeds"); do
    find "$top/tests/data" -type f -iname "$pattern" -exec cp {} "$corpus" \;
  done
}

status=0
for target in "${targets[@]}"; do
  corpus="$dir/corpus/$target"
  findings="$dir/findings/$target"
  mkdir -p "$corpus" "$findings"
  seed "$target" "$corpus"
  echo "== $target for $seconds s"
  dict=()
  [ -f "$top/fuzz/$target.dict" ] && dict=(-dict="$top/fuzz/$target.dict")
  if ! "$dir/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 "${dict[@]}" \
      -artifact_prefix="$findings/" "$corpus"; then
    echo "== $target found a failure; see $findings" >&2
    status=1
  fi
done
exit $status
