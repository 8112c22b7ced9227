#!/usr/bin/env python3
"""Writes a fuzz target's fixtures into a libFuzzer seed corpus folder: every file is a seed as it is; with --tables
(the REST client's fixtures) a JSON file is a table instead, and each of its samples and rows becomes a seed of its
own: an object maps names to lists of samples (each sample, and the list), a list holds rows whose second column is
a body. --fresh empties the folder first.

    make_corpus.py [--tables] [--fresh] FIXTURE_DIR CORPUS_DIR"""
import argparse
import json
import os
import shutil
import sys


def table_bodies(name, table):
    if isinstance(table, dict) and all(isinstance(samples, list) for samples in table.values()):
        return [body for samples in table.values() for body in samples + [samples]]
    if isinstance(table, list) and all(isinstance(row, list) and len(row) > 1 for row in table):
        return [row[1] for row in table]
    sys.exit(f"{name}: neither a table of samples nor of rows")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tables", action="store_true")
    parser.add_argument("--fresh", action="store_true")
    parser.add_argument("fixtures")
    parser.add_argument("out")
    args = parser.parse_args()
    if args.fresh:
        shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out, exist_ok=True)
    count = 0
    for name in sorted(os.listdir(args.fixtures)):
        path = os.path.join(args.fixtures, name)
        if not os.path.isfile(path):
            continue
        if not (args.tables and name.endswith(".json")):
            shutil.copyfile(path, os.path.join(args.out, name))
            count += 1
            continue
        with open(path, encoding="utf-8") as f:
            bodies = table_bodies(name, json.load(f))
        for body in bodies:
            with open(os.path.join(args.out, f"{name}-seed-{count:04d}.json"), "w", encoding="utf-8") as f:
                json.dump(body, f)
            count += 1
    if count == 0:
        sys.exit(f"no seeds in {args.fixtures}")
    print(f"{count} seeds in {args.out}")


main()
