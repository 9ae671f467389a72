#!/usr/bin/python3
"""Writes a large training file of a tiny network (8 inputs, 2 outputs) and a network file
of 8-4-2 BATCH that names it, for timing the load and one epoch of corvalo-train:

    bench/make_large_set.py /tmp/large [megabytes, default 1000]

makes /tmp/large/large.trn and /tmp/large/large.net. Inputs are signed with three
decimals; the targets (0 or 1) tell which side of a plane a pattern lies, so that a
trained network does not answer every pattern alike. The same file every time (seed 1).
"""
import os
import sys

import numpy as np

INPUTS, OUTPUTS, HIDDEN = 8, 2, 4
# One pattern is INPUTS tokens of 7 bytes ("-0.123 " or " 0.123 ") and OUTPUTS of 2
# ("1 " / "0\n").
ROW_BYTES = INPUTS * 7 + OUTPUTS * 2
ROWS_PER_SLICE = 1 << 20


def rows(gen, n):
    digits = gen.integers(0, 1000, size=(n, INPUTS))
    negative = gen.integers(0, 2, size=(n, INPUTS)).astype(bool)
    values = np.where(negative, -digits, digits)
    out = np.empty((n, ROW_BYTES), dtype=np.uint8)
    for k in range(INPUTS):
        col = out[:, 7 * k:7 * k + 7]
        col[:, 0] = np.where(negative[:, k], ord('-'), ord(' '))
        col[:, 1] = ord('0')
        col[:, 2] = ord('.')
        d = digits[:, k]
        col[:, 3] = ord('0') + d // 100
        col[:, 4] = ord('0') + d // 10 % 10
        col[:, 5] = ord('0') + d % 10
        col[:, 6] = ord(' ')
    side = values @ np.arange(1, INPUTS + 1) > 0
    base = 7 * INPUTS
    out[:, base] = np.where(side, ord('1'), ord('0'))
    out[:, base + 1] = ord(' ')
    out[:, base + 2] = np.where(side, ord('0'), ord('1'))
    out[:, base + 3] = ord('\n')
    return out.tobytes()


def main():
    folder = sys.argv[1]
    megabytes = float(sys.argv[2]) if len(sys.argv) > 2 else 1000.0
    os.makedirs(folder, exist_ok=True)
    total = int(megabytes * 1e6) // ROW_BYTES
    gen = np.random.default_rng(1)
    with open(os.path.join(folder, 'large.trn'), 'wb') as f:
        f.write(b'[INPUTS] %d\n[OUTPUTS] %d\n' % (INPUTS, OUTPUTS))
        left = total
        while left > 0:
            n = min(left, ROWS_PER_SLICE)
            f.write(rows(gen, n))
            left -= n
    with open(os.path.join(folder, 'large.net'), 'w') as f:
        f.write('[TRAINING] BATCH\n[MINWEIGHTS] -10\n[MAXWEIGHTS] 10\n[PERTURBATION] 20\n'
                '[SATURATION] 80\n[PREVSAT] 0\n[PLOTMEM] 0\n[PATTERNCLIP] 1\n[TOLERANCE] 0.01\n'
                '[GAIN] 0.5\n[MOMENTUM] 0.9\n[ERRORMARGIN] 0.2\n[RPROPWTINC] 1.2\n[RPROPWTDEC] 0.5\n'
                '[RPROPWTMAX] 50\n[RPROPWTMIN] 1e-06\n[RPROPINIWT] 0.001\n[QUICKPROPMU] 1.75\n'
                '[DBDWTINC] 0.06\n[DBDWTDEC] 0.2\n[DBDAVERAGE] 0.7\n[EPOCHS] 1\n[LAYERS] 3\n'
                '[LAYERDATA] %d %d %d \n[TRAININGFILE] large.trn\n[WEIGHTSFILE] \n[TESTFILE] \n'
                % (INPUTS, HIDDEN, OUTPUTS))
    print('%d patterns, %d values' % (total, total * (INPUTS + OUTPUTS)))


if __name__ == '__main__':
    main()
