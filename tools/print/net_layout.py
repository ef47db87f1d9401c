"""The print network's structure and the byte layout of its compiled-in table.

The structure (node groups and connection sets) is the recognizer's; this module derives from it each
computed node's source ranges in the order the table keeps them (rows of a window top to bottom), lays
the weights out as the evaluation reads them, and reads and writes the table file:

  offset  size  field (all integers little-endian)
  0       4     magic b"BPNT"
  4       4     R, connection stream records
  8       4     B, weight bytes
  12      4     N, computed nodes
  16      4 R   the stream: one 32-bit record per entry (the records' high words are always 0)
  ..      N     ranges per computed node
  ..      B     weight bytes (value = byte - 128, real weight = value / 16)

A range record: bits 18-31 = 4 - count (negative), bits 16-17 gap flags, bits 0-15 back (node - first
source). A header: bits 0-15 the signed bias of the next node (real bias = bias / 16); the header after
the last node has bit 17 set.
"""
import struct

# rows, cols per group; the first four are input grids.
GROUPS = [(14, 14), (9, 20), (1, 1), (1, 7), (7, 7), (2, 7), (7, 2), (2, 7), (7, 2), (5, 5), (9, 1),
          (1, 9), (1, 80), (1, 136), (1, 120), (1, 134)]
NUM_INPUT_GRIDS = 4
# src group, field w, field h, step x, step y, dst group (origins are all 0).
CONN_SETS = [(0, 8, 8, 1, 1, 4), (0, 8, 7, 1, 7, 5), (0, 7, 8, 7, 1, 6), (0, 8, 6, 1, 8, 7),
             (0, 6, 8, 8, 1, 8), (0, 10, 10, 1, 1, 9), (0, 14, 6, 0, 1, 10), (0, 6, 14, 1, 0, 11),
             (4, 7, 7, 0, 0, 13), (5, 7, 2, 0, 0, 13), (6, 2, 7, 0, 0, 13), (7, 7, 2, 0, 0, 13),
             (8, 2, 7, 0, 0, 13), (9, 5, 5, 0, 0, 13), (10, 1, 9, 0, 0, 13), (11, 9, 1, 0, 0, 13),
             (1, 20, 9, 0, 0, 12), (12, 80, 1, 0, 0, 14), (2, 1, 1, 0, 0, 13), (2, 1, 1, 0, 0, 14),
             (3, 7, 1, 0, 0, 13), (3, 7, 1, 0, 0, 14), (13, 136, 1, 0, 0, 15), (14, 120, 1, 0, 0, 15)]

FIRST = []
_n = 0
for _r, _c in GROUPS:
    FIRST.append(_n)
    _n += _r * _c
NUM_NODES = _n
NUM_INPUTS = FIRST[NUM_INPUT_GRIDS]
NUM_OUTPUTS = GROUPS[-1][0] * GROUPS[-1][1]
END_BIT = 0x20000


def node_sources(group, x, y):
    """The sorted source node indices of node (x, y) of a computed group."""
    out = []
    for src, fw, fh, sx, sy, dst in CONN_SETS:
        if dst != group:
            continue
        cols = GROUPS[src][1]
        x0, y0 = x * sx, y * sy
        for row in range(y0, y0 + fh):
            for col in range(x0, x0 + fw):
                out.append(FIRST[src] + row * cols + col)
    return sorted(out)


def computed_nodes():
    """(node index, group, sources) of every computed node in order."""
    nodes = []
    for g in range(NUM_INPUT_GRIDS, len(GROUPS)):
        rows, cols = GROUPS[g]
        for y in range(rows):
            for x in range(cols):
                nodes.append((FIRST[g] + y * cols + x, g, node_sources(g, x, y)))
    return nodes


def ranges_of(sources):
    """Maximal runs of consecutive node indices as (first, count)."""
    runs = []
    for s in sources:
        if runs and runs[-1][0] + runs[-1][1] == s:
            runs[-1][1] += 1
        else:
            runs.append([s, 1])
    return [(a, c) for a, c in runs]


def layout():
    """Per computed node its ranges, each (first source, count, weight offset, gap), and the addressed
    weight size. The offsets follow the evaluation's running offset W."""
    w = -4
    next_free = 0
    nodes = []
    for k, g, sources in computed_nodes():
        rs = []
        for first, count in ranges_of(sources):
            assert count >= 5
            a = first & 3
            gap = w + a < next_free
            if gap:
                w += 4
            rs.append((first, count, w + a, gap))
            next_free = w + a + count
            w += (count + a - 1) & ~3
        nodes.append((k, g, sources, rs))
    return nodes, (next_free + 3) // 4 * 4


def write_table(path, nodes, weight_size, biases, weights):
    """biases: per computed node an int in -32768..32767 (1/16 units); weights: per computed node a
    list of ints in -127..127 matching the node's sorted sources."""
    records = []
    counts = []
    blob = bytearray([128]) * weight_size
    for i, (k, g, sources, rs) in enumerate(nodes):
        records.append(biases[i] & 0xFFFF)
        index = {s: j for j, s in enumerate(sources)}
        for first, count, offset, gap in rs:
            records.append((((4 - count) & 0x3FFF) << 18) | (0x10000 if gap else 0) | ((k - first) & 0xFFFF))
            for j in range(count):
                blob[offset + j] = weights[i][index[first + j]] + 128
        counts.append(len(rs))
    records.append(END_BIT)
    with open(path, "wb") as out:
        out.write(b"BPNT" + struct.pack("<III", len(records), weight_size, len(nodes)))
        out.write(struct.pack("<%dI" % len(records), *records))
        out.write(bytes(counts))
        out.write(bytes(blob))


def read_table(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"BPNT"
    nrec, wsize, ncomp = struct.unpack_from("<III", data, 4)
    at = 16
    records = list(struct.unpack_from("<%dI" % nrec, data, at))
    at += 4 * nrec
    counts = data[at:at + ncomp]
    at += ncomp
    blob = data[at:at + wsize]
    return records, counts, blob
