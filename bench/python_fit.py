#!/usr/bin/python3
"""CorvaloClassifier.fit on scikit-learn's digits (64-32-10) beside MLPClassifier with 32
hidden neurons for the same number of epochs, and what the binding adds to the engine's
own time (corvalo-train on the same patterns, its start and load taken off).

Usage: PYTHONPATH=BUILD/python bench/python_fit.py BUILD [EPOCHS] [THREADS]
Medians of 5; one thread unless given.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np
from sklearn.datasets import load_digits
from sklearn.exceptions import ConvergenceWarning
from sklearn.neural_network import MLPClassifier

import corvalo
from corvalo.sklearn import CorvaloClassifier


def median_time(run, repeat=5):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    build = sys.argv[1]
    epochs = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    threads = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    X, y = load_digits(return_X_y=True)
    X = X / 16.0
    Y = (y[:, None] == np.arange(10)).astype(np.float32)
    settings = dict(method="rprop", cross_validate=False, tolerance=0.0, error_margin=0.0)

    corvalo_fit = median_time(lambda: CorvaloClassifier(hidden_layer_sizes=(32,), epochs=epochs, random_state=1,
                                                        threads=threads).fit(X, y))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        mlp_fit = median_time(lambda: MLPClassifier(hidden_layer_sizes=(32,), max_iter=epochs, tol=0.0,
                                                    n_iter_no_change=epochs, random_state=1).fit(X, y))

    trainer = os.path.join(build, "src/apps/corvalo-train/corvalo-train")
    with tempfile.TemporaryDirectory() as folder:
        trn = os.path.join(folder, "digits.trn")
        with open(trn, "w") as f:
            f.write("[INPUTS] 64\n[OUTPUTS] 10\n")
            for xs, ys in zip(X, Y):
                f.write(" ".join("%g" % v for v in xs) + " " + " ".join("%g" % v for v in ys) + "\n")

        def trainer_time(n):
            net = corvalo.Network([64, 32, 10], seed=1, epochs=n, **settings)
            name = os.path.join(folder, "d%d.net" % n)
            net.save(name)
            with open(name) as f:
                text = f.read().replace("[TRAININGFILE] \n", "[TRAININGFILE] digits.trn\n")
            with open(name, "w") as f:
                f.write(text)
            env = dict(os.environ, CORVALO_THREADS=str(threads))
            return median_time(lambda: subprocess.run([trainer, "--quiet", "--seed", "1", name], check=True, env=env,
                                                      stdout=subprocess.DEVNULL))

        engine = (trainer_time(epochs) - trainer_time(1)) * epochs / (epochs - 1)

    print("digits 64-32-10, %d epochs, %d thread(s), medians of 5" % (epochs, threads))
    print("CorvaloClassifier.fit (rprop)   %8.3f s" % corvalo_fit)
    print("MLPClassifier.fit (adam)        %8.3f s   (%.2f x ours)" % (mlp_fit, mlp_fit / corvalo_fit))
    print("engine alone (corvalo-train)    %8.3f s" % engine)
    print("binding adds                    %8.1f %%" % (100.0 * (corvalo_fit / engine - 1.0)))


if __name__ == "__main__":
    main()
