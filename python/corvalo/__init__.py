"""Corvalo's training engine for numpy arrays.

``Network`` holds a layered feed-forward network with its training settings: create one
from layer sizes or open a network file, ``train`` it on arrays, ``predict``, ``report``,
save it for the desktop program or export it as ONNX or C. ``corvalo.sklearn`` has
scikit-learn estimators on top of it.
"""
from ._core import Network

__all__ = ["Network"]
