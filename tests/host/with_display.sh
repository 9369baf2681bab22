#!/usr/bin/env bash
# Runs one command under an X server of its own: Xvfb on a free display number (-displayfd),
# 1024x768x24, no window manager, with XDG_CONFIG_HOME, XDG_DATA_HOME and HOME in a scratch
# folder so that no test reads or writes the user's files. The command's exit status is kept.
#   with_display.sh <scratch-folder> <command> [arguments...]
set -euo pipefail
scratch=$1
shift
rm -rf "$scratch"
mkdir -p "$scratch/config" "$scratch/data" "$scratch/home"
display_file="$scratch/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" 2>"$scratch/xvfb.log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 200); do
  if [ -s "$display_file" ]; then break; fi
  sleep 0.05
done
if [ ! -s "$display_file" ]; then
  echo "with_display.sh: Xvfb did not start" >&2
  cat "$scratch/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$display_file")"
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" HOME="$scratch/home"
export GDK_BACKEND=x11 NO_AT_BRIDGE=1
status=0
"$@" || status=$?
exit "$status"
