#!/usr/bin/env bash
# The README's commands, taken out of the README:
# - every program under build/ that a command before the tests' section runs
#   is built by scripts/play (a new user has run only that so far);
# - the data tool's example, run as it stands in a fresh folder that holds
#   the source's tools/ and this build as build/, prints its line and ends
#   with status 0, and its dump command works.
#   readme_examples_test.sh <source folder> <build folder>
set -euo pipefail
source_dir=${1:?the source folder}
build=${2:?the build folder}
readme="$source_dir/README.md"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# The README's code blocks: lines indented by four blanks, one block per run
# of them; each block is written out as blocks/<n> without the indent.
mkdir "$work/blocks"
awk -v dir="$work/blocks" '
  /^## Tests/ { tests = 1 }
  /^    / { if (!inside) { ++n; inside = 1 } print substr($0, 5) > (dir "/" n (tests ? ".tests" : "")); next }
  /^$/ { next }
  { inside = 0 }
' "$readme"

# The targets scripts/play builds.
targets=$(sed -n 's/.*cmake --build build --target \(.*\)$/\1/p' "$source_dir/scripts/play")
for block in "$work"/blocks/*; do
  case "$block" in *.tests) continue ;; esac
  for program in $(grep -o 'build/[A-Za-z0-9_./-]*' "$block" | sort -u); do
    name=$(basename "$program")
    if ! grep -qw -- "$name" <<< "$targets"; then
      echo "the README runs $program, which scripts/play does not build (it builds: $targets)"
      failed=1
    fi
  done
done

example=$(grep -l 'gamedata build' "$work"/blocks/* | head -1)
if [ -z "$example" ]; then
  echo "the README shows no data tool example"
  exit 1
fi
mkdir "$work/run"
ln -s "$source_dir/tools" "$work/run/tools"
ln -s "$build" "$work/run/build"
mkdir "$work/run/home"
status=0
(cd "$work/run" && HOME="$work/run/home" ALSOFT_DRIVERS=null bash -e "$example") > "$work/output.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "the data tool example ended with status $status:"
  tail -20 "$work/output.txt"
  failed=1
elif ! grep -q '^Hello from the room$' "$work/output.txt"; then
  echo "the data tool example did not print its line:"
  tail -20 "$work/output.txt"
  failed=1
fi
dump=$(grep -o 'tools/gamedata/gamedata dump [^`]*' "$readme" | head -1)
if [ -z "$dump" ] || ! (cd "$work/run" && $dump > /dev/null); then
  echo "the README's dump command failed: $dump"
  failed=1
fi

# Each paragraph of prose says one thing; a long one says several.
long=$(awk '
  function flush() { if (words > 100) printf "%d words: %s\n", words, first; words = 0; first = "" }
  /^$/ || /^    / || /^[|#-]/ || /^  / { flush(); next }
  { if (first == "") first = substr($0, 1, 60); words += NF }
  END { flush() }
' "$readme")
if [ -n "$long" ]; then
  echo "README paragraphs over 100 words:"
  echo "$long"
  failed=1
fi
exit "$failed"
