#!/usr/bin/env python3
"""Synthesises the beep table's wave files (short, long, double and alarm beeps, the
out-of-range tone and the key click) as 16-bit mono PCM.

Run from anywhere; it rewrites src/platform/waves/, which the build copies into the "Wav"
folder beside the program. Standard library only.
"""
import math
import struct
from pathlib import Path

OUT = Path(__file__).resolve().parent.parent / "src" / "platform" / "waves"
RATE = 22050
PEAK = 0.6 * 32767  # headroom, so the player's software volume never clips
EDGE_S = 0.004  # fade in and out, so a tone starts and stops without a click


def tone(seconds, start_hz, end_hz=None):
    """A sine sweeping linearly from start_hz to end_hz, with soft edges."""
    end_hz = start_hz if end_hz is None else end_hz
    count = round(seconds * RATE)
    edge = min(round(EDGE_S * RATE), count // 2)
    samples, phase = [], 0.0
    for i in range(count):
        hz = start_hz + (end_hz - start_hz) * i / max(count - 1, 1)
        phase += 2 * math.pi * hz / RATE
        gain = min(1.0, (i + 1) / edge, (count - i) / edge) if edge else 1.0
        samples.append(round(PEAK * gain * math.sin(phase)))
    return samples


def silence(seconds):
    return [0] * round(seconds * RATE)


def write_wave(path, samples):
    data = struct.pack("<%dh" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" +
            struct.pack("<I", len(data)) + data)
    path.write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)


WAVES = {
    "shortbeep": tone(0.08, 2000),
    "longbeep": tone(0.5, 2000),
    # One of these is played twice, 250 ms apart, for the double-beep kind.
    "doublebeep": tone(0.06, 2400) + silence(0.05) + tone(0.06, 2400),
    "alarmbeep": tone(0.15, 1400) + tone(0.15, 900) + tone(0.15, 1400),
    "outofrange": tone(0.4, 1200, 500),
    "quickcl": tone(0.012, 3200),
}


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, samples in WAVES.items():
        write_wave(OUT / f"{name}.wav", samples)


if __name__ == "__main__":
    main()
