#!/usr/bin/env python3
# Makes the byte-stream tests' fixture files, deterministically (SHA-256 in counter mode as the
# random source). Their expected counts and figures are what rngtest (rng-tools5) and ent print
# for them; the tests run both tools again where installed.
import hashlib
import random

def stream(label, n):
    out = bytearray()
    counter = 0
    while len(out) < n:
        out += hashlib.sha256(f"{label}:{counter}".encode()).digest()
        counter += 1
    return bytearray(out[:n])

BLOCK = 2500

def poker_squares(block):
    f = [0] * 16
    for b in block:
        f[b >> 4] += 1
        f[b & 15] += 1
    return sum(x * x for x in f), f

# random: 20 blocks, their lead word and a partial block of 100 bytes that no test sees.
open("random.bin", "wb").write(stream("random", 4 + 20 * BLOCK + 100))

# biased: every bit 1 with probability 0.53: monobit fails, and poker and runs with it.
rng = random.Random(5)
biased = bytearray()
for _ in range(4 + 6 * BLOCK):
    biased.append(sum((rng.random() < 0.53) << j for j in range(8)))
open("biased.bin", "wb").write(biased)

# long-run: 8 random blocks; a run of 32 zero bits inside block 2 (fails), one of exactly 26 zero
# bits inside block 4 (fails: the shortest long run) and one of exactly 25 ones inside block 5
# (passes); block 7 ends in 26 ones, which only the block's last run catches.
data = stream("long-run", 4 + 8 * BLOCK)
at = 4 + 2 * BLOCK + 1000
data[at - 1] |= 0x01
data[at:at + 4] = bytes(4)
data[at + 4] |= 0x80
at = 4 + 4 * BLOCK + 1500
data[at - 1] |= 0x01
data[at:at + 3] = bytes(3)
data[at + 3] = (data[at + 3] & 0x1F) | 0x20
at = 4 + 5 * BLOCK + 700
data[at - 1] &= 0xFE
data[at:at + 3] = b"\xFF\xFF\xFF"
data[at + 3] = (data[at + 3] & 0x3F) | 0x80
end = 4 + 8 * BLOCK
data[end - 4] = (data[end - 4] & 0xF8) | 0x03
data[end - 3:end] = b"\xFF\xFF\xFF"
open("long-run.bin", "wb").write(data)

# repeated: 6 random blocks, the first block's first word equal to the lead word, block 3 a copy
# of block 2 (no test here sees it), a 32-bit word repeated inside block 4 and block 5's first word
# equal to block 4's last (the continuous test catches all three).
data = stream("repeated", 4 + 6 * BLOCK)
data[4:8] = data[0:4]
b2 = 4 + 2 * BLOCK
data[b2 + BLOCK:b2 + 2 * BLOCK] = data[b2:b2 + BLOCK]
b4 = 4 + 4 * BLOCK
data[b4 + 400:b4 + 404] = data[b4 + 396:b4 + 400]
data[b4 + BLOCK:b4 + BLOCK + 4] = data[b4 + BLOCK - 4:b4 + BLOCK]
open("repeated.bin", "wb").write(data)

# boundary: a block whose poker sum of squares is at the upper bound less one place, after a block
# that ends in a 1 and starts with a 0 (where rngtest's run count of length 0 lands on the poker
# count of 1111 and makes it fail), then the same block again after a block ending in a 0.
rng = random.Random(11)
counts = [312] * 8 + [313] * 8
while True:
    i, j = rng.randrange(16), rng.randrange(16)
    # Walk away from the mean until the sum of squares reaches the window just below the bound.
    if i == j or counts[i] < counts[j]:
        continue
    counts[i] += 1
    counts[j] -= 1
    squares = sum(x * x for x in counts)
    ones = sum(c * bin(v).count("1") for v, c in enumerate(counts))
    if squares > 1576928 or not 9800 < ones < 10200:
        counts = [312] * 8 + [313] * 8
    elif squares >= 1576928 - 2 * counts[15]:
        break
nibbles = [v for v, c in enumerate(counts) for _ in range(c)]
while True:
    rng.shuffle(nibbles)
    if nibbles[0] < 8:
        break
crafted = bytearray((nibbles[2 * i] << 4) | nibbles[2 * i + 1] for i in range(BLOCK))
data = stream("boundary", 4 + BLOCK)
data[-1] |= 1
data += crafted
tail = stream("boundary-2", BLOCK)
tail[-1] &= 0xFE
data += tail + crafted
open("boundary.bin", "wb").write(data)

# on-circle: one Monte Carlo point, (0, 2^24 - 1), on the circle's edge: ent counts it inside.
open("on-circle.bin", "wb").write(bytes([0, 0, 0, 0xFF, 0xFF, 0xFF]))

# short: three bytes, less than rngtest's lead word.
open("short.bin", "wb").write(b"abc")
