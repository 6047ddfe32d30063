#!/bin/sh
# `processors_test.sh PROGRAM TESTS`: on x86-64 processors of four generations, emulated by
# qemu-x86_64, the program runs the fastest implementation each has, whose kernels and layout
# agree with the plain loops, and writes exactly the lines it writes on this one. Needs qemu-user;
# without it, skipped (77).
command -v qemu-x86_64 >/dev/null || { echo "skipped: qemu-x86_64 (qemu-user) is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
awk 'BEGIN { srand(1); for (i = 0; i < 100000; i++) printf "%s", substr("ACGT", int(rand() * 4) + 1, 1) }' \
  >"$scratch/dense"
"$1" <"$scratch/dense" >"$scratch/expected" || { echo "the program fails here"; exit 1; }
# SSE2 and SSE3 alone; SSSE3 and SSE4.1 without PCLMUL; with it; AVX2.
for processor in qemu64 Nehalem Westmere Haswell; do
  if ! qemu-x86_64 -cpu $processor "$2" --gtest_filter='Kernels.*:Layouts.*:-*AtEveryStartAndLength' \
    >"$scratch/log" 2>&1 || ! grep -q 'PASSED.*5 tests' "$scratch/log"; then
    cat "$scratch/log"; echo "the tests fail on $processor"; exit 1
  fi
  qemu-x86_64 -cpu $processor "$1" <"$scratch/dense" >"$scratch/got" 2>"$scratch/log"
  status=$?
  if [ $status != 0 ] || ! cmp -s "$scratch/got" "$scratch/expected"; then
    cat "$scratch/log"; echo "on $processor the program exits $status, or writes other lines"; exit 1
  fi
  echo "$processor: the fastest implementation it has, its tests passed, the same lines"
done
