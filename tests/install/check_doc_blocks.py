#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Builds and runs the documentation's code blocks against an installed prefix, so that the documentation
cannot drift from what works. Run by the install test (install_and_consume.cmake).

Which blocks, from README.md and docs/*.md (fenced with ``` at the start of a line):
- A ```c or ```cpp block is a program. Its #include lines go to the top of the file, its other lines
  make the body of main(). A fragment that uses names from around it is preceded, on the line right
  before its fence, by an HTML comment that opens with `<!-- context:`; the comment's #include lines go
  to the top as well, its lines before a line `...` come before the fragment in main() and its lines
  after it come after the fragment (a check of the result: a nonzero return fails). The program
  prints "doc block: ok" at the end of main().
- A ```cmake block is a build of the program `my_app`: it goes into a project that declares
  `add_executable(my_app my_app.c)` (or my_app.cpp) first, and every program is built with every
  such block, found through CMAKE_PREFIX_PATH (with -Wall -Werror).
- In a ```sh block, a line that starts with `cc ` builds my_app.c and one that starts with `c++ `
  builds my_app.cpp (into a.out unless it has -o), with PKG_CONFIG_PATH set to the prefix's; each
  runs for every program of its language.
Every other block is prose. Each program built must run, with no LD_LIBRARY_PATH, and print its line.

Usage: check_doc_blocks.py SOURCE_DIR PREFIX LIBDIR WORK_DIR CMAKE GENERATOR C_COMPILER CXX_COMPILER
"""
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

FENCE = re.compile(r"^```(\w*)\s*$")


def blocks(path):
    """(language, first line number, lines, context lines or None) of each fenced block in path."""
    lines = path.read_text().splitlines()
    found, index = [], 0
    while index < len(lines):
        opening = FENCE.match(lines[index])
        if not opening:
            index += 1
            continue
        end = index + 1
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        found.append((opening.group(1), index + 2, lines[index + 1:end], context_before(lines, index)))
        index = end + 1
    return found


def context_before(lines, fence):
    """The lines of a `<!-- context:` comment that ends on the line before the fence, else None."""
    if fence == 0 or lines[fence - 1].strip() != "-->":
        return None
    start = fence - 2
    while start >= 0 and not lines[start].startswith("<!--"):
        start -= 1
    if start < 0 or not lines[start].startswith("<!-- context:"):
        return None
    return lines[start + 1:fence - 1]


def program(language, origin, body, context):
    """The text of my_app.c or my_app.cpp for a program block."""
    context = context or ["..."]
    if "..." not in context:
        context = context + ["..."]
    split = context.index("...")
    includes = [line for line in context + body if line.lstrip().startswith("#include")]
    before = [line for line in context[:split] if not line.lstrip().startswith("#include")]
    after = context[split + 1:]
    code = [line for line in body if not line.lstrip().startswith("#include")]
    stdio = "#include <cstdio>" if language == "cpp" else "#include <stdio.h>"
    main = "int main() {" if language == "cpp" else "int main(void) {"
    return "\n".join([f"/* {origin} */", stdio, *includes, main, *before, *code, *after,
                      '    puts("doc block: ok");', "    return 0;", "}", ""])


def run(command, where, origin, env=None):
    result = subprocess.run(command, cwd=where, env=env, capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        sys.exit(f"{origin}: failed ({result.returncode}): {' '.join(map(str, command))}\n"
                 f"{result.stdout}\n{result.stderr}")
    return result.stdout


def run_program(executable, where, origin):
    env = {name: value for name, value in os.environ.items() if name != "LD_LIBRARY_PATH"}
    output = run([str(executable)], where, origin, env)
    if "doc block: ok" not in output:
        sys.exit(f"{origin}: {executable} printed:\n{output}")


def main():
    source_dir, prefix, libdir, work, cmake, generator, c_compiler, cxx_compiler = sys.argv[1:9]
    source_dir, work = pathlib.Path(source_dir), pathlib.Path(work)
    documents = [source_dir / "README.md", *sorted((source_dir / "docs").glob("*.md"))]
    programs, cmake_builds, commands = [], [], []
    for document in documents:
        for language, line, body, context in blocks(document):
            origin = f"{document.relative_to(source_dir)}:{line}"
            if language in ("c", "cpp"):
                programs.append((language, origin, program(language, origin, body, context)))
            elif language == "cmake":
                cmake_builds.append((origin, body))
            elif language == "sh":
                commands += [(origin, text.strip()) for text in body if re.match(r"\s*(cc|c\+\+) ", text)]
    if not programs or not cmake_builds or not commands:
        sys.exit(f"expected C or C++ programs, CMake builds and compiler commands in {documents}; found "
                 f"{len(programs)}, {len(cmake_builds)} and {len(commands)}")

    shutil.rmtree(work, ignore_errors=True)
    env = {**os.environ, "PKG_CONFIG_PATH": f"{prefix}/{libdir}/pkgconfig"}
    flags = "-Wall -Werror"
    for number, (language, origin, text) in enumerate(programs):
        source_name = f"my_app.{language}"
        for build_number, (build_origin, build) in enumerate(cmake_builds):
            where = work / f"program-{number}-cmake-{build_number}"
            where.mkdir(parents=True)
            (where / source_name).write_text(text)
            (where / "CMakeLists.txt").write_text("\n".join([
                "cmake_minimum_required(VERSION 3.25)", "project(doc_block LANGUAGES C CXX)",
                "set(CMAKE_CXX_STANDARD 17)", f"add_executable(my_app {source_name})", *build, ""]))
            label = f"{origin} built by {build_origin}"
            run([cmake, "-S", where, "-B", where / "build", "-G", generator, f"-DCMAKE_PREFIX_PATH={prefix}",
                 f"-DCMAKE_C_COMPILER={c_compiler}", f"-DCMAKE_CXX_COMPILER={cxx_compiler}",
                 f"-DCMAKE_C_FLAGS={flags}", f"-DCMAKE_CXX_FLAGS={flags}"], where, label)
            run([cmake, "--build", where / "build"], where, label)
            run_program(where / "build" / "my_app", where, label)
            print(f"{label}: ok")
        for command_number, (command_origin, command) in enumerate(commands):
            compiler, rest = command.split(" ", 1)
            if (compiler == "c++") != (language == "cpp"):
                continue
            where = work / f"program-{number}-command-{command_number}"
            where.mkdir(parents=True)
            (where / source_name).write_text(text)
            label = f"{origin} built by {command_origin}"
            given = c_compiler if compiler == "cc" else cxx_compiler
            run(["sh", "-c", f"{shlex.quote(given)} {rest}"], where, label, env)
            words = shlex.split(rest)
            executable = words[words.index("-o") + 1] if "-o" in words else "a.out"
            run_program(where / executable, where, label)
            print(f"{label}: ok")


if __name__ == "__main__":
    main()
