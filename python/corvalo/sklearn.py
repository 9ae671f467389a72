"""scikit-learn estimators on Corvalo's engine: CorvaloClassifier and CorvaloRegressor.

Both follow scikit-learn's conventions: ``__init__`` stores its parameters, ``fit``
validates them and sets the attributes that end in ``_``. The fitted network is
``network_`` (a ``corvalo.Network``); ``save(path)`` writes it as a network file for the
desktop program.
"""
import numbers

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin
from sklearn.preprocessing import LabelEncoder
from sklearn.utils import check_random_state
from sklearn.utils.multiclass import check_classification_targets
from sklearn.utils.validation import check_is_fitted

from ._core import Network

__all__ = ["CorvaloClassifier", "CorvaloRegressor"]

_DTYPES = (np.float64, np.float32)


class _CorvaloEstimator(BaseEstimator):
    def __init__(
        self,
        hidden_layer_sizes=(32,),
        method="rprop",
        learning_rate=0.1,
        momentum=0.0,
        epochs=200,
        tolerance=0.0,
        method_params=None,
        keep_best=False,
        patience=0,
        random_state=None,
        threads=1,
        hidden_activation="sigmoid",
        output_activation="sigmoid",
        initialization="range",
        weight_decay=0.0,
    ):
        self.hidden_layer_sizes = hidden_layer_sizes
        self.method = method
        self.learning_rate = learning_rate
        self.momentum = momentum
        self.epochs = epochs
        self.tolerance = tolerance
        self.method_params = method_params
        self.keep_best = keep_best
        self.patience = patience
        self.random_state = random_state
        self.threads = threads
        self.hidden_activation = hidden_activation
        self.output_activation = output_activation
        self.initialization = initialization
        self.weight_decay = weight_decay

    def _layers(self, inputs, outputs):
        hidden = self.hidden_layer_sizes
        if isinstance(hidden, numbers.Integral):
            hidden = (hidden,)
        hidden = list(hidden)
        if not all(isinstance(h, numbers.Integral) for h in hidden):
            raise ValueError(f"hidden_layer_sizes must be whole numbers, got {self.hidden_layer_sizes!r}")
        return [inputs, *[int(h) for h in hidden], outputs]

    def _settings(self):
        settings = dict(
            method=self.method,
            learning_rate=self.learning_rate,
            momentum=self.momentum,
            epochs=self.epochs,
            tolerance=self.tolerance,
            # Keep-best measures the held-out last tenth of the shuffled set.
            cross_validate=bool(self.keep_best),
            keep_best=bool(self.keep_best),
            patience=self.patience,
            hidden_activation=self.hidden_activation,
            output_activation=self.output_activation,
            initialization=self.initialization,
            weight_decay=self.weight_decay,
            # Every epoch runs: a classifier is not done when every pattern is within the margin.
            error_margin=0.0,
        )
        settings.update(self.method_params or {})
        return settings

    def _seed(self):
        if isinstance(self.random_state, numbers.Integral) and 0 <= self.random_state < 2**32:
            return int(self.random_state)
        return int(check_random_state(self.random_state).randint(0, 2**31 - 1))

    def _fit_targets(self, X, targets):
        self.network_ = Network(self._layers(X.shape[1], targets.shape[1]), seed=self._seed(), **self._settings())
        self.training_ = self.network_.train(X, targets, threads=self.threads)
        self.n_epochs_ = self.training_["epoch"]
        return self

    def _outputs(self, X):
        check_is_fitted(self, "network_")
        X = self._validate_data(X, reset=False, dtype=_DTYPES)
        return self.network_.predict(X)

    def save(self, path):
        """Writes the fitted network as a network file that the desktop program opens."""
        check_is_fitted(self, "network_")
        self.network_.save(str(path))


class CorvaloClassifier(ClassifierMixin, _CorvaloEstimator):
    """A classifier: one output per class, trained on one-hot targets.

    Parameters: ``hidden_layer_sizes`` (the hidden layers), ``method`` ("pattern",
    "batch", "rprop", "quickprop", "dbd", "shuffle"), ``learning_rate``, ``momentum``,
    ``epochs``, ``tolerance`` (stop at this RMS error), ``method_params`` (further
    settings by the names of ``corvalo.Network``), ``keep_best`` (keep the network of the
    epoch with the lowest error on the held-out last tenth), ``patience`` (stop after
    that many epochs without a better one; 0: never), ``random_state`` (the seed of the
    weights), ``threads`` (0: every core), ``hidden_activation`` ("sigmoid", "tanh",
    "relu"), ``output_activation`` ("sigmoid", "linear", "softmax": cross-entropy, the
    outputs are the class probabilities), ``initialization`` ("range", "glorot", "he"),
    ``weight_decay`` (L2, 0 to 1).
    """

    def fit(self, X, y):
        X, y = self._validate_data(X, y, dtype=_DTYPES)
        check_classification_targets(y)
        encoder = LabelEncoder()
        codes = encoder.fit_transform(y)
        self.classes_ = encoder.classes_
        if len(self.classes_) < 2:
            raise ValueError(f"a classifier needs samples of at least 2 classes; got {len(self.classes_)} class")
        targets = np.zeros((len(codes), len(self.classes_)), dtype=np.float32)
        targets[np.arange(len(codes)), codes] = 1.0
        return self._fit_targets(X, targets)

    def predict_proba(self, X):
        """The outputs, each row scaled to sum 1 (an even split where every output is 0)."""
        out = np.clip(self._outputs(X).astype(np.float64), 0.0, None)
        sums = out.sum(axis=1, keepdims=True)
        even = np.full_like(out, 1.0 / out.shape[1])
        return np.divide(out, sums, out=even, where=sums > 0)

    def predict(self, X):
        out = self._outputs(X)
        return self.classes_[np.argmax(out, axis=1)]


class CorvaloRegressor(RegressorMixin, _CorvaloEstimator):
    """A regressor: the targets (one or more columns) are scaled into 0.1 ... 0.9 for
    logistic outputs, or standardised (zero mean, unit variance) for linear ones
    (``output_activation="linear"``), and back. Parameters as ``CorvaloClassifier``'s."""

    def _linear(self):
        return str(self.output_activation).lower() == "linear"

    def fit(self, X, y):
        X, y = self._validate_data(X, y, dtype=_DTYPES, multi_output=True, y_numeric=True)
        y = np.asarray(y, dtype=np.float64)
        self._one_column = y.ndim == 1
        y2 = y.reshape(len(y), -1)
        self.targets_standardized_ = self._linear()
        if self.targets_standardized_:
            self.target_mean_ = y2.mean(axis=0)
            sd = y2.std(axis=0)
            self.target_sd_ = np.where(sd > 0, sd, 1.0)
            return self._fit_targets(X, (y2 - self.target_mean_) / self.target_sd_)
        self.target_min_ = y2.min(axis=0)
        span = y2.max(axis=0) - self.target_min_
        self.target_span_ = np.where(span > 0, span, 1.0)
        return self._fit_targets(X, 0.1 + 0.8 * (y2 - self.target_min_) / self.target_span_)

    def predict(self, X):
        out = self._outputs(X).astype(np.float64)
        if self.targets_standardized_:
            out = out * self.target_sd_ + self.target_mean_
        else:
            out = (out - 0.1) / 0.8 * self.target_span_ + self.target_min_
        return out[:, 0] if self._one_column else out

    def _more_tags(self):
        return {"multioutput": True}
