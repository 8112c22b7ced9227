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
import tempfile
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
    """clang's arguments for entry, without the file, and the precompiled header's source it includes (or None)."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = [clang, "-fno-color-diagnostics", "-Wno-unknown-warning-option"]
    pch = None
    skip = False
    for i, arg in enumerate(args[1:], 1):
        if skip:
            skip = False
            continue
        if arg in ("-o", "-c"):
            skip = True
            continue
        if arg == "-include" and i + 1 < len(args) and args[i + 1].endswith(".hxx"):
            # The precompiled header's source: parsed once per set of flags below (clang cannot read gcc's .gch).
            pch = args[i + 1]
            skip = True
            continue
        if arg == "-Winvalid-pch" or arg.startswith("-fdiagnostics-color") or arg == entry["file"]:
            continue
        out.append(arg)
    return out, pch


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


def run(command, cwd):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    return result.returncode, result.stderr


started = time.monotonic()
failed = []
with tempfile.TemporaryDirectory(prefix="tvx-clang-syntax-") as scratch, \
        concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
    # Sources with the same flags and precompiled header share one clang precompiled header of it (where enough
    # of them do to pay for it); the others include its source.
    groups = {}
    for entry in checks:
        flags, pch = clang_command(entry)
        if target_of.search(output_of(entry)).group(1).endswith("_fuzz_smoke"):
            pch = None  # the fuzzer itself is built without the precompiled header its smoke run has
        groups.setdefault((tuple(flags), pch, entry["directory"]), []).append(entry)
    pchs = {}
    for n, ((flags, pch, directory), entries) in enumerate(groups.items()):
        if pch and len(entries) >= 4:
            out = os.path.join(scratch, f"{n}.pch")
            pchs[(flags, pch, directory)] = (out, pool.submit(run, list(flags) + ["-x", "c++-header", pch, "-o", out], directory))
    jobs = []
    for key, entries in groups.items():
        flags, pch, directory = key
        if pch and key not in pchs:
            flags = flags + ("-Xclang", "-include", "-Xclang", pch)
        elif pch:
            out, job = pchs[key]
            code, messages = job.result()
            if code != 0:
                failed.append(pch)
                print(f"== clang refuses the precompiled header {pch}:\n{messages}", file=sys.stderr)
                continue
            flags = flags + ("-include-pch", out)
        for entry in entries:
            jobs.append((entry["file"], pool.submit(run, list(flags) + ["-fsyntax-only", entry["file"]], directory)))
    for file, job in jobs:
        code, messages = job.result()
        if code != 0:
            failed.append(file)
            print(f"== clang refuses {file}:\n{messages}", file=sys.stderr)
elapsed = time.monotonic() - started
if failed:
    print(f"clang syntax check FAILED: {len(failed)} of {len(checks)} sources do not parse with {clang}:", file=sys.stderr)
    for file in failed:
        print(f"  {file}", file=sys.stderr)
    sys.exit(1)
print(f"clang syntax check: {len(checks)} sources of {len(targets)} targets parse with {clang} "
      f"({len(groups)} sets of flags, {elapsed:.0f} s)")
