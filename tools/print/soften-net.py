#!/usr/bin/env python3
"""Softens the print network's outputs: divides every output node's weights and bias by a factor
(rounded to the table's 1/16 steps), so that the outputs of characters the network has not seen
written that way stay above zero and the word search keeps its alternatives; then writes the fixture's
output bytes again from this table's own integer evaluation. Never run by the build or the tests.

  soften-net.py TABLE FIXTURE FACTOR

The factor is fitted by hand on the word benchmark (bench/PrintWordsBench.cpp): trained outputs are
sure of their best character on the training writers' hands, so that on held-out writers a right
character the network doubts scores 0 and no dictionary can bring it back. The same table, fixture
and factor always give the same bytes.
"""
import importlib.util
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import net_layout as L  # noqa: E402

_spec = importlib.util.spec_from_file_location("train_net", os.path.join(HERE, "train-net.py"))
train_net = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(train_net)

FIXTURE_RECORD = L.NUM_INPUTS + L.NUM_OUTPUTS


def node_values(path):
    """Per computed node, in the layout's order, its bias and its weights by sorted source."""
    records, _, blob = L.read_table(path)
    nodes, _ = L.layout()
    biases = []
    weights = []
    at = 0
    for k, g, sources, rs in nodes:
        header = records[at]
        biases.append(struct.unpack("<h", struct.pack("<H", header & 0xFFFF))[0])
        at += 1 + len(rs)
        index = {s: j for j, s in enumerate(sources)}
        w = [0] * len(sources)
        for first, count, offset, _ in rs:
            for j in range(count):
                w[index[first + j]] = blob[offset + j] - 128
        weights.append(w)
    return nodes, biases, weights


def matrices(nodes, biases, weights):
    """The three layers' integer weight and bias arrays as train-net.py's evaluation takes them."""
    first13 = L.FIRST[13]
    first15 = L.FIRST[15]
    n1 = first13 - L.NUM_INPUTS
    n2 = first15 - first13
    in2 = L.NUM_INPUTS - 376
    ws = [np.zeros((n1, L.NUM_INPUTS), np.int64), np.zeros((n2, in2 + n1), np.int64),
          np.zeros((L.NUM_OUTPUTS, n2), np.int64)]
    bs = [np.zeros(n1, np.int64), np.zeros(n2, np.int64), np.zeros(L.NUM_OUTPUTS, np.int64)]
    for (k, g, sources, _), b, w in zip(nodes, biases, weights):
        if k < first13:
            layer, row, shift = 0, k - L.NUM_INPUTS, 0
        elif k < first15:
            layer, row, shift = 1, k - first13, 376
        else:
            layer, row, shift = 2, k - first15, first13
        bs[layer][row] = b
        for s, v in zip(sources, w):
            ws[layer][row, s - shift] = v
    return ws, bs


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    table, fixture, factor = argv[1], argv[2], float(argv[3])
    nodes, biases, weights = node_values(table)
    first15 = L.FIRST[15]
    for i, (k, _, _, _) in enumerate(nodes):
        if k >= first15:
            biases[i] = int(np.round(biases[i] / factor))
            weights[i] = [int(np.round(v / factor)) for v in weights[i]]
    _, weight_size = L.layout()
    L.write_table(table, nodes, weight_size, biases, weights)
    ws, bs = matrices(nodes, biases, weights)
    data = np.fromfile(fixture, dtype=np.uint8).reshape(-1, FIXTURE_RECORD)
    out = train_net.int_eval(ws, bs, data[:, :L.NUM_INPUTS])
    with open(fixture, "wb") as f:
        for rec, o in zip(data, out):
            f.write(bytes(rec[:L.NUM_INPUTS]) + bytes(o.astype(np.uint8)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
