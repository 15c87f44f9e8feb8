"""PDFs that a word processor makes from real text written here: LibreOffice (headless) sets the
text, so the PDFs carry its fonts, shaping and positioning rather than ours. Used by the end-to-end
tests and the benchmarks of the PDF-to-text conversion."""

import html
import os
import shutil
import subprocess
import tempfile

# A page of ordinary prose, set on a turned page.
ENGLISH = [
    "The river town woke slowly on market days. Before the sun had cleared the hills, the "
    "bakers were already carrying trays of bread to the square, and the smell of warm crust "
    "drifted down the narrow streets toward the water.",
    "Farmers arrived next, their carts loaded with apples, cabbages and sacks of potatoes. They "
    "greeted one another by name, argued about the weather and the price of feed, and set out "
    "their goods on long wooden tables under striped awnings.",
    "By mid-morning the square was crowded. Children wove between the stalls with sticky hands, "
    "old men sat on the steps of the fountain to watch, and a fiddler played the same three "
    "tunes over and over until someone paid him to stop.",
    "In the afternoon the wind turned cold and the sellers began to pack. What remained of the "
    "bread was given away, the awnings came down one by one, and the carts rolled back across "
    "the bridge while the lamps were lit along the quay.",
    "Nobody wrote down what was sold or who bought it. Yet everyone remembered, and on the next "
    "market day the same faces returned to the same places, as if the week in between had been "
    "a short pause in one long conversation.",
]

ARABIC = [
    "في صباح يوم هادئ خرج الولد الصغير مع جده إلى الحقل القريب من القرية. كانت الشمس تشرق "
    "ببطء فوق التلال، وكان الهواء باردا ونقيا.",
    "قال الجد إن الأرض تحتاج إلى صبر كبير، وإن كل شجرة في هذا الحقل زرعها أبوه قبل سنوات "
    "طويلة. استمع الولد باهتمام وسأل عن أسماء الأشجار.",
    "عند الظهر جلسا تحت شجرة زيتون كبيرة وأكلا الخبز والجبن والعنب. ثم عادا إلى البيت في "
    "المساء وهما يتحدثان عن المطر والحصاد.",
]

HEBREW = [
    "בבוקר שקט אחד יצאה הילדה עם סבתה אל הגן שמאחורי הבית. השמש עלתה לאט מעל ההרים, והאוויר "
    "היה קריר ונעים.",
    "הסבתא סיפרה שכל עץ בגן נשתל בידי אביה לפני שנים רבות. הילדה הקשיבה בעניין ושאלה על "
    "שמות העצים והפרחים.",
    "בצהריים ישבו שתיהן בצל עץ תאנה גדול ואכלו לחם וגבינה וענבים. בערב חזרו הביתה ודיברו "
    "על הגשם ועל הקציר.",
]

_TURNED = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles><style:page-layout style:name="pm1"><style:page-layout-properties
 fo:page-width="21cm" fo:page-height="29.7cm" style:writing-mode="tb-rl" fo:margin-top="2cm"
 fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/>
</office:master-styles>
<office:body><office:text>%s</office:text></office:body></office:document>
"""


def _convert(source, pdf, infilter=None):
    """LibreOffice's PDF of `source`, written to `pdf`."""
    work = tempfile.mkdtemp()
    try:
        cmd = ["soffice", "--headless", "-env:UserInstallation=file://" + os.path.join(work, "p")]
        if infilter:
            cmd += ["--infilter=" + infilter]
        cmd += ["--convert-to", "pdf:writer_pdf_Export", "--outdir", work, source]
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=240)
        out = os.path.join(work, os.path.splitext(os.path.basename(source))[0] + ".pdf")
        if not os.path.isfile(out):
            raise RuntimeError("LibreOffice made no PDF of %s: %s %s" % (source, proc.stdout,
                                                                       proc.stderr))
        shutil.move(out, pdf)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def turned_pdf(pdf, paragraphs=ENGLISH):
    """A PDF whose text runs down the page (vertical writing turns Latin script a quarter), so
    that the page reads upright only when shown turned a quarter."""
    source = os.path.splitext(pdf)[0] + ".fodt"
    body = "".join("<text:p>%s</text:p>" % html.escape(p) for p in paragraphs)
    with open(source, "w", encoding="utf-8") as f:
        f.write(_TURNED % body)
    _convert(source, pdf)


def right_to_left_pdf(pdf, paragraphs=ARABIC + HEBREW):
    """A PDF of right-to-left paragraphs in the DejaVu Sans font."""
    source = os.path.splitext(pdf)[0] + ".html"
    body = "".join('<p dir="rtl">%s</p>\n' % html.escape(p) for p in paragraphs)
    with open(source, "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE html><html><head><meta charset="utf-8"><title>t</title></head>'
                '<body style="font-family: \'DejaVu Sans\'">\n%s</body></html>\n' % body)
    _convert(source, pdf, "HTML (StarWriter)")
