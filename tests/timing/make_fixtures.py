#!/usr/bin/python3
# Writes the timing lab's fixture files (tlsfuzzer's timing.csv layout: a header of class names,
# one row a tuple) into tests/data/timing. Seeded: running it again writes the same files.
#   tests/timing/make_fixtures.py
import os

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "data", "timing")
classes = ["valid_32", "wrong_first_byte", "wrong_block_type", "no_separator",
           "short_padding_7", "valid_longest", "valid_0"]


def write(name, columns, rows, fmt):
    with open(os.path.join(out, name), "w") as f:
        f.write(",".join(columns) + "\n")
        for row in rows:
            f.write(",".join(fmt % v for v in row) + "\n")


rng = np.random.default_rng(20260)
# 30 tuples of continuous times: no zero differences, so scipy's wilcoxon takes its exact
# distribution; one class 0.4 us slower.
small = rng.normal(50e-6, 1e-6, size=(30, 7))
small[:, 3] += 0.4e-6
write("marvin_small.csv", classes, small, "%.12e")
# 2,000 tuples of whole clock ticks: zero differences and tied ranks everywhere, so the normal
# approximation with its correction for ties; one class 3 ticks slower, another's spread wider.
ticks = np.round(rng.normal(300000, 40, size=(2000, 7)) / 4) * 4
ticks[:, 1] += 3
ticks[:, 5] += np.round(rng.normal(0, 30, size=2000))
write("marvin_ticks.csv", classes, ticks, "%.0f")
# dudect's two classes, unequal spreads: a small difference and, in the second file, one so large
# that the p-value is far below any double's epsilon.
fixed = np.round(rng.gamma(9, 20, size=5000)) + 200
random = np.round(rng.gamma(9, 20.5, size=5000)) + 200
write("dudect_close.csv", ["fixed", "random"], np.column_stack([fixed, random]), "%.0f")
far = np.round(rng.gamma(9, 24, size=5000)) + 200
write("dudect_far.csv", ["fixed", "random"], np.column_stack([fixed, far]), "%.0f")
