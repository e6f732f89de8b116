#!/usr/bin/env python3
"""How much of a real file `zunpak --salvage` brings back after a lost sector.

For every real .Z file of tests/data/realz whose stream has a clear code,
PER copies (10 unless set) lose one 512-byte sector at a random place
before the last clear code.  Each copy is salvaged, and each piece of the
salvage map is found in the original (the first at offset 0, the others
by a stretch of their bytes found once in the original); a piece's bytes
count as kept up to the first that differs.  Printed: the share of the
original kept in exact pieces, and in any piece, over all copies and as
the mean of the copies, with the share `gzip -d` keeps (the bytes before
its first wrong one) and the most that any restart at a clear code could
keep: the bytes before the sector and those from the first clear code
after it on (a dictionary still growing when the sector went cannot be
rebuilt, so what lies between them cannot be placed).

  bench/salvage-kept.py [ZUNPAK]     (SEED=n and PER=n change the sample;
                                      V=1 prints every copy)
"""
import glob
import os
import random
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ZUNPAK = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, 'build/default/zunpak')
PER = int(os.environ.get('PER', '10'))
random.seed(int(os.environ.get('SEED', '1')))


def clear_codes(data):
    """Input offsets of the clear codes of a block-mode stream, read the
    way compress reads it (groups of n-bit codes, a new group at every
    width change and after every clear code)."""
    if len(data) < 4 or not data[2] & 0x80 or not 9 <= data[2] & 0x1F <= 16:
        return []
    max_bits = data[2] & 0x1F
    bits = int.from_bytes(data[3:], 'little')
    width, max_code, free, first, cleared = 9, 511, 257, True, False
    group_at, group_len, offset, limit, started = 0, 0, 0, 0, False
    found = []
    while True:
        if not started or cleared or offset >= limit or free > max_code:
            if started and free > max_code and not cleared and width < max_bits:
                width += 1
                max_code = (1 << max_bits) if width == max_bits else (1 << width) - 1
            if cleared:
                width, max_code, cleared = 9, 511, False
            if started:
                group_at += group_len
            started = True
            group_len = min(width, len(data) - 3 - group_at)
            offset, limit = 0, group_len * 8 - (width - 1)
            if group_len <= 0 or limit <= 0:
                return found
        at = group_at * 8 + offset
        code = (bits >> at) & ((1 << width) - 1)
        offset += width
        if first:
            first = False
        elif code == 256:
            found.append(3 + at // 8)
            cleared, free = True, 256
        elif free < (1 << max_bits):
            free += 1


PIECE = re.compile(r'piece \d+: input bytes \d+-\d+, output bytes (\d+)-(\d+): (\w+)')


def place_of(piece, original):
    """Where a piece lies in the original, or -1 when no stretch of it is
    found there exactly once."""
    for k in range(0, max(1, len(piece) - 64), max(1, len(piece) // 40)):
        probe = piece[k:k + 64]
        if len(probe) < 32 or len(set(probe)) < 8:
            continue
        i = original.find(probe)
        if i >= k and original.find(probe, i + 1) < 0:
            return i - k
    return -1


def kept_bytes(out, original, salvage_map):
    exact = anywhere = 0
    for m in PIECE.finditer(salvage_map):
        start, end, kind = int(m.group(1)), int(m.group(2)), m.group(3)
        piece = out[start:end + 1]
        at = 0 if start == 0 else place_of(piece, original)
        if at < 0:
            continue
        good = 0
        for a, b in zip(piece, original[at:]):
            if a != b:
                break
            good += 1
        anywhere += good
        if kind == 'exact':
            exact += good
    return exact, anywhere


def prefix_length(a, b):
    n = 0
    for x, y in zip(a, b):
        if x != y:
            break
        n += 1
    return n


def decoded_length(data):
    """The bytes gzip -d restores from `data`, cut or not."""
    return len(subprocess.run(['gzip', '-dc'], input=data, capture_output=True).stdout)


def restart_ceiling(data, clears, before_clear, p, total):
    """The bytes before input byte p and from the first clear code after
    the sector lost there on."""
    after = [c for c in clears if c >= p + 512]
    if not after:
        return decoded_length(data[:p])
    if after[0] not in before_clear:
        before_clear[after[0]] = decoded_length(data[:after[0]])
    return decoded_length(data[:p]) + total - before_clear[after[0]]


def main():
    total = exact_sum = any_sum = gzip_sum = ceiling_sum = 0
    exact_mean = any_mean = gzip_mean = ceiling_mean = 0.0
    copies = 0
    for name in sorted(glob.glob(os.path.join(ROOT, 'tests/data/realz/*.Z'))):
        data = open(name, 'rb').read()
        clears = clear_codes(data)
        if not clears or max(clears) - 600 <= 3:
            continue
        original = subprocess.run(['gzip', '-dc'], input=data, capture_output=True).stdout
        before_clear = {}
        for _ in range(PER):
            p = random.randrange(3, max(clears) - 600)
            damaged = data[:p] + data[p + 512:]
            ceiling = restart_ceiling(data, clears, before_clear, p, len(original))
            r = subprocess.run([ZUNPAK, '--salvage', '-c', '-'], input=damaged, capture_output=True)
            exact, anywhere = kept_bytes(r.stdout, original, r.stderr.decode('latin-1'))
            peer = subprocess.run(['gzip', '-dc'], input=damaged, capture_output=True).stdout
            by_gzip = prefix_length(peer, original)
            if os.environ.get('V'):
                print(f'{os.path.basename(name)[:48]:48} sector at {p:7}: exact {exact / len(original):.2f}'
                      f' any {anywhere / len(original):.2f} gzip -d {by_gzip / len(original):.2f}'
                      f' at most {ceiling / len(original):.2f}')
            copies += 1
            total += len(original)
            exact_sum, any_sum, gzip_sum = exact_sum + exact, any_sum + anywhere, gzip_sum + by_gzip
            ceiling_sum += ceiling
            exact_mean += exact / len(original)
            any_mean += anywhere / len(original)
            gzip_mean += by_gzip / len(original)
            ceiling_mean += ceiling / len(original)
    print(f'{copies} copies: kept in exact pieces {exact_sum / total:.3f} (mean {exact_mean / copies:.3f}),'
          f' in any piece {any_sum / total:.3f} (mean {any_mean / copies:.3f});'
          f' gzip -d {gzip_sum / total:.3f} (mean {gzip_mean / copies:.3f});'
          f' a restart at the next clear code at most {ceiling_sum / total:.3f}'
          f' (mean {ceiling_mean / copies:.3f})')


if __name__ == '__main__':
    main()
