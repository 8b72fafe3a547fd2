#!/usr/bin/env python3
"""The built-in animation packs to the same bytes as it always has.

Usage: check_pack_bytes.py PACKED_DIR
PACKED_DIR holds what the build's packer wrote (the two resources, resources.bin,
ImageSet.nrbf). A change to how the packer works (the order it does things in, the
threads it uses) must leave these digests as they are; they change only with the
assets, the stored form, the record layout or the encoder's settings, and then on
purpose. They hold for the LZMA SDK sources of Debian's lzma-dev, which the encoder is
built from.
"""

import hashlib
import os
import sys
import unittest

PACKED_DIR = sys.argv[1]
del sys.argv[1:2]

DIGESTS = {
    "ImageSet.nrbf": "efc34a495a84c7f386de7313026b2810684bcdc20f69727a23c8fa6a51c72fcd",
    "DllTemplate.Images.lzma": "737612c1088eb6886585f753075f8bde40af8e9459d0c2e47a7a68a1a3f51cc8",
    "DllTemplate.Images.name": "6e68e3a152186b163c81997714bb8bc47896d56fc4aa16cbca79e77c0e150725",
    "resources.bin": "865a53dd6778f431a9114a3dd9c4f84b2e430850ea53ac37cb8cbe87538c6400",
}


class PackedBytes(unittest.TestCase):
    def test_every_file_as_it_always_was(self):
        for name, digest in DIGESTS.items():
            with self.subTest(name):
                with open(os.path.join(PACKED_DIR, name), "rb") as f:
                    self.assertEqual(hashlib.sha256(f.read()).hexdigest(), digest)


if __name__ == "__main__":
    unittest.main()
