#!/usr/bin/env python3
"""Measures the start-up of zorbix against an empty C++ program linked the same way:
compare_startup.py [--rounds N] [--core C] ZORBIX...

For each ZORBIX program given, an empty `int main() {}` is built with the compiler and
the flags of the normal build (optimised, hardened), with the C++ runtime shared when the
program shares it and linked in when the program links it in. The shared one loads the
same libraries as zorbix (the C++ runtime, libm, libgcc_s, libc), though it calls none:
the linker would otherwise leave them out. Each round then runs, one
after the other on one core, every program `--version`, every program on an empty
universe with the keys of File, Quit (`10`), and every empty program. The figures are
medians over the rounds of the wall time and of the processor time (user and system) of
each run, and the ratio of each program to its own empty program.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The flags of the normal build (RelWithDebInfo with the hardening of Debian packages).
CompileFlags = ["-O2", "-g", "-DNDEBUG", "-fstack-protector-strong", "-Wformat",
                "-Werror=format-security", "-D_FORTIFY_SOURCE=2", "-std=c++20"]
LinkFlags = ["-Wl,-z,relro", "-Wl,-z,now"]
StaticRuntime = ["-static-libstdc++", "-static-libgcc"]


def SharesRuntime(program):
    dynamic = subprocess.run(["readelf", "-d", program], capture_output=True, text=True,
                             check=True).stdout
    return "libstdc++.so" in dynamic


def BuildEmpty(folder, shared):
    source = os.path.join(folder, "empty.cpp")
    with open(source, "w") as out:
        out.write("int main() {}\n")
    binary = os.path.join(folder, "empty-shared" if shared else "empty-static")
    if not os.path.exists(binary):
        compiler = os.environ.get("CXX", "c++")
        subprocess.run([compiler, *CompileFlags, source, "-o", binary, *LinkFlags,
                        *(["-Wl,--no-as-needed"] if shared else StaticRuntime)], check=True)
    return binary


def Run(command, keys, folder):
    """The wall time and the processor time of one run, in milliseconds."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, cwd=folder)
    child.stdin.write(keys)
    child.stdin.close()
    _, status, usage = os.wait4(child.pid, 0)
    wall = (time.perf_counter() - start) * 1000
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{' '.join(command)} ended with status {child.returncode}")
    return wall, (usage.ru_utime + usage.ru_stime) * 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=500)
    parser.add_argument("--core", type=int, default=2)
    parser.add_argument("programs", nargs="+")
    arguments = parser.parse_args()
    os.sched_setaffinity(0, {arguments.core})

    folder = tempfile.mkdtemp(prefix="zorbix-startup-")
    try:
        runs = []  # (label, command, keys, empty label)
        empties = {}
        for program in arguments.programs:
            program = os.path.abspath(program)
            shared = SharesRuntime(program)
            kind = "shared runtime" if shared else "runtime linked in"
            empty = f"int main() {{}}, {kind}"
            empties[empty] = BuildEmpty(folder, shared)
            runs.append((f"{program} --version ({kind})", [program, "--version"], b"", empty))
            runs.append((f"{program}, keys 10 ({kind})", [program], b"10", empty))
        for label, binary in empties.items():
            runs.append((label, [binary], b"", None))

        walls = {label: [] for label, *_ in runs}
        cpus = {label: [] for label, *_ in runs}
        for _ in range(arguments.rounds):
            for label, command, keys, _ in runs:
                wall, cpu = Run(command, keys, folder)
                walls[label].append(wall)
                cpus[label].append(cpu)

        print(f"medians of {arguments.rounds} rounds on core {arguments.core}, in ms")
        print(f"{'run':<70} {'wall':>7} {'ratio':>6} {'cpu':>7} {'ratio':>6}")
        for label, _, _, empty in runs:
            wall = statistics.median(walls[label])
            cpu = statistics.median(cpus[label])
            line = f"{label:<70} {wall:7.3f}"
            if empty:
                line += f" {wall / statistics.median(walls[empty]):6.2f}"
                emptyCpu = statistics.median(cpus[empty])
                line += f" {cpu:7.3f}"
                line += f" {cpu / emptyCpu:6.2f}" if emptyCpu > 0 else "      -"
            else:
                line += f"        {cpu:7.3f}"
            print(line)
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
