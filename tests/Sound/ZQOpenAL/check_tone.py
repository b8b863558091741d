#!/usr/bin/env python3
"""Finds how long a 16-bit WAV file sounds and at what pitch.

Prints "seconds=<s> hz=<f>": how long the file sounds, measured in 10 ms
windows, and the frequency from the zero crossings of the fully sounding ones.
Exit status 1 with a message when the file cannot be read or is silent.
"""
import array
import struct
import sys


def read_wav(path):
    """(channels, rate, samples) of a 16-bit PCM WAV, plain or extensible."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF WAVE file")
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt " and len(body) >= 16:
            fmt = struct.unpack_from("<HHIIHH", body)
        elif tag == b"data":
            samples = body
        at += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError("no fmt or data chunk")
    _, channels, rate, _, _, bits = fmt
    if bits != 16:
        raise ValueError("expected 16-bit samples, found %d bits" % bits)
    values = array.array("h")
    values.frombytes(samples[:len(samples) // 2 * 2])
    return channels, rate, values


def main(path):
    try:
        channels, rate, samples = read_wav(path)
    except (OSError, ValueError, struct.error) as error:
        print("cannot read %s: %s" % (path, error))
        return 1
    left = samples[0::channels]
    # 10 ms windows: each one's mean level, and its zero crossings counted
    # with hysteresis so that faint noise is not taken for the tone.
    window = rate // 100
    levels, counts = [], []
    side = 0
    for begin in range(0, len(left) - window + 1, window):
        part = left[begin:begin + window]
        crossings = 0
        for v in part:
            now = 1 if v > 200 else (-1 if v < -200 else side)
            if side != 0 and now != side:
                crossings += 1
            side = now
        levels.append(sum(abs(v) for v in part) / window)
        counts.append(crossings)
    sounding = sorted(level for level in levels if level >= 1000)
    if not sounding:
        print("silent")
        return 1
    # A window at the edge of the sound (or of a gap in the stream) counts by
    # its share of the full level; the pitch is the mean over the full ones.
    full = sounding[len(sounding) // 2]
    seconds = sum(min(1.0, level / full) for level in levels if level >= 100) * window / rate
    pitches = sorted(c * 50.0 for c, level in zip(counts, levels) if level >= 0.9 * full)
    print("seconds=%.4f hz=%.2f" % (seconds, sum(pitches) / len(pitches)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]) if len(sys.argv) == 2 else 2)
