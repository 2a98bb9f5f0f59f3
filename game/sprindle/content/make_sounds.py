#!/usr/bin/env python3
"""Synthesises Sprindle's sounds into sounds/: square and triangle voices with
short envelopes, 22050 Hz mono 16-bit WAV; the music loop is encoded to Ogg
Vorbis with oggenc (Debian package vorbis-tools). Its output is checked in."""
import math
import os
import struct
import subprocess
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "sounds")
RATE = 22050


def note(name):
    """'C4', 'F#3' ... to Hz; '-' is a rest."""
    if name == "-":
        return 0.0
    names = {"C": 0, "C#": 1, "D": 2, "D#": 3, "E": 4, "F": 5, "F#": 6, "G": 7, "G#": 8, "A": 9, "A#": 10, "B": 11}
    semitone = names[name[:-1]] + 12 * (int(name[-1]) + 1)
    return 440.0 * 2 ** ((semitone - 69) / 12)


def square(f, t, duty=0.5):
    return 1.0 if (f * t) % 1.0 < duty else -1.0


def triangle(f, t):
    p = (f * t) % 1.0
    return 4 * p - 1 if p < 0.5 else 3 - 4 * p


def render(seconds, voice):
    return [voice(i / RATE) for i in range(int(seconds * RATE))]


def write_wav(name, samples, gain=0.5):
    path = os.path.join(OUT, name)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s * gain)) * 32767)) for s in samples))
    return path


def envelope(t, length, attack=0.005, release=0.05):
    if t < attack:
        return t / attack
    if t > length - release:
        return max(0.0, (length - t) / release)
    return 1.0


def sequence(notes, step, wave_fn, release=0.04):
    """notes: one note name per step."""
    out = []
    for n in notes:
        f = note(n)
        for i in range(int(step * RATE)):
            t = i / RATE
            out.append(0.0 if f == 0 else wave_fn(f, t) * envelope(t, step, release=release))
    return out


def mix(*tracks):
    length = max(len(t) for t in tracks)
    return [sum(t[i] if i < len(t) else 0.0 for t in tracks) / len(tracks) for i in range(length)]


def main():
    os.makedirs(OUT, exist_ok=True)
    # 1, 5: present but silent.
    write_wav("silence.wav", [0.0] * (RATE // 10))
    # 2: the wall bump, a short falling thud.
    write_wav("bump.wav", render(0.09, lambda t: square(140 - 600 * t, t) * (1 - t / 0.09)), 0.35)
    # 3: the jump, a rising chirp.
    write_wav("jump.wav", render(0.16, lambda t: square(300 + 2200 * t, t, 0.25) * (1 - t / 0.16)), 0.3)
    # 4: the menu cursor, a short blip.
    write_wav("cursor.wav", render(0.06, lambda t: square(880, t) * (1 - t / 0.06)), 0.3)
    # 6: the menu choice and intro tune, about 2 s.
    lead = sequence("C5 E5 G5 C6 - G5 C6 E6 - - D6 - C6 - - -".split(), 0.125, lambda f, t: square(f, t, 0.25))
    bass = sequence("C3 - G3 - C3 - G3 - F3 - G3 - C3 - - -".split(), 0.125, triangle, 0.08)
    write_wav("tune.wav", mix(lead, bass), 0.6)
    # 0: the music, an 8-bar loop.
    melody = ("E5 - G5 A5 G5 - E5 - D5 - E5 G5 E5 - - - "
              "C5 - E5 G5 A5 - G5 - E5 - D5 - C5 - - - "
              "E5 - G5 A5 C6 - A5 - G5 - E5 G5 A5 - - - "
              "G5 - E5 D5 C5 - D5 - E5 - D5 - C5 - - -").split()
    bassline = ("C3 - C3 - G2 - G2 - A2 - A2 - F2 - G2 - " * 4).split()
    music = mix(sequence(melody, 0.15, lambda f, t: square(f, t, 0.25)), sequence(bassline, 0.15, triangle, 0.06))
    wav = write_wav("music.wav", music, 0.5)
    subprocess.run(["oggenc", "-Q", "-q", "2", "-o", os.path.join(OUT, "music.ogg"), wav], check=True)
    os.remove(wav)


if __name__ == "__main__":
    main()
