#!/usr/bin/env python3
"""Checks of resources/gen_strings.py and resources/gen_icon.py that the C++ tests cannot make:
the settings a build is refused for, the comparison of translations once the settings are put in,
and an icon that is the same bytes on every run. Standard library only."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "resources")
sys.path.insert(0, RESOURCES)

import gen_strings  # noqa: E402

ADDRESS = "https://www.quorvane.example/lumiox"
NAME = "Quorvane"
SETTINGS = {"web_site_address": ADDRESS, "web_site_name": NAME}


class StringsFolder:
    """A scratch copy of the real language files, one of which a test may change."""

    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="lmx-strings-")
        source = os.path.join(RESOURCES, "strings")
        for name in os.listdir(source):
            if name.endswith(".txt"):
                shutil.copy(os.path.join(source, name), self.path)
        return self

    def __exit__(self, *_):
        shutil.rmtree(self.path)

    def append(self, code, text):
        with open(os.path.join(self.path, code + ".txt"), "a", encoding="utf-8") as f:
            f.write("\n" + text + "\n")

    def replace(self, code, old, new):
        path = os.path.join(self.path, code + ".txt")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        assert old in text, old
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(old, new))


def errors_of(strings_dir, settings):
    try:
        gen_strings.load(strings_dir, settings)
    except gen_strings.SourceError as e:
        return e.args[0]
    return []


class Settings(unittest.TestCase):
    def test_the_real_files_take_the_default_settings(self):
        tables = gen_strings.load(os.path.join(RESOURCES, "strings"), SETTINGS)
        self.assertEqual(tables["en"][2017], "Visit us for more information at:\r\n" + ADDRESS)
        self.assertEqual(tables["en"][2019], "&Go to " + NAME)
        for code, entries in sorted(tables.items()):
            self.assertFalse(any("{" in text for text in entries.values()), code)

    def test_refused_settings(self):
        cases = [
            ("percent-encoded address", {"web_site_address": "https://q.example/a%20b"}, "'%'"),
            ("printf conversion in the address", {"web_site_address": "https://q.example/%s"}, "'%'"),
            ("no scheme", {"web_site_address": "www.quorvane.example"}, "not a web address"),
            ("scheme alone", {"web_site_address": "https://"}, "not a web address"),
            ("other scheme", {"web_site_address": "ftp://q.example/"}, "not a web address"),
            ("blank in the address", {"web_site_address": "https://q.example/a b"}, "cannot stand"),
            ("quote in the address", {"web_site_address": 'https://q.example/"x'}, "cannot stand"),
            ("non-ASCII address", {"web_site_address": "https://q.example/é"}, "cannot stand"),
            ("address too long", {"web_site_address": "https://q.example/" + "a" * 242}, "259"),
            ("percent in the name", {"web_site_name": "100% Q"}, "'%'"),
            ("ampersand in the name", {"web_site_name": "Q&A"}, "mnemonic"),
            ("empty name", {"web_site_name": ""}, "empty"),
            ("name with a trailing blank", {"web_site_name": "Quorvane "}, "blanks"),
            ("non-ASCII name", {"web_site_name": "Quorväne"}, "printable ASCII"),
            ("control character in the name", {"web_site_name": "Q\tV"}, "printable ASCII"),
        ]
        for label, change, message in cases:
            with self.subTest(label):
                errors = gen_strings.check_settings(dict(SETTINGS, **change))
                self.assertEqual(len(errors), 1, errors)
                self.assertIn(message, errors[0])

    def test_longest_accepted_address(self):
        address = "https://q.example/" + "a" * (259 - len("https://q.example/"))
        self.assertEqual(gen_strings.check_settings(dict(SETTINGS, web_site_address=address)), [])

    def test_a_setting_that_would_cut_the_balloon_is_refused(self):
        # Well under GetWebSiteAddress's limit, but the longest translation of the balloon text
        # plus the address passes the balloon's 255 characters.
        address = "https://q.example/" + "a" * 200
        errors = errors_of(os.path.join(RESOURCES, "strings"), dict(SETTINGS, web_site_address=address))
        self.assertTrue(errors)
        self.assertTrue(all("id 2017" in e and "255" in e for e in errors), errors)

    def test_missing_settings_are_named_once_with_their_ids(self):
        errors = errors_of(os.path.join(RESOURCES, "strings"), {})
        self.assertEqual(sorted(errors), [
            "id(s) 2017 name {web_site_address} but no --web-site-address was given",
            "id(s) 2019 name {web_site_name} but no --web-site-name was given",
        ])

    def test_a_setting_is_put_in_as_it_is(self):
        # A value that looks like a placeholder is not read again.
        with StringsFolder() as folder:
            tables = gen_strings.load(folder.path, dict(SETTINGS, web_site_name="{web_site_address}"))
            self.assertEqual(tables["en"][2019], "&Go to {web_site_address}")


class Translations(unittest.TestCase):
    def test_conversions_are_still_compared(self):
        with StringsFolder() as folder:
            folder.replace("de", "Weitere Informationen finden Sie unter:",
                           "Weitere Informationen (%s) finden Sie unter:")
            errors = errors_of(folder.path, SETTINGS)
        self.assertEqual(len(errors), 1, errors)
        self.assertIn("de.txt: id 2017 has 1 %s", errors[0])

    def test_a_translation_must_name_the_same_settings(self):
        with StringsFolder() as folder:
            folder.replace("fr", "rendez-vous sur :\\r\\n{web_site_address}",
                           "rendez-vous sur :\\r\\nhttps://ailleurs.example/")
            folder.replace("ja", "{web_site_name} に移動(&G)", "{web_site_address} に移動(&G)")
            errors = errors_of(folder.path, SETTINGS)
        self.assertEqual(len(errors), 2, errors)
        self.assertIn("fr.txt: id 2017 names no setting where en.txt names {web_site_address}", errors[0])
        self.assertIn("ja.txt: id 2019 names {web_site_address} where en.txt names {web_site_name}",
                      errors[1])

    def test_unknown_settings_are_refused(self):
        with StringsFolder() as folder:
            for info in gen_strings.LANGUAGES:
                folder.append(info.code, '2100 "See {web_site_url}"')
            errors = errors_of(folder.path, SETTINGS)
        self.assertEqual(len(errors), len(gen_strings.LANGUAGES), errors)
        self.assertTrue(all("id 2100 names unknown setting(s) {web_site_url}" in e for e in errors), errors)

    def test_carriage_return_escape(self):
        entries, errors = gen_strings.parse_text("x.txt", '1 "a\\r\\nb"\n2 "c\\q"\n')
        self.assertEqual(entries[1], "a\r\nb")
        self.assertEqual(len(errors), 1)
        self.assertIn("\\r", errors[0])


class Outputs(unittest.TestCase):
    def run_generator(self, script, *arguments, env=None):
        return subprocess.run([sys.executable, os.path.join(RESOURCES, script), *arguments],
                              capture_output=True, text=True, env=env)

    def test_header_and_tables_carry_the_same_settings(self):
        with tempfile.TemporaryDirectory() as out:
            header, cpp, rc = (os.path.join(out, n) for n in ("web_site.h", "table.cpp", "table.rc"))
            address = "https://q.example/a?b=1&c='2'"  # '?' escaped in C++ only; '&' as it is
            result = self.run_generator("gen_strings.py", "--header", header, "--cpp", cpp, "--rc", rc,
                                        "--web-site-address", address, "--web-site-name", "Q Site")
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(header) as f:
                text = f.read()
            self.assertIn("constexpr char kWebSiteAddress[] = \"https://q.example/a\\?b=1&c='2'\";", text)
            self.assertIn('constexpr char kWebSiteName[] = "Q Site";', text)
            with open(rc) as f:
                self.assertIn('2017, L"Visit us for more information at:\\x000D\\x000Ahttps://q.example/a?b=1&c=\'2\'"',
                              f.read())
            with open(cpp) as f:
                self.assertIn('"https://q.example/a\\?b=1&c=\'2\'"}', f.read())

    def test_a_refused_setting_writes_nothing(self):
        with tempfile.TemporaryDirectory() as out:
            header = os.path.join(out, "web_site.h")
            result = self.run_generator("gen_strings.py", "--header", header, "--web-site-address",
                                        "https://q.example/%41", "--web-site-name", NAME)
            self.assertEqual(result.returncode, 1)
            self.assertIn("'%' is not allowed", result.stderr)
            self.assertFalse(os.path.exists(header))

    def test_header_needs_both_settings(self):
        with tempfile.TemporaryDirectory() as out:
            result = self.run_generator("gen_strings.py", "--header", os.path.join(out, "w.h"),
                                        "--web-site-address", ADDRESS)
            self.assertEqual(result.returncode, 1)
            self.assertIn("--header needs --web-site-name", result.stderr)

    def test_icon_is_the_same_on_every_run(self):
        # Separate processes with different hash seeds: nothing may hang on a set's order.
        files = []
        with tempfile.TemporaryDirectory() as out:
            for seed in ("1", "2"):
                ico, cpp = os.path.join(out, f"{seed}.ico"), os.path.join(out, f"{seed}.cpp")
                env = dict(os.environ, PYTHONHASHSEED=seed)
                result = self.run_generator("gen_icon.py", "--ico", ico, "--cpp", cpp, env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(ico, "rb") as f, open(cpp) as g:
                    files.append((f.read(), g.read()))
        self.assertEqual(files[0], files[1])
        data, cpp = files[0]
        # The C++ source holds the same bytes as the icon file.
        listed = bytes(int(token, 16) for token in cpp.replace(",", " ").split() if token.startswith("0x"))
        self.assertEqual(listed, data)


if __name__ == "__main__":
    unittest.main()
