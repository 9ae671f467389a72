#!/usr/bin/env python3
"""Our epochs/s over the peer's "our epoch/s", both measured in the same sitting.

Usage: bench/peer_ratio.py BUILD_DIR [PEER_RUN] [--threads=N|all]
Runs the peer harness (../shared/peer/run beside the repository unless given), then
corvalo_bench with the peer comparison settings and with the default settings
(3 repetitions, medians; on N threads when given, the peer always on one), and prints a
table per workload and method.
"""
import json
import os
import subprocess
import sys
import tempfile

WORKLOADS = {"xor.trn": "W1_xor", "digits.trn": "W2_digits", "synth256.trn": "W3_synth256",
             "wide1000.trn": "W4_wide1000"}
METHODS = {"inc": "PATTERN", "batch": "BATCH", "rprop": "RPROP", "qprop": "QUICKPROP"}


def peer_figures(run):
    out = subprocess.run([run], check=True, capture_output=True, text=True).stdout
    figures = {}
    for line in out.splitlines():
        cols = line.split()
        if len(cols) >= 16 and cols[0] in WORKLOADS and cols[4] in METHODS:
            # "our epoch/s" from the medians of the training and the test pass, which the
            # harness prints with more digits than the figure itself.
            figures[(WORKLOADS[cols[0]], METHODS[cols[4]])] = 1.0 / (float(cols[6]) + float(cols[11]))
    return figures


def our_figures(bench, threads):
    with tempfile.NamedTemporaryFile(suffix=".json") as f:
        subprocess.run([bench] + threads + ["--benchmark_filter=^Epoch/", "--benchmark_repetitions=3",
                                            "--benchmark_report_aggregates_only=true",
                                            "--benchmark_min_time=0.5", "--benchmark_out=" + f.name,
                                            "--benchmark_out_format=json"],
                       check=True, stdout=subprocess.DEVNULL)
        data = json.load(open(f.name))
    figures = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        _, workload, method, setting = b["run_name"].split("/")
        figures[(workload, method, setting)] = b["epochs/s"]
    return figures


def main():
    threads = [a for a in sys.argv[1:] if a.startswith("--threads=")]
    args = [a for a in sys.argv[1:] if not a.startswith("--threads=")]
    build = args[0]
    here = os.path.dirname(os.path.abspath(__file__))
    run = args[1] if len(args) > 1 else os.path.join(here, "..", "..", "shared", "peer", "run")
    peer = peer_figures(run)
    ours = our_figures(os.path.join(build, "bench", "corvalo_bench"), threads)
    print(f"{'workload':<12} {'method':<10} {'peer ep/s':>10} {'ours ep/s':>10} {'ratio':>6}"
          f" {'default ep/s':>12} {'ratio':>6}")
    for workload in WORKLOADS.values():
        for method in METHODS.values():
            p = peer.get((workload, method))
            o = ours.get((workload, method, "peer"))
            d = ours.get((workload, method, "default"))
            if p is None or o is None or d is None:
                continue
            print(f"{workload:<12} {method:<10} {p:>10.4g} {o:>10.4g} {o / p:>6.2f} {d:>12.4g} {d / p:>6.2f}")


if __name__ == "__main__":
    main()
