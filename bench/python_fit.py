#!/usr/bin/python3
"""CorvaloClassifier.fit on scikit-learn's digits (64-32-10) beside MLPClassifier with 32
hidden neurons for the same number of epochs, and what the binding adds to the engine's
own time (the epochs of a run, without the fixed cost of a call).

Usage: PYTHONPATH=BUILD/python bench/python_fit.py [EPOCHS] [THREADS]
Medians of 5; one thread unless given.
"""
import statistics
import sys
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
    epochs = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    threads = int(sys.argv[2]) if len(sys.argv) > 2 else 1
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

    # The engine's own time: the epochs alone, the fixed cost of a call (checks, the one
    # copy of the arrays, the network, the threads) taken off by a run of one epoch.
    def train_time(n):
        def run():
            net = corvalo.Network([64, 32, 10], seed=1, epochs=n, **settings)
            net.train(X, Y, threads=threads)
        return median_time(run)

    engine = (train_time(epochs) - train_time(1)) * epochs / (epochs - 1)

    print("digits 64-32-10, %d epochs, %d thread(s), medians of 5" % (epochs, threads))
    print("CorvaloClassifier.fit (rprop)   %8.3f s" % corvalo_fit)
    print("MLPClassifier.fit (adam)        %8.3f s   (%.2f x ours)" % (mlp_fit, mlp_fit / corvalo_fit))
    print("engine alone (its epochs)       %8.3f s" % engine)
    print("binding adds                    %8.1f %%" % (100.0 * (corvalo_fit / engine - 1.0)))


if __name__ == "__main__":
    main()
