#!/usr/bin/env bash
# What the executable imports by name: only DLLs that every Windows has, none of the functions that
# came with later versions of Windows 10 (the loader refuses to start a program that imports one the
# system lacks), and a header that names the oldest Windows whose loader takes it.
# Usage: imports.sh OBJDUMP EXE
set -euo pipefail
headers=$("$1" -p "$2")
dlls=$(grep -oP 'DLL Name: \K\S+' <<<"$headers" | tr '[:upper:]' '[:lower:]' | sort | tr '\n' ' ')
expected="advapi32.dll gdi32.dll kernel32.dll msvcrt.dll user32.dll "
[ "$dlls" = "$expected" ] || { echo "imports DLLs: $dlls, expected: $expected"; exit 1; }
# Windows 10 1607 and 1703 brought these.
if late=$(grep -E '\b(GetDpiForWindow|GetDpiForSystem|SystemParametersInfoForDpi|AdjustWindowRectExForDpi|SetProcessDpiAwarenessContext|SetThreadDpiAwarenessContext|GetSystemMetricsForDpi|EnableNonClientDpiScaling)\b' <<<"$headers"); then
  echo "imports by name what older Windows 10 lacks:"; echo "$late"; exit 1
fi
grep -qP 'MajorSubsystemVersion\s+6$' <<<"$headers" && grep -qP 'MinorSubsystemVersion\s+1$' <<<"$headers" || {
  echo "the header does not name Windows 7 as the oldest system:"; grep -P 'SubsystemVersion' <<<"$headers"; exit 1; }
echo "imports: $dlls"
