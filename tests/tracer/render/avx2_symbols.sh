#!/bin/sh
# avx2_symbols.sh NM OBJECT: the AVX2 build of the accumulation must define
# its line loop alone. Any other global symbol there (a shared inline
# function built for AVX2) could be the copy the linker keeps for every
# caller, and stop the program on a processor without AVX2.
nm=$1 object=$2
defined=$("$nm" --defined-only -g "$object" | awk '{print $3}')
if [ "$(printf '%s\n' "$defined" | grep -c .)" = 1 ] && printf '%s' "$defined" | grep -q AccumulateLineAvx2; then
  exit 0
fi
echo "$object defines more than the AVX2 line loop:"
printf '%s\n' "$defined"
exit 1
