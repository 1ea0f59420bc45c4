# SPDX-License-Identifier: BSD-3-Clause
# Debian packages for the scripts that need them; sourced by scripts/test and scripts/demo, which run
# under set -euo pipefail. install_missing_packages installs, when run as root, those of its
# arguments that are not installed, waiting for other apt and dpkg runs to release their locks.
# shellcheck shell=bash

# Seconds another apt or dpkg run may hold a lock before apt-get gives up. APT_LOCK_WAIT overrides.
apt_lock_wait=${APT_LOCK_WAIT:-600}

# apt-get, waiting for locks held by others. DPkg::Lock::Timeout makes apt-get wait for the dpkg
# locks; the lock on the package lists that `update` takes has no such setting, so a run that
# fails on a held lock is repeated until the same deadline. Messages are in the C locale so that
# the lock failure can be recognised.
apt_get_waiting() {
    local deadline=$((SECONDS + apt_lock_wait)) errors status
    errors=$(mktemp)
    while true; do
        status=0
        # stdout as it is; stderr to the terminal and, through tee, into $errors.
        { LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$apt_lock_wait" "$@" \
              2>&1 1>&3 3>&- | tee "$errors" >&2; } 3>&1 || status=$?
        if [ "$status" = 0 ] || [ "$SECONDS" -ge "$deadline" ] || ! grep -q 'Could not get lock' "$errors"; then
            rm -f "$errors"
            return "$status"
        fi
        echo "apt-get $1: another apt run holds a lock; trying again in 5 s" >&2
        sleep 5
    done
}

install_missing_packages() {
    [ "$(id -u)" = 0 ] || return 0
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        apt_get_waiting update
        apt_get_waiting install -y --no-install-recommends "${missing[@]}"
    fi
}
