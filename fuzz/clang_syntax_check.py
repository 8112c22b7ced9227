#!/usr/bin/env python3
"""Parses every source the fuzz targets compile with clang (-fsyntax-only), over the compile commands of a gcc
build: `make fuzz` builds with clang, CI with gcc, and code that one accepts and the other refuses would otherwise go
unnoticed until the next fuzz run.

usage: clang_syntax_check.py BUILD_DIR TARGETS_FILE [CLANG]

TARGETS_FILE names the targets whose sources count, one a line (the fuzz targets and every library of ours they
link). Exits 1 with clang's messages when a source does not parse, 2 when there is nothing to check."""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import time

build, targets_file = sys.argv[1], sys.argv[2]
clang = sys.argv[3] if len(sys.argv) > 3 else "clang++"

with open(targets_file, encoding="utf-8") as f:
    targets = {line.strip() for line in f if line.strip()}
with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
    entries = json.load(f)

# An object file of target T lies in .../CMakeFiles/T.dir/.
target_of = re.compile(r"(?:^|/)CMakeFiles/([^/]+)\.dir/")


def clang_command(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = [clang, "-fsyntax-only", "-fno-color-diagnostics", "-Wno-unknown-warning-option"]
    skip = False
    for i, arg in enumerate(args[1:], 1):
        if skip:
            skip = False
            continue
        if arg in ("-o", "-c"):
            skip = True
            continue
        if arg == "-include" and i + 1 < len(args) and args[i + 1].endswith(".hxx"):
            # The precompiled header's source: clang would take gcc's .gch beside it for one of its own.
            out += ["-Xclang", "-include", "-Xclang", args[i + 1]]
            skip = True
            continue
        if arg in ("-Winvalid-pch", "-fdiagnostics-color=always") or arg.startswith("-fdiagnostics-color"):
            continue
        out.append(arg)
    out.append(entry["file"])
    return out


def output_of(entry):
    if "output" in entry:
        return entry["output"]
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    return args[args.index("-o") + 1] if "-o" in args[:-1] else ""


checks = []
for entry in entries:
    match = target_of.search(output_of(entry))
    if match and match.group(1) in targets and os.path.exists(entry["file"]):
        checks.append(entry)
if not checks:
    print(f"clang syntax check: no compile commands of {sorted(targets)} in {build}", file=sys.stderr)
    sys.exit(2)


def check(entry):
    result = subprocess.run(clang_command(entry), cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], result.returncode, result.stderr


started = time.monotonic()
failed = []
with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
    for file, code, messages in pool.map(check, checks):
        if code != 0:
            failed.append(file)
            print(f"== clang refuses {file}:\n{messages}", file=sys.stderr)
elapsed = time.monotonic() - started
if failed:
    print(f"clang syntax check FAILED: {len(failed)} of {len(checks)} sources do not parse with {clang}:", file=sys.stderr)
    for file in failed:
        print(f"  {file}", file=sys.stderr)
    sys.exit(1)
print(f"clang syntax check: {len(checks)} sources of {len(targets)} targets parse with {clang} ({elapsed:.0f} s)")
