# SPDX-License-Identifier: BSD-3-Clause
# The number of parallel jobs for builds and test runs; sourced by scripts/test.
#
# parallel_jobs [MEMINFO [CORES]] prints one job per core (CORES, else nproc), but no more than one
# per 1.5 GiB of available memory as MEMINFO (else /proc/meminfo) reports it, since the sanitizer
# builds' compilers and tests take that much each; at least one. Without a MemAvailable line the
# cores decide alone.
# shellcheck shell=bash
parallel_jobs() {
    local meminfo=${1:-/proc/meminfo} cores=${2:-$(nproc)} available_kib jobs
    available_kib=$(awk '/^MemAvailable:/ { print $2 }' "$meminfo" 2>/dev/null || true)
    jobs=$cores
    if [ -n "$available_kib" ] && [ $((available_kib / 1572864)) -lt "$jobs" ]; then
        jobs=$((available_kib / 1572864))
    fi
    echo $((jobs < 1 ? 1 : jobs))
}
