#!/bin/sh
# The module exports GetFilterTable, undecorated, at ordinal 1, and nothing else.
set -eu
objdump=$1
module=$2
dump=$("$objdump" -p "$module" | tr -d '\r')
base=$(printf '%s\n' "$dump" | sed -n 's/^Ordinal Base[[:space:]]*//p')
# The first such line counts the entries; a later one gives their address.
addresses=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*\([0-9a-fA-F]*\)$/\1/p' | head -n 1)
names=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\][[:space:]]*\(.*\)$/\1 \2/p')
status=0
[ "$base" = 1 ] || { echo "ordinal base is '$base', not 1"; status=1; }
[ "$addresses" = 00000001 ] || { echo "export address table holds '$addresses' entries, not 1"; status=1; }
[ "$names" = "0 GetFilterTable" ] || { echo "exported names: '$names'"; status=1; }
[ $status = 0 ] && echo "exports: GetFilterTable at ordinal 1, nothing else"
exit $status
