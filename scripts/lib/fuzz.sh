# shellcheck shell=bash
# The libFuzzer build and runs that scripts/fuzz and scripts/test share; sourced, after scripts/setup, with
# `root` set to the checkout. The fuzz targets are built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, with ZORVEK_FUZZ_JOBS parallel jobs (default 3). Which targets
# there are and which seed folders each reads comes from the build: the configure writes
# build/fuzz/fuzz-targets/TARGET, the executable on its first line and the seed folders after it
# (cmake/ZorvekFuzz.cmake).

# shellcheck disable=SC2154 # root is the caller's
fuzz_build_dir="$root/build/fuzz"

fuzz_configure() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build_dir" -G Ninja \
    -DZORVEK_FUZZ=ON -DZORVEK_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug
}

fuzz_build() {
  cmake --build "$fuzz_build_dir" --target "$1" --parallel "${ZORVEK_FUZZ_JOBS:-3}"
}

# Every fuzz target the configure found, one a line.
fuzz_targets() {
  local description
  for description in "$fuzz_build_dir"/fuzz-targets/*; do
    if [[ -f "$description" ]]; then
      basename "$description"
    fi
  done
}

# Sets fuzz_binary, fuzz_seeds (an array) and fuzz_artifacts (where libFuzzer writes the inputs that crash)
# for TARGET; fails when the configure knows no such target.
fuzz_describe() {
  local description="$fuzz_build_dir/fuzz-targets/$1"
  if [[ ! -f "$description" ]]; then
    echo "fuzz: no fuzz target named $1 (the targets: $(fuzz_targets | paste -sd ' '))" >&2
    return 1
  fi
  local lines
  mapfile -t lines <"$description"
  fuzz_binary=${lines[0]}
  fuzz_seeds=("${lines[@]:1}")
  fuzz_artifacts="$fuzz_build_dir/artifacts/$1"
  mkdir -p "$fuzz_artifacts"
}

# Builds every fuzz target and runs each once over its seeds (libFuzzer's -runs=0: every seed is executed,
# nothing is mutated and no folder is written). A target that does not build or a seed that fails its
# target fails the run; every other target still builds and runs. Prints one line per target at the end.
fuzz_regression() {
  local target failed=0 summary=()
  fuzz_configure || return 1
  for target in $(fuzz_targets); do
    fuzz_describe "$target" || return 1
    if ! fuzz_build "$target"; then
      summary+=("  $target: FAILED to build")
      failed=1
      continue
    fi
    echo "fuzz: running $target once over ${fuzz_seeds[*]:-no seeds (the empty input only)}"
    if "$fuzz_binary" -runs=0 -artifact_prefix="$fuzz_artifacts/" "${fuzz_seeds[@]}"; then
      summary+=("  $target: passed")
    else
      summary+=("  $target: FAILED over its seeds (libFuzzer's report is above; an input that crashed is kept in $fuzz_artifacts/)")
      failed=1
    fi
  done
  if ((${#summary[@]} == 0)); then
    echo "fuzz: the configure found no fuzz targets" >&2
    return 1
  fi
  echo "fuzz: regression run over the seeds:"
  printf '%s\n' "${summary[@]}"
  return "$failed"
}
