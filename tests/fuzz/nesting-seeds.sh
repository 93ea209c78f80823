#!/usr/bin/env bash
# Inputs that nest each structure deeper than the committed seeds, for one fuzzer:
#   nesting-seeds.sh NESTINGPDF FUZZER FOLDER
# writes into FOLDER the files of the structures the fuzzer reads (made by the nestingpdf test
# tool). Object syntax is nested a million deep, which packs into a few kilobytes; trees, fields,
# object streams and /Prev sections 2,000 deep, which an unoptimised build with the sanitizers
# and the fuzzers' tracing reads in about a second, well within the fuzzers' time for an input.
# A fuzzer that reads no file structure gets nothing.
set -euo pipefail
tool=$1 fuzzer=$2 corpus=$3
engine="arrays dictionaries pageTree inheritance prevChain objectStreams fieldKids fieldParents"

depth() {
  case $1 in
    arrays|dictionaries) echo 1000000 ;;
    *) echo 2000 ;;
  esac
}

# nest STRUCTURE [MODE BYTE]
nest() {
  local args=("$1" "$(depth "$1")" "$corpus/nest-$1-deep.pdf")
  [ $# -gt 1 ] && args+=(--byte "$2")
  "$tool" "${args[@]}"
}

# COUNT copies of UNIT: repeat UNIT COUNT.
repeat() { printf -- "$1%.0s" $(seq "$2"); }

case $fuzzer in
  fuzz_parser)
    { printf '\001'; repeat '[' 50000; repeat ']' 50000; } > "$corpus/nest-arrays-deep"
    { printf '\001'; repeat '<</A ' 20000; printf '0'; repeat ' >>' 20000; } \
      > "$corpus/nest-dictionaries-deep"
    ;;
  fuzz_pdffile|fuzz_formreader)
    for s in $engine; do nest "$s"; done ;;
  fuzz_pdfsign)
    # 4: a visible signature on the first page.
    for s in $engine; do nest "$s" 4; done ;;
  fuzz_formfill)
    # 3: the fields found filled with an accented text, and a drawn box on the first page.
    for s in $engine; do nest "$s" 3; done ;;
  fuzz_signaturecopies)
    # 0: one copy on the first page.
    for s in $engine; do nest "$s" 0; done ;;
esac
