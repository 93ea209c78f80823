#!/usr/bin/env python3
"""Whole-process comparison of the PDF drivers with qpdf and with the physical floor.

    bench/compare_processes.py BUILD_DIR [--runs 10] [--work DIR] [--previous BUILD_DIR]

Generates, in a scratch folder:
  many-objects.pdf  1,000 pages and about 90,000 small objects, nearly all in object streams
                    (the shape of a large typeset manual);
  large.pdf         about 10 MB and 2,000 pages, a classic table, uncompressed content;
and an NSS database with a throw-away RSA-2048 identity. Then, run after run, each pair of
programs one right after the other (so both see the same machine load), it measures wall time
and peak resident memory of the whole process:
  open   BUILD/tests/tools/pdfinspect FILE     against  qpdf --show-npages FILE
  sign   BUILD/tests/tools/pdfsign (invisible) against  the floor: sha256sum FILE; cp FILE OUT
and prints the medians side by side with their ratios and the targets. With --previous, the
pdfsign of another build (an earlier version) is measured against this one in the same way.

The form reader is measured against the text extraction of the same file:
  forms  BUILD/tests/tools/pdfform FILE         against  pdftotext FILE /dev/null
on more generated files (--cases picks some):
  text-2400.pdf  2,400 pages of running text in Helvetica, no form widgets;
  slips-2400.pdf the same text, every page ending with a reply slip whose «NIF:» and
                 «Domicilio:» stand before fill lines;
  flat-200.pdf   a flat form of 200 pages: on every page labelled boxes, a tick column and a fill
                 line drawn into the page, no widgets;
  printed-200.pdf  a printed flat form of 200 pages (grey bands under the labels, a logo of
                 curves, boxes with rounded corners), written by BUILD/tests/tools/flatformpdf;
  rounded-200.pdf  the same with every box rounded by 4 pt and more and rounded tick boxes
                 (flatformpdf 200 FILE redondeado);
  tables-200.pdf   ruled two-column tables, grey header rows and section bars, a row of 24
                 boxes, a ruled tick column, a crop box offset in its media box (… tablas);
  ticks-200.pdf    a questionnaire of tick-box grids, boxes of four sizes and line widths
                 (… casillas);
and the same designs stored as real files store their content, and with other corners:
  printed-a85-200.pdf   the printed form, every stream through ASCII85 and Flate, as the most
                 common Python PDF library writes them (flatformpdf … --filtro a85-flate);
  round-ends-200.pdf    the rounded form with corners of half each box's smaller side (round
                 ends, round tick boxes), ASCII85 and Flate (… --esquinas 0.5);
  quarter-lzw-200.pdf   the rounded form with corners of a quarter, LZW (… --filtro lzw);
  tables-lzw-200.pdf    the tables form, LZW;
  manual-lzw-460.pdf    460 pages of a typeset manual (running text, ruled tables, figures of
                 curves, notes in rounded boxes), LZW (flatformpdf 460 FILE manual --filtro lzw);
  box-ends-200.pdf, box-corners-200.pdf   labelled boxes as the Python library writes them, of
                 the designs whose borders leave the drawing most in doubt: round ends 14 pt high,
                 corners of 0.45 of 24 pt, both with 2-pt borders on whole points (flatformpdf 200
                 FILE cajas --esquinas 0.5 --trazo 2 --alto 14; … 0.45 … --alto 24);
  flat-1000.pdf  1,000 pages of 22 labelled boxes, a picture in the first box of each (a slice
                 of every page is drawn): it must be read whole;
  fillable-200.pdf, fillable-1000.pdf  fillable forms of 13 labelled text fields a page, each
                 widget with its appearance stream: the reading of the longer must grow in
                 proportion to its pages (the case «fillable» prints how much longer it takes).
pdfform is given a time limit long enough to read every page, and the pages it read are printed.
With --previous, the pdfform of that build is run in the same rounds (ours, previous, pdftotext),
its reading checked to be the same, and both are printed against pdftotext and against each other.
--only open,sign,forms picks the groups of cases (all by default).
A benchmark, not a test: it never fails on a number.
"""

import argparse
import hashlib
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def classic_pdf(objects, root):
    """A PDF with a classic cross-reference table; objects: {number: body bytes}."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        if number in offsets:
            out += b"%010d 00000 n \n" % offsets[number]
        else:
            out += b"0000000000 65535 f \n"
    out += b"trailer\n<< /Root %d 0 R /Size %d >>\nstartxref\n%d\n%%%%EOF\n" % (root, size, xref)
    return bytes(out)


def many_objects_pdf(path):
    pages, per_page = 1000, 89
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
    kids = b" ".join(b"%d 0 R" % (3 + i) for i in range(pages))
    objects[2] = b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % pages
    following = 3 + pages
    for i in range(pages):
        extra = b" ".join(b"%d 0 R" % (following + k) for k in range(per_page))
        objects[3 + i] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Extra [" +
                          extra + b"] >>")
        for k in range(per_page):
            objects[following + k] = (b"<< /Kind /Nota /Number %d /Box [0 0 10 10] "
                                      b"/Text (objeto peque\xf1o) >>" % k)
        following += per_page
    plain = path + ".plain"
    with open(plain, "wb") as f:
        f.write(classic_pdf(objects, 1))
    subprocess.run(["qpdf", "--object-streams=generate", plain, path], check=True)
    os.unlink(plain)


def large_pdf(path, pages=2000, megabytes=10):
    rng = random.Random(7)
    per_page = megabytes * 1_000_000 // pages
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
    kids = b" ".join(b"%d 0 R" % (3 + 2 * i) for i in range(pages))
    objects[2] = b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % pages
    for i in range(pages):
        page = 3 + 2 * i
        objects[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                         b"/Contents %d 0 R >>" % (page + 1))
        lines = []
        size = 0
        while size < per_page:
            line = b"%d %d m %d %d l S\n" % (rng.randrange(595), rng.randrange(842),
                                             rng.randrange(595), rng.randrange(842))
            lines.append(line)
            size += len(line)
        content = b"".join(lines)
        objects[page + 1] = (b"<< /Length %d >>\nstream\n" % len(content) + content +
                             b"\nendstream")
    with open(path, "wb") as f:
        f.write(classic_pdf(objects, 1))


def pdf_text(text):
    """A PDF literal string of a Latin-1 text."""
    raw = text.encode("latin-1")
    return b"(" + raw.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)") + b")"


def pages_pdf(path, contents):
    """A PDF of A4 pages, one per content stream (bytes), with Helvetica as /F1."""
    pages = len(contents)
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                  b"/Encoding /WinAnsiEncoding >>"}
    kids = b" ".join(b"%d 0 R" % (4 + 2 * i) for i in range(pages))
    objects[2] = b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % pages
    for i, content in enumerate(contents):
        page = 4 + 2 * i
        objects[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                         b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (page + 1))
        objects[page + 1] = (b"<< /Length %d >>\nstream\n" % len(content) + content +
                             b"\nendstream")
    with open(path, "wb") as f:
        f.write(classic_pdf(objects, 1))


WORDS = ("el la de que en los del se las por un para con una su al lo como más pero sus le ya "
         "o este sí porque esta entre cuando muy sin sobre también me hasta hay donde quien desde "
         "todo nos durante todos uno les ni contra otros ese eso ante ellos e esto mí antes "
         "algunos qué unos yo otro otras otra él tanto esa estos mucho quienes nada muchos cual "
         "solicitud expediente administración resolución procedimiento interesado documento "
         "plazo notificación registro").split()


def text_pdf(path, pages=2400, slips=False):
    """Running text: 50 lines of about 95 characters a page; with slips, the last four lines of
    every page are a reply slip whose «NIF:» and «Domicilio:» stand before fill lines."""
    rng = random.Random(11)
    contents = []
    for i in range(pages):
        lines = [b"BT /F1 10 Tf 12 TL 60 790 Td"]
        lines.append(pdf_text("Capítulo %d. Página %d" % (i // 20 + 1, i + 1)) + b" Tj T*")
        for n in range(50):
            if slips and n >= 46:
                lines.append(pdf_text(SLIP[n - 46]) + b" Tj T*")
                continue
            words, size = [], 0
            while size < 90:
                w = rng.choice(WORDS)
                words.append(w)
                size += len(w) + 1
            lines.append(pdf_text(" ".join(words)) + b" Tj T*")
        lines.append(b"ET")
        contents.append(b"\n".join(lines))
    pages_pdf(path, contents)


SLIP = ("Nombre y apellidos: " + "_" * 60, "NIF: " + "_" * 20 + "   Teléfono: " + "_" * 25,
        "Domicilio: " + "_" * 64, "En ________________, a ____ de ______________ de 20__")


LABELS = ("Nombre", "Primer apellido", "Segundo apellido", "NIF/NIE", "Domicilio", "Municipio",
          "Provincia", "Código postal", "Teléfono", "Correo electrónico")


def flat_form_pdf(path, pages=200):
    """A flat form: per page a heading, ten labelled boxes, a tick column under «Sí» and «No»,
    a fill line and a paragraph, all drawn into the page."""
    rng = random.Random(13)
    contents = []
    for i in range(pages):
        text = [b"BT /F1 12 Tf 60 790 Td " + pdf_text("ANEXO %d. SOLICITUD" % (i + 1)) +
                b" Tj ET",
                b"BT /F1 11 Tf 60 765 Td " + pdf_text("1. Datos del solicitante") + b" Tj ET"]
        graphics = [b"0.8 w"]
        y = 730
        for label in LABELS:
            text.append(b"BT /F1 10 Tf 60 %d Td " % y + pdf_text(label) + b" Tj ET")
            graphics.append(b"200 %d 330 20 re S" % (y - 6))
            y -= 28
        text.append(b"BT /F1 10 Tf 400 %d Td " % y + pdf_text("Sí") + b" Tj ET")
        text.append(b"BT /F1 10 Tf 460 %d Td " % y + pdf_text("No") + b" Tj ET")
        for k in range(4):
            row = y - 22 - 20 * k
            text.append(b"BT /F1 10 Tf 60 %d Td " % (row + 2) +
                        pdf_text("Declaración %d del interesado" % (k + 1)) + b" Tj ET")
            graphics.append(b"400 %d 12 12 re S 460 %d 12 12 re S" % (row, row))
        y -= 120
        text.append(b"BT /F1 10 Tf 60 %d Td " % y +
                    pdf_text("Observaciones: " + "_" * 70) + b" Tj ET")
        y -= 30
        paragraph = [b"BT /F1 9 Tf 11 TL 60 %d Td" % y]
        for _ in range(12):
            paragraph.append(pdf_text(" ".join(rng.choice(WORDS) for _ in range(16))) + b" Tj T*")
        paragraph.append(b"ET")
        contents.append(b"\n".join(graphics + text + paragraph))
    pages_pdf(path, contents)


def flat_thousand_pdf(path, pages=1000, fields=22):
    """A flat form of 22 labelled boxes a page; a picture that shows nothing inside the first box
    of each page leaves that cell in doubt until a slice of the page is drawn."""
    contents = []
    for i in range(pages):
        lines = [b"0.8 w"]
        for k in range(fields):
            y = 790 - 34 * k
            lines.append(b"BT /F1 10 Tf 72 %d Td " % y + pdf_text("Dato numero %d" % (k + 1)) +
                         b" Tj ET")
            lines.append(b"200 %d 250 20 re S" % (y - 6))
        lines.append(b"q 30 0 0 8 300 786 cm BI /W 1 /H 1 /IM true /BPC 1 ID \xff EI Q")
        contents.append(b"\n".join(lines))
    pages_pdf(path, contents)


FILLABLE_LABELS = LABELS + ("Fecha de nacimiento", "Nacionalidad", "IBAN")


def fillable_form_pdf(path, pages):
    """A fillable form: on every page 13 labelled text fields, each widget with an appearance
    stream of its own (the first three filled in and showing their values), all of them listed in
    the catalog's /AcroForm."""
    objects = {3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                  b"/Encoding /WinAnsiEncoding >>"}
    per_page = 2 + 2 * len(FILLABLE_LABELS)
    first = 5
    kids, fields = [], []
    for i in range(pages):
        page = first + per_page * i
        kids.append(b"%d 0 R" % page)
        text, annots = [], []
        for k, label in enumerate(FILLABLE_LABELS):
            y = 780 - 56 * k
            text.append(b"BT /F1 10 Tf 60 %d Td " % (y + 24) + pdf_text(label) + b" Tj ET")
            widget, appearance = page + 2 + 2 * k, page + 3 + 2 * k
            annots.append(b"%d 0 R" % widget)
            fields.append(b"%d 0 R" % widget)
            value = "Valor %d de la hoja %d" % (k + 1, i + 1) if k < 3 else ""
            shown = (b"/Tx BMC BT /Helv 10 Tf 0 g 2 6 Td " + pdf_text(value) + b" Tj ET EMC"
                     if value else b"/Tx BMC EMC")
            objects[widget] = (b"<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 /P %d 0 R "
                               b"/Rect [60 %d 400 %d] /T " % (page, y, y + 20) +
                               pdf_text("hoja%d_campo%d" % (i + 1, k + 1)) +
                               (b" /V " + pdf_text(value) if value else b"") +
                               b" /DA (/Helv 10 Tf 0 g) /AP << /N %d 0 R >> >>" % appearance)
            objects[appearance] = (b"<< /Type /XObject /Subtype /Form /BBox [0 0 340 20] "
                                   b"/Resources << /Font << /Helv 3 0 R >> >> /Length %d >>\n"
                                   b"stream\n" % len(shown) + shown + b"\nendstream")
        content = b"\n".join(text)
        objects[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                         b"/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R "
                         b"/Annots [" % (page + 1) + b" ".join(annots) + b"] >>")
        objects[page + 1] = (b"<< /Length %d >>\nstream\n" % len(content) + content +
                             b"\nendstream")
    objects[1] = b"<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>"
    objects[2] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % pages
    objects[4] = (b"<< /Fields [" + b" ".join(fields) + b"] /DA (/Helv 0 Tf 0 g) "
                  b"/DR << /Font << /Helv 3 0 R >> >> >>")
    with open(path, "wb") as f:
        f.write(classic_pdf(objects, 1))


def make_identity(folder):
    """An NSS database in folder/nssdb with one RSA-2048 identity; returns its SHA-1."""
    key, cert, p12 = (os.path.join(folder, n) for n in ("key.pem", "cert.pem", "id.p12"))
    db = os.path.join(folder, "nssdb")
    if os.path.exists(cert) and os.path.isdir(db):
        der = subprocess.run(["openssl", "x509", "-in", cert, "-outform", "DER"],
                             capture_output=True, check=True).stdout
        return db, hashlib.sha1(der).hexdigest().upper()
    shutil.rmtree(db, ignore_errors=True)
    os.makedirs(db)
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
             "stderr": subprocess.DEVNULL, "check": True}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
                    "-subj", "/CN=PRUEBA BANCO", "-keyout", key, "-out", cert], **quiet)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12,
                    "-passout", "pass:p12", "-name", "banco"], **quiet)
    subprocess.run(["certutil", "-N", "-d", "sql:" + db, "--empty-password"], **quiet)
    subprocess.run(["pk12util", "-i", p12, "-d", "sql:" + db, "-W", "p12"], **quiet)
    der = subprocess.run(["openssl", "x509", "-in", cert, "-outform", "DER"],
                         capture_output=True, check=True).stdout
    return db, hashlib.sha1(der).hexdigest().upper()


def measure(argv):
    """Wall seconds and peak RSS (MB) of one run of argv (a shell line when a string).

    The peak comes from GNU time: a child forked straight from this (large) Python process would
    report the parent's resident size as its own peak, since Linux carries it across exec."""
    if isinstance(argv, str):
        argv = ["/bin/sh", "-c", argv]
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        process = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        if process.returncode != 0:
            sys.exit("failed: %s\n%s" % (argv, process.stderr.decode(errors="replace")))
        peak_kb = float(report.read().split()[-1])
    return elapsed, peak_kb / 1024.0


def compare(label, ours, theirs, runs, note):
    """Runs the pair alternately; prints medians, ratios and the target."""
    measure(ours), measure(theirs)  # warm the page cache and the loader
    a, b = [], []
    for _ in range(runs):
        a.append(measure(ours))
        b.append(measure(theirs))
    ta, ma = statistics.median(x[0] for x in a), statistics.median(x[1] for x in a)
    tb, mb = statistics.median(x[0] for x in b), statistics.median(x[1] for x in b)
    print("%-32s %8.1f ms %7.1f MB | %8.1f ms %7.1f MB | %5.2fx time %5.2fx mem | %s" %
          (label, ta * 1e3, ma, tb * 1e3, mb, ta / tb, ma / mb, note))
    return ta / tb, ma, mb


def compare_three(label, ours, previous, theirs, runs, note):
    """Runs the three one after the other, round by round; prints the medians of ours and of the
    previous build against theirs, and ours against the previous build."""
    for argv in (ours, previous, theirs):
        measure(argv)  # warm the page cache and the loader
    a, p, b = [], [], []
    for _ in range(runs):
        a.append(measure(ours))
        p.append(measure(previous))
        b.append(measure(theirs))
    ta, tp, tb = (statistics.median(x[0] for x in r) for r in (a, p, b))
    ma, mp, mb = (statistics.median(x[1] for x in r) for r in (a, p, b))
    print("%-32s %8.1f ms %7.1f MB | %8.1f ms %7.1f MB | %5.2fx time %5.2fx mem | %s" %
          (label, ta * 1e3, ma, tb * 1e3, mb, ta / tb, ma / mb, note))
    print("%-32s %8.1f ms %7.1f MB | %8.1f ms %7.1f MB | %5.2fx time %5.2fx mem | previous" %
          ("", tp * 1e3, mp, tb * 1e3, mb, tp / tb, mp / mb))

    def ratios(x, y):
        r = sorted(i[0] / j[0] for i, j in zip(x, y))
        return "%.2fx (%.2f-%.2f)" % (statistics.median(r), r[0], r[-1])
    print("%-32s round by round: ours/previous %s, ours/%s %s, previous/%s %s" %
          ("", ratios(a, p), theirs[0], ratios(a, b), theirs[0], ratios(p, b)))


def compare_growth(label, short, long, previous, runs, note):
    """A reader on a short and a long file, round by round (with `previous`, another build's
    reader too): prints the medians and how much longer the long file takes."""
    argvs = [short, long] + ([[previous] + short[1:], [previous] + long[1:]] if previous else [])
    for argv in argvs:
        measure(argv)  # warm the page cache and the loader
    times = [[] for _ in argvs]
    for _ in range(runs):
        for k, argv in enumerate(argvs):
            times[k].append(measure(argv)[0])
    medians = [statistics.median(t) for t in times]
    print("%-32s %8.1f ms | %8.1f ms | %5.2fx | %s" %
          (label, medians[0] * 1e3, medians[1] * 1e3, medians[1] / medians[0], note))
    if previous:
        print("%-32s %8.1f ms | %8.1f ms | %5.2fx | previous" %
              ("", medians[2] * 1e3, medians[3] * 1e3, medians[3] / medians[2]))


def compare_forms(form, work, runs, previous=None, cases=None):
    """The form reader on long text documents, on long flat forms stored through each filter and
    on a long manual, against pdftotext; with `previous` (another build's pdfform), that build
    too in the same rounds."""
    text, flat = os.path.join(work, "text-2400.pdf"), os.path.join(work, "flat-200.pdf")
    slips = os.path.join(work, "slips-2400.pdf")
    thousand = os.path.join(work, "flat-1000.pdf")
    fillable = {n: os.path.join(work, "fillable-%d.pdf" % n) for n in (200, 1000)}
    flatform = os.path.join(os.path.dirname(form), "flatformpdf")
    generated = [("printed-200.pdf", ["200", "impreso"]),
                 ("rounded-200.pdf", ["200", "redondeado"]),
                 ("tables-200.pdf", ["200", "tablas"]),
                 ("ticks-200.pdf", ["200", "casillas"]),
                 ("printed-a85-200.pdf", ["200", "impreso", "--filtro", "a85-flate"]),
                 ("round-ends-200.pdf", ["200", "redondeado", "--esquinas", "0.5", "--filtro",
                                         "a85-flate"]),
                 ("quarter-lzw-200.pdf", ["200", "redondeado", "--esquinas", "0.25", "--filtro",
                                          "lzw"]),
                 ("tables-lzw-200.pdf", ["200", "tablas", "--filtro", "lzw"]),
                 ("manual-lzw-460.pdf", ["460", "manual", "--filtro", "lzw"]),
                 ("box-ends-200.pdf", ["200", "cajas", "--esquinas", "0.5", "--trazo", "2",
                                       "--alto", "14"]),
                 ("box-corners-200.pdf", ["200", "cajas", "--esquinas", "0.45", "--trazo", "2",
                                          "--alto", "24"])]
    if not os.path.exists(text):
        text_pdf(text)
    if not os.path.exists(slips):
        text_pdf(slips, slips=True)
    if not os.path.exists(flat):
        flat_form_pdf(flat)
    if not os.path.exists(thousand):
        flat_thousand_pdf(thousand)
    for n, path in fillable.items():
        if not os.path.exists(path):
            fillable_form_pdf(path, n)
    paths = {}
    for name, args in generated:
        path = paths[name] = os.path.join(work, name)
        if not os.path.exists(path):
            subprocess.run([flatform, args[0], path] + args[1:], check=True)
    files = [text, slips, flat, thousand] + list(fillable.values()) + list(paths.values())
    print("files: %s; %d runs each, medians" %
          (", ".join("%s (%.1f MB)" % (os.path.basename(p), os.path.getsize(p) / 1e6)
                     for p in files), runs))
    print("%-32s %23s | %23s |" % ("case", "ours", "pdftotext"))
    for name, label, path, note in (
            ("text", "form reader, text 2,400 pages", text, "target <= 2x time"),
            ("slips", "form reader, text + slips 2,400", slips, "target <= 2x time"),
            ("flat", "form reader, flat form 200 pp.", flat, "target <= 6x time"),
            ("printed", "form reader, printed form 200", paths["printed-200.pdf"],
             "target <= 6x time"),
            ("rounded", "form reader, rounded form 200", paths["rounded-200.pdf"],
             "target <= 6x time"),
            ("tables", "form reader, tables form 200", paths["tables-200.pdf"],
             "target <= 6x time"),
            ("ticks", "form reader, tick grids 200", paths["ticks-200.pdf"],
             "target <= 6x time"),
            ("printed-a85", "printed 200, ASCII85+Flate", paths["printed-a85-200.pdf"],
             "target <= 6x time"),
            ("round-ends", "round ends 200, ASCII85+Flate", paths["round-ends-200.pdf"],
             "target <= 6x time"),
            ("quarter-lzw", "quarter corners 200, LZW", paths["quarter-lzw-200.pdf"],
             "target <= 6x time"),
            ("tables-lzw", "tables 200, LZW", paths["tables-lzw-200.pdf"], "target <= 6x time"),
            ("manual", "manual 460 pages, LZW", paths["manual-lzw-460.pdf"],
             "target <= 6x time"),
            ("box-ends", "boxes, round ends, 2 pt, 200", paths["box-ends-200.pdf"],
             "target <= 6x time"),
            ("box-corners", "boxes, corners 0.45, 2 pt, 200", paths["box-corners-200.pdf"],
             "target <= 6x time"),
            ("thousand", "flat form 1,000 pp., slices", thousand, "target: read whole")):
        if cases and name not in cases:
            continue
        reader = [form, path, "--time-limit", "600"]
        out = subprocess.run(reader, capture_output=True, check=True).stdout
        reading = json.loads(out)
        print("%s: %d of %d pages read, %d read whole, %d fields" %
              (os.path.basename(path), reading["reading"]["pagesRead"],
               reading["reading"]["pageCount"], reading["reading"].get("pagesWhole", 0),
               len(reading["fields"])))
        pdftotext = ["pdftotext", path, "/dev/null"]
        if previous:
            before = [previous] + reader[1:]
            same = subprocess.run(before, capture_output=True, check=True).stdout == out
            print("  the previous build reads the same: %s" % ("yes" if same else "NO"))
            compare_three(label, reader, before, pdftotext, runs, note)
        else:
            compare(label, reader, pdftotext, runs, note)
    if not cases or "fillable" in cases:
        readers = [[form, fillable[n], "--time-limit", "600"] for n in (200, 1000)]
        for argv in readers:
            reading = json.loads(subprocess.run(argv, capture_output=True, check=True).stdout)
            print("%s: %d of %d pages read, %d fields" %
                  (os.path.basename(argv[1]), reading["reading"]["pagesRead"],
                   reading["reading"]["pageCount"], len(reading["fields"])))
        print("%-32s %11s | %11s |" % ("case", "200 pages", "1,000 pages"))
        compare_growth("form reader, fillable form", readers[0], readers[1], previous, runs,
                       "target <= 5.5x")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="the build folder (holds tests/tools)")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--work", help="scratch folder (default: a new temporary one)")
    parser.add_argument("--previous",
                        help="another build folder whose pdfsign and pdfform to compare with")
    parser.add_argument("--only", default="open,sign,forms",
                        help="groups of cases, comma-separated: open, sign, forms")
    parser.add_argument("--cases", help="form cases, comma-separated: text, slips, flat, "
                        "printed, rounded, tables, printed-a85, round-ends, quarter-lzw, "
                        "tables-lzw, manual, box-ends, box-corners, thousand, fillable (all by "
                        "default)")
    args = parser.parse_args()
    groups = set(args.only.split(","))
    tools = os.path.join(os.path.abspath(args.build), "tests", "tools")
    inspect, sign = os.path.join(tools, "pdfinspect"), os.path.join(tools, "pdfsign")
    form, flatform = os.path.join(tools, "pdfform"), os.path.join(tools, "flatformpdf")
    needed = ([inspect] if "open" in groups else []) + ([sign] if "sign" in groups else []) + \
        ([form, flatform] if "forms" in groups else [])
    for tool in needed:
        if not os.access(tool, os.X_OK):
            sys.exit("missing %s: build the pdfinspect, pdfsign, pdfform and flatformpdf targets"
                     % tool)

    work = args.work or tempfile.mkdtemp(prefix="tindra-compare-")
    os.makedirs(work, exist_ok=True)
    if "forms" in groups:
        previous_form = (os.path.join(os.path.abspath(args.previous), "tests", "tools", "pdfform")
                         if args.previous else None)
        compare_forms(form, work, args.runs, previous_form,
                      set(args.cases.split(",")) if args.cases else None)
        if groups == {"forms"}:
            if not args.work:
                shutil.rmtree(work)
            return
    many, large = os.path.join(work, "many-objects.pdf"), os.path.join(work, "large.pdf")
    if not os.path.exists(many):
        many_objects_pdf(many)
    if not os.path.exists(large):
        large_pdf(large)
    db, sha1 = make_identity(work)
    signed, copy = os.path.join(work, "signed.pdf"), os.path.join(work, "copy.pdf")

    print("files: %s (%.1f MB), %s (%.1f MB); %d runs each, medians" %
          (many, os.path.getsize(many) / 1e6, large, os.path.getsize(large) / 1e6, args.runs))
    print("%-32s %23s | %23s |" % ("case", "ours", "reference"))
    if "open" in groups:
        compare("open many-objects (vs qpdf)", [inspect, many], ["qpdf", "--show-npages", many],
                args.runs, "target <= 1.5x time, <= 2x memory")
        compare("open large (vs qpdf)", [inspect, large], ["qpdf", "--show-npages", large],
                args.runs, "target <= 1.0x time")
    if "sign" not in groups:
        if not args.work:
            shutil.rmtree(work)
        return
    floor = "sha256sum '%s' >/dev/null && cp '%s' '%s'" % (large, large, copy)
    _, peak, _ = compare("sign large (vs sha256+copy)",
                         [sign, "--nssdb", db, "--cert", sha1, large, signed], floor,
                         args.runs, "target <= 2.0x time")
    if args.previous:
        previous = os.path.join(os.path.abspath(args.previous), "tests", "tools", "pdfsign")
        compare("sign large (vs previous build)",
                [sign, "--nssdb", db, "--cert", sha1, large, signed],
                [previous, "--nssdb", db, "--cert", sha1, large, copy], args.runs, previous)
    size = os.path.getsize(large) / (1024.0 * 1024.0)
    print("pdfsign peak %.1f MB against file + 16 MB = %.1f MB" % (peak, size + 16))
    # An invisible signature on the last page: the page tree is walked through the whole file.
    last = [sign, "--nssdb", db, "--cert", sha1, "--page", "2000", "--rect", "0,0,0,0", large,
            signed]
    if args.previous:
        compare("sign large, last page (vs prev.)", last,
                [previous] + last[1:-1] + [copy], args.runs, previous)
    else:
        runs = [measure(last) for _ in range(5)]
        print("pdfsign on the last page: %.1f ms, peak %.1f MB" %
              (statistics.median(x[0] for x in runs) * 1e3, statistics.median(x[1] for x in runs)))
    # What pdfsign costs whatever the file: the libraries it loads and the NSS database.
    tiny = os.path.join(work, "one-page.pdf")
    with open(tiny, "wb") as f:
        f.write(classic_pdf({1: b"<< /Type /Catalog /Pages 2 0 R >>",
                             2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"}, 1))
    tiny_signed = os.path.join(work, "one-page-signed.pdf")
    fixed = [measure([sign, "--nssdb", db, "--cert", sha1, tiny, tiny_signed]) for _ in range(5)]
    print("pdfsign on a one-page file: %.1f ms, peak %.1f MB (its fixed cost)" %
          (statistics.median(x[0] for x in fixed) * 1e3, statistics.median(x[1] for x in fixed)))
    ok = subprocess.run(["qpdf", "--check", signed], capture_output=True).returncode in (0, 3)
    print("signed output passes qpdf --check: %s" % ("yes" if ok else "NO"))
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
