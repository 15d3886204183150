#!/usr/bin/python3
"""pillow_decode_time.py FILE [SECONDS]: the decoder benchmark's other anchor.

Decodes every frame of FILE with Pillow (its FLI plug-in, whose decoder is
C), over and over in this one process for about SECONDS (default 0.5), and
prints the same line as korvelin-decode-time: passes, seconds, bytes of file
per pass. Each pass opens the file anew.
"""
import os
import sys
import time

from PIL import Image


def decode_once(path):
    frames = 0
    with Image.open(path) as im:
        while True:
            im.load()
            frames += 1
            try:
                im.seek(im.tell() + 1)
            except EOFError:
                return frames


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: pillow_decode_time.py FILE [SECONDS]")
    path = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) == 3 else 0.5
    size = os.path.getsize(path)
    start = time.perf_counter()
    passes = 0
    frames = 0
    while True:
        frames = decode_once(path)
        passes += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            break
    print(passes, f"{elapsed:.9f}", size, frames)


if __name__ == "__main__":
    main()
