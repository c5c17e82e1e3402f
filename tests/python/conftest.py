"""What the tests of the module share: the command-line tool they compare
with, and generated pictures of the two kinds the tool meets."""

import os
import pathlib
import struct
import subprocess

import numpy as np
import pytest

import vistrel

FIXTURES = pathlib.Path(__file__).resolve().parent.parent / "fixtures"


@pytest.fixture(scope="session")
def cli():
    """The vistrel-cli built beside the module (VISTREL_CLI, set by CTest)."""
    path = os.environ.get("VISTREL_CLI")
    if not path:
        pytest.fail("VISTREL_CLI names no vistrel-cli to compare with")
    return path


def run_cli(cli, *args):
    """Runs the tool; its exit status and the lines it printed."""
    done = subprocess.run([cli, *map(str, args)], capture_output=True, text=True, check=False)
    return done.returncode, done.stdout.splitlines(), done.stderr


def photo(height=90, width=120, seed=1):
    """Smooth colour gradients with a few shapes and noise, like a photo."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    r = 60 + 120 * x / width + 20 * np.sin(y / 7.0)
    g = 40 + 150 * y / height
    b = 200 - 120 * (x + y) / (width + height)
    picture = np.stack([r, g, b], axis=-1)
    picture[(x - width / 3) ** 2 + (y - height / 2) ** 2 < (height / 5) ** 2] *= 0.4
    picture[height // 5 : height // 3, width // 2 : width - 5] += 60
    picture += rng.normal(0, 8, picture.shape)
    return np.clip(picture, 0, 255).astype(np.uint8)


def page(height=100, width=80, seed=2):
    """Dark strokes on paper under uneven light, like a scanned page."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    paper = 225 - 50 * x / width - 20 * y / height
    ink = np.zeros((height, width), dtype=bool)
    for row in range(8, height - 8, 12):
        for start in range(5, width - 10, 14):
            length = int(rng.integers(4, 11))
            ink[row : row + 3, start : start + length] = True
            ink[row - 4 : row + 3, start + length - 2 : start + length] = True
    level = np.where(ink, 40 + rng.normal(0, 6, ink.shape), paper + rng.normal(0, 4, ink.shape))
    picture = np.repeat(level[..., None], 3, axis=-1)
    picture[..., 0] += 6  # a faint tint, so the gray conversions differ
    return np.clip(picture, 0, 255).astype(np.uint8)


def with_orientation(jpeg, orientation):
    """A JPEG file's bytes with an EXIF block saying how to turn it upright."""
    ifd = struct.pack("<HHHIHH", 1, 0x0112, 3, 1, orientation, 0) + struct.pack("<I", 0)
    exif = b"Exif\0\0" + b"II*\0" + struct.pack("<I", 8) + ifd
    return jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + jpeg[2:]


PICTURES = {"photo": photo, "page": page}


@pytest.fixture(params=sorted(PICTURES))
def picture(request):
    return PICTURES[request.param]()
