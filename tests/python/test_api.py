"""corvalo.Network: numpy in and out, files, errors, and the bits corvalo-train gives."""
import os
import pathlib
import signal
import subprocess
import threading

import numpy as np
import pytest

import corvalo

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
