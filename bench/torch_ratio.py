#!/usr/bin/env python3
"""Our epochs/s over PyTorch's, with OpenBLAS, on one thread and on eight, in one sitting.

Usage: bench/torch_ratio.py BUILD_DIR [DATA_DIR]
Runs the same workloads in PyTorch (Debian's python3-torch through /usr/bin/python3, with
libopenblas0-openmp put first for that command only through LD_LIBRARY_PATH; the
machine's BLAS alternatives stay as they are), then corvalo_bench --threads=1 and
--threads=8 with the peer comparison settings (saturation prevention off, clipping 1;
3 repetitions, medians), and prints both figures and our ratio per workload, method and
thread count. One PyTorch epoch does our epoch's work: a training pass over every
pattern (the whole set as one batch, or pattern by pattern for PATTERN), the update, and
a forward pass over every pattern that measures the errors. DATA_DIR defaults to
../shared/data beside the repository. scripts/install-bench-deps.sh, which this script
runs first, installs PyTorch and OpenBLAS. The environment reaches PyTorch: on a busy
machine OMP_WAIT_POLICY=PASSIVE keeps its eight threads from stalling in busy waits.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

WORKLOADS = {"W2_digits": ("digits.trn", [64, 32, 10]),
             "W3_synth256": ("synth256.trn", [256, 512, 256, 10]),
             "W4_wide1000": ("wide1000.trn", [1000, 1000, 10])}
RUNS = [("W2_digits", "BATCH"), ("W2_digits", "PATTERN"), ("W3_synth256", "BATCH"),
        ("W3_synth256", "RPROP"), ("W4_wide1000", "BATCH"), ("W4_wide1000", "RPROP"),
        ("W4_wide1000", "PATTERN")]
THREADS = [1, 8]
PYTHON = "/usr/bin/python3"


def read_patterns(path):
    """The inputs and targets of a training file: "[INPUTS] n", "[OUTPUTS] m", numbers."""
    words = open(path).read().split()
    n = int(words[words.index("[INPUTS]") + 1])
    m = int(words[words.index("[OUTPUTS]") + 1])
    values = []
    for w in words[words.index("[OUTPUTS]") + 2:]:
        try:
            values.append(float(w))
        except ValueError:
            break
    count = len(values) // (n + m)
    rows = [values[p * (n + m):(p + 1) * (n + m)] for p in range(count)]
    return [r[:n] for r in rows], [r[n:] for r in rows]


def torch_figures(threads, data_dir):
    """Runs in the child: epochs/s of every run on `threads` threads, as JSON on stdout."""
    import torch
    torch.set_num_threads(threads)
    torch.manual_seed(1)
    gain, margin = 0.1, 0.1  # our defaults: learning rate and error margin
    figures = {}
    for workload, method in RUNS:
        name, sizes = WORKLOADS[workload]
        inputs, targets = read_patterns(os.path.join(data_dir, name))
        x = torch.tensor(inputs, dtype=torch.float32)
        t = torch.tensor(targets, dtype=torch.float32)
        layers = [torch.nn.Linear(a, b) for a, b in zip(sizes, sizes[1:])]
        params = []
        for layer in layers:
            torch.nn.init.uniform_(layer.weight, -1.0, 1.0)
            torch.nn.init.uniform_(layer.bias, -1.0, 1.0)
            params += [layer.weight, layer.bias]

        def forward(v):
            for layer in layers:
                v = torch.sigmoid(layer(v))
            return v

        if method == "RPROP":
            opt = torch.optim.Rprop(params, lr=0.001, etas=(0.5, 1.2), step_sizes=(1e-6, 50.0))
        else:
            opt = torch.optim.SGD(params, lr=gain)

        def epoch():
            if method == "PATTERN":
                for p in range(x.shape[0]):
                    opt.zero_grad()
                    (0.5 * ((forward(x[p:p + 1]) - t[p:p + 1]) ** 2).sum()).backward()
                    opt.step()
            else:
                opt.zero_grad()
                (0.5 * ((forward(x) - t) ** 2).sum()).backward()
                opt.step()
            with torch.no_grad():
                e = (t - forward(x)).abs().sum(dim=1)
                rms = torch.sqrt((e * e).mean()).item()
                correct = int((e <= margin).sum().item())
                largest = e.max().item()
            return rms, correct, largest

        epoch()  # warm-up
        rates = []
        for _ in range(3):
            start, epochs = time.perf_counter(), 0
            while epochs == 0 or time.perf_counter() - start < 0.5:
                epoch()
                epochs += 1
            rates.append(epochs / (time.perf_counter() - start))
        figures[workload + "/" + method] = statistics.median(rates)
    json.dump(figures, sys.stdout)


def openblas_dir():
    files = subprocess.run(["dpkg", "-L", "libopenblas0-openmp"], check=True, capture_output=True,
                           text=True).stdout.split()
    return next(os.path.dirname(f) for f in files if f.endswith("/libblas.so.3"))


def peer(threads, data_dir):
    env = dict(os.environ, LD_LIBRARY_PATH=openblas_dir(), OMP_NUM_THREADS=str(threads))
    out = subprocess.run([PYTHON, os.path.abspath(__file__), "--torch", str(threads), data_dir],
                         check=True, capture_output=True, text=True, env=env).stdout
    return json.loads(out)


def ours(bench, threads):
    names = "|".join(sorted({w for w, _ in RUNS}))
    methods = "|".join(sorted({m for _, m in RUNS}))
    with tempfile.NamedTemporaryFile(suffix=".json") as f:
        subprocess.run([bench, "--threads=%d" % threads,
                        "--benchmark_filter=^Epoch/(%s)/(%s)/peer$" % (names, methods),
                        "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true",
                        "--benchmark_min_time=0.5", "--benchmark_out=" + f.name,
                        "--benchmark_out_format=json"], check=True, stdout=subprocess.DEVNULL)
        data = json.load(open(f.name))
    return {"/".join(b["run_name"].split("/")[1:3]): b["epochs/s"] for b in data["benchmarks"]
            if b.get("aggregate_name") == "median"}


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--torch":
        torch_figures(int(sys.argv[2]), sys.argv[3])
        return
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run([os.path.join(here, "..", "scripts", "install-bench-deps.sh")], check=True)
    data_dir = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "..", "..", "shared", "data")
    if not os.path.isdir(data_dir):
        sys.exit("no data folder " + data_dir + " (the shared data sets are needed)")
    bench = os.path.join(build, "bench", "corvalo_bench")
    header = f"{'workload':<12} {'method':<8}"
    for n in THREADS:
        header += f" {'torch %dt' % n:>9} {'ours %dt' % n:>9} {'ratio':>6}"
    print(header)
    figures = {n: (peer(n, data_dir), ours(bench, n)) for n in THREADS}
    for workload, method in RUNS:
        key = workload + "/" + method
        line = f"{workload:<12} {method:<8}"
        for n in THREADS:
            p, o = figures[n][0].get(key), figures[n][1].get(key)
            line += f" {p:>9.4g} {o:>9.4g} {o / p:>6.2f}" if p and o else f" {'-':>9} {'-':>9} {'-':>6}"
        print(line)


if __name__ == "__main__":
    main()
