#!/usr/bin/env python3
# Writes the sample files of the entropy assessment's tests, one sample a byte, from Python's
# seeded generator (the same files on every run):
#   python3 tests/data/assess/make_fixtures.py tests/data/assess
# Their expected estimates (tests/data/assess_estimates.txt) are what NIST's ea_non_iid prints
# for each: ea_non_iid -i -a -v FILE BITS.
import random
import sys
from pathlib import Path

out = Path(sys.argv[1] if len(sys.argv) > 1 else ".")


def write(name, samples):
    (out / name).write_bytes(bytes(samples))


r = random.Random(17)
# Ideal 4-bit samples.
write("uniform-10000.bin", [r.getrandbits(4) for _ in range(10000)])
# One value of sixteen three times as likely as each other.
write("biased-8000.bin", [0 if r.random() < 3 / 18 else r.randrange(1, 16) for _ in range(8000)])
# Each sample a small step from the one before: strongly dependent.
prev, walk = 0, []
for _ in range(6000):
    prev = (prev + r.choice([0, 1, 1, 2, 15])) % 16
    walk.append(prev)
write("walk-6000.bin", walk)
# Only two values in use (3 and 12): the binary estimators run on the samples themselves.
write("twovalues-5000.bin", [3 if r.random() < 0.6 else 12 for _ in range(5000)])
# Too short for MultiMCW and for the compression estimate.
write("short-300.bin", [r.getrandbits(4) for _ in range(300)])
# 0 to 15 over and over, with one sample in 97 replaced: long repeats.
write("ramp-3000.bin", [r.getrandbits(4) if i % 97 == 0 else i % 16 for i in range(3000)])
# Whole bytes, for 8-bit samples.
write("bytes-6000.bin", [r.getrandbits(8) for _ in range(6000)])
# Single bits, one in three set.
write("bits-20000.bin", [1 if r.random() < 1 / 3 else 0 for _ in range(20000)])
# Past the sizes where the estimators' dictionaries fill: each sample in five repeats the one four
# before, the others are ideal 4-bit samples. The predictors of order 4 (MultiMMC on the samples)
# and of order 16 (on their bits) see the repeat and win, and their dictionaries are the ones that
# reach 100,000 entries, as LZ78Y's reaches its 65,536: what the dictionaries do once full
# decides the figures.
echo = []
for i in range(250000):
    echo.append(echo[i - 4] if i >= 4 and r.random() < 0.2 else r.getrandbits(4))
write("echo-250000.bin", echo)
