"""Held-out figures and time of two example networks against scikit-learn's MLP with the
same hidden layer, on the same CSV files:

  digits-softmax.net  64-32-10, sigmoid hidden, softmax outputs, SHUFFLE  vs MLPClassifier((32,))
  friedman.net        10-16-1, tanh hidden, linear output, RPROP          vs MLPRegressor((16,), tanh)

Corvalo runs through corvalo-train (--report-set on the held-out file, --json), timed as a
whole process; scikit-learn's fit is timed in this process (its defaults otherwise: adam,
early stopping off, max_iter as the network's epochs). Median of the seeds 1 to 5.

usage: /usr/bin/python3 bench/sklearn_compare.py CORVALO_TRAIN [EXAMPLES_DIR]
"""
import json
import os
import statistics
import subprocess
import sys
import time
import warnings

import numpy as np
from sklearn.exceptions import ConvergenceWarning
from sklearn.metrics import r2_score
from sklearn.neural_network import MLPClassifier, MLPRegressor

SEEDS = range(1, 6)


def load(path):
    data = np.loadtxt(path, delimiter=",", skiprows=1)
    return data[:, :-1], data[:, -1]


def corvalo(trainer, examples, network, test):
    """(held-out figure, seconds, epochs) of one run per seed."""
    runs = []
    for seed in SEEDS:
        start = time.perf_counter()
        out = subprocess.run([trainer, os.path.join(examples, network), "--seed", str(seed), "--quiet", "--json",
                              "--report-set", os.path.join(examples, test)],
                             check=True, capture_output=True, text=True).stdout
        seconds = time.perf_counter() - start
        result = json.loads(out)
        held = result["report"][-1]
        figure = held["accuracy"] / 100.0 if held["one_hot"] else held["output_r2"][0]
        runs.append((figure, seconds, result["summary"]["epochs"]))
    return runs


def sklearn(make, train, test, score):
    runs = []
    for seed in SEEDS:
        model = make(seed)
        start = time.perf_counter()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", ConvergenceWarning)
            model.fit(*train)
        seconds = time.perf_counter() - start
        runs.append((score(model, test), seconds, model.n_iter_))
    return runs


def median(runs, k):
    return statistics.median(r[k] for r in runs)


def main():
    trainer = sys.argv[1]
    examples = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "examples")
    digits = [load(os.path.join(examples, f)) for f in ("digits-train.csv", "digits-test.csv")]
    friedman = [load(os.path.join(examples, f)) for f in ("friedman-train.csv", "friedman-test.csv")]
    rows = [
        ("digits, accuracy", corvalo(trainer, examples, "digits-softmax.net", "digits-test.csv"),
         sklearn(lambda s: MLPClassifier(hidden_layer_sizes=(32,), max_iter=300, random_state=s), *digits,
                 lambda m, t: m.score(*t))),
        ("friedman, R^2", corvalo(trainer, examples, "friedman.net", "friedman-test.csv"),
         sklearn(lambda s: MLPRegressor(hidden_layer_sizes=(16,), activation="tanh", max_iter=2000, random_state=s),
                 *friedman, lambda m, t: r2_score(t[1], m.predict(t[0])))),
    ]
    print("| data, held-out figure | Corvalo | epochs | s | scikit-learn | iterations | s |")
    print("|---|---|---|---|---|---|---|")
    for name, ours, theirs in rows:
        print("| %s | %.4f (%.4f-%.4f) | %d | %.2f | %.4f (%.4f-%.4f) | %d | %.2f |" % (
            name, median(ours, 0), min(r[0] for r in ours), max(r[0] for r in ours), median(ours, 2),
            median(ours, 1), median(theirs, 0), min(r[0] for r in theirs), max(r[0] for r in theirs),
            median(theirs, 2), median(theirs, 1)))


if __name__ == "__main__":
    main()
