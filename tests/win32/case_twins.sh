#!/usr/bin/env bash
# Two files whose names differ in case alone, in one folder: wine cannot make them, since it opens a
# name that differs in case only as the file that is there, so the host makes them, before the test.
# Usage: case_twins.sh FOLDER
set -euo pipefail
folder=$1
rm -rf "$folder"
mkdir -p "$folder"
printf 'upper\n' >"$folder/B.php"
printf 'lower\n' >"$folder/b.PHP"
