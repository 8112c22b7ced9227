#!/usr/bin/env python3
"""Writes Glass.wav: the chat's default message sound, a short struck-glass chime (0.6 s, 44.1 kHz, 16-bit mono).

Run it from this folder to make the file again; the result is committed beside it.
"""
import math
import struct
import sys
import wave

RATE = 44100
SECONDS = 0.6
# A struck glass: a bright fundamental with inharmonic partials that die away faster than it does.
PARTIALS = [  # (frequency in Hz, amplitude, decay per second)
    (1568.0, 1.00, 7.0),
    (2349.3, 0.45, 10.0),
    (4324.0, 0.22, 16.0),
    (6272.0, 0.08, 24.0),
]
ATTACK_SECONDS = 0.004


def sample(t):
    value = sum(a * math.exp(-d * t) * math.sin(2 * math.pi * f * t) for f, a, d in PARTIALS)
    attack = min(1.0, t / ATTACK_SECONDS)
    # The last 50 ms fade to silence so the file ends without a click.
    release = min(1.0, (SECONDS - t) / 0.05)
    return value * attack * release


def main(path):
    frames = int(RATE * SECONDS)
    values = [sample(i / RATE) for i in range(frames)]
    peak = max(abs(v) for v in values)
    scale = 0.7 * 32767 / peak
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(round(v * scale))) for v in values))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Glass.wav")
