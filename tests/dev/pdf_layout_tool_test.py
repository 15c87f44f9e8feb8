"""The Word, text and web-page conversions end to end: PDFs with known content are made here,
converted through `tarvolin-dev invoke start_pdf`, and the outputs are read back by independent
readers (Python's HTML parser, the ZIP and XML readers, LibreOffice)."""

import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import office_pdfs  # noqa: E402
import pdf_maker  # noqa: E402

DEV = os.environ.get("TARVOLIN_DEV", "tarvolin-dev")
SCAN = ("This PDF is a scan (pictures of pages), so it has no text to convert. Text recognition "
        "(OCR) is coming in a later version.")
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"


class Refused(Exception):
    """start_pdf refused the request before any job started."""


def convert(pdf, op, fmt=None, **fields):
    """Runs one conversion job; returns (done payload, progress percents). `fields` go into the
    request as they are."""
    request = {"op": op, "input": pdf}
    if fmt:
        request["format"] = fmt
    request.update(fields)
    data = tempfile.mkdtemp()
    try:
        proc = subprocess.run([DEV, "invoke", "--data-dir", data, "start_pdf",
                               json.dumps({"request": request})],
                              capture_output=True, text=True, timeout=300)
    finally:
        shutil.rmtree(data, ignore_errors=True)
    done, percents = None, []
    for line in proc.stdout.splitlines():
        msg = json.loads(line)
        if msg.get("event") == "job://done":
            done = msg["payload"]
        elif msg.get("event") == "job://progress":
            percents.append(msg["payload"]["percent"])
        elif "error" in msg:
            raise Refused(msg["error"])
    if done is None:
        raise AssertionError("no job://done event:\n" + proc.stdout + proc.stderr)
    return done, percents


def words(text):
    return re.findall(r"\w+", text)


def sample_pages():
    first = pdf_maker.Page()
    first.text(72, 720, "Annual Report", 24, "F2")
    first.text(72, 680, "This paragraph explains the conver-")
    first.text(72, 667, "sion of documents <b>not markup</b> & more.")
    first.image(72, 500, 150, 100, 60, 40)
    first.text(72, 470, "Results", 11, "F2")
    first.text(72, 457, "Numbers follow in ")
    first.text(72 + 18 * 6.1, 457, "italics", 11, "F3")
    for y, (a, b) in zip((420, 407, 394), (("Name", "Age"), ("Ann", "31"), ("Bob", "42"))):
        first.text(72, y, a)
        first.text(200, y, b)
    second = pdf_maker.Page()
    second.text(72, 720, "Second page text.")
    second.text(72, 680, "Flipped words", 11, "F1", (1, 0, 0, -1))
    return [first, second]


EXPECTED_TEXT = ("Annual Report\n\n"
                 "This paragraph explains the conversion of documents <b>not markup</b> & more.\n\n"
                 "Results\n\n"
                 "Numbers follow in italics\n\n"
                 "Name\tAge\nAnn\t31\nBob\t42\n\n"
                 "Second page text.\n\n"
                 "Flipped words\n")


class PageChecker(html.parser.HTMLParser):
    """Collects the elements of a page and checks that every opened element is closed."""

    VOID = {"meta", "img", "hr", "br"}

    def __init__(self):
        super().__init__()
        self.stack, self.tags, self.errors, self.text = [], [], [], []

    def handle_starttag(self, tag, attrs):
        self.tags.append((tag, dict(attrs)))
        if tag not in self.VOID:
            self.stack.append(tag)

    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            self.errors.append("unexpected </%s> with %s open" % (tag, self.stack))
        else:
            self.stack.pop()

    def handle_data(self, data):
        self.text.append(data)


def check_docx_package(test, path):
    """Every part is referenced by a relationship and has a content type; returns the parts."""
    with zipfile.ZipFile(path) as z:
        test.assertIsNone(z.testzip())
        names = set(z.namelist())
        parts = {n: z.read(n) for n in names}
    types = ET.fromstring(parts["[Content_Types].xml"])
    ns = "{http://schemas.openxmlformats.org/package/2006/content-types}"
    defaults = {e.get("Extension"): e.get("ContentType") for e in types.iter(ns + "Default")}
    overrides = {e.get("PartName"): e.get("ContentType") for e in types.iter(ns + "Override")}
    referenced = set()
    for name in names:
        if not name.endswith(".rels"):
            continue
        base = os.path.dirname(os.path.dirname(name))
        for rel in ET.fromstring(parts[name]):
            target = os.path.normpath(os.path.join(base, rel.get("Target"))).lstrip("/")
            test.assertIn(target, names, "%s points at a missing part" % name)
            referenced.add(target)
    for name in names:
        if name == "[Content_Types].xml" or name.endswith(".rels"):
            continue
        test.assertIn(name, referenced, "%s is not referenced" % name)
        ext = name.rsplit(".", 1)[-1]
        test.assertTrue("/" + name in overrides or ext in defaults, "%s has no content type" % name)
        if name.endswith(".xml"):
            ET.fromstring(parts[name])  # well-formed
    for over in overrides:
        test.assertIn(over.lstrip("/"), names)
    return parts


def libreoffice_text(docx, workdir):
    profile = os.path.join(workdir, "lo-profile")
    proc = subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + profile,
                           "--convert-to", "txt:Text", "--outdir", workdir, docx],
                          capture_output=True, text=True, timeout=240)
    out = os.path.join(workdir, os.path.splitext(os.path.basename(docx))[0] + ".txt")
    if not os.path.isfile(out):
        raise AssertionError("LibreOffice did not convert %s: %s %s" % (docx, proc.stdout,
                                                                        proc.stderr))
    with open(out, encoding="utf-8-sig") as f:
        return f.read()


class Conversions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.pdf = os.path.join(cls.dir, "report & co.pdf")
        with open(cls.pdf, "wb") as f:
            f.write(pdf_maker.build(sample_pages()))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def output_of(self, op, fmt=None):
        done, _ = convert(self.pdf, op, fmt)
        self.assertEqual(done["status"], "done", done)
        return done["output"]

    def test_text_file_holds_the_content_in_reading_order(self):
        with open(self.output_of("toText", "txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), EXPECTED_TEXT)

    def test_web_page_parses_and_escapes_the_documents_text(self):
        with open(self.output_of("toText", "html"), encoding="utf-8") as f:
            page = f.read()
        checker = PageChecker()
        checker.feed(page)
        checker.close()
        self.assertEqual(checker.errors, [])
        self.assertEqual(checker.stack, [])
        tags = [t for t, _ in checker.tags]
        # The document's own "<b>" is text, never an element.
        self.assertNotIn("b", tags)
        self.assertIn("<b>not markup</b> & more.", "".join(checker.text))
        self.assertIn("<title>report &amp; co</title>", page)
        self.assertIn("<h1><strong>Annual Report</strong></h1>", page)
        self.assertIn("<h3><strong>Results</strong></h3>", page)
        self.assertIn("<p>Numbers follow in <em>italics</em></p>", page)
        self.assertIn("<tr><td>Ann</td><td>31</td></tr>", page)
        self.assertEqual(tags.count("hr"), 1)
        images = [a for t, a in checker.tags if t == "img"]
        self.assertEqual(len(images), 1)
        self.assertEqual((images[0]["width"], images[0]["height"]), ("200", "133"))
        self.assertTrue(images[0]["src"].startswith("data:image/png;base64,iVBORw0KGgo"))

    def test_word_document_is_read_by_libreoffice_with_our_words(self):
        docx = self.output_of("toWord")
        parts = check_docx_package(self, docx)
        self.assertIn("word/media/image1.png", parts)
        self.assertTrue(parts["word/media/image1.png"].startswith(b"\x89PNG"))
        body = ET.fromstring(parts["word/document.xml"]).find(W + "body")
        styles = [p.find(W + "pPr/" + W + "pStyle") for p in body.iter(W + "p")]
        self.assertEqual([s.get(W + "val") for s in styles if s is not None],
                         ["Heading1", "Heading3"])
        self.assertEqual(len(list(body.iter(W + "tbl"))), 1)
        self.assertEqual(len([b for b in body.iter(W + "br") if b.get(W + "type") == "page"]), 1)
        size = body.find(W + "sectPr/" + W + "pgSz")
        self.assertEqual((size.get(W + "w"), size.get(W + "h")), ("12240", "15840"))

        with open(self.output_of("toText", "txt"), encoding="utf-8") as f:
            ours = f.read()
        self.assertEqual(words(libreoffice_text(docx, self.dir)), words(ours))


def page_text(page):
    """The text of a web page's body."""
    checker = PageChecker()
    checker.feed(page[page.index("<body>"):])
    checker.close()
    return "".join(checker.text)


def docx_text(path):
    with zipfile.ZipFile(path) as z:
        body = ET.fromstring(z.read("word/document.xml")).find(W + "body")
    return " ".join("".join(t.text or "" for t in p.iter(W + "t")) for p in body.iter(W + "p"))


class ReadingOrder(unittest.TestCase):
    """PDFs a word processor sets from text written here come back as that text, in the order it
    was written, in all three outputs."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def outputs(self, pdf):
        """(text file, web page text, Word document text, Word run sizes in half-points)."""
        got = []
        for op, fmt in (("toText", "txt"), ("toText", "html")):
            done, _ = convert(pdf, op, fmt)
            self.assertEqual(done["status"], "done", done)
            with open(done["output"], encoding="utf-8") as f:
                got.append(f.read() if fmt == "txt" else page_text(f.read()))
        done, _ = convert(pdf, "toWord")
        self.assertEqual(done["status"], "done", done)
        got.append(docx_text(done["output"]))
        with zipfile.ZipFile(done["output"]) as z:
            body = ET.fromstring(z.read("word/document.xml"))
        got.append({int(e.get(W + "val")) for e in body.iter(W + "sz")})
        return got

    def test_text_running_down_a_turned_page_reads_upright(self):
        pdf = os.path.join(self.dir, "turned.pdf")
        office_pdfs.turned_pdf(pdf)
        # Shown upright once our rotate tool turns the page a quarter back.
        done, _ = convert(pdf, "rotate", degrees=270)
        self.assertEqual(done["status"], "done", done)
        written = " ".join(office_pdfs.ENGLISH).split()
        for shown in (pdf, done["output"]):
            text, page, word, sizes = self.outputs(shown)
            for name, got in (("text", text), ("web page", page), ("Word", word)):
                self.assertEqual(got.split(), written, "%s of %s" % (name, shown))
            self.assertEqual(sizes, {24}, shown)  # 12 points, as written

    def test_arabic_and_hebrew_read_in_writing_order(self):
        pdf = os.path.join(self.dir, "rtl.pdf")
        office_pdfs.right_to_left_pdf(pdf)
        written = " ".join(office_pdfs.ARABIC + office_pdfs.HEBREW).split()
        text, page, word, _ = self.outputs(pdf)
        for name, got in (("text", text), ("web page", page), ("Word", word)):
            self.assertEqual(got.split(), written, name)


class Refusals(unittest.TestCase):
    def run_pdf(self, pages, op="toText", fmt="txt", raw=None):
        with tempfile.TemporaryDirectory() as d:
            pdf = os.path.join(d, "in.pdf")
            with open(pdf, "wb") as f:
                f.write(raw if raw is not None else pdf_maker.build(pages))
            done, percents = convert(pdf, op, fmt if op == "toText" else None)
            leftovers = sorted(os.listdir(d))
        return done, percents, leftovers

    def test_pictures_only_spaces_only_and_no_pages_get_the_scan_message(self):
        picture = pdf_maker.Page().image(72, 300, 300, 300, 30, 30)
        spaces = pdf_maker.Page().text(72, 700, "    ")
        cases = [("pictures", [picture]), ("spaces", [spaces])]
        for name, pages in cases:
            for op in ("toText", "toWord"):
                with self.subTest(case=name, op=op):
                    done, _, leftovers = self.run_pdf(pages, op)
                    self.assertEqual(done["status"], "failed")
                    self.assertEqual(done["error"], SCAN)
                    self.assertEqual(leftovers, ["in.pdf"])

    def test_one_letter_on_the_last_page_passes_and_progress_reaches_the_reading_marks(self):
        pages = [pdf_maker.Page().text(72, 700, " "), pdf_maker.Page(),
                 pdf_maker.Page().text(72, 700, "x")]
        done, percents, _ = self.run_pdf(pages)
        self.assertEqual(done["status"], "done", done)
        for mark in (26.7, 53.3, 80.0):
            self.assertTrue(any(abs(p - mark) < 0.1 for p in percents), (mark, percents))
        self.assertEqual(percents[-1], 100.0)

    def test_bad_sizes_and_a_crowded_page_finish(self):
        odd = pdf_maker.Page()
        odd.text(72, 700, "zero size", 0)
        odd.text(72, 680, "negative size", -12)
        odd.text(72, 660, "tiny", 0.01)
        odd.text(72, 640, "normal")
        crowded = pdf_maker.Page(2000, 2000)
        for row in range(250):
            crowded.text(10, 1990 - row * 7.9, "x" * 200, 4)  # 50,000 glyphs
        for op in ("toText", "toWord"):
            with self.subTest(op=op):
                done, _, _ = self.run_pdf([odd, crowded], op)
                self.assertEqual(done["status"], "done", done)

    def test_empty_and_damaged_files_are_refused_before_any_job(self):
        cases = [([], None, "This PDF has no pages."),
                 (None, b"%PDF-1.7\nnot really\n", "in.pdf: This file is damaged or isn't a PDF.")]
        for pages, raw, message in cases:
            for op in ("toText", "toWord"):
                with self.subTest(message=message, op=op):
                    with self.assertRaises(Refused) as refused:
                        self.run_pdf(pages, op, raw=raw)
                    self.assertEqual(str(refused.exception), message)


if __name__ == "__main__":
    unittest.main()
