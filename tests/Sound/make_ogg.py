#!/usr/bin/env python3
"""Encodes a sine tone into an Ogg Vorbis test sound with oggenc.

make_ogg.py OUT.ogg RATE CHANNELS FRAMES HZ
The tone has a whole number of periods in FRAMES when HZ * FRAMES / RATE is
whole, so a looped sound continues without a step at its end.
"""
import math
import os
import struct
import subprocess
import sys

out, rate, channels, frames, hz = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
raw = out + ".raw"
with open(raw, "wb") as f:
    samples = []
    for i in range(frames):
        v = int(12000 * math.sin(2 * math.pi * hz * i / rate))
        samples.extend([v] * channels)
    f.write(struct.pack("<%dh" % len(samples), *samples))
subprocess.run(["oggenc", "-Q", "-r", "-B", "16", "-C", str(channels), "-R", str(rate), "--raw-endianness", "0",
                "-q", "2", "-o", out, raw], check=True)
os.remove(raw)
