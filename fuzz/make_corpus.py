#!/usr/bin/env python3
"""Writes a fuzz target's fixtures into a libFuzzer seed corpus folder: every sample and row of a JSON table (the
REST client's fixtures) becomes a seed of its own; any other file is a seed as it is."""
import json
import os
import shutil
import sys

fixtures, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
count = 0
for name in sorted(os.listdir(fixtures)):
    path = os.path.join(fixtures, name)
    if not name.endswith(".json"):
        shutil.copyfile(path, os.path.join(out, name))
        count += 1
        continue
    with open(path, encoding="utf-8") as f:
        table = json.load(f)
    bodies = []
    if isinstance(table, dict):
        for samples in table.values():
            bodies += samples + [samples]
    else:
        bodies = [row[1] for row in table]
    for body in bodies:
        with open(os.path.join(out, f"{name}-seed-{count:04d}.json"), "w", encoding="utf-8") as f:
            json.dump(body, f)
        count += 1
print(f"{count} seeds in {out}")
