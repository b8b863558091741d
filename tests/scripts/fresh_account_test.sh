#!/usr/bin/env bash
# Runs a command as on a new account that has never run anything: its home
# folder, in HOME and in its password entry alike, is a fresh empty folder,
# and none of the XDG or Mesa folder variables is set. Passes when the command
# passes and the home folder is still empty afterwards: whatever the command
# (or a process it starts) keeps must go to the folders its tests give it,
# whether it finds its folder through HOME or through the password entry.
#   fresh_account_test.sh <password home library> <command> [arguments...]
set -euo pipefail
library=${1:?the library that moves the password entry\'s home}
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
mkdir "$home"
# The display's authority file is found through HOME on a desktop session.
if [ -z "${XAUTHORITY:-}" ] && [ -r "${HOME:-}/.Xauthority" ]; then export XAUTHORITY="$HOME/.Xauthority"; fi
# AddressSanitizer wants its own library first; this one only wraps four
# look-ups of the C library.
status=0
env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME \
    -u MESA_SHADER_CACHE_DIR -u MESA_GLSL_CACHE_DIR \
    HOME="$home" ZQ_PASSWORD_HOME="$home" LD_PRELOAD="$library${LD_PRELOAD:+:$LD_PRELOAD}" \
    ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    "$@" || status=$?
left=$(cd "$home" && find . -mindepth 1 -maxdepth 2 | sort)
if [ -n "$left" ]; then
  echo "the run left files in the account's home folder:"
  echo "$left"
  status=1
fi
exit "$status"
