#!/bin/sh
# Fails unless every DLL that the given module imports is a Windows system DLL.
# usage: check_dll_imports.sh OBJDUMP MODULE
set -eu
objdump=$1
module=$2
imports=$("$objdump" -p "$module" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | tr -d '\r')
if [ -z "$imports" ]; then
  echo "no import table found in $module" >&2
  exit 1
fi
status=0
for dll in $imports; do
  case $(printf '%s' "$dll" | tr '[:upper:]' '[:lower:]') in
    kernel32.dll | user32.dll | shlwapi.dll | msvcrt.dll | advapi32.dll | api-ms-win-crt-*.dll) ;;
    *)
      echo "not a system DLL: $dll" >&2
      status=1
      ;;
  esac
done
[ "$status" = 0 ] && echo "imports: $(echo $imports)"
exit $status
