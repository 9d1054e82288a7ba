#!/usr/bin/env python3
"""Golden data for the LDPC-Staircase codec, from a transcription of RFC 5170 written apart from the C++ code.

Writes, next to this script:
  cases.txt          one case a line: name k repair symbol_size seed n1 object_length
  <name>.repair      the repair symbols of the case's object, in id order
  peeling.txt        arrival orders of symbols for the (16, 11, 64) code and after how many symbols a
                     peeling decoder has every source symbol (-1: never)
  losses.txt         loss patterns for several codes, one a line: k repair symbol_size seed n1 : lost ids :
                     whether peeling alone (the RFC's reference decoder) and peeling followed by Gaussian
                     elimination (maximum-likelihood decoding) rebuild every source symbol (1) or not (0)
The object of a case is object_bytes(length, case_index) below; the tests compute the same bytes.
"""
import os
import random

MODULUS = 0x7FFFFFFF


class MinimalStandard:
    """Park and Miller's multiplicative congruential generator, as the RFC's reference uses it."""

    def __init__(self, seed):
        assert 1 <= seed <= MODULUS - 1
        self.x = seed

    def advance(self):
        self.x = (16807 * self.x) % MODULUS
        return self.x

    def draw(self, maxv):
        self.advance()
        return int(float(maxv) * float(self.x) / float(MODULUS))


def parity_matrix(k, r, n1, seed):
    """Dense H1 (r rows, k columns) of 0/1 values."""
    if n1 < 3 or n1 > r or k < 1:
        raise ValueError("refused")
    h = [[0] * k for _ in range(r)]
    g = MinimalStandard(seed)
    slots = [x % r for x in range(n1 * k)]
    first_free = 0
    for col in range(k):
        for _ in range(n1):
            usable = any(h[slots[x]][col] == 0 for x in range(first_free, len(slots)))
            if usable:
                while True:
                    x = first_free + g.draw(len(slots) - first_free)
                    if h[slots[x]][col] == 0:
                        break
                h[slots[x]][col] = 1
                slots[x] = slots[first_free]
                first_free += 1
            else:
                while True:
                    row = g.draw(r)
                    if h[row][col] == 0:
                        break
                h[row][col] = 1
    for row in range(r):
        if sum(h[row]) == 0:
            h[row][g.draw(k)] = 1
        if sum(h[row]) == 1 and k > 1:
            while True:
                col = g.draw(k)
                if h[row][col] == 0:
                    break
            h[row][col] = 1
    return h


def object_bytes(length, case_index):
    return bytes(((i * 131) + (i >> 7) + case_index * 17) & 0xFF for i in range(length))


def repair_symbols(h, k, r, size, obj):
    padded = obj + bytes(k * size - len(obj))
    src = [int.from_bytes(padded[j * size:(j + 1) * size], "little") for j in range(k)]
    out, prev = [], 0
    for row in range(r):
        acc = prev
        for col in range(k):
            if h[row][col]:
                acc ^= src[col]
        out.append(acc)
        prev = acc
    return b"".join(v.to_bytes(size, "little") for v in out)


def equations_of(h, k, r):
    """Each row of H as the set of symbol ids whose XOR is zero, staircase included."""
    out = []
    for row in range(r):
        ids = {col for col in range(k) if h[row][col]} | {k + row}
        if row > 0:
            ids.add(k + row - 1)
        out.append(ids)
    return out


def complete_after(h, k, r, order):
    """Feeds ids in order; after each, peels to a fixpoint. Returns the count fed when all sources are known."""
    equations = equations_of(h, k, r)
    known = set()
    for count, sid in enumerate(order, start=1):
        known.add(sid)
        changed = True
        while changed:
            changed = False
            for eq in equations:
                missing = eq - known
                if len(missing) == 1:
                    known |= missing
                    changed = True
        if all(c in known for c in range(k)):
            return count
    return -1


def ml_complete(h, k, r, received):
    """True when the received ids determine every source symbol: after folding the known symbols in, each
    source id left unknown must be a combination of the equations (Gauss-Jordan over GF(2), rows as ints)."""
    known = set(received)
    unknown = sorted(set(range(k + r)) - known)
    bit = {sid: 1 << i for i, sid in enumerate(unknown)}
    rows = []
    for eq in equations_of(h, k, r):
        mask = 0
        for sid in eq - known:
            mask |= bit[sid]
        if mask:
            rows.append(mask)
    pivot_row = {}
    for sid in unknown:
        b = bit[sid]
        p = next((i for i, m in enumerate(rows) if m & b and i not in pivot_row.values()), None)
        if p is None:
            continue
        pivot_row[sid] = p
        for i in range(len(rows)):
            if i != p and rows[i] & b:
                rows[i] ^= rows[p]
    return all(sid >= k or (sid in pivot_row and rows[pivot_row[sid]] == bit[sid]) for sid in unknown)


def loss_patterns(rnd):
    """(code, lost ids) pairs: the k 16, r 8 code with three losses, and wider loss counts on other codes."""
    codes = [
        ((16, 8, 1364, 2003, 3), 64, (3, 3)),
        ((16, 11, 64, 2003, 3), 100, (2, 11)),
        ((30, 20, 32, 1, 5), 100, (6, 20)),
        ((74, 50, 16, 2003, 3), 100, (20, 50)),
        ((400, 267, 8, 2003, 3), 40, (200, 260)),
    ]
    for code, count, (fewest, most) in codes:
        k, r = code[0], code[1]
        for _ in range(count):
            yield code, sorted(rnd.sample(range(k + r), rnd.randint(fewest, most)))


CASES = [
    # name, k, repair, symbol size, seed, n1, object length
    ("k16_r11_s64", 16, 11, 64, 2003, 3, 1024),
    ("k16_r11_s128", 16, 11, 128, 2003, 3, 2048),
    ("k22_r15_s1364", 22, 15, 1364, 2003, 3, 30000),
    ("k74_r50_s1352", 74, 50, 1352, 2003, 3, 100000),
    ("k21_r16_s48", 21, 16, 48, 2003, 3, 1000),
    ("k17_r12_s68", 17, 12, 68, 2003, 3, 1100),
    ("k2_r10_s4", 2, 10, 4, 2003, 3, 5),
    ("k1_r5_s4", 1, 5, 4, 2003, 3, 1),
    ("k30_r20_s32_seed1_n5", 30, 20, 32, 1, 5, 950),
    ("k10_r4_s16_seedmax_n4", 10, 4, 16, MODULUS - 1, 4, 160),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    g = MinimalStandard(1)
    for _ in range(10000):
        g.advance()
    assert g.x == 1043618065, g.x

    with open(os.path.join(here, "cases.txt"), "w") as manifest:
        for index, (name, k, r, size, seed, n1, length) in enumerate(CASES):
            h = parity_matrix(k, r, n1, seed)
            data = repair_symbols(h, k, r, size, object_bytes(length, index))
            with open(os.path.join(here, name + ".repair"), "wb") as f:
                f.write(data)
            manifest.write(f"{name} {k} {r} {size} {seed} {n1} {length}\n")

    k, r = 16, 11
    h = parity_matrix(k, r, 3, 2003)
    rnd = random.Random(5170)
    with open(os.path.join(here, "peeling.txt"), "w") as f:
        for _ in range(400):
            ids = list(range(k + r))
            rnd.shuffle(ids)
            ids = ids[:rnd.randint(k - 2, k + r)]
            f.write(" ".join(map(str, ids)) + " : " + str(complete_after(h, k, r, ids)) + "\n")

    matrices = {}
    with open(os.path.join(here, "losses.txt"), "w") as f:
        for code, lost in loss_patterns(random.Random(5171)):
            k, r, size, seed, n1 = code
            if code not in matrices:
                matrices[code] = parity_matrix(k, r, n1, seed)
            h = matrices[code]
            received = [sid for sid in range(k + r) if sid not in lost]
            peel = complete_after(h, k, r, received) > 0
            ml = ml_complete(h, k, r, received)
            assert ml or not peel
            f.write(f"{k} {r} {size} {seed} {n1} : {' '.join(map(str, lost))} : {int(peel)} {int(ml)}\n")


if __name__ == "__main__":
    main()
