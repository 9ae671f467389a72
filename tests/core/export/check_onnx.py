"""Checks an exported ONNX model from outside the program: the onnx package's full
checker (with shape inference) and a numpy evaluation of its graph compared with the
program's output file.

usage: check_onnx.py MODEL INPUTS OUTPUT_FILE TOLERANCE
INPUTS holds one pattern per line; OUTPUT_FILE is the program's output file."""
import sys

import numpy as np
import onnx
from onnx import numpy_helper


def evaluate(model, x):
    values = {t.name: numpy_helper.to_array(t) for t in model.graph.initializer}
    values[model.graph.input[0].name] = x
    for node in model.graph.node:
        a = [values[name] for name in node.input]
        attrs = {at.name: onnx.helper.get_attribute_value(at) for at in node.attribute}
        op = node.op_type
        if op == "Gemm":
            w = a[1].T if attrs.get("transB", 0) else a[1]
            y = a[0] @ w + a[2]
        elif op == "Clip":
            y = np.clip(a[0], a[1], a[2])
        elif op == "Sigmoid":
            y = 1.0 / (1.0 + np.exp(-a[0]))
        elif op == "Tanh":
            y = np.tanh(a[0])
        elif op == "Relu":
            y = np.maximum(a[0], 0)
        elif op == "Softmax":
            axis = attrs.get("axis", -1)
            e = np.exp(a[0] - np.max(a[0], axis=axis, keepdims=True))
            y = e / np.sum(e, axis=axis, keepdims=True)
        elif op in ("Sub", "Div", "Mul", "Add"):
            y = {"Sub": np.subtract, "Div": np.divide, "Mul": np.multiply, "Add": np.add}[op](a[0], a[1])
        else:
            raise SystemExit("operator %s not supported" % op)
        values[node.output[0]] = y.astype(np.float32)
    return values["output"]


def main():
    model_path, inputs_path, outputs_path, tolerance = sys.argv[1:5]
    model = onnx.load(model_path)
    onnx.checker.check_model(model, full_check=True)
    assert model.graph.input[0].type.tensor_type.shape.dim[0].dim_param == "N"
    x = np.loadtxt(inputs_path, dtype=np.float32, ndmin=2)
    expected = np.loadtxt(outputs_path, dtype=np.float64, ndmin=2)
    got = evaluate(model, x).astype(np.float64)
    error = np.max(np.abs(got - expected) / np.maximum(1.0, np.abs(expected)))
    print("max error %.3g over %d patterns" % (error, len(x)))
    return 0 if error <= float(tolerance) else 1


if __name__ == "__main__":
    sys.exit(main())
