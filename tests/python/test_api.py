"""corvalo.Network: numpy in and out, files, errors, and the bits corvalo-train gives."""
import csv
import json
import os
import pathlib
import signal
import subprocess
import threading

import numpy as np
import pytest

import corvalo
from sklearn.metrics import accuracy_score, classification_report

EXAMPLES = pathlib.Path(os.environ.get("CORVALO_EXAMPLES_DIR", pathlib.Path(__file__).parents[2] / "examples"))
XOR_X = np.array([[0, 0], [0, 1], [1, 0], [1, 1]], dtype=np.float32)
XOR_Y = np.array([[0], [1], [1], [0]], dtype=np.float32)


def read_trn(path):
    lines = pathlib.Path(path).read_text().split("\n")
    inputs = int(lines[0].split()[1])
    values = np.array(" ".join(lines[2:]).split(), dtype=np.float64).reshape(-1, inputs + int(lines[1].split()[1]))
    return values[:, :inputs], values[:, inputs:]


def xor_net(**settings):
    defaults = dict(method="pattern", learning_rate=0.5, momentum=0.9, tolerance=0.05, error_margin=0.2,
                    cross_validate=False, epochs=5000)
    defaults.update(settings)
    return corvalo.Network([2, 3, 1], seed=3, **defaults)


def test_trains_xor_and_predicts_every_pattern():
    net = xor_net()
    figures = net.train(XOR_X, XOR_Y, threads=1)
    assert figures["reason"] in ("tolerance", "all correct")
    assert figures["correct"] == 4
    out = net.predict(XOR_X)
    assert out.dtype == np.float32 and out.shape == (4, 1)
    assert np.all(np.abs(out - XOR_Y) <= 0.2)
    report = net.report(XOR_X, XOR_Y)
    assert report["patterns"] == 4 and report["correct"] == 4 and not report["one_hot"]
    assert report["rms_error"] == pytest.approx(float(np.sqrt(np.mean((out - XOR_Y) ** 2))), rel=1e-4)


def test_float64_and_strided_input_give_the_bits_of_float32():
    wide = np.zeros((4, 4))
    wide[:, ::2] = XOR_X
    strided = wide[:, ::2]
    assert not strided.flags["C_CONTIGUOUS"]
    runs = []
    for x, y in [(XOR_X, XOR_Y), (strided, XOR_Y.astype(np.float64))]:
        net = xor_net(epochs=50)
        net.train(x, y, threads=1)
        runs.append(net.predict(XOR_X))
    assert runs[0].tobytes() == runs[1].tobytes()


def test_same_seed_same_bits_whatever_the_threads_and_another_seed_differs():
    x, y = read_trn(EXAMPLES / "digits.trn")
    x, y = x[:300], y[:300]
    outs = {}
    for seed, threads in [(5, 1), (5, 2), (6, 1)]:
        net = corvalo.Network([64, 16, 10], seed=seed, method="rprop", epochs=5, cross_validate=False)
        net.train(x, y, threads=threads)
        outs[(seed, threads)] = net.predict(x).tobytes()
    assert outs[(5, 1)] == outs[(5, 2)]
    assert outs[(5, 1)] != outs[(6, 1)]


def test_one_hot_report_has_accuracy_and_confusion():
    x, y = read_trn(EXAMPLES / "digits.trn")
    net = corvalo.Network([64, 16, 10], seed=1, method="rprop", epochs=20, cross_validate=False)
    net.train(x[:400], y[:400])
    report = net.report(x[:400], y[:400])
    confusion = np.array(report["confusion"])
    assert report["one_hot"] and confusion.shape == (10, 10) and confusion.sum() == 400
    predicted = net.predict(x[:400]).argmax(axis=1)
    assert report["accuracy"] == pytest.approx(np.mean(predicted == y[:400].argmax(axis=1)))


def test_callback_sees_every_epoch_and_stops_the_run():
    seen = []
    net = xor_net(tolerance=0.0)
    figures = net.train(XOR_X, XOR_Y, callback=lambda f: seen.append(f["epoch"]) or f["epoch"] == 7)
    assert seen == list(range(1, 8))
    assert figures["reason"] == "stopped" and figures["epoch"] == 7


def test_callback_exception_reaches_the_caller():
    def fail(figures):
        raise RuntimeError("from the callback")

    with pytest.raises(RuntimeError, match="from the callback"):
        xor_net().train(XOR_X, XOR_Y, callback=fail)


def test_ctrl_c_stops_the_run_after_its_epoch():
    net = xor_net(tolerance=0.0, error_margin=0.0, epochs=2000000000)
    epochs = []
    timer = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        net.train(XOR_X, XOR_Y, callback=lambda f: epochs.append(f["epoch"]))
    timer.join()
    assert epochs and net.predict(XOR_X).shape == (4, 1)


def test_files_round_trip_and_the_desktop_file_opens(tmp_path):
    net = xor_net()
    net.train(XOR_X, XOR_Y, threads=1)
    net.save(str(tmp_path / "xor.net"))
    net.save_weights(str(tmp_path / "xor.wts"))
    again = corvalo.Network.open(str(tmp_path / "xor.net"))
    assert again.layers == [2, 3, 1] and again.settings["learning_rate"] == pytest.approx(0.5)
    again.load_weights(str(tmp_path / "xor.wts"))
    np.testing.assert_allclose(again.predict(XOR_X), net.predict(XOR_X), atol=1e-5)
    again.save_weights(str(tmp_path / "again.wts"))
    assert (tmp_path / "again.wts").read_bytes() == (tmp_path / "xor.wts").read_bytes()
    net.export_onnx(str(tmp_path / "xor.onnx"))
    net.export_c(str(tmp_path / "xor.c"))
    assert (tmp_path / "xor.onnx").stat().st_size > 0 and "float" in (tmp_path / "xor.c").read_text()


def test_opens_an_example_with_its_files():
    net = corvalo.Network.open(str(EXAMPLES / "digits.net"))
    assert net.layers == [64, 32, 10]
    assert net.settings["method"] == "rprop" and net.settings["cross_validate"]


@pytest.mark.parametrize(
    "make, error, text",
    [
        (lambda: corvalo.Network([2]), ValueError, "layers"),
        (lambda: corvalo.Network([2, 0, 1]), ValueError, "legal range"),
        (lambda: corvalo.Network([2, 3, 1], method="newton"), ValueError, "unknown method newton"),
        (lambda: corvalo.Network([2, 3, 1], epochs=0), ValueError, "epochs must be between 1"),
        (lambda: corvalo.Network([2, 3, 1], momentum=1.5), ValueError, "momentum must be between"),
        (lambda: corvalo.Network([2, 3, 1], colour=1), ValueError, "unknown setting colour"),
        (lambda: corvalo.Network([2, 3, 1], epochs="many"), TypeError, "epochs"),
        (lambda: corvalo.Network([2, 3, 1], min_weight=5, max_weight=1), ValueError, "min_weight"),
        (lambda: xor_net().train(XOR_X[:, :1], XOR_Y), ValueError, "X has 1 columns; the network 2"),
        (lambda: xor_net().train(XOR_X, XOR_Y[:3]), ValueError, "X has 4 patterns and Y 3"),
        (lambda: xor_net().train(XOR_X[:0], XOR_Y[:0]), ValueError, "legal range"),
        (lambda: xor_net().train(XOR_X * np.nan, XOR_Y), ValueError, "NaN"),
        (lambda: xor_net().train(XOR_X, XOR_Y, threads=-1), ValueError, "threads"),
        (lambda: xor_net().predict(np.zeros((2, 3))), ValueError, "3 columns"),
        (lambda: xor_net().predict(np.array([["a", "b"]])), TypeError, "numbers"),
        (lambda: corvalo.Network.open("/nonexistent/x.net"), OSError, "Cannot find file"),
        (lambda: xor_net().load_weights("/nonexistent/x.wts"), OSError, "Cannot find file"),
        (lambda: xor_net().save("/nonexistent/dir/x.net"), OSError, "Could not write file"),
    ],
)
def test_errors_raise_with_the_message(make, error, text):
    with pytest.raises(error, match=text):
        make()


def test_a_weights_file_brings_its_topology(tmp_path):
    big = corvalo.Network([2, 5, 1], seed=1)
    big.save_weights(str(tmp_path / "big.wts"))
    net = xor_net()
    net.load_weights(str(tmp_path / "big.wts"))
    assert net.layers == [2, 5, 1]
    np.testing.assert_allclose(net.predict(XOR_X), big.predict(XOR_X), atol=1e-5)


def test_a_broken_weights_file_is_refused_and_the_weights_stay(tmp_path):
    net = xor_net()
    net.save_weights(str(tmp_path / "good.wts"))
    text = (tmp_path / "good.wts").read_text().split("\n")
    (tmp_path / "bad.wts").write_text("\n".join(text[:-3] + ["x1"] + text[-2:]))
    before = net.predict(XOR_X).tobytes()
    with pytest.raises(OSError) as caught:
        net.load_weights(str(tmp_path / "bad.wts"))
    assert "bad.wts" in str(caught.value)
    assert net.predict(XOR_X).tobytes() == before


def test_a_bad_setting_in_train_changes_nothing():
    net = xor_net()
    with pytest.raises(ValueError):
        net.train(XOR_X, XOR_Y, epochs=10, momentum=7)
    assert net.settings["epochs"] == 5000 and net.settings["momentum"] == pytest.approx(0.9)


def test_weights_equal_corvalo_trains_byte_for_byte(tmp_path):
    trainer = os.environ.get("CORVALO_TRAIN")
    if not trainer:
        pytest.skip("CORVALO_TRAIN names no corvalo-train")
    x, y = read_trn(EXAMPLES / "xor.trn")
    net = corvalo.Network.open(str(EXAMPLES / "xor.net"))
    net.train(x, y, seed=11, threads=1)
    net.save_weights(str(tmp_path / "python.wts"))
    subprocess.run([trainer, "--quiet", "--seed", "11", "--save-weights", str(tmp_path / "program.wts"),
                    str(EXAMPLES / "xor.net")], check=True, env=dict(os.environ, CORVALO_THREADS="1"))
    assert (tmp_path / "python.wts").read_bytes() == (tmp_path / "program.wts").read_bytes()


def test_pickle_keeps_every_bit_and_the_settings():
    import pickle

    net = xor_net(epochs=30)
    net.train(XOR_X, XOR_Y, threads=1)
    again = pickle.loads(pickle.dumps(net))
    assert again.layers == net.layers and again.settings == net.settings
    assert again.predict(XOR_X).tobytes() == net.predict(XOR_X).tobytes()



def write_trees(path, rows, seed):
    """Two inputs in 0..1, a numeric target in 0..1 and a class column: nothing is scaled."""
    rng = np.random.default_rng(seed)
    names = ["cedar", "ash", "birch"]
    lines = ["girth,height,age,tree"]
    for _ in range(rows):
        c = int(rng.integers(3))
        girth, height = np.clip(rng.normal([0.2 + 0.3 * c, 0.8 - 0.3 * c], 0.12), 0, 1)
        lines.append(f"{girth:.4f},{height:.4f},{0.6 * girth + 0.3 * height:.4f},{names[c]}")
    path.write_text("\n".join(lines) + "\n")


def targets_of(row, targets):
    """A CSV row's target values as the network has them: one-hot for a class column."""
    values = []
    for t in targets:
        field = row[t["column"] - 1]
        values += [float(field == label) for label in t["labels"]] if "labels" in t else [float(field)]
    return values


# A network trained on a CSV class target (alone, and after a numeric target) reports
# the figures scikit-learn's classification_report gives for its answers on held-out rows.
@pytest.mark.parametrize("case", ["digits", "trees"])
def test_report_by_class_is_scikit_learns(case, tmp_path):
    trainer = os.environ.get("CORVALO_TRAIN")
    if not trainer:
        pytest.skip("CORVALO_TRAIN names no corvalo-train")
    if case == "digits":
        for name in ["digits-softmax.net", "digits-train.csv", "digits-test.csv"]:
            (tmp_path / name).write_bytes((EXAMPLES / name).read_bytes())
        network, held_out, epochs = "digits-softmax.net", "digits-test.csv", "15"
    else:
        write_trees(tmp_path / "trees.csv", 150, seed=1)
        write_trees(tmp_path / "held-out.csv", 60, seed=2)
        keys = {"[LAYERDATA]": "2 8 4", "[TRAININGFILE]": "trees.csv", "[TESTFILE]": "trees.csv"}
        lines = [next((k + " " + v for k, v in keys.items() if line.startswith(k)), line)
                 for line in (EXAMPLES / "moons.net").read_text().splitlines()]
        (tmp_path / "trees.net").write_text("\n".join(lines + ["[TARGETCOLUMNS] 3 4"]) + "\n")
        network, held_out, epochs = "trees.net", "held-out.csv", "300"
    subprocess.run([trainer, "--quiet", "--seed", "1", "--epochs", epochs, "--save-weights", "trained.wts",
                    "--save-network", "trained.net", network], cwd=tmp_path, check=True)
    targets = json.loads((tmp_path / "trained.scale").read_text())["targets"]
    with open(tmp_path / held_out, newline="") as f:
        rows = list(csv.reader(f))[1:]
    columns = {t["column"] - 1 for t in targets}
    x = np.array([[float(v) for k, v in enumerate(r) if k not in columns] for r in rows])
    y = np.array([targets_of(r, targets) for r in rows])

    net = corvalo.Network.open(str(tmp_path / "trained.net"))
    report = net.report(x, y)
    assert report["patterns"] == len(rows) and len(report["output_rms"]) == y.shape[1]
    assert report["one_hot"] == (case == "digits")
    classes = report if case == "digits" else report["classes"][0]
    names, first = targets[-1]["labels"], len(targets) - 1  # the class column is the last
    assert classes["class_names"] == names and classes.get("first_output", 0) == first
    answers = net.predict(x)[:, first : first + len(names)]
    y_true = [names[k] for k in y[:, first : first + len(names)].argmax(axis=1)]
    y_pred = [names[k] for k in answers.argmax(axis=1)]
    expected = classification_report(y_true, y_pred, output_dict=True, zero_division=0)
    assert classes["accuracy"] == pytest.approx(accuracy_score(y_true, y_pred), abs=1e-12)
    assert [entry["class"] for entry in classes["by_class"]] == names

    def figures(ours, theirs):
        return {k: ours[k] for k in ("precision", "recall", "f1", "support")} == pytest.approx(
            {k: theirs["f1-score" if k == "f1" else k] for k in ("precision", "recall", "f1", "support")}, abs=1e-12)

    absent = {"precision": 0, "recall": 0, "f1-score": 0, "support": 0}  # neither present nor answered
    for entry in classes["by_class"]:
        assert figures(entry, expected.get(entry["class"], absent)), entry
    assert figures(classes["macro_average"], expected["macro avg"])
    assert figures(classes["weighted_average"], expected["weighted avg"])
