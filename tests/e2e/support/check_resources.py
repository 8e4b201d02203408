"""Reads a Windows installer's resources with pefile, as an independent reader:
check_resources.py INSTALLER STUB ICON KEY=VALUE...
The installer's version information holds exactly the given strings (US
English, Unicode) and the file and product versions they begin with; its
icons are the .ico file's images; the stub's manifest is kept byte for byte;
the checksum field is right for the whole file; pefile has no complaint."""
import re
import struct
import sys

import pefile


def resources(pe):
    """{(type, name, language): bytes} of every resource."""
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                entry = language.data.struct
                found[(kind.id, name.id, language.id)] = pe.get_data(entry.OffsetToData, entry.Size)
    return found


def version_halves(text):
    numbers = [int(n) for n in re.match(r"\d+(?:\.\d+)*", text).group(0).split(".")]
    numbers += [0] * (4 - len(numbers))
    return numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]


def main(installer, stub, icon, *pairs):
    problems = []
    pe = pefile.PE(installer)
    if pe.get_warnings():
        problems.append("pefile warns: %s" % pe.get_warnings())
    if not pe.verify_checksum():
        problems.append("checksum field %#x, the file's %#x"
                        % (pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum()))
    expected = dict(pair.split("=", 1) for pair in pairs)
    strings, translations = None, None
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            tables = {t.LangID: t.entries for t in info.StringTable}
            strings = {k.decode(): v.decode() for k, v in tables.get(b"040904B0", {}).items()}
        if info.Key == b"VarFileInfo":
            translations = [v.entry for v in info.Var]
    if strings != expected:
        problems.append("version strings %s, not %s" % (strings, expected))
    if translations != [{b"Translation": "0x0409 0x04b0"}]:
        problems.append("translations %s" % translations)
    fixed = pe.VS_FIXEDFILEINFO[0]
    for key, ms, ls in (("FileVersion", fixed.FileVersionMS, fixed.FileVersionLS),
                        ("ProductVersion", fixed.ProductVersionMS, fixed.ProductVersionLS)):
        want = version_halves(expected[key]) if key in expected else (0, 0)
        if (ms, ls) != want:
            problems.append("fixed %s %#x.%#x, not %#x.%#x" % (key, ms, ls, *want))

    found = resources(pe)
    own = resources(pefile.PE(stub))
    manifests = [value for key, value in own.items() if key[0] == 24]
    if not manifests or [v for k, v in found.items() if k[0] == 24] != manifests:
        problems.append("the stub's manifest is not kept")
    with open(icon, "rb") as f:
        ico = f.read()
    count = struct.unpack_from("<H", ico, 4)[0]
    images = []
    for i in range(count):
        size, offset = struct.unpack_from("<II", ico, 6 + 16 * i + 8)
        images.append(ico[offset:offset + size])
    icons = [v for k, v in sorted(found.items()) if k[0] == 3]
    if icons != images:
        problems.append("%d icon images, not the .ico file's %d" % (len(icons), len(images)))
    groups = [v for k, v in found.items() if k[0] == 14]
    if len(groups) != 1 or struct.unpack_from("<HHH", groups[0]) != (0, 1, count):
        problems.append("icon groups %s" % groups)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
