#!/bin/sh
# Fails unless the tracer imports KERNEL32 and the C runtime alone: every
# further system DLL costs each start under Wine (SHELL32 some 20 ms).
# usage: check_imports.sh OBJDUMP PROGRAM
set -eu
objdump=$1
program=$2
imports=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | tr -d '\r')
if [ -z "$imports" ]; then
  echo "no import table found in $program" >&2
  exit 1
fi
status=0
for dll in $imports; do
  case $(printf '%s' "$dll" | tr '[:upper:]' '[:lower:]') in
    kernel32.dll | msvcrt.dll) ;;
    *)
      echo "imports more than KERNEL32 and msvcrt: $dll" >&2
      status=1
      ;;
  esac
done
[ "$status" = 0 ] && echo "imports: $(echo $imports)"
exit $status
