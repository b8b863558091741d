"""RIFF WAVE handling for sound data.

The runner plays in-file WAV data only when it is PCM, 1 or 2 channels, 8 or 16
bits, with "fmt " before "data"; anything else plays silently. So every WAV is
read with the standard `wave` module, checked against those limits, and written
again in canonical form (RIFF, fmt, data, nothing else): the stored bytes then
always satisfy the runner and never depend on how the input file was made.
"""

import io
import struct
import wave

from .errors import GameDataError


def _write(channels, width, rate, frames):
    buf = io.BytesIO()
    with wave.open(buf, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(frames)
    return buf.getvalue()


def canonical(data, name):
    try:
        with wave.open(io.BytesIO(data), "rb") as w:
            channels, width, rate = w.getnchannels(), w.getsampwidth(), w.getframerate()
            frames = w.readframes(w.getnframes())
    except Exception as e:   # the wave module raises several kinds on damaged input
        raise GameDataError(f"{name}: not a PCM WAV file the runner can play ({e or type(e).__name__})") from None
    if channels not in (1, 2):
        raise GameDataError(f"{name}: WAV has {channels} channels; the runner plays 1 or 2")
    if width not in (1, 2):
        raise GameDataError(f"{name}: WAV has {width * 8}-bit samples; the runner plays 8 or 16")
    return _write(channels, width, rate, frames)


def from_samples(samples, rate, channels, bits):
    """A WAV from integer samples (interleaved when stereo)."""
    if channels not in (1, 2):
        raise GameDataError(f"channels is {channels}; the runner plays 1 or 2")
    if bits not in (8, 16):
        raise GameDataError(f"bits is {bits}; the runner plays 8 or 16")
    if len(samples) % channels:
        raise GameDataError(f"{len(samples)} samples do not split into {channels} channels")
    if bits == 8:
        if any(not 0 <= s <= 255 for s in samples):
            raise GameDataError(f"{name}: 8-bit samples must lie in 0..255")
        frames = bytes(samples)
    else:
        if any(not -32768 <= s <= 32767 for s in samples):
            raise GameDataError(f"{name}: 16-bit samples must lie in -32768..32767")
        frames = struct.pack(f"<{len(samples)}h", *samples)
    return _write(channels, bits // 8, int(rate), frames)


def describe(data):
    """Short text for the dumper: format of a RIFF WAVE or Ogg blob."""
    if data[:4] == b"OggS":
        return "Ogg stream"
    try:
        with wave.open(io.BytesIO(data), "rb") as w:
            return (f"WAV {w.getnchannels()} ch {w.getsampwidth() * 8}-bit {w.getframerate()} Hz "
                    f"{w.getnframes()} frames")
    except Exception as e:   # the wave module raises several kinds on damaged input
        return f"not a playable WAV ({e or type(e).__name__})"
