"""corvalo.sklearn: scikit-learn's own estimator checks and the everyday uses."""
import numpy as np
import pytest
from sklearn.datasets import load_digits
from sklearn.model_selection import GridSearchCV, cross_val_score
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import MinMaxScaler
from sklearn.utils.estimator_checks import check_estimator

import corvalo
from corvalo.sklearn import CorvaloClassifier, CorvaloRegressor

# Small and quick: scikit-learn's checks fit some hundred times.
FAST = dict(hidden_layer_sizes=(8,), epochs=60, random_state=0)


@pytest.mark.parametrize("estimator", [CorvaloClassifier(**FAST), CorvaloRegressor(**FAST)], ids=lambda e: type(e).__name__)
def test_passes_scikit_learns_checks(estimator):
    check_estimator(estimator)


@pytest.fixture(scope="module")
def digits():
    x, y = load_digits(return_X_y=True)
    return x[:600], y[:600]


def test_string_labels_proba_and_the_desktop_file(digits, tmp_path):
    x, y = digits
    names = np.array(["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"])
    model = make_pipeline(MinMaxScaler(), CorvaloClassifier(hidden_layer_sizes=(16,), epochs=40, random_state=1))
    model.fit(x, names[y])
    clf = model[-1]
    assert list(clf.classes_) == sorted(names) and clf.n_features_in_ == 64
    proba = model.predict_proba(x)
    np.testing.assert_allclose(proba.sum(axis=1), 1.0)
    assert np.array_equal(model.predict(x), clf.classes_[proba.argmax(axis=1)])
    assert model.score(x, names[y]) > 0.9
    clf.save(tmp_path / "digits.net")
    opened = corvalo.Network.open(str(tmp_path / "digits.net"))
    assert opened.layers == [64, 16, 10] and opened.settings["method"] == "rprop"


def test_grid_search_and_cross_validation_in_parallel(digits):
    x, y = digits
    x = x / 16.0
    grid = GridSearchCV(CorvaloClassifier(epochs=60, random_state=0), {"hidden_layer_sizes": [(8,), (16,)]}, cv=2, n_jobs=2)
    grid.fit(x, y)
    assert grid.best_params_["hidden_layer_sizes"] in [(8,), (16,)] and grid.best_score_ > 0.7
    scores = cross_val_score(CorvaloClassifier(epochs=60, random_state=0), x, y, cv=3, n_jobs=2)
    assert scores.shape == (3,) and scores.min() > 0.7


def test_same_random_state_same_model_and_keep_best_stops_on_patience(digits):
    x, y = digits
    x = x / 16.0
    a = CorvaloClassifier(epochs=15, random_state=4).fit(x, y).predict_proba(x)
    b = CorvaloClassifier(epochs=15, random_state=4).fit(x, y).predict_proba(x)
    assert a.tobytes() == b.tobytes()
    clf = CorvaloClassifier(epochs=5000, keep_best=True, patience=5, random_state=4).fit(x, y)
    assert clf.training_["reason"] == "patience" and clf.n_epochs_ < 5000


def test_regressor_gives_raw_targets_back():
    rng = np.random.default_rng(0)
    x = rng.uniform(-1, 1, (200, 2))
    y = 50 + 30 * x[:, 0] - 20 * x[:, 1]
    reg = CorvaloRegressor(hidden_layer_sizes=(6,), epochs=300, random_state=0).fit(x, y)
    assert reg.predict(x).shape == (200,) and reg.score(x, y) > 0.95


def test_units_softmax_probabilities_and_a_linear_regressor():
    rng = np.random.default_rng(1)
    x = rng.uniform(-1, 1, (300, 2))
    y = 50 + 30 * x[:, 0] * x[:, 1] - 20 * x[:, 1]
    reg = CorvaloRegressor(hidden_layer_sizes=(8,), epochs=300, hidden_activation="tanh", output_activation="linear",
                           initialization="glorot", random_state=0).fit(x, y)
    assert reg.targets_standardized_ and reg.network_.settings["output_activation"] == "linear"
    assert reg.score(x, y) > 0.95
    classes = (x[:, 0] > 0).astype(int) + (x[:, 1] > 0).astype(int)
    clf = CorvaloClassifier(hidden_layer_sizes=(8,), epochs=200, hidden_activation="relu", output_activation="softmax",
                            initialization="he", weight_decay=1e-4, random_state=0).fit(x, classes)
    raw = clf.network_.predict(x.astype(np.float32))
    np.testing.assert_allclose(raw.sum(axis=1), 1.0, rtol=1e-5)  # the softmax outputs themselves
    assert clf.network_.settings["weight_decay"] == pytest.approx(1e-4)
    assert clf.score(x, classes) > 0.9


@pytest.mark.parametrize("params, text", [({"method": "newton"}, "unknown method"), ({"epochs": 0}, "epochs"),
                                          ({"hidden_layer_sizes": (0,)}, "legal range"),
                                          ({"method_params": {"colour": 1}}, "unknown setting"),
                                          ({"hidden_activation": "softmax"}, "unknown hidden_activation"),
                                          ({"initialization": "xavier"}, "unknown initialization"),
                                          ({"weight_decay": 2.0}, "weight_decay must be between")])
def test_bad_parameters_raise_value_error_at_fit(params, text):
    with pytest.raises(ValueError, match=text):
        CorvaloClassifier(**params).fit(np.eye(4), [0, 1, 0, 1])
