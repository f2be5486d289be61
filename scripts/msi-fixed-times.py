#!/usr/bin/env python3
"""Sets the creation and last-saved times of a Windows Installer package's
summary information to a fixed time, in place.

wixl and msibuild write the clock's time there and offer no way to choose it;
with this the stand-in packages are the same bytes at every build. The
summary information is a property set stream: the times are its properties 12
(created) and 13 (last saved), each a FILETIME (type 64). The stream is small
and lies in one piece inside the package, where it is found by its format id;
the caller reads the times back with msiinfo to confirm.

usage: msi-fixed-times.py <package.msi> <seconds since 1970>
"""
import struct
import sys

SUMMARY_FORMAT_ID = bytes.fromhex("e0859ff2f94f6810ab9108002b27b3d9")
CREATED, LAST_SAVED = 12, 13
VT_FILETIME = 64


def main():
    path, epoch = sys.argv[1], int(sys.argv[2])
    filetime = (epoch + 11644473600) * 10_000_000
    data = bytearray(open(path, "rb").read())
    found = []
    i = data.find(SUMMARY_FORMAT_ID)
    while i >= 0:
        found.append(i)
        i = data.find(SUMMARY_FORMAT_ID, i + 1)
    # The format id follows the 28-byte header of the stream, which starts with
    # the byte-order mark FE FF.
    starts = [i - 28 for i in found if i >= 28 and data[i - 28:i - 26] == b"\xfe\xff"]
    if len(starts) != 1:
        sys.exit(f"msi-fixed-times: {path}: no single summary information stream found")
    stream = starts[0]
    (section_offset,) = struct.unpack_from("<I", data, stream + 44)
    section = stream + section_offset
    _, count = struct.unpack_from("<II", data, section)
    patched = set()
    for n in range(count):
        pid, offset = struct.unpack_from("<II", data, section + 8 + 8 * n)
        if pid in (CREATED, LAST_SAVED):
            value = section + offset
            (kind,) = struct.unpack_from("<I", data, value)
            if kind != VT_FILETIME:
                sys.exit(f"msi-fixed-times: {path}: property {pid} is not a time")
            struct.pack_into("<Q", data, value + 4, filetime)
            patched.add(pid)
    if patched != {CREATED, LAST_SAVED}:
        sys.exit(f"msi-fixed-times: {path}: the summary information lacks its times")
    open(path, "wb").write(data)


if __name__ == "__main__":
    main()
