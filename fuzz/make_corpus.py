#!/usr/bin/env python3
"""Writes the samples and rows of tests/restclient/fixtures into a libFuzzer seed corpus folder."""
import json
import os
import sys

fixtures, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
count = 0
for name in sorted(os.listdir(fixtures)):
    with open(os.path.join(fixtures, name), encoding="utf-8") as f:
        table = json.load(f)
    bodies = []
    if isinstance(table, dict):
        for samples in table.values():
            bodies += samples + [samples]
    else:
        bodies = [row[1] for row in table]
    for body in bodies:
        with open(os.path.join(out, f"seed-{count:04d}.json"), "w", encoding="utf-8") as f:
            json.dump(body, f)
        count += 1
print(f"{count} seeds in {out}")
