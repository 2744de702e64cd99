#!/usr/bin/env bash
# The program at the top of a tree that others may write into: a Qt plugin in the plugin folders
# beside it is never loaded, and it does not start beside a qt.conf, which would tell Qt where to load
# its plugins from. Usage: planted_plugins.sh PROGRAM PLANTED_PLUGIN
set -euo pipefail
program=$1 plugin=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cp "$program" "$tree/tavrolin"
for kind in imageformats platformthemes styles iconengines platforms; do
  mkdir -p "$tree/$kind" && cp "$plugin" "$tree/$kind/"
done
export TAVROLIN_PLANTED_MARK=$tree/ran QT_QPA_PLATFORM=offscreen QT_QPA_PLATFORMTHEME=planted

# Qt tells which folders it looks in for plugins; the window's icon is read last before the loop,
# whose first turn reads the end signal. So once Qt has looked for image readers, the signal ends
# the program with everything it loads at its start loaded.
coproc started { QT_DEBUG_PLUGINS=1 exec "$tree/tavrolin" 2>&1; }
pid=$started_PID
looked=()
while IFS= read -r line <&"${started[0]}"; do
  if [[ $line == *'checking directory path'* ]]; then looked+=("$line"); fi
  if [[ $line == *'checking directory path'*imageformats* ]]; then break; fi
done
kill -TERM "$pid"
cat <&"${started[0]}" >/dev/null || true
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { echo "the program ended with $status"; exit 1; }
for line in "${looked[@]}"; do
  if [[ $line == *"$tree"* ]]; then echo "Qt looked for plugins in the program's folder: $line"; exit 1; fi
done
[ ! -e "$tree/ran" ] || { echo "a plugin planted beside the program was loaded"; exit 1; }

# A qt.conf beside it: the program says why and does not start.
printf '[Paths]\nPlugins=%s\n' "$tree" >"$tree/qt.conf"
status=0
said=$("$tree/tavrolin" 2>&1 >/dev/null) || status=$?
[ "$status" -eq 1 ] || { echo "beside a qt.conf the program ended with $status: $said"; exit 1; }
[[ $said == *"$tree/qt.conf"* ]] || { echo "beside a qt.conf the program said: $said"; exit 1; }
[ ! -e "$tree/ran" ] || { echo "a plugin that qt.conf named was loaded"; exit 1; }
echo "planted_plugins: nothing beside the program was loaded"
