#!/usr/bin/python3
"""Corvalo from Python, notebook style: scikit-learn's digits with a Pipeline and a grid
search, then the engine itself, a report and files the desktop program opens.

Run from the build tree: PYTHONPATH=build/default/python /usr/bin/python3 examples/python/digits.py
"""
# %% The data: 8 x 8 pixels of 0 ... 16, ten classes.
from sklearn.datasets import load_digits
from sklearn.model_selection import GridSearchCV, train_test_split
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import MinMaxScaler

import corvalo
from corvalo.sklearn import CorvaloClassifier

X, y = load_digits(return_X_y=True)
X_train, X_test, y_train, y_test = train_test_split(X, y, test_size=0.25, random_state=0)

# %% A pipeline with a scaler, and the best of two hidden sizes on every core.
pipe = make_pipeline(MinMaxScaler(), CorvaloClassifier(method="rprop", epochs=150, random_state=7))
grid = GridSearchCV(pipe, {"corvaloclassifier__hidden_layer_sizes": [(16,), (32,)]}, cv=3, n_jobs=-1)
grid.fit(X_train, y_train)
print("best:", grid.best_params_, "cross-validated accuracy %.3f" % grid.best_score_)
print("held-out accuracy %.3f" % grid.score(X_test, y_test))

# %% The network itself: one-hot targets, a callback every 50 epochs, a report.
Y_train = (y_train[:, None] == range(10)).astype("float32")
net = corvalo.Network([64, 32, 10], seed=7, method="rprop", epochs=300, cross_validate=False)
figures = net.train(X_train / 16, Y_train,
                    callback=lambda f: print("epoch", f["epoch"], "rms %.4f" % f["rms_error"]) if f["epoch"] % 50 == 0 else None)
print("stopped:", figures["reason"])
report = net.report(X_test / 16, (y_test[:, None] == range(10)).astype("float32"))
print("held-out accuracy %.3f, RMS error %.4f" % (report["accuracy"], report["rms_error"]))

# %% Files: open digits-py.net in corvalo32; the ONNX model runs anywhere.
net.save("digits-py.net")
net.save_weights("digits-py.wts")
net.export_onnx("digits-py.onnx")
print("wrote digits-py.net, digits-py.wts and digits-py.onnx")
