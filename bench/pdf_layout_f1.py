#!/usr/bin/env python3
"""Word match of our PDF-to-text output against pdftotext (default mode) on real manuals that
Debian packages ship, made by different programs (pdfTeX, a documentation generator, word
processors), and on PDFs LibreOffice sets from text we wrote (a turned page, Hebrew, Arabic),
where the match against the written text is given too. Prints precision, recall and F1 over the
words (whitespace-separated tokens, counted as a multiset) per document, with the target F1 of
0.97, and for every shortfall which layout rule produced the differing words, with examples.

    bench/pdf_layout_f1.py [--build BUILD_DIR] [--cache DIR]

The packages are fetched with `apt-get download` (run `apt-get update` once first) and unpacked
with `dpkg-deb -x` into the cache folder."""

import argparse
import collections
import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TARGET = 0.97

# (package, path inside it, who made the PDF)
MANUALS = [
    ("r-doc-pdf", "usr/share/doc/r-doc-pdf/manual/R-intro.pdf", "pdfTeX"),
    ("auto-multiple-choice-doc-pdf", "usr/share/doc/auto-multiple-choice/auto-multiple-choice.en.pdf",
     "DBLaTeX documentation generator, xdvipdfmx"),
    ("docbook-xsl-doc-pdf", "usr/share/doc/docbook-xsl-doc-pdf/doc/reference.pdf.gz",
     "DBLaTeX documentation generator, pdfTeX"),
    ("fonts-sil-abyssinica", "usr/share/doc/fonts-sil-abyssinica/documentation/AbyssinicaSILFontFeatures.pdf.gz",
     "LibreOffice Writer"),
    ("fonts-sil-scheherazade", "usr/share/doc/fonts-sil-scheherazade/documentation/Scheherazade-features.pdf.gz",
     "Word processor via Acrobat Distiller"),
    ("fonts-sil-andika", "usr/share/doc/fonts-sil-andika/documentation/pdf/features.pdf.gz",
     "HTML documentation printed with cairo"),
]


def fetch(package, inner, cache):
    """The manual's PDF in the cache, downloading and unpacking its package when needed."""
    name = os.path.basename(inner)
    pdf = os.path.join(cache, "pdf", name[:-3] if name.endswith(".gz") else name)
    if os.path.isfile(pdf):
        return pdf
    os.makedirs(os.path.dirname(pdf), exist_ok=True)
    debs = os.path.join(cache, "debs")
    os.makedirs(debs, exist_ok=True)
    if not any(f.startswith(package + "_") for f in os.listdir(debs)):
        subprocess.run(["apt-get", "download", package], cwd=debs, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deb = next(os.path.join(debs, f) for f in os.listdir(debs) if f.startswith(package + "_"))
    unpacked = os.path.join(cache, "x", package)
    if not os.path.isdir(unpacked):
        os.makedirs(unpacked)
        subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
    source = os.path.join(unpacked, inner)
    if source.endswith(".gz"):
        with gzip.open(source) as src, open(pdf, "wb") as out:
            shutil.copyfileobj(src, out)
    else:
        shutil.copyfile(source, pdf)
    return pdf


def ours_text(dev, pdf, work):
    """Our text output for `pdf`, through the real job."""
    copy = os.path.join(work, os.path.basename(pdf))
    shutil.copyfile(pdf, copy)
    request = json.dumps({"request": {"op": "toText", "input": copy, "format": "txt"}})
    run = subprocess.run([dev, "invoke", "--data-dir", os.path.join(work, "data"), "start_pdf",
                          request], capture_output=True, text=True, check=False)
    done = [json.loads(l)["payload"] for l in run.stdout.splitlines() if '"job://done"' in l]
    if not done or done[0]["status"] != "done":
        raise RuntimeError("conversion failed: " + run.stdout[-400:] + run.stderr[-400:])
    with open(done[0]["output"], encoding="utf-8") as f:
        return f.read()


def pdftotext(pdf):
    return subprocess.run(["pdftotext", pdf, "-"], capture_output=True, check=True).stdout.decode(
        "utf-8", "replace")


def splits(word, pool):
    """Ways to cut `word` into two parts that are both in `pool`."""
    return [(word[:i], word[i:]) for i in range(1, len(word)) if word[:i] in pool and word[i:] in pool]


def attribute(ours_only, ref_only, ours_text, ref_text):
    """Groups the differing words by the rule that made them, with examples."""
    reasons = collections.defaultdict(lambda: [0, []])
    ours_joined = re.sub(r"\s+", "", ours_text)

    def note(reason, count, example):
        entry = reasons[reason]
        entry[0] += count
        if len(entry[1]) < 6:
            entry[1].append(example)

    split_words = []
    for word, count in ref_only.items():
        if re.fullmatch(r"\W+", word):
            continue  # counted on our side
        if splits(word, ours_only) or (len(word) > 1 and word in ours_joined):
            split_words.append(word)
            note("words we split with a restored space: a gap over 0.25 x the font size inside "
                 "the word, e.g. kerning, a wide glyph or a glyph chart (split_segments)",
                 count, word)
        else:
            note("other words only in pdftotext's output", count, word)
    fragments = "\n".join(split_words)

    for word, count in ours_only.items():
        if re.fullmatch(r"\W+", word):
            note("punctuation and leader dots set apart differently (split_segments: a gap over "
                 "0.25 x the font size is a word space, over 2.5 x a segment)", count, word)
            continue
        parts = splits(word, ref_only)
        if parts:
            a, b = parts[0]
            if re.search(re.escape(a) + r"-\s*\n\s*" + re.escape(b), ref_text):
                note("hyphen joined across a line end before a lowercase letter "
                     "(build_paragraph); pdftotext keeps both parts", count, word)
            else:
                note("no word space restored: the gap is not over 0.25 x the font size "
                     "(split_segments)", count, "%s = %s + %s" % (word, a, b))
        elif word in fragments:
            note("pieces of those split words (split_segments)", count, word)
        else:
            note("other words only in our output", count, word)
    return sorted(reasons.items(), key=lambda kv: -kv[1][0])


def rotated_pages(pdf, pages):
    info = subprocess.run(["pdfinfo", "-f", "1", "-l", str(pages), pdf], capture_output=True,
                          text=True).stdout
    return sum(1 for rot in re.findall(r"rot:\s+(-?\d+)", info) if int(rot) % 180)


# Directional formatting marks: pdftotext wraps right-to-left runs in them. They are no part of
# any word and are taken out of both texts before words are compared.
BIDI_MARKS = re.compile("[\u200e\u200f\u202a-\u202e\u2066-\u2069]")


def word_counts(text):
    return collections.Counter(BIDI_MARKS.sub("", text).split())


# Punctuation at a word's ends, Arabic marks included. pdftotext sets the full stop or comma that
# ends a right-to-left sentence against the next word (".word"); without the punctuation at
# their ends the words themselves can be compared.
EDGE_PUNCTUATION = ".,;:!?()\"'\u060c\u061b\u061f"


def bare_word_counts(counts):
    bare = collections.Counter()
    for word, n in counts.items():
        word = word.strip(EDGE_PUNCTUATION)
        if word:
            bare[word] += n
    return bare


def scores(ours, ref):
    """Precision, recall and F1 of the words of `ours` against those of `ref`."""
    common = sum((ours & ref).values())
    p = common / max(sum(ours.values()), 1)
    r = common / max(sum(ref.values()), 1)
    return p, r, (2 * p * r / (p + r) if p + r else 0.0)


def made_documents(dev, work):
    """PDFs LibreOffice sets from text written in tests/dev/office_pdfs.py: (path, what, the
    written paragraphs). The turned page is turned with our own rotate tool so that it is
    shown upright, as a word processor's turned pages are."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "dev"))
    import office_pdfs  # noqa: E402
    made = os.path.join(work, "made")
    os.makedirs(made)
    turned = os.path.join(made, "turned.pdf")
    office_pdfs.turned_pdf(turned)
    request = json.dumps({"request": {"op": "rotate", "input": turned, "degrees": 270}})
    run = subprocess.run([dev, "invoke", "--data-dir", os.path.join(work, "data"), "start_pdf",
                          request], capture_output=True, text=True, check=False)
    done = [json.loads(l)["payload"] for l in run.stdout.splitlines() if '"job://done"' in l]
    if not done or done[0]["status"] != "done":
        raise RuntimeError("rotation failed: " + run.stdout[-400:] + run.stderr[-400:])
    hebrew = os.path.join(made, "hebrew.pdf")
    office_pdfs.right_to_left_pdf(hebrew, office_pdfs.HEBREW)
    arabic = os.path.join(made, "arabic.pdf")
    office_pdfs.right_to_left_pdf(arabic, office_pdfs.ARABIC)
    return [(done[0]["output"], "LibreOffice, text running down a page turned by our rotate tool",
             office_pdfs.ENGLISH),
            (hebrew, "LibreOffice, Hebrew", office_pdfs.HEBREW),
            (arabic, "LibreOffice, Arabic", office_pdfs.ARABIC)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--cache", default=os.path.join(tempfile.gettempdir(), "tarvolin-bench-manuals"))
    args = parser.parse_args()
    dev = os.path.join(args.build, "tarvolin-dev")
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        documents = [(fetch(package, inner, args.cache), "%s, %s" % (package, maker), None)
                     for package, inner, maker in MANUALS]
        documents += made_documents(dev, work)
        for pdf, what, written in documents:
            pages = int(re.search(r"Pages:\s+(\d+)", subprocess.run(
                ["pdfinfo", pdf], capture_output=True, text=True).stdout).group(1))
            ours_raw = ours_text(dev, pdf, work)
            ref_raw = pdftotext(pdf)
            ours, ref = word_counts(ours_raw), word_counts(ref_raw)
            p, r, f1 = scores(ours, ref)
            ok = f1 >= TARGET
            failures += not ok
            print("%s (%s, %s pages): precision %.4f recall %.4f F1 %.4f %s" % (
                os.path.basename(pdf), what, pages, p, r, f1,
                "meets 0.97" if ok else "BELOW 0.97"))
            rotated = rotated_pages(pdf, pages)
            if rotated:
                print("    %d of %s pages are shown turned a quarter (/Rotate 90 or 270)"
                      % (rotated, pages))
            print("    words without the punctuation at their ends: F1 %.4f"
                  % scores(bare_word_counts(ours), bare_word_counts(ref))[2])
            if written:
                wp, wr, wf1 = scores(ours, word_counts("\n".join(written)))
                rp, rr, rf1 = scores(ref, word_counts("\n".join(written)))
                print("    against the written text: ours F1 %.4f, pdftotext F1 %.4f"
                      % (wf1, rf1))
            for reason, (count, examples) in attribute(ours - ref, ref - ours, ours_raw,
                                                       ref_raw)[:6]:
                print("    %5d  %s; e.g. %s" % (count, reason, ", ".join(map(repr, examples))))
    print("%d of %d documents meet F1 >= %.2f" % (len(documents) - failures, len(documents),
                                                  TARGET))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
