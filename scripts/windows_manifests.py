#!/usr/bin/env python3
"""Writes the Scoop and WinGet manifests of a windows-amd64 release zip.

    scripts/windows_manifests.py ZIP OUT_DIR [--url-base URL]

The version comes from the zip's name (torvane_<version>_windows_amd64.zip), the hash from its
bytes; the download address is URL_BASE/v<version>/<zip name> (URL_BASE: --url-base, else
$TORVANE_RELEASE_URL, else https://torvane.dev/releases). Writes OUT_DIR/scoop/torvane.json and
the WinGet multi-file manifest (1.6) under OUT_DIR/winget/manifests/t/Torvane/Torvane/<version>/.
"""
import argparse
import hashlib
import json
import os
import re
import sys
import zipfile

NAME_RE = re.compile(r"^torvane_(\d+\.\d+\.\d+)_windows_amd64\.zip$")
PROGRAMS = ("torvane.exe", "tplugin.exe")
PACKAGE_ID = "Torvane.Torvane"
HOMEPAGE = "https://torvane.dev"
PUBLISHER = "The Torvane Authors"
LICENSE = "Proprietary"  # no licence chosen yet: all rights reserved
SHORT = "Secure plugin manager for developers"
LONG = ("torvane installs signed plugin packages and runs their tools, keeps aliases for long "
        "command lines, stores secrets encrypted with age and sends e-mail through SMTP "
        "accounts kept among those secrets.")
MANIFEST_VERSION = "1.6.0"
MINIMUM_OS = "10.0.18362.0"  # Windows 10 1903: the first with the UTF-8 active code page


def fail(message):
    sys.exit(f"windows_manifests: {message}")


def program_dir(zip_path):
    """The folder of the zip that holds both programs ("" for the top)."""
    try:
        with zipfile.ZipFile(zip_path) as z:
            names = z.namelist()
    except (OSError, zipfile.BadZipFile) as e:
        fail(f"{zip_path}: not a readable zip ({e})")
    for exe in PROGRAMS:
        hits = [n for n in names if n == exe or n.endswith("/" + exe)]
        if len(hits) != 1:
            fail(f"{zip_path}: expected one {exe}, found {len(hits)}")
    dirs = {os.path.dirname(n) for n in names if os.path.basename(n) in PROGRAMS}
    if len(dirs) != 1:
        fail(f"{zip_path}: {' and '.join(PROGRAMS)} are in different folders")
    return dirs.pop()


def yaml_scalar(value):
    # JSON strings are valid YAML double-quoted scalars.
    return json.dumps(value, ensure_ascii=False)


def write_yaml(path, schema, fields):
    lines = [f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{schema}."
             f"{MANIFEST_VERSION}.schema.json", ""]
    for key, value in fields:
        if isinstance(value, list):
            lines.append(f"{key}:")
            for item in value:
                first = True
                for k, v in item:
                    if isinstance(v, list):
                        lines.append(f"{'- ' if first else '  '}{k}:")
                        for sub in v:
                            sub_first = True
                            for sk, sv in sub:
                                lines.append(f"  {'- ' if sub_first else '  '}{sk}: {yaml_scalar(sv)}")
                                sub_first = False
                    else:
                        lines.append(f"{'- ' if first else '  '}{k}: {yaml_scalar(v)}")
                    first = False
        else:
            lines.append(f"{key}: {yaml_scalar(value)}")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description="Scoop and WinGet manifests of a release zip")
    parser.add_argument("zip")
    parser.add_argument("out_dir")
    parser.add_argument("--url-base",
                        default=os.environ.get("TORVANE_RELEASE_URL") or f"{HOMEPAGE}/releases")
    args = parser.parse_args()

    name = os.path.basename(args.zip)
    m = NAME_RE.match(name)
    if not m:
        fail(f"{name}: expected a name like torvane_1.2.3_windows_amd64.zip")
    version = m.group(1)
    if not re.match(r"^https://[^\s/?#]+(/[^\s?#]*)?$", args.url_base):
        fail(f"release address {args.url_base!r} is not an https:// address")
    folder = program_dir(args.zip)
    with open(args.zip, "rb") as f:
        sha256 = hashlib.sha256(f.read()).hexdigest()
    url = f"{args.url_base.rstrip('/')}/v{version}/{name}"

    scoop = {
        "version": version,
        "description": SHORT,
        "homepage": HOMEPAGE,
        "license": LICENSE,
        "architecture": {"64bit": {"url": url, "hash": sha256}},
        "bin": list(PROGRAMS),
    }
    if folder:
        scoop["extract_dir"] = folder
    os.makedirs(os.path.join(args.out_dir, "scoop"), exist_ok=True)
    with open(os.path.join(args.out_dir, "scoop", "torvane.json"), "w", encoding="utf-8",
              newline="\n") as f:
        json.dump(scoop, f, indent=2)
        f.write("\n")

    publisher, package = PACKAGE_ID.split(".")
    wdir = os.path.join(args.out_dir, "winget", "manifests", publisher[0].lower(), publisher,
                        package, version)
    os.makedirs(wdir, exist_ok=True)
    common = [("PackageIdentifier", PACKAGE_ID), ("PackageVersion", version)]
    write_yaml(os.path.join(wdir, f"{PACKAGE_ID}.yaml"), "version", common + [
        ("DefaultLocale", "en-US"), ("ManifestType", "version"),
        ("ManifestVersion", MANIFEST_VERSION)])
    nested = [[("RelativeFilePath", (folder + "\\" if folder else "") + exe),
               ("PortableCommandAlias", exe.removesuffix(".exe"))] for exe in PROGRAMS]
    write_yaml(os.path.join(wdir, f"{PACKAGE_ID}.installer.yaml"), "installer", common + [
        ("MinimumOSVersion", MINIMUM_OS),
        ("InstallerType", "zip"),
        ("NestedInstallerType", "portable"),
        ("Installers", [[("Architecture", "x64"), ("InstallerUrl", url),
                         ("InstallerSha256", sha256.upper()),
                         ("NestedInstallerFiles", nested)]]),
        ("ManifestType", "installer"), ("ManifestVersion", MANIFEST_VERSION)])
    write_yaml(os.path.join(wdir, f"{PACKAGE_ID}.locale.en-US.yaml"), "defaultLocale", common + [
        ("PackageLocale", "en-US"), ("Publisher", PUBLISHER), ("PublisherUrl", HOMEPAGE),
        ("PackageName", "torvane"), ("PackageUrl", HOMEPAGE), ("License", LICENSE),
        ("ShortDescription", SHORT), ("Description", LONG), ("Moniker", "torvane"),
        ("ManifestType", "defaultLocale"), ("ManifestVersion", MANIFEST_VERSION)])
    print(os.path.join(args.out_dir, "scoop", "torvane.json"))
    print(wdir)


if __name__ == "__main__":
    main()
