#!/usr/bin/env bash
# scripts/skip-reasons after a real CTest run of a small project whose tests
# print what GoogleTest prints for a skipped test, with and without a reason,
# and for a test that passes.
#   skip_reasons_test.sh <scripts folder> <cmake> <ctest>
set -euo pipefail
reasons=${1:?the scripts folder}/skip-reasons
cmake=${2:?cmake}
ctest=${3:?ctest}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.20)
project(skips NONE)
enable_testing()
foreach(case "Gpu.Draws|x.cpp:3: Skipped\nno display\nat all\n[  SKIPPED ] Gpu.Draws (0 ms)"
              "Asan.Poison|x.cpp:9: Skipped\n\n[  SKIPPED ] Asan.Poison (0 ms)"
              "Math.Adds|[       OK ] Math.Adds (0 ms)")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 output)
  add_test(NAME ${name} COMMAND printf "[ RUN      ] ${name}\n${output}\n")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endforeach()
PROJECT
"$cmake" -S "$work" -B "$work/build" > /dev/null
"$ctest" --test-dir "$work/build" -j 2 > /dev/null

expected=$'Skipped Asan.Poison\nSkipped Gpu.Draws: no display at all'
got=$("$reasons" "$work/build")
if [ "$got" != "$expected" ]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$got"
  exit 1
fi
echo "$got"
