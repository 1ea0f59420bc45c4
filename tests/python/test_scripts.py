# SPDX-License-Identifier: BSD-3-Clause
"""Tests of the shell helpers behind scripts/test and scripts/demo (waiting for apt's locks, the job count), of
scripts/test's runs and summary, and of the guards of scripts/fresh-check."""
import fcntl
import os
import pathlib
import shutil
import subprocess
import sys
import time

import pytest

SCRIPTS = pathlib.Path(__file__).resolve().parents[2] / "scripts"
GIB_KIB = 1024 * 1024


def bash(script, env=None, timeout=120):
    """Runs `script` in bash with both helpers sourced, under the scripts' own shell options."""
    prelude = f"set -euo pipefail; source {SCRIPTS}/debian_packages.sh; source {SCRIPTS}/parallel_jobs.sh\n"
    return subprocess.run(["bash", "-c", prelude + script], env={**os.environ, **(env or {})},
                          capture_output=True, text=True, timeout=timeout)


@pytest.mark.parametrize("cores, available_gib, jobs", [
    (15, 23.5, 15),   # the cores decide
    (2, 23.5, 2),
    (15, 6.0, 4),     # memory decides: one job per 1.5 GiB
    (15, 1.0, 1),     # never fewer than one
    (15, 0.0, 1),
    (4, None, 4),     # no MemAvailable line: the cores alone
])
def test_parallel_jobs_follow_cores_and_available_memory(tmp_path, cores, available_gib, jobs):
    meminfo = tmp_path / "meminfo"
    lines = ["MemTotal:       24641264 kB"]
    if available_gib is not None:
        lines.append(f"MemAvailable:   {int(available_gib * GIB_KIB)} kB")
    meminfo.write_text("\n".join(lines) + "\n")
    result = bash(f"parallel_jobs {meminfo} {cores}")
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == str(jobs)


@pytest.fixture
def fake_apt(tmp_path):
    """An apt-get first on PATH that logs its arguments and fails its first FAIL_TIMES runs with FAIL_MESSAGE."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    fake = bin_dir / "apt-get"
    fake.write_text('#!/bin/bash\n'
                    'echo "$*" >> "$FAKE_APT_LOG"\n'
                    'runs=$(wc -l < "$FAKE_APT_LOG")\n'
                    'if [ "$runs" -le "${FAIL_TIMES:-0}" ]; then echo "E: $FAIL_MESSAGE" >&2; exit 100; fi\n'
                    'echo "fake apt-get: done"\n')
    fake.chmod(0o755)
    log = tmp_path / "apt-get.log"
    log.touch()

    def run(script, **env):
        result = bash(script, env={"PATH": f"{bin_dir}:{os.environ['PATH']}", "FAKE_APT_LOG": str(log), **env})
        return result, log.read_text().splitlines()
    return run


HELD = "Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)"


def test_a_held_lock_is_waited_for_and_the_run_repeated(fake_apt):
    result, calls = fake_apt("apt_get_waiting update", FAIL_TIMES="1", FAIL_MESSAGE=HELD)
    assert result.returncode == 0, result.stderr
    assert calls == ["-o DPkg::Lock::Timeout=600 update"] * 2
    assert "another apt run holds a lock" in result.stderr
    assert HELD in result.stderr, "apt-get's own message must still be shown"
    assert "fake apt-get: done" in result.stdout


@pytest.mark.parametrize("what, env, runs", [
    ("a lock still held at the deadline", {"FAIL_TIMES": "9", "FAIL_MESSAGE": HELD, "APT_LOCK_WAIT": "0"}, 1),
    ("another failure", {"FAIL_TIMES": "9", "FAIL_MESSAGE": "Unable to locate package nothing"}, 1),
])
def test_failures_other_than_a_held_lock_and_held_locks_past_the_deadline_fail(fake_apt, what, env, runs):
    result, calls = fake_apt("apt_get_waiting install -y nothing", **env)
    assert result.returncode == 100, what
    assert len(calls) == runs, what
    assert env["FAIL_MESSAGE"] in result.stderr


@pytest.mark.skipif(os.geteuid() != 0, reason="packages are only installed by root")
def test_missing_packages_are_installed_with_the_lock_wait_and_present_ones_left_out(fake_apt):
    result, calls = fake_apt("install_missing_packages dpkg zrmorphop-no-such-package")
    assert result.returncode == 0, result.stderr
    assert calls == ["-o DPkg::Lock::Timeout=600 update",
                     "-o DPkg::Lock::Timeout=600 install -y --no-install-recommends zrmorphop-no-such-package"]
    result, calls = fake_apt("install_missing_packages dpkg")
    assert result.returncode == 0, result.stderr
    assert len(calls) == 2, "nothing to install: apt-get is not run"


@pytest.fixture
def private_apt(tmp_path):
    """apt-get options that give it its own lists, cache, state and dpkg status (a copy of the system's),
    with no sources: it downloads nothing and changes nothing outside tmp_path."""
    for folder in ["lists/partial", "cache/archives/partial", "state", "dpkg", "log", "parts"]:
        (tmp_path / folder).mkdir(parents=True)
    (tmp_path / "sources.list").touch()
    shutil.copy("/var/lib/dpkg/status", tmp_path / "dpkg" / "status")
    options = {"Dir::State": "state", "Dir::State::Lists": "lists", "Dir::Cache": "cache", "Dir::Log": "log",
               "Dir::State::status": "dpkg/status", "Dir::Etc::sourcelist": "sources.list",
               "Dir::Etc::sourceparts": "parts", "Dir::Etc::preferencesparts": "parts"}
    return " ".join(f"-o {name}={tmp_path / path}" for name, path in options.items())


def hold_lock(path, seconds):
    """A process that takes apt's kind of lock (fcntl) on `path` and lets it go after `seconds`."""
    holder = subprocess.Popen(
        [sys.executable, "-c", "import fcntl, os, sys, time\n"
         "descriptor = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o640)\n"
         "fcntl.lockf(descriptor, fcntl.LOCK_EX)\n"
         "print('held', flush=True)\n"
         "time.sleep(float(sys.argv[2]))\n", str(path), str(seconds)],
        stdout=subprocess.PIPE, text=True)
    assert holder.stdout.readline().strip() == "held"
    return holder


@pytest.mark.skipif(shutil.which("apt-get") is None or not os.path.exists("/var/lib/dpkg/status"),
                    reason="needs Debian's apt-get")
@pytest.mark.parametrize("what, lock, command", [
    ("update, package lists locked", "lists/lock", "update"),
    ("install, dpkg locked", "dpkg/lock-frontend", "install -y --no-install-recommends dpkg"),
])
def test_real_apt_get_waits_for_a_lock_another_run_holds(tmp_path, private_apt, what, lock, command):
    holder = hold_lock(tmp_path / lock, 2.0)
    started = time.monotonic()
    result = bash(f"apt_get_waiting {private_apt} {command}")
    holder.wait()
    holder.stdout.close()
    assert result.returncode == 0, f"{what}:\n{result.stdout}\n{result.stderr}"
    assert time.monotonic() - started >= 2.0, f"{what}: apt-get cannot have run while the lock was held"


@pytest.fixture
def fake_suite(tmp_path):
    """scripts/test in a scratch checkout, with cmake, ctest and dpkg-query stand-ins first on PATH.
    The ctest stand-in answers for its --test-dir from FAKE_<DIR> ("failed total status", e.g.
    FAKE_BUILD_ASAN="2 7 8"; default "0 5 0") in ctest's words, and logs each run with the ASan
    options it was given; the cmake stand-in fails the build of the folder FAKE_BUILD_FAILS names.
    As CMake's cache does, the cmake stand-in keeps a folder's -D settings (in fake-cache) until one
    is given again, and the ctest stand-in finds no tests in a folder whose cache has the tests off."""
    checkout = tmp_path / "checkout"
    (checkout / "scripts").mkdir(parents=True)
    for name in ["test", "debian_packages.sh", "parallel_jobs.sh"]:
        shutil.copy(SCRIPTS / name, checkout / "scripts" / name)
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    stand_ins = {
        "ctest": 'dir=""; no_tests=ignore\n'
                 'while [ $# -gt 0 ]; do [ "$1" = --test-dir ] && dir=$2; [ "$1" = --no-tests=error ] && no_tests=error\n'
                 '    shift; done\n'
                 'echo "$dir ${ASAN_OPTIONS:-}" >> "$FAKE_LOG"\n'
                 'if grep -qx ZRMORPHOP_BUILD_TESTS=OFF "$dir/fake-cache" 2>/dev/null; then\n'
                 '    echo "No tests were found!!!"; [ $no_tests = ignore ]; exit; fi\n'
                 'var=FAKE_$(echo "$dir" | tr "a-z-" "A-Z_")\n'
                 'read -r failed total status <<< "${!var:-0 5 0}"\n'
                 'echo "$(( (total - failed) * 100 / total ))% tests passed, $failed tests failed out of $total"\n'
                 'echo "Total Test time (real) =   0.01 sec"\n'
                 'exit "$status"\n',
        "cmake": 'if [ "$1" = --build ] && [ "$2" = "${FAKE_BUILD_FAILS:-}" ]; then echo "build failed" >&2; exit 1; fi\n'
                 'dir=""; settings=()\n'
                 'while [ $# -gt 0 ]; do [ "$1" = -B ] && dir=$2; [[ $1 = -D* ]] && settings+=("${1#-D}"); shift; done\n'
                 '[ -n "$dir" ] || exit 0\n'
                 'mkdir -p "$dir"; touch "$dir/fake-cache"\n'
                 'for setting in "${settings[@]}"; do\n'
                 '    grep -v "^${setting%%=*}=" "$dir/fake-cache" > "$dir/kept" || true\n'
                 '    { cat "$dir/kept"; echo "$setting"; } > "$dir/fake-cache"; done\n',
        "dpkg-query": 'echo "install ok installed"\n',
    }
    for name, body in stand_ins.items():
        (bin_dir / name).write_text("#!/bin/bash\n" + body)
        (bin_dir / name).chmod(0o755)
    log = tmp_path / "ctest.log"

    # The suite's own settings, when the real suite runs with them, must not reach the fake one.
    settings = {"BUILD_DIR", "ASAN_BUILD_DIR", "TSAN_BUILD_DIR", "SKIP_SANITIZERS"}
    inherited = {name: value for name, value in os.environ.items() if name not in settings}

    def run(**env):
        result = subprocess.run(["bash", str(checkout / "scripts" / "test")], capture_output=True, text=True,
                                timeout=120, env={**inherited, "PATH": f"{bin_dir}:{os.environ['PATH']}",
                                                  "FAKE_LOG": str(log), "JOBS": "2", **env})
        runs = log.read_text().splitlines() if log.exists() else []
        return result, result.stdout.strip().splitlines()[-1], runs
    return run


def test_the_suite_ends_with_one_summary_line_of_its_three_runs(fake_suite):
    result, last, runs = fake_suite(FAKE_BUILD="0 12 0", FAKE_BUILD_ASAN="0 9 0", FAKE_BUILD_TSAN="0 3 0")
    assert result.returncode == 0, result.stderr
    assert last == "summary: plain 12/12 passed, asan+ubsan 9/9 passed, tsan 3/3 passed"
    assert [run.split()[0] for run in runs] == ["build", "build-asan", "build-tsan"]
    assert "detect_leaks=1" in runs[1], "the ASan options must reach the sanitized run"


def test_a_failing_run_ends_the_suite_after_the_summary_of_what_ran(fake_suite):
    result, last, runs = fake_suite(FAKE_BUILD_ASAN="2 9 8")
    assert result.returncode == 8
    assert last == "summary: plain 5/5 passed, asan+ubsan 7/9 passed, 2 failed"
    assert [run.split()[0] for run in runs] == ["build", "build-asan"], "no run after the failing one"


@pytest.mark.parametrize("what, env, code, summary", [
    ("sanitizers skipped", {"SKIP_SANITIZERS": "1"}, 0, "summary: plain 5/5 passed"),
    ("the plain build fails", {"FAKE_BUILD_FAILS": "build"}, 1, "summary: no test run completed"),
    ("the TSan build fails", {"FAKE_BUILD_FAILS": "build-tsan"}, 1,
     "summary: plain 5/5 passed, asan+ubsan 5/5 passed"),
    ("the plain run fails", {"FAKE_BUILD": "1 5 8", "SKIP_SANITIZERS": "1"}, 8,
     "summary: plain 4/5 passed, 1 failed"),
])
def test_the_summary_covers_the_runs_made(fake_suite, what, env, code, summary):
    result, last, _ = fake_suite(**env)
    assert result.returncode == code, what
    assert last == summary, what


@pytest.mark.parametrize("folder, earlier", [
    ("build", ["ZRMORPHOP_BUILD_TESTS=OFF", "ZRMORPHOP_BUILD_BENCH=OFF"]),   # as the install recipe leaves it
    ("build", ["ZRMORPHOP_BUILD_TESTS=OFF", "ZRMORPHOP_BUILD_TOOL=OFF"]),
    ("build-asan", ["ZRMORPHOP_BUILD_TESTS=OFF"]),
    ("build-tsan", ["ZRMORPHOP_BUILD_TESTS=OFF", "ZRMORPHOP_BUILD_TOOL=OFF"]),
])
def test_a_folder_configured_earlier_without_tests_is_built_with_them(fake_suite, tmp_path, folder, earlier):
    cache = tmp_path / "checkout" / folder / "fake-cache"
    cache.parent.mkdir(parents=True)
    cache.write_text("\n".join(earlier) + "\n")
    result, last, _ = fake_suite()
    assert result.returncode == 0, result.stdout + result.stderr
    assert last == "summary: plain 5/5 passed, asan+ubsan 5/5 passed, tsan 5/5 passed"
    settings = cache.read_text().splitlines()
    for switch in ["TESTS", "TOOL"] + (["BENCH"] if folder == "build" else []):
        assert f"ZRMORPHOP_BUILD_{switch}=ON" in settings, f"{folder}: {settings}"


def test_a_run_that_finds_no_tests_fails(fake_suite, tmp_path):
    # The cmake stand-in turned into one that leaves the tests off, whatever it is told.
    (tmp_path / "bin" / "cmake").write_text('#!/bin/bash\nwhile [ $# -gt 0 ]; do if [ "$1" = -B ]; then\n'
                                            '    mkdir -p "$2"; echo ZRMORPHOP_BUILD_TESTS=OFF > "$2/fake-cache"; fi; shift; done\n')
    result, last, _ = fake_suite(SKIP_SANITIZERS="1")
    assert result.returncode != 0
    assert last == "summary: plain failed (no test results)"


@pytest.fixture
def fresh_check(tmp_path):
    """scripts/fresh-check in a scratch checkout, as root (an `id` stand-in), with stand-ins for every
    program that would make, mount or fill a root: each only logs that it ran."""
    checkout = tmp_path / "checkout"
    (checkout / "scripts").mkdir(parents=True)
    for name in ["fresh-check", "debian_packages.sh"]:
        shutil.copy(SCRIPTS / name, checkout / "scripts" / name)
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = tmp_path / "ran.log"
    for name in ["mmdebstrap", "unshare", "chroot", "git", "apt-get", "rm"]:
        (bin_dir / name).write_text(f'#!/bin/bash\necho "{name} $*" >> "{log}"\n')
        (bin_dir / name).chmod(0o755)
    (bin_dir / "id").write_text('#!/bin/bash\necho 0\n')
    (bin_dir / "dpkg-query").write_text('#!/bin/bash\necho "install ok installed"\n')
    for name in ["id", "dpkg-query"]:
        (bin_dir / name).chmod(0o755)

    def run(*arguments):
        result = subprocess.run(["bash", str(checkout / "scripts" / "fresh-check"), *arguments], capture_output=True,
                                text=True, timeout=60, env={**os.environ, "PATH": f"{bin_dir}:{os.environ['PATH']}"})
        return result, log.read_text().splitlines() if log.exists() else []
    return run


@pytest.mark.parametrize("what, arguments, message", [
    ("a root inside the checkout", ["--root", "{tmp}/checkout/root"], "must lie outside the checkout"),
    ("the checkout itself", ["--root", "{tmp}/checkout"], "must lie outside the checkout"),
    ("a folder that holds the checkout", ["--root", "{tmp}"], "must not hold the checkout"),
    ("a folder of other files", ["--root", "{tmp}/other"], "not a root this script made"),
    ("the same, kept", ["--keep", "--root", "{tmp}/other"], "not a root this script made"),
    ("an unknown command", ["--only", "bench"], "--only demo or --only test"),
    ("an unknown argument", ["--fast"], "unknown argument --fast"),
])
def test_fresh_check_refuses_roots_it_could_harm_and_bad_arguments(fresh_check, tmp_path, what, arguments, message):
    (tmp_path / "other").mkdir()
    (tmp_path / "other" / "keep.txt").write_text("someone's file\n")
    result, ran = fresh_check(*[argument.format(tmp=tmp_path) for argument in arguments])
    assert result.returncode == 2, f"{what}: {result.stdout}{result.stderr}"
    assert message in result.stderr, what
    assert ran == [], f"{what}: nothing may run, yet {ran}"
    assert (tmp_path / "other" / "keep.txt").exists()
