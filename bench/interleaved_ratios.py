#!/usr/bin/python3
"""Runs a benchmark program several times, pinned, and reports medians over the runs.

Each run holds the product and its anchor (one program run measures both on the same cores), so
a busy moment of the machine touches both; the figure reported for a pair is the median over the
runs of its per-run ratio, in wall and in CPU time, and every counter is reported as its median.

  bench/interleaved_ratios.py --cores 12,13 --runs 5 \
      --pair BM_IntRegRead:BM_IntRegDirect build/bench/mirn_bench_genicam -- --benchmark_filter=IntReg

--pair PRODUCT:ANCHOR names two benchmarks (full names as the program prints them); the ratio is
PRODUCT / ANCHOR of their times (above 1: the product is slower). Without --pair the medians of
the times and counters of every benchmark are printed.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile


def run_once(program, args, cores):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        path = out.name
    try:
        command = ["taskset", "-c", cores] if cores else []
        command += [program, "--benchmark_out=" + path, "--benchmark_out_format=json"] + args
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit(f"{program} failed ({done.returncode}):\n{done.stderr}")
        with open(path) as f:
            return json.load(f)["benchmarks"]
    finally:
        os.unlink(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cores", default="", help="taskset core list, e.g. 12,13")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--pair", action="append", default=[], help="PRODUCT:ANCHOR")
    parser.add_argument("program")
    parser.add_argument("args", nargs="*")
    options = parser.parse_args()

    runs = [run_once(options.program, options.args, options.cores) for _ in range(options.runs)]
    by_name = {}
    for run in runs:
        for b in run:
            if b.get("run_type") == "aggregate":
                continue
            by_name.setdefault(b["name"], []).append(b)

    skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "family_index",
            "per_family_instance_index", "time_unit", "label", "iterations", "aggregate_name", "error_occurred",
            "error_message"}
    print(f"{options.runs} runs, cores {options.cores or 'any'}; medians over the runs")
    for name, samples in by_name.items():
        unit = samples[0].get("time_unit", "ns")
        fields = [f"real {statistics.median(s['real_time'] for s in samples):.4g} {unit}",
                  f"cpu {statistics.median(s['cpu_time'] for s in samples):.4g} {unit}"]
        for key in samples[0]:
            if key in skip or key in ("real_time", "cpu_time"):
                continue
            values = [s[key] for s in samples if isinstance(s.get(key), (int, float))]
            if values:
                fields.append(f"{key} {statistics.median(values):.4g}")
        print(f"  {name}: " + ", ".join(fields))

    for pair in options.pair:
        product, anchor = pair.split(":", 1)
        wall, cpu = [], []
        for run in runs:
            found = {b["name"]: b for b in run if b.get("run_type") != "aggregate"}
            if product not in found or anchor not in found:
                sys.exit(f"{pair}: a run lacks one of the two benchmarks")
            p, a = found[product], found[anchor]
            wall.append(p["real_time"] / a["real_time"])
            cpu.append(p["cpu_time"] / a["cpu_time"])
        print(f"  {product} / {anchor}: wall {statistics.median(wall):.3f} "
              f"(runs {min(wall):.3f}..{max(wall):.3f}), cpu {statistics.median(cpu):.3f} "
              f"(runs {min(cpu):.3f}..{max(cpu):.3f})")


if __name__ == "__main__":
    main()
