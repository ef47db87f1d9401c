#!/usr/bin/env python3
"""Trains the print network and writes its table (never run by the build or the tests).

  train-net.py CORPUS TABLE_OUT FIXTURE_OUT [EPOCHS]

CORPUS is the file of build/tools/print/print_corpus (records of code, set, two lit outputs and the 384
input bytes). The network is the recognizer's: layers masked to its connection sets (net_layout.py);
activations are bytes / 256, weights value / 16, so a sum in these units is the evaluation's integer
sum / 4096. Each output has its own logistic loss (the word search reads outputs as probabilities); a
compound character lights its base and mark outputs. Training runs in one thread with fixed seeds; the
last epochs see weights quantized to 1/16 within +-127/16, biases to 1/16 and activations through the
byte curve, as the evaluation computes them. The table is written as net_layout.py lays it out, and
the fixture holds held-out inputs with the output bytes of this script's own integer evaluation.

Made with (python3-numpy, Debian):
  build/tools/print/print_corpus /usr/share/hershey-fonts /tmp/corpus.bin 24 4
  taskset -c 2 tools/print/train-net.py /tmp/corpus.bin tools/print/print-net.bin \\
      tools/print/print-net-fixture.bin 35
"""
import os
import sys

os.environ["OMP_NUM_THREADS"] = "1"
os.environ["OPENBLAS_NUM_THREADS"] = "1"
os.environ["MKL_NUM_THREADS"] = "1"

import numpy as np  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import net_layout as L  # noqa: E402

RECORD = 388
LIMIT = 127.0 / 16.0
TRAIN, VALID, HELD, CURSIVE = 0, 1, 2, 3


def q_sig_lu():
    i = np.arange(360, dtype=np.float64)
    return np.minimum(255, np.floor(256.0 / (1.0 + np.exp(-(64.0 * i + 32.0) / 4096.0)))).astype(np.int64)


QSIG = q_sig_lu()


def byte_curve(s):
    """The evaluation's byte for integer sums s (int64 array)."""
    pos = s >= 0
    m = np.where(pos, s, -s - 1)
    q = np.where(m <= 22783, QSIG[np.minimum(m, 22783) // 64], 255)
    return np.where(pos, q, 255 - q)


class Net:
    """Three masked layers: inputs -> groups 4-12, (groups 2, 3, 4-12) -> groups 13-14 -> outputs."""

    def __init__(self, rng):
        nodes, _ = L.layout()
        self.nodes = nodes
        first13 = L.FIRST[13]
        first15 = L.FIRST[15]
        self.n1 = first13 - L.NUM_INPUTS  # 228
        self.n2 = first15 - first13  # 256
        self.n3 = L.NUM_OUTPUTS
        self.in2 = L.NUM_INPUTS - 376  # the scalar inputs 376..383 feed layer 2
        m1 = np.zeros((self.n1, L.NUM_INPUTS))
        m2 = np.zeros((self.n2, self.in2 + self.n1))
        m3 = np.zeros((self.n3, self.n2))
        for k, g, sources, _ in nodes:
            s = np.array(sources)
            if k < first13:
                m1[k - L.NUM_INPUTS, s] = 1
            elif k < first15:
                m2[k - first13, s - 376] = 1
            else:
                m3[k - first15, s - first13] = 1
        self.masks = [m1, m2, m3]
        self.w = []
        self.b = []
        for m in self.masks:
            fan = m.sum(axis=1, keepdims=True)
            self.w.append(rng.normal(0, 1, m.shape) * m / np.sqrt(fan) * 4.0)
            self.b.append(np.zeros(m.shape[0]))

    def quantized(self):
        ws = [np.clip(np.round(w * 16), -127, 127) / 16 * m for w, m in zip(self.w, self.masks)]
        bs = [np.clip(np.round(b * 16), -32768, 32767) / 16 for b in self.b]
        return ws, bs

    def forward(self, x, quant):
        ws, bs = self.quantized() if quant else (self.w, self.b)
        acts = [x]
        z1 = x @ ws[0].T + bs[0]
        h1 = 1 / (1 + np.exp(-z1))
        if quant:
            h1 = np.floor(h1 * 256).clip(0, 255) / 256
        x2 = np.concatenate([x[:, 376:], h1], axis=1)
        z2 = x2 @ ws[1].T + bs[1]
        h2 = 1 / (1 + np.exp(-z2))
        if quant:
            h2 = np.floor(h2 * 256).clip(0, 255) / 256
        z3 = h2 @ ws[2].T + bs[2]
        acts += [x2, h2]
        return acts, [h1, h2], z3


def targets(rec):
    t = np.zeros((len(rec), L.NUM_OUTPUTS))
    for col in (2, 3):
        o = rec[:, col].astype(np.int64)
        ok = o != 255
        t[np.nonzero(ok)[0], o[ok]] = 1
    return t


def int_eval(ws_int, bs_int, x_bytes):
    """The evaluation of the table in integers: bytes in, all layers' bytes out."""
    x = x_bytes.astype(np.int64)
    s1 = x @ ws_int[0].T + bs_int[0] * 256
    h1 = byte_curve(s1)
    x2 = np.concatenate([x[:, 376:], h1], axis=1)
    h2 = byte_curve(x2 @ ws_int[1].T + bs_int[1] * 256)
    return byte_curve(h2 @ ws_int[2].T + bs_int[2] * 256)


def top1(out, rec):
    """Top-1 over the lit outputs: right when the best output is one the sample lights."""
    best = np.argmax(out, axis=1)
    return float(np.mean((best == rec[:, 2]) | (best == rec[:, 3])))


def main(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    epochs = int(argv[4]) if len(argv) > 4 else 30
    data = np.fromfile(argv[1], dtype=np.uint8).reshape(-1, RECORD)
    sets = {s: data[data[:, 1] == s] for s in (TRAIN, VALID, HELD, CURSIVE)}
    train = sets[TRAIN]
    xtr = train[:, 4:].astype(np.float64) / 256
    ttr = targets(train)
    rng = np.random.default_rng(20261217)
    net = Net(rng)
    # Adam.
    params = net.w + net.b
    mom = [np.zeros_like(p) for p in params]
    vel = [np.zeros_like(p) for p in params]
    step = 0
    batch = 128
    quant_from = epochs - max(3, epochs // 5)
    for epoch in range(epochs):
        quant = epoch >= quant_from
        lr = 0.006 if epoch < epochs * 0.5 else (0.002 if not quant else 0.0005)
        order = rng.permutation(len(train))
        loss_sum = 0.0
        for at in range(0, len(order), batch):
            idx = order[at:at + batch]
            x = xtr[idx]
            t = ttr[idx]
            acts, hs, z3 = net.forward(x, quant)
            y = 1 / (1 + np.exp(-z3))
            loss_sum += float(-np.sum(t * np.log(y + 1e-9) + (1 - t) * np.log(1 - y + 1e-9)))
            d3 = (y - t) / len(idx)
            h1, h2 = hs
            x2 = acts[1]
            ws = net.quantized()[0] if quant else net.w
            g3 = d3.T @ h2
            gb3 = d3.sum(axis=0)
            d2 = (d3 @ ws[2]) * h2 * (1 - h2)
            g2 = d2.T @ x2
            gb2 = d2.sum(axis=0)
            dx2 = d2 @ ws[1]
            d1 = dx2[:, net.in2:] * h1 * (1 - h1)
            g1 = d1.T @ x
            gb1 = d1.sum(axis=0)
            grads = [g1 * net.masks[0], g2 * net.masks[1], g3 * net.masks[2], gb1, gb2, gb3]
            step += 1
            for p, g, m, v in zip(params, grads, mom, vel):
                m *= 0.9
                m += 0.1 * g
                v *= 0.999
                v += 0.001 * g * g
                p -= lr * (m / (1 - 0.9 ** step)) / (np.sqrt(v / (1 - 0.999 ** step)) + 1e-8)
            for w in net.w:
                np.clip(w, -LIMIT, LIMIT, out=w)
        valid = sets[VALID]
        _, _, zv = net.forward(valid[:, 4:].astype(np.float64) / 256, quant)
        sys.stderr.write("epoch %d loss %.4f valid top-1 %.4f%s\n" % (
            epoch, loss_sum / len(train), top1(zv, valid), " (quantized)" if quant else ""))
    ws, bs = net.quantized()
    ws_int = [np.round(w * 16).astype(np.int64) for w in ws]
    bs_int = [np.round(b * 16).astype(np.int64) for b in bs]
    for name, s in (("validation", VALID), ("held-out", HELD), ("cursive", CURSIVE)):
        if len(sets[s]):
            out = int_eval(ws_int, bs_int, sets[s][:, 4:])
            sys.stderr.write("%s top-1 over outputs (integer evaluation): %.4f\n" % (name, top1(out, sets[s])))
    # The table: biases and weights per computed node in its sorted-source order.
    first13 = L.FIRST[13]
    first15 = L.FIRST[15]
    biases = []
    weights = []
    for k, g, sources, _ in net.nodes:
        s = np.array(sources)
        if k < first13:
            r = k - L.NUM_INPUTS
            biases.append(int(bs_int[0][r]))
            weights.append([int(v) for v in ws_int[0][r, s]])
        elif k < first15:
            r = k - first13
            biases.append(int(bs_int[1][r]))
            weights.append([int(v) for v in ws_int[1][r, s - 376]])
        else:
            r = k - first15
            biases.append(int(bs_int[2][r]))
            weights.append([int(v) for v in ws_int[2][r, s - first13]])
    _, weight_size = L.layout()
    L.write_table(argv[2], net.nodes, weight_size, biases, weights)
    # The fixture: 32 held-out samples, their inputs and this evaluation's output bytes.
    held = sets[HELD] if len(sets[HELD]) else sets[VALID]
    pick = held[np.linspace(0, len(held) - 1, 32).astype(np.int64)]
    out = int_eval(ws_int, bs_int, pick[:, 4:])
    with open(argv[3], "wb") as f:
        for rec, o in zip(pick, out):
            f.write(bytes(rec[4:]) + bytes(o.astype(np.uint8)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
