from typing import Any, Callable, Optional, Sequence

import numpy as np
import numpy.typing as npt

ArrayLike = npt.ArrayLike

class Network:
    """A layered feed-forward network with its training settings."""

    def __init__(self, layers: Sequence[int], *, seed: Optional[int] = None, **settings: Any) -> None:
        """A new network of these layer sizes (inputs, hidden layers, outputs), its weights
        drawn from ``seed`` (None: the clock). Keywords set training settings."""
    @staticmethod
    def open(path: str) -> "Network":
        """Opens a network file with the training, weights and testing files it names."""
    @property
    def layers(self) -> list[int]: ...
    @property
    def inputs(self) -> int: ...
    @property
    def outputs(self) -> int: ...
    @property
    def seed(self) -> Optional[int]:
        """The seed the weights were drawn from, or None once they were trained or read."""
    @property
    def settings(self) -> dict[str, Any]:
        """The training settings, by keyword."""
    def set(self, **settings: Any) -> None:
        """Changes training settings by keyword (ValueError for an unknown one or a bad value)."""
    def save(self, path: str) -> None:
        """Writes the network file (OSError when it cannot be written)."""
    def save_weights(self, path: str) -> None: ...
    def load_weights(self, path: str) -> None: ...
    def randomize(self, seed: Optional[int] = None) -> None: ...
    def train(
        self,
        X: ArrayLike,
        Y: ArrayLike,
        *,
        seed: Optional[int] = None,
        threads: int = 0,
        callback: Optional[Callable[[dict[str, Any]], Optional[bool]]] = None,
        **settings: Any,
    ) -> dict[str, Any]:
        """Trains on X (patterns, inputs) and Y (patterns, outputs), float32 or float64.
        Returns the last epoch's figures and ``reason``, why the run stopped."""
    def predict(self, X: ArrayLike) -> np.ndarray:
        """The network's outputs (float32) for every row of X."""
    def report(self, X: ArrayLike, Y: ArrayLike) -> dict[str, Any]:
        """RMS error, patterns correct within the error margin and, for one-hot targets,
        ``accuracy``, ``confusion``, ``class_names``, ``by_class`` (precision, recall, f1,
        support of each class) and ``macro_average`` / ``weighted_average``; a class
        target beside other outputs has these under ``classes`` with its ``first_output``."""
    def export_onnx(self, path: str) -> None: ...
    def export_c(self, path: str) -> None: ...
