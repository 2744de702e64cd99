#!/usr/bin/env bash
# The small volume of the Windows full-disk test, mounted on the host around it: a tmpfs of 64 KiB,
# which wine reaches through Z:. Mounting needs root.
# Usage: full_disk.sh mount|unmount FOLDER
set -euo pipefail
folder=$2
case $1 in
  mount)
    mkdir -p "$folder"
    # One that an interrupted run left is taken down, so that every run starts empty.
    if mountpoint -q "$folder"; then umount "$folder"; fi
    mount -t tmpfs -o size=64k,mode=0755 tavrolin-full-disk "$folder"
    ;;
  unmount)
    if mountpoint -q "$folder"; then umount "$folder"; fi
    rmdir "$folder" 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 mount|unmount FOLDER" >&2
    exit 2
    ;;
esac
