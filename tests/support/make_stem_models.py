"""Writes small stand-in stem models for the tests into the folder given as the only argument.

Each model has the tensors of the real export ("mix" [1, 2, 343980], "spec" [1, 4, 2048, 336] in;
"spec_out" [1, S, 4, 2048, 336], "wave_out" [1, S, 2, 343980] out) but only multiplies: stem s of
"spec_out" is "spec" times SPEC_WEIGHT * (s + 1), stem s of "wave_out" is "mix" times
WAVE_WEIGHT * (s + 1), so a test can tell the stems apart. The malformed variants break one rule
each. Run with Debian's python3 (it has onnx and numpy).
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SEGMENT = 343980
SPEC_SHAPE = [1, 4, 2048, 336]
MIX_SHAPE = [1, 2, SEGMENT]
SPEC_WEIGHT = 0.5
WAVE_WEIGHT = 0.25
OPSET = 13


def stem_weights(name, stems, scale, rank):
    values = np.array([scale * (s + 1) for s in range(stems)], dtype=np.float32)
    return numpy_helper.from_array(values.reshape([1, stems] + [1] * (rank - 2)), name)


def build(stems, wave_out_shape=None, extra_input=False, endless=False, spec_weight=SPEC_WEIGHT,
          wave_weight=WAVE_WEIGHT):
    """A model with `stems` stems; `wave_out_shape` overrides the declared shape of "wave_out";
    `endless` loops a large matrix product a trillion times into the run (its result adds zero), so
    that a run ends only when it is told to stop; the weights replace the usual ones."""
    axes = numpy_helper.from_array(np.array([1], dtype=np.int64), "axes")
    initializers = [axes, stem_weights("spec_weights", stems, spec_weight, 5),
                    stem_weights("wave_weights", stems, wave_weight, 4)]
    nodes = [
        helper.make_node("Unsqueeze", ["spec", "axes"], ["spec_5d"]),
        helper.make_node("Mul", ["spec_5d", "spec_weights"], ["spec_out"]),
        helper.make_node("Unsqueeze", ["mix", "axes"], ["mix_4d"]),
    ]
    inputs = [helper.make_tensor_value_info("mix", TensorProto.FLOAT, MIX_SHAPE),
              helper.make_tensor_value_info("spec", TensorProto.FLOAT, SPEC_SHAPE)]

    if extra_input:
        inputs.append(helper.make_tensor_value_info("gain", TensorProto.FLOAT, [1]))
        nodes.append(helper.make_node("Mul", ["mix_4d", "gain"], ["mix_gained"]))
        nodes.append(helper.make_node("Mul", ["mix_gained", "wave_weights"], ["wave_4d"]))
    elif endless:
        initializers.append(numpy_helper.from_array(np.eye(2048, dtype=np.float32), "endless_matrix"))
        initializers.append(numpy_helper.from_array(np.array([4, 2048, 336], dtype=np.int64), "endless_shape"))
        initializers.append(numpy_helper.from_array(np.array(10 ** 12, dtype=np.int64), "trip_count"))
        initializers.append(numpy_helper.from_array(np.array(True), "keep_going"))
        initializers.append(numpy_helper.from_array(np.array([0.0], dtype=np.float32), "zero"))
        body = helper.make_graph(
            [helper.make_node("Identity", ["condition_in"], ["condition_out"]),
             helper.make_node("MatMul", ["endless_matrix", "carried_in"], ["carried_out"])],
            "endless_body",
            [helper.make_tensor_value_info("iteration", TensorProto.INT64, []),
             helper.make_tensor_value_info("condition_in", TensorProto.BOOL, []),
             helper.make_tensor_value_info("carried_in", TensorProto.FLOAT, [4, 2048, 336])],
            [helper.make_tensor_value_info("condition_out", TensorProto.BOOL, []),
             helper.make_tensor_value_info("carried_out", TensorProto.FLOAT, [4, 2048, 336])])
        nodes.append(helper.make_node("Reshape", ["spec", "endless_shape"], ["endless_in"]))
        nodes.append(helper.make_node("Loop", ["trip_count", "keep_going", "endless_in"], ["endless_out"], body=body))
        nodes.append(helper.make_node("ReduceSum", ["endless_out"], ["endless_sum"], keepdims=1))
        nodes.append(helper.make_node("Mul", ["endless_sum", "zero"], ["endless_zero"]))
        nodes.append(helper.make_node("Mul", ["mix_4d", "wave_weights"], ["wave_fast"]))
        nodes.append(helper.make_node("Add", ["wave_fast", "endless_zero"], ["wave_4d"]))
    else:
        nodes.append(helper.make_node("Mul", ["mix_4d", "wave_weights"], ["wave_4d"]))

    declared = wave_out_shape if wave_out_shape is not None else [1, stems, 2, SEGMENT]
    if wave_out_shape is not None and len(wave_out_shape) == 3:
        shape = numpy_helper.from_array(np.array([1, 2 * stems, SEGMENT], dtype=np.int64), "rank3_shape")
        initializers.append(shape)
        nodes.append(helper.make_node("Reshape", ["wave_4d", "rank3_shape"], ["wave_out"]))
    else:
        nodes.append(helper.make_node("Identity", ["wave_4d"], ["wave_out"]))

    outputs = [helper.make_tensor_value_info("spec_out", TensorProto.FLOAT, [1, stems, 4, 2048, 336]),
               helper.make_tensor_value_info("wave_out", TensorProto.FLOAT, declared)]
    graph = helper.make_graph(nodes, "stems", inputs, outputs, initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                              producer_name="tarnwick-tests")
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    models = {
        "stems4.onnx": build(4),
        "stems6.onnx": build(6),
        "three_inputs.onnx": build(4, extra_input=True),
        "rank3_wave_out.onnx": build(6, wave_out_shape=[1, 12, SEGMENT]),
        "five_stems.onnx": build(5),
        "endless4.onnx": build(4, endless=True),
        # Wave weights 0.1, 0.2, 0.3, 0.4 and no spectrogram part: the four stems add up to the input.
        "sum4.onnx": build(4, spec_weight=0.0, wave_weight=0.1),
    }
    for name, model in models.items():
        onnx.save(model, os.path.join(folder, name))


if __name__ == "__main__":
    main()
