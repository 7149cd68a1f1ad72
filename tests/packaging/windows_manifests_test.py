#!/usr/bin/env python3
"""scripts/windows_manifests.py against the rules of the Scoop manifest schema and of the
WinGet multi-file manifest, version 1.6.0 (the rules are written out below)."""
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

import yaml

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "windows_manifests.py")
VERSION = "1.3.0"
ZIP_NAME = f"torvane_{VERSION}_windows_amd64.zip"

# Scoop: the keys its schema allows at the top level (additionalProperties is false) and
# those a bucket requires; the version, hash and URL patterns of the schema.
SCOOP_KEYS = {"##", "$schema", "architecture", "autoupdate", "bin", "checkver", "depends",
              "description", "env_add_path", "env_set", "extract_dir", "extract_to", "hash",
              "homepage", "innosetup", "installer", "license", "notes", "persist",
              "post_install", "post_uninstall", "pre_install", "pre_uninstall", "psmodule",
              "shortcuts", "suggest", "uninstaller", "url", "version"}
SCOOP_REQUIRED = {"version", "description", "homepage", "license"}
SCOOP_VERSION = re.compile(r"^[\w.\-+_]+$")
SCOOP_HASH = re.compile(r"^([a-fA-F0-9]{64}|sha256:[a-fA-F0-9]{64})$")
SCOOP_ARCHES = {"32bit", "64bit", "arm64"}

# WinGet 1.6.0: required fields per manifest type, and the field patterns of its schemas.
WINGET_REQUIRED = {
    "version": {"PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType",
                "ManifestVersion"},
    "installer": {"PackageIdentifier", "PackageVersion", "Installers", "ManifestType",
                  "ManifestVersion"},
    "defaultLocale": {"PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher",
                      "PackageName", "License", "ShortDescription", "ManifestType",
                      "ManifestVersion"},
}
ID_PART = r"[^\.\s\\/:\*\?\"<>\|\x01-\x1f]{1,32}"
WINGET_ID = re.compile(rf"^{ID_PART}(\.{ID_PART}){{1,7}}$")
WINGET_VERSION = re.compile(r"^[^\\/:\*\?\"<>\|\x01-\x1f]+$")
WINGET_LOCALE = re.compile(r"^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$")
WINGET_URL = re.compile(r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$")
WINGET_SHA256 = re.compile(r"^[A-Fa-f0-9]{64}$")
WINGET_OS_VERSION = re.compile(r"^(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}"
                               r"|655[0-2][0-9]|6553[0-5])(\.(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}"
                               r"|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])){0,3}$")
WINGET_ARCHES = {"x86", "x64", "arm", "arm64", "neutral"}
WINGET_INSTALLER_TYPES = {"msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn",
                          "pwa", "portable"}
WINGET_NESTED_TYPES = WINGET_INSTALLER_TYPES - {"zip", "pwa"}
WINGET_LENGTHS = {"PackageIdentifier": (1, 128), "PackageVersion": (1, 128),
                  "Publisher": (2, 256), "PackageName": (2, 256), "License": (3, 512),
                  "ShortDescription": (3, 256), "Description": (3, 10000), "Moniker": (1, 40),
                  "PortableCommandAlias": (1, 40), "RelativeFilePath": (1, 512),
                  "InstallerUrl": (1, 2048)}


def make_zip(folder, files):
    path = os.path.join(folder, ZIP_NAME)
    with zipfile.ZipFile(path, "w") as z:
        for name in files:
            z.writestr(name, f"contents of {name}")
    return path


def run(*args):
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)


class WindowsManifestsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.out = os.path.join(self.dir, "out")

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, files, *extra):
        zpath = make_zip(self.dir, files)
        r = run(zpath, self.out, *extra)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(zpath, "rb") as f:
            return zpath, hashlib.sha256(f.read()).hexdigest()

    def test_ScoopRules(self):
        layouts = {
            "programs at the top": (["torvane.exe", "tplugin.exe", "README.md"], None),
            "programs in a folder": (["torvane-1.3.0/torvane.exe", "torvane-1.3.0/tplugin.exe",
                                      "torvane-1.3.0/README.md"], "torvane-1.3.0"),
        }
        for what, (files, extract_dir) in layouts.items():
            with self.subTest(what):
                _, sha = self.write(files, "--url-base", "https://example.org/dl/")
                with open(os.path.join(self.out, "scoop", "torvane.json"), encoding="utf-8") as f:
                    m = json.load(f)
                self.assertLessEqual(set(m), SCOOP_KEYS)
                self.assertLessEqual(SCOOP_REQUIRED, set(m))
                self.assertRegex(m["version"], SCOOP_VERSION)
                self.assertEqual(m["version"], VERSION)
                self.assertTrue(m["homepage"].startswith("https://"))
                self.assertLessEqual(set(m["architecture"]), SCOOP_ARCHES)
                arch = m["architecture"]["64bit"]
                self.assertRegex(arch["hash"], SCOOP_HASH)
                self.assertEqual(arch["hash"].removeprefix("sha256:").lower(), sha)
                self.assertEqual(arch["url"], f"https://example.org/dl/v{VERSION}/{ZIP_NAME}")
                self.assertEqual(m.get("extract_dir"), extract_dir)
                # Every bin entry is a file of the zip, below extract_dir.
                prefix = extract_dir + "/" if extract_dir else ""
                for exe in m["bin"]:
                    self.assertIn(prefix + exe, files)
                self.assertEqual(sorted(m["bin"]), ["torvane.exe", "tplugin.exe"])
                os.remove(os.path.join(self.dir, ZIP_NAME))

    def test_WingetRules(self):
        files = ["torvane/torvane.exe", "torvane/tplugin.exe", "torvane/README.md"]
        _, sha = self.write(files)
        base = os.path.join(self.out, "winget", "manifests")
        found = [os.path.relpath(os.path.join(d, f), base)
                 for d, _, fs in os.walk(base) for f in fs]
        pkg = "Torvane.Torvane"
        where = f"t/Torvane/Torvane/{VERSION}"
        self.assertEqual(sorted(found), sorted(f"{where}/{pkg}{s}.yaml"
                                               for s in ("", ".installer", ".locale.en-US")))
        docs = {}
        for name in found:
            with open(os.path.join(base, name), encoding="utf-8") as f:
                text = f.read()
            kind = {"": "version", ".installer": "installer", ".locale.en-US": "defaultLocale"}[
                name.split("/")[-1].removeprefix(pkg).removesuffix(".yaml")]
            self.assertIn(f"winget-manifest.{kind}.1.6.0.schema.json", text.splitlines()[0])
            doc = yaml.safe_load(text)
            docs[kind] = doc
            self.assertLessEqual(WINGET_REQUIRED[kind], set(doc), kind)
            self.assertEqual(doc["ManifestType"], kind)
            self.assertEqual(doc["ManifestVersion"], "1.6.0")
            self.assertRegex(doc["PackageIdentifier"], WINGET_ID)
            self.assertEqual(doc["PackageIdentifier"], pkg)
            self.assertRegex(doc["PackageVersion"], WINGET_VERSION)
            self.assertEqual(doc["PackageVersion"], VERSION)
            for key, (lo, hi) in WINGET_LENGTHS.items():
                if key in doc:
                    self.assertTrue(lo <= len(doc[key]) <= hi, key)
            for key in ("PublisherUrl", "PackageUrl", "LicenseUrl"):
                if key in doc:
                    self.assertRegex(doc[key], WINGET_URL)
        self.assertRegex(docs["version"]["DefaultLocale"], WINGET_LOCALE)
        self.assertEqual(docs["defaultLocale"]["PackageLocale"],
                         docs["version"]["DefaultLocale"])
        self.assertNotRegex(docs["defaultLocale"]["Moniker"], r"\s")

        inst = docs["installer"]
        self.assertRegex(inst["MinimumOSVersion"], WINGET_OS_VERSION)
        self.assertTrue(1 <= len(inst["Installers"]) <= 1024)
        for one in inst["Installers"]:
            kind = one.get("InstallerType", inst.get("InstallerType"))
            self.assertIn(kind, WINGET_INSTALLER_TYPES)
            self.assertIn(one["Architecture"], WINGET_ARCHES)
            self.assertRegex(one["InstallerUrl"], WINGET_URL)
            self.assertTrue(one["InstallerUrl"].endswith("/" + ZIP_NAME))
            self.assertRegex(one["InstallerSha256"], WINGET_SHA256)
            self.assertEqual(one["InstallerSha256"].lower(), sha)
            # A zip names what it holds: the nested type and the files inside it.
            self.assertEqual(kind, "zip")
            nested = one.get("NestedInstallerType", inst.get("NestedInstallerType"))
            self.assertIn(nested, WINGET_NESTED_TYPES)
            nested_files = one.get("NestedInstallerFiles", inst.get("NestedInstallerFiles"))
            self.assertTrue(nested_files)
            for entry in nested_files:
                self.assertIn(entry["RelativeFilePath"].replace("\\", "/"), files)
                if nested == "portable":
                    self.assertTrue(1 <= len(entry["PortableCommandAlias"]) <= 40)
            self.assertEqual(sorted(e["PortableCommandAlias"] for e in nested_files),
                             ["torvane", "tplugin"])

    def test_BadInputWritesNothing(self):
        good = ["torvane.exe", "tplugin.exe"]
        cases = [
            ("a name without the version", "torvane_windows_amd64.zip", good, [], "expected a name"),
            ("a short version", "torvane_1.3_windows_amd64.zip", good, [], "expected a name"),
            ("another platform", "torvane_1.3.0_linux_amd64.zip", good, [], "expected a name"),
            ("a zip without tplugin.exe", ZIP_NAME, ["torvane.exe"], [], "tplugin.exe"),
            ("programs in two folders", ZIP_NAME, ["a/torvane.exe", "b/tplugin.exe"], [],
             "different folders"),
            ("a plain-http release address", ZIP_NAME, good, ["--url-base", "http://x.org/dl"],
             "https://"),
        ]
        for what, name, files, extra, message in cases:
            with self.subTest(what):
                zpath = os.path.join(self.dir, name)
                with zipfile.ZipFile(zpath, "w") as z:
                    for f in files:
                        z.writestr(f, "x")
                r = run(zpath, self.out, *extra)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(self.out))
                os.remove(zpath)
        with self.subTest("not a zip"):
            zpath = os.path.join(self.dir, ZIP_NAME)
            with open(zpath, "w") as f:
                f.write("not a zip")
            r = run(zpath, self.out)
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("not a readable zip", r.stderr)
            self.assertFalse(os.path.exists(self.out))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:])
