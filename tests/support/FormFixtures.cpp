/*
 * Builds PDF test files of interactive forms and of flat pages drawn to look like printed forms
 * and manuals. formPDF turns a FormSpec into a classic PDF: it numbers every object first (1 to 4
 * fixed: catalog, page tree, Helvetica, AcroForm), links parents and widgets into field trees,
 * then writes page, content, widget, appearance and XObject objects in number order. The other
 * builders only fill FormSpec pages with content-stream drawing and text, through textOperators
 * and the path helpers, with acroForm off, and leave the writing to formPDF. number, pdfText and
 * name format the values that go into those bodies.
 */
#include "support/FormFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "support/PDFFixtures.h"

namespace formfixtures {
namespace {

// Decodes UTF-8 by the lead byte: below 0x80 one byte, 110xxxxx two, 1110xxxx three, any other
// four; each following byte adds its low six bits. "é" (C3 A9) gives 3 << 6 | 0x29 = 0xE9. A
// sequence cut at the end keeps the bits it has, and i still moves on n bytes.
std::u32string codePoints(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        char32_t cp;
        std::size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F;
            n = 3;
        } else {
            cp = c & 0x07;
            n = 4;
        }
        for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += n;
    }
    return out;
}

// Four decimals, then trailing zeros and a bare point dropped: 12.5 prints "12.5000" and ends
// "12.5"; -0.00001 prints "-0.0000", becomes "-0" and is written "0".
std::string number(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4f", v);
    std::string s = buffer;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

// Lower-left and upper-right corners, as /Rect and /CropBox take them.
std::string rectArray(const Rect& r) {
    return "[" + number(r.minX()) + " " + number(r.minY()) + " " + number(r.maxX()) + " " +
           number(r.maxY()) + "]";
}

// Only parentheses and backslashes are escaped; every other byte goes in as it is.
std::string literal(const std::string& bytes) {
    std::string out = "(";
    for (char c : bytes) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

std::string ref(std::int64_t n) {
    return std::to_string(n) + " 0 R";
}

// A PDF name from a UTF-8 text: bytes outside printable ASCII and delimiters as #xx.
std::string name(std::string_view utf8) {
    std::string out = "/";
    for (char ch : utf8) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Spaces, control bytes, bytes from 0x7F up and the delimiters become #XX, so "Sí" (UTF-8
        // 53 C3 AD) gives "/S#C3#AD"; the buffer holds the three characters and the terminator.
        if (c <= 0x20 || c >= 0x7F ||
            std::string_view("#()<>[]{}/%").find(ch) != std::string_view::npos) {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "#%02X", c);
            out += buffer;
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace

std::string pdfText(std::string_view utf8) {
    // A text of bytes 0x20 to 0x7E goes out as a literal; anything else, DEL included, makes the
    // whole text UTF-16BE hex after the FEFF byte-order mark.
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x7F || static_cast<unsigned char>(c) < 0x20)
            ascii = false;
    if (ascii) return literal(std::string(utf8));
    std::string out = "<FEFF";
    char buffer[8];
    for (char32_t cp : codePoints(utf8)) {
        // Code points above the BMP become a surrogate pair: U+1F600 leaves v = 0xF600, giving
        // D83D here and DE00 on the shared append below.
        if (cp >= 0x10000) {
            char32_t v = cp - 0x10000;
            std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(0xD800 + (v >> 10)));
            out += buffer;
            std::snprintf(buffer, sizeof buffer, "%04X",
                          static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
        } else {
            std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(cp));
        }
        out += buffer;
    }
    return out + ">";
}

std::string textOperators(const TextSpec& text) {
    std::string bytes;
    // Code points below 256 go as one byte each and the rest as '?', since the text is shown in
    // the one-byte font /F1, which every page maps to object 3.
    for (char32_t cp : codePoints(text.text)) bytes += cp < 0x100 ? static_cast<char>(cp) : '?';
    return "BT /F1 " + number(text.size) + " Tf " + number(text.x) + " " + number(text.y) + " Td " +
           literal(bytes) + " Tj ET\n";
}

std::string formPDF(const FormSpec& spec) {
    std::map<std::int64_t, std::string> objects;                          // number -> body
    std::map<std::int64_t, std::pair<std::string, std::string>> streams;  // keys, data
    // Objects 1 to 4 are the catalog, page tree, font and AcroForm dictionary written at the end,
    // so numbering starts at 5.
    std::int64_t next = 5;

    // A content stream's dictionary entries and data, stored through the form's filter.
    auto stored = [&](const std::string& keys, const std::string& content) {
        // A space joins the caller's keys and the filter's only when both are non-empty.
        fixtures::StoredContent s = fixtures::store(content, spec.contentFilter);
        return std::pair{keys + (keys.empty() || s.keys.empty() ? "" : " ") + s.keys, s.data};
    };

    std::vector<std::int64_t> parentNumbers;
    // Every number is handed out before any body is written, so bodies can refer forward. Parents
    // come first, then for each page its page object, its content, each widget followed by its
    // appearance states, then its XObjects: one parent and a page with a two-state widget give
    // parent 5, page 6, content 7, widget 8, appearances 9 and 10.
    for (std::size_t i = 0; i < spec.parents.size(); ++i) parentNumbers.push_back(next++);

    struct PageNumbers {
        std::int64_t page = 0, content = 0;
        std::vector<std::int64_t> widgets, xobjects;
        std::vector<std::vector<std::int64_t>> appearances;
    };
    std::vector<PageNumbers> pages;
    for (const FormPageSpec& p : spec.pages) {
        PageNumbers n;
        n.page = next++;
        n.content = next++;
        for (const WidgetSpec& w : p.widgets) {
            n.widgets.push_back(next++);
            std::vector<std::int64_t> ap;
            for (std::size_t k = 0; k < w.states.size(); ++k) ap.push_back(next++);
            n.appearances.push_back(std::move(ap));
        }
        for (std::size_t k = 0; k < p.xobjects.size(); ++k) n.xobjects.push_back(next++);
        pages.push_back(std::move(n));
    }

    std::vector<std::vector<std::int64_t>> kids(spec.parents.size());
    std::vector<std::int64_t> roots;
    // A parent index of 0 or more adds the entry to that parent's /Kids and a negative one to
    // /Fields; parents go first, then widgets page by page, which is the order both lists keep. An
    // index past the end throws from at.
    for (std::size_t i = 0; i < spec.parents.size(); ++i) {
        int parent = spec.parents[i].parent;
        if (parent >= 0)
            kids.at(static_cast<std::size_t>(parent)).push_back(parentNumbers[i]);
        else
            roots.push_back(parentNumbers[i]);
    }
    for (std::size_t p = 0; p < spec.pages.size(); ++p)
        for (std::size_t k = 0; k < spec.pages[p].widgets.size(); ++k) {
            int parent = spec.pages[p].widgets[k].parent;
            if (parent >= 0)
                kids.at(static_cast<std::size_t>(parent)).push_back(pages[p].widgets[k]);
            else
                roots.push_back(pages[p].widgets[k]);
        }

    for (std::size_t i = 0; i < spec.parents.size(); ++i) {
        const ParentSpec& f = spec.parents[i];
        std::string body = "<<";
        if (!f.name.empty()) body += " /T " + pdfText(f.name);
        if (!f.type.empty()) body += " /FT /" + f.type;
        if (f.flags) body += " /Ff " + std::to_string(f.flags);
        if (f.parent >= 0)
            body += " /Parent " + ref(parentNumbers.at(static_cast<std::size_t>(f.parent)));
        // /Kids is written even when empty, and extra goes in unchanged before the close.
        body += " /Kids [";
        for (std::int64_t k : kids[i]) body += " " + ref(k);
        body += " ] " + f.extra + " >>";
        objects[parentNumbers[i]] = body;
    }

    std::string kidsList;
    for (std::size_t p = 0; p < spec.pages.size(); ++p) {
        const FormPageSpec& page = spec.pages[p];
        const PageNumbers& n = pages[p];
        kidsList += " " + ref(n.page);
        std::string content;
        // Text operators come first, then the page's graphics, and the whole stream goes through
        // the form's filter.
        for (const TextSpec& t : page.texts) content += textOperators(t);
        content += page.graphics;
        streams[n.content] = stored("", content);

        std::string annots;
        for (std::size_t k = 0; k < page.widgets.size(); ++k) {
            const WidgetSpec& w = page.widgets[k];
            annots += " " + ref(n.widgets[k]);
            // /F 4 is the annotation's Print flag.
            std::string body = "<< /Type /Annot /Subtype /Widget /F 4 /P " + ref(n.page);
            // rectText, when set, is written in place of the rectangle, as it stands.
            body += " /Rect " + (w.rectText.empty() ? rectArray(w.rect) : w.rectText);
            if (!w.type.empty()) body += " /FT /" + w.type;
            if (!w.name.empty()) body += " /T " + pdfText(w.name);
            if (w.flags) body += " /Ff " + std::to_string(w.flags);
            if (w.maxLength > 0) body += " /MaxLen " + std::to_string(w.maxLength);
            if (w.value) body += " /V " + pdfText(*w.value);
            if (!w.values.empty()) {
                body += " /V [";
                for (const std::string& v : w.values) body += " " + pdfText(v);
                body += " ]";
            }
            if (!w.options.empty()) {
                body += " /Opt [";
                // An option with no export value is written as its shown text alone; otherwise as
                // an [export shown] pair.
                for (const auto& [exported, shown] : w.options)
                    body += exported.empty()
                                ? " " + pdfText(shown)
                                : " [" + pdfText(exported) + " " + pdfText(shown) + "]";
                body += " ]";
            }
            if (w.tooltip) body += " /TU " + pdfText(*w.tooltip);
            if (!w.states.empty()) {
                body += " /AP << /N <<";
                for (std::size_t s = 0; s < w.states.size(); ++s) {
                    body += " " + name(w.states[s]) + " " + ref(n.appearances[k][s]);
                    // Every state but Off draws a short diagonal stroke, in a form box of the
                    // widget's width and height; appearance streams skip the form's filter.
                    std::string draw = w.states[s] == "Off" ? "" : "0 g 2 2 m 8 8 l S\n";
                    streams[n.appearances[k][s]] = {"/Type /XObject /Subtype /Form /BBox [0 0 " +
                                                        number(w.rect.width) + " " +
                                                        number(w.rect.height) + "]",
                                                    draw};
                }
                body += " >> >>";
                if (!w.state.empty()) body += " /AS " + name(w.state);
            }
            // Text and choice fields get a default appearance in Helv, which the AcroForm's /DR
            // maps to object 3.
            if (w.type == "Tx" || w.type == "Ch") body += " /DA (/Helv 10 Tf 0 g)";
            if (w.parent >= 0)
                body += " /Parent " + ref(parentNumbers.at(static_cast<std::size_t>(w.parent)));
            body += " " + w.extra + " >>";
            objects[n.widgets[k]] = body;
        }
        // Every page's parent is the single page tree, object 2, which lists the pages in spec
        // order with their count.
        std::string pageBody = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(page.width) +
                               " " + number(page.height) + "]";
        if (page.cropBox) pageBody += " /CropBox " + rectArray(*page.cropBox);
        if (page.rotate) pageBody += " /Rotate " + std::to_string(page.rotate);
        std::string xobjects;
        for (std::size_t k = 0; k < page.xobjects.size(); ++k) {
            const XObjectSpec& x = page.xobjects[k];
            xobjects += " " + name(x.name) + " " + ref(n.xobjects[k]);
            std::string keys = "/Type /XObject /Subtype /Form /BBox " + rectArray(x.bbox);
            if (!x.matrix.empty()) keys += " /Matrix [" + x.matrix + "]";
            streams[n.xobjects[k]] = stored(keys, x.content);
        }
        pageBody += " /Resources << /Font << /F1 3 0 R >>";
        if (!xobjects.empty()) pageBody += " /XObject <<" + xobjects + " >>";
        pageBody += " >> /Contents " + ref(n.content);
        if (!annots.empty()) pageBody += " /Annots [" + annots + " ]";
        objects[n.page] = pageBody + " >>";
    }

    std::string rootList;
    for (std::int64_t r : roots) rootList += " " + ref(r);
    // Object 4 is written whether or not the catalog points to it, since the writing loop needs
    // every number from 1 to next - 1.
    objects[1] = spec.acroForm ? "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>"
                               : "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Pages /Kids [" + kidsList + " ] /Count " +
                 std::to_string(spec.pages.size()) + " >>";
    objects[3] =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    objects[4] =
        "<< /Fields [" + rootList + " ] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >>";

    fixtures::FixtureWriter writer;
    // Objects go out in number order; a number in neither map means the numbering and the bodies
    // disagree, and throws logic_error.
    for (std::int64_t k = 1; k < next; ++k) {
        if (auto o = objects.find(k); o != objects.end()) {
            writer.object(k, o->second);
        } else if (auto s = streams.find(k); s != streams.end()) {
            writer.stream(k, s->second.first, s->second.second);
        } else {
            throw std::logic_error("form fixture: object " + std::to_string(k) + " not written");
        }
    }
    return writer.finishClassic("/Root 1 0 R");
}

const std::vector<std::string>& printedFormLabels() {
    static const std::vector<std::string> labels = {
        "Nombre",    "Primer apellido", "Segundo apellido", "NIF / NIE",
        "Domicilio", "Municipio",       "Provincia",        "Telefono"};
    return labels;
}

// Every page has the same layout, only the sheet number in its heading changing with p; with
// acroForm off, the catalog has no /AcroForm.
FormSpec printedFlatForm(int pageCount) {
    FormSpec spec;
    spec.acroForm = false;
    for (int p = 0; p < pageCount; ++p) {
        FormPageSpec& page = spec.pages.emplace_back();
        // Drawn in order, bands under their texts.
        std::string& g = page.graphics;
        auto text = [&](double x, double y, const std::string& s, double size) {
            g += textOperators({x, y, s, size});
        };
        auto band = [&](double x, double y, double width, double height, const char* grey) {
            g += std::string(grey) + " g " + number(x) + " " + number(y) + " " + number(width) +
                 " " + number(height) + " re f 0 g\n";
        };
        // The logo: a disc of four curves and a leaf of two, filled in colour.
        g += "0.1 0.3 0.6 rg 70 800 m 70 811.05 61.05 820 50 820 c 38.95 820 30 811.05 30 800 c "
             "30 788.95 38.95 780 50 780 c 61.05 780 70 788.95 70 800 c f\n"
             "0.8 0.6 0.1 rg 80 785 m 95 815 110 815 120 785 c 105 795 95 795 80 785 c f 0 g\n";
        text(130, 806, "MINISTERIO DE EJEMPLO", 9);
        text(130, 788, "SOLICITUD DE AYUDA - HOJA " + std::to_string(p + 1), 12);

        // A box stroked with rounded corners of radius r, each corner a Bézier curve.
        auto rounded = [&](double x, double y, double width, double height, double r) {
            // k = 0.5523 r sets the control points so that each corner curve follows a quarter
            // circle closely.
            const double k = 0.5523 * r, x1 = x + width, y1 = y + height;
            auto n = [](double v) { return number(v) + " "; };
            g += "0.5 w " + n(x + r) + n(y) + "m " + n(x1 - r) + n(y) + "l " + n(x1 - r + k) +
                 n(y) + n(x1) + n(y + r - k) + n(x1) + n(y + r) + "c " + n(x1) + n(y1 - r) + "l " +
                 n(x1) + n(y1 - r + k) + n(x1 - r + k) + n(y1) + n(x1 - r) + n(y1) + "c " +
                 n(x + r) + n(y1) + "l " + n(x + r - k) + n(y1) + n(x) + n(y1 - r + k) + n(x) +
                 n(y1 - r) + "c " + n(x) + n(y + r) + "l " + n(x) + n(y + r - k) + n(x + r - k) +
                 n(y) + n(x + r) + n(y) + "c h S\n";
        };

        band(40, 750, 515, 16, "0.75");
        text(44, 754, "1. DATOS DEL SOLICITANTE", 10);
        // Labels on grey bands against their boxes; the lower half of the boxes rounded.
        for (std::size_t i = 0; i < printedFormLabels().size(); ++i) {
            // Rows are 26 pt apart from 720 down, so the eighth label's band sits at 538.
            const double y = 720 - 26.0 * static_cast<double>(i);
            band(40, y, 150, 18, "0.85");
            // The first four boxes are plain rectangles; the rest take the rounded path with
            // radius 2.
            if (i < 4)
                g += "0.5 w 190 " + number(y) + " 365 18 re S\n";
            else
                rounded(190, y, 365, 18, 2);
            text(44, y + 5, printedFormLabels()[i], 9);
        }

        band(40, 500, 515, 16, "0.75");
        text(44, 504, "2. OBSERVACIONES", 10);
        band(40, 430, 150, 50, "0.85");
        rounded(190, 430, 365, 50, 2);
        text(44, 462, "Observaciones", 9);
        text(44, 400, "Localidad: ______________________", 9);
        text(300, 400, "Fecha: ______________", 9);

        band(40, 360, 515, 16, "0.75");
        text(44, 364, "3. DECLARACIONES", 10);
        text(480, 338, "Si", 9);
        text(515, 338, "No", 9);
        const char* questions[] = {"Declaro que los datos son ciertos",
                                   "Autorizo la consulta de mis datos",
                                   "Solicito la ayuda en plazo"};
        for (int k = 0; k < 3; ++k) {
            const double y = 315 - 20.0 * k;
            text(44, y + 1, questions[k], 9);
            g += "0.5 w 480 " + number(y) + " 10 10 re 515 " + number(y) + " 10 10 re S\n";
        }
        // The notice on data protection, in small print.
        const char* notice[] = {
            "INFORMACION BASICA SOBRE PROTECCION DE DATOS",
            "Responsable: la unidad gestora del procedimiento. Finalidad: tramitar la solicitud y",
            "comprobar los requisitos de la ayuda. Legitimacion: el cumplimiento de una obligacion",
            "legal y el ejercicio de poderes publicos. Destinatarios: no se cederan datos,",
            "salvo obligacion legal. Derechos: acceder, rectificar y suprimir los datos, asi como",
            "otros derechos, como se explica en la informacion adicional. Informacion adicional:",
            "puede consultarla en la sede electronica del organismo, en el apartado de proteccion",
            "de datos, o solicitarla en cualquiera de sus oficinas de asistencia en materia de",
            "registros. Los datos se conservaran durante el tiempo necesario para cumplir con la",
            "finalidad para la que se recabaron y para determinar las posibles responsabilidades.",
            "La presentacion de esta solicitud implica la aceptacion de las bases de la ayuda",
            "y la declaracion de que todos los datos consignados son veraces."};
        // Twelve lines of 7 pt type, 10 pt apart, from 230 down to 120.
        for (int k = 0; k < 12; ++k) text(44, 230 - 10.0 * k, notice[k], 7);
    }
    return spec;
}

namespace {

// A box stroked 0.5 pt wide with corners rounded to radius r, each corner one Bézier curve.
std::string roundedBox(double x, double y, double width, double height, double r) {
    // The same path as printedFlatForm's own rounded box: from the bottom edge counter-clockwise,
    // closed with h before the stroke.
    const double k = 0.5523 * r, x1 = x + width, y1 = y + height;
    auto n = [](double v) { return number(v) + " "; };
    return "0.5 w " + n(x + r) + n(y) + "m " + n(x1 - r) + n(y) + "l " + n(x1 - r + k) + n(y) +
           n(x1) + n(y + r - k) + n(x1) + n(y + r) + "c " + n(x1) + n(y1 - r) + "l " + n(x1) +
           n(y1 - r + k) + n(x1 - r + k) + n(y1) + n(x1 - r) + n(y1) + "c " + n(x + r) + n(y1) +
           "l " + n(x + r - k) + n(y1) + n(x) + n(y1 - r + k) + n(x) + n(y1 - r) + "c " + n(x) +
           n(y + r) + "l " + n(x) + n(y + r - k) + n(x + r - k) + n(y) + n(x + r) + n(y) +
           "c h S\n";
}

std::string filled(double x, double y, double width, double height, const char* grey) {
    // Ends with 0 g so that later text and strokes are black again.
    return std::string(grey) + " g " + number(x) + " " + number(y) + " " + number(width) + " " +
           number(height) + " re f 0 g\n";
}

// The logo of the forms: a disc of four curves and a leaf of two, filled in colour.
std::string logo(double x, double y) {
    auto n = [](double v) { return number(v) + " "; };
    // A disc centred at (x + 20, y + 20) with radius 20, k = 11.05 being its curve control offset;
    // logo(30, 780) writes the same path as printedFlatForm's inline logo.
    const double cx = x + 20, cy = y + 20, r = 20, k = 11.05;
    return "0.1 0.3 0.6 rg " + n(cx + r) + n(cy) + "m " + n(cx + r) + n(cy + k) + n(cx + k) +
           n(cy + r) + n(cx) + n(cy + r) + "c " + n(cx - k) + n(cy + r) + n(cx - r) + n(cy + k) +
           n(cx - r) + n(cy) + "c " + n(cx - r) + n(cy - k) + n(cx - k) + n(cy - r) + n(cx) +
           n(cy - r) + "c " + n(cx + k) + n(cy - r) + n(cx + r) + n(cy - k) + n(cx + r) + n(cy) +
           "c f\n0.8 0.6 0.1 rg " + n(x + 50) + n(y + 5) + "m " + n(x + 65) + n(y + 35) +
           n(x + 80) + n(y + 35) + n(x + 90) + n(y + 5) + "c " + n(x + 75) + n(y + 15) +
           n(x + 65) + n(y + 15) + n(x + 50) + n(y + 5) + "c f 0 g\n";
}

const std::vector<std::string>& tableLabels() {
    // Eleven labels: tablesPage's first table takes 0 to 4, its second 5 to 10.
    static const std::vector<std::string> labels = {
        "Nombre",        "Primer apellido", "Segundo apellido", "NIF / NIE",
        "Nacionalidad",  "Domicilio",       "Codigo postal",    "Municipio",
        "Provincia",     "Telefono",        "Correo electronico"};
    return labels;
}

FormPageSpec roundedPage(int p, std::optional<double> cornerShare) {
    FormPageSpec page;
    std::string& g = page.graphics;
    auto text = [&](double x, double y, const std::string& s, double size) {
        g += textOperators({x, y, s, size});
    };
    g += logo(30, 780);
    text(130, 806, "MINISTERIO DE EJEMPLO", 9);
    text(130, 788, "SOLICITUD DE AYUDA - HOJA " + std::to_string(p + 1), 12);
    g += filled(40, 750, 515, 16, "0.75");
    text(44, 754, "1. DATOS DEL SOLICITANTE", 10);
    // Boxes of 18, 20 and 24 pt, their corners from 4 pt to a quarter of their height, each
    // label centred on its grey band.
    const double heights[] = {18, 18, 18, 18, 20, 20, 24, 24};
    const double radii[] = {4, 4, 4.5, 4.5, 5, 4, 6, 5};
    // The corner of a box of that smaller side.
    auto corner = [&](double side, double own) { return cornerShare ? *cornerShare * side : own; };
    double y = 744;
    for (std::size_t i = 0; i < printedFormLabels().size(); ++i) {
        const double h = heights[i];
        // Each box lies h + 6 below the last: from 744 the first 18 pt box sits at 720 and the two
        // 24 pt ones at 566 and 536. The label's baseline is (h - 6.5) / 2 above the bottom, 5.75
        // for 18 pt.
        y -= h + 6;
        g += filled(40, y, 150, h, "0.85");
        g += roundedBox(190, y, 365, h, corner(h, radii[i]));
        text(44, y + (h - 6.5) / 2, printedFormLabels()[i], 9);
    }
    g += filled(40, 500, 515, 16, "0.75");
    text(44, 504, "2. OBSERVACIONES", 10);
    g += filled(40, 430, 150, 50, "0.85");
    g += roundedBox(190, 430, 365, 50, corner(50, 8));
    text(44, 462, "Observaciones", 9);
    text(44, 400, "Localidad: ______________________", 9);
    text(300, 400, "Fecha: ______________", 9);
    g += filled(40, 360, 515, 16, "0.75");
    text(44, 364, "3. DECLARACIONES", 10);
    text(480, 338, "Si", 9);
    text(515, 338, "No", 9);
    const char* questions[] = {"Declaro que los datos son ciertos",
                               "Autorizo la consulta de mis datos",
                               "Solicito la ayuda en plazo"};
    for (int k = 0; k < 3; ++k) {
        const double ty = 314 - 20.0 * k;
        text(44, ty + 2, questions[k], 9);
        // Tick boxes of 11 pt with corners of 2.5 pt.
        g += roundedBox(479, ty, 11, 11, corner(11, 2.5)) +
             roundedBox(514, ty, 11, 11, corner(11, 2.5));
    }
    for (int k = 0; k < 6; ++k)
        text(44, 230 - 10.0 * k,
             "Texto informativo sobre el tratamiento de los datos personales del solicitante.", 7);
    return page;
}

FormPageSpec tablesPage(int p) {
    FormPageSpec page;
    // The crop box, offset inside a larger media box; the content drawn on it and clipped to it.
    page.width = 660;
    page.height = 920;
    page.cropBox = Rect{31.5, 41.25, 595, 842};
    std::string g = "q 1 0 0 1 31.5 41.25 cm 0 0 595 842 re W n\n";
    auto text = [&](double x, double y, const std::string& s, double size) {
        g += textOperators({x, y, s, size});
    };
    auto rule = [&](double x0, double y0, double x1, double y1) {
        g += number(x0) + " " + number(y0) + " m " + number(x1) + " " + number(y1) + " l\n";
    };
    g += logo(30, 780);
    text(130, 806, "AGENCIA DE EJEMPLO", 9);
    text(130, 788, "DECLARACION RESPONSABLE - HOJA " + std::to_string(p + 1), 12);

    // Two tables of two columns, rows 20 pt high: labels on a grey column, the values right.
    // The first has its grey header row drawn under the rules, the second its section bar drawn
    // over them.
    const std::vector<std::string>& labels = tableLabels();
    auto table = [&](double top, std::size_t from, std::size_t to, const std::string& title,
                     bool headerOver) {
        // A header row and one row per label: table(760, 0, 5, ...) has five rows, its bottom at
        // 760 - 120 = 640, rules at 760, 740 and on down to 640, and a grey label column from 640
        // to 740.
        const double rows = static_cast<double>(to - from), bottom = top - 20 * (rows + 1);
        if (!headerOver) g += filled(40, top - 20, 515, 20, "0.8");
        g += filled(40, bottom, 160, 20 * rows, "0.9");
        g += "0.5 w 0 G\n";
        for (std::size_t k = 0; k <= to - from + 1; ++k)
            rule(40, top - 20.0 * k, 555, top - 20.0 * k);
        rule(40, bottom, 40, top);
        rule(555, bottom, 555, top);
        // The column rule stops at the header row, which spans both columns.
        rule(200, bottom, 200, top - 20);
        g += "S\n";
        // Drawn after the stroke, this bar hides the rules inside the header row; the first
        // table's lighter bar lies under them instead.
        if (headerOver) g += filled(40, top - 20, 515, 20, "0.7");
        text(44, top - 14, title, 10);
        // Each label's baseline is 6.5 pt above the bottom of its row: the first at 726.5, in the
        // row from 720 to 740.
        for (std::size_t k = from; k < to; ++k)
            text(44, top - 20.0 * static_cast<double>(k - from + 2) + 6.5, labels[k], 9);
    };
    table(760, 0, 5, "1. DATOS DEL SOLICITANTE", false);
    table(620, 5, 11, "2. DOMICILIO A EFECTOS DE NOTIFICACIONES", true);
    // A logo of curves beside the second table.
    g += "0.2 0.5 0.3 rg 575 560 m 575 571 566 580 560 580 c 554 580 560 571 560 560 c "
         "560 549 566 540 575 560 c f 0 g\n";

    // The account: 24 boxes in groups of four.
    text(44, 465, "IBAN", 9);
    g += "0.5 w\n";
    // The integer k / 4 adds a 5 pt gap after every four boxes: box 4 starts at 157, and box 23
    // starts at 424 and ends at 437.
    for (int k = 0; k < 24; ++k)
        g += number(100 + 13.0 * k + 5.0 * (k / 4)) + " 459 13 18 re\n";
    g += "S\n";

    // A ruled tick column under a grey section bar: a question in each row, its cells under
    // «Sí» and «No».
    g += filled(40, 436, 515, 18, "0.75");
    text(44, 441, "3. DECLARACIONES", 10);
    text(437, 416, "Sí", 9);
    text(487, 416, "No", 9);
    const char* questions[] = {"Declaro que los datos son ciertos",
                               "Autorizo la consulta de mis datos",
                               "Solicito la ayuda en plazo"};
    g += "0.5 w\n";
    // Five rules from 430 to 350 and four column rules make a header row and three answer rows;
    // the questions' baselines, 396, 376 and 356, sit 6 pt above each row's bottom.
    for (int k = 0; k <= 4; ++k) rule(40, 430 - 20.0 * k, 520, 430 - 20.0 * k);
    for (double x : {40.0, 420.0, 470.0, 520.0}) rule(x, 350, x, 430);
    g += "S\n";
    for (int k = 0; k < 3; ++k) text(44, 396 - 20.0 * k, questions[k], 9);
    for (int k = 0; k < 6; ++k)
        text(44, 300 - 10.0 * k,
             "Texto informativo sobre el tratamiento de los datos personales del declarante.", 7);
    page.graphics = g + "Q\n";
    return page;
}

// Helvetica's advance widths, in thousandths of the size, of the characters of the tick
// columns' headers; others count as a digit.
double headerWidth(const std::string& text, double size) {
    double width = 0;
    for (char32_t c : codePoints(text)) {
        // In thousandths: "N.A." is 722 + 278 + 667 + 278 = 1945, 17.505 pt at size 9; "Sí" is
        // 945, 8.505 pt.
        switch (c) {
            case U'S': case U'A': width += 667; break;
            case U'N': width += 722; break;
            case U'O': width += 778; break;
            case U'I': case U'.': case U'\u00ED': width += 278; break;
            default: width += 556; break;  // digits, 'o'
        }
    }
    return width * size / 1000;
}

FormPageSpec tickGridPage(int p) {
    FormPageSpec page;
    std::string& g = page.graphics;
    auto text = [&](double x, double y, const std::string& s, double size) {
        g += textOperators({x, y, s, size});
    };
    // A header centred over the column of boxes whose middle is at x.
    auto header = [&](double x, double y, const std::string& s) {
        // Half the width to the left of x, so the text's middle falls on the column's middle.
        text(x - headerWidth(s, 9) / 2, y, s, 9);
    };
    // Boxes of four sizes and line widths, from grid to grid and page to page.
    struct Boxes {
        double side, line;
    };
    const Boxes kinds[] = {{10, 0.5}, {12, 0.3}, {8, 1}, {9, 0.75}};
    // The boxes of grid `grid` in the row whose question stands at baseline y, their middles at
    // `columns`, their bottoms 1.5 pt under the baseline.
    auto boxes = [&](int grid, double y, std::initializer_list<double> columns) {
        // (p + grid) % 4 gives each grid on a page, and each page, a different kind: grid 1 on
        // page 0 takes the 12 pt boxes at 0.3 pt.
        const Boxes& k = kinds[(p + grid) % 4];
        g += number(k.line) + " w";
        for (double x : columns)
            g += " " + number(x - k.side / 2) + " " + number(y - 1.5) + " " + number(k.side) +
                 " " + number(k.side) + " re";
        g += " S\n";
    };
    auto bar = [&](double y, const std::string& title) {
        g += filled(40, y, 515, 16, "0.75");
        text(44, y + 4, title, 10);
    };

    g += logo(30, 780);
    text(130, 806, "CONSEJERIA DE EJEMPLO", 9);
    text(130, 788, "CUESTIONARIO DE EVALUACION - HOJA " + std::to_string(p + 1), 12);
    text(44, 764, "Marque con una X la casilla que corresponda a cada pregunta.", 8);

    // 1. A checklist answered «Sí», «No» or «N.A.».
    bar(740, "1. LISTA DE COMPROBACION");
    const char* checks[] = {"Ha presentado la solicitud dentro del plazo",
                            "Esta empadronado en el municipio",
                            "Ha recibido otras ayudas para la misma actividad",
                            "Esta al corriente de sus obligaciones tributarias",
                            "Esta al corriente con la Seguridad Social",
                            "Tiene personas a su cargo",
                            "Dispone de vehiculo propio",
                            "Ejerce una actividad economica",
                            "Es titular de la vivienda",
                            "Ha sido beneficiario en anos anteriores",
                            "Presenta alguna discapacidad reconocida",
                            "Pertenece a una familia numerosa",
                            "Ha justificado las ayudas anteriores",
                            "Autoriza la consulta de sus datos"};
    header(455, 724, "Sí");
    header(495, 724, "No");
    header(535, 724, "N.A.");
    for (int k = 0; k < 14; ++k) {
        const double y = 706 - 16.0 * k;
        text(44, y, checks[k], 9);
        boxes(0, y, {455, 495, 535});
    }

    // 2. A scale from 1 to 5.
    bar(474, "2. VALORACION (1 = NADA SATISFECHO, 5 = MUY SATISFECHO)");
    const char* aspects[] = {"Atencion recibida en la oficina", "Claridad de la informacion",
                             "Tiempo de espera", "Facilidad de los tramites",
                             "Valoracion general"};
    for (int c = 0; c < 5; ++c) header(370 + 35.0 * c, 458, std::to_string(c + 1));
    for (int k = 0; k < 5; ++k) {
        const double y = 440 - 16.0 * k;
        text(44, y, aspects[k], 9);
        boxes(1, y, {370, 405, 440, 475, 510});
    }

    // 3. A ruled table, its answers in cells under «SI» and «NO» on a grey header row.
    bar(352, "3. DOCUMENTACION QUE SE ACOMPANA");
    g += filled(40, 318, 515, 18, "0.85");
    const char* documents[] = {"Copia del documento de identidad",
                               "Certificado de empadronamiento",
                               "Memoria de la actividad",
                               "Presupuesto detallado",
                               "Certificado bancario",
                               "Declaracion de otras ayudas",
                               "Acreditacion de la representacion"};
    // Even pages rule the table at 0.5 pt, odd pages at 0.3 pt.
    g += number(p % 2 == 0 ? 0.5 : 0.3) + " w 0 G\n";
    // Rules under the header row and every row; the columns' rules from top to bottom.
    for (int k = 0; k <= 8; ++k) {
        // The first rule tops the grey header row at 336; the others fall every 16 pt from 318
        // down to 206, where the column rules end.
        const std::string y = number(k == 0 ? 336 : 318 - 16.0 * (k - 1));
        g += "40 " + y + " m 555 " + y + " l\n";
    }
    for (double x : {40.0, 440.0, 497.5, 555.0})
        g += number(x) + " 206 m " + number(x) + " 336 l\n";
    g += "S\n";
    text(44, 323, "Documento", 9);
    // 468.75 and 526.25 are the middles of the cells from 440 to 497.5 and from 497.5 to 555.
    header(468.75, 323, "SI");
    header(526.25, 323, "NO");
    for (int k = 0; k < 7; ++k) text(44, 306.5 - 16.0 * k, documents[k], 9);

    // 4. Two columns of commitments, each with its own «Sí» and «No».
    bar(184, "4. COMPROMISOS");
    const char* commitments[] = {"Comunicar cambios",     "Justificar el gasto",
                                 "Conservar facturas",    "Publicitar la ayuda",
                                 "Admitir controles",     "Reintegrar sobrantes",
                                 "Mantener la actividad", "Cumplir los plazos",
                                 "Informar del resultado", "Facilitar datos"};
    for (double x : {235.0, 505.0}) {
        header(x, 168, "Sí");
        header(x + 27, 168, "No");
    }
    for (int k = 0; k < 10; ++k) {
        // Ten commitments in two columns of five, 14 pt apart from 152: the first five with boxes
        // at 235 and 262, the rest at 505 and 532.
        const double y = 152 - 14.0 * (k % 5);
        const double x = k < 5 ? 235 : 505;
        text(k < 5 ? 44 : 314, y, commitments[k], 9);
        boxes(2, y, {x, x + 27});
    }
    for (int k = 0; k < 2; ++k)
        text(44, 60 - 9.0 * k,
             "Texto informativo sobre el tratamiento de los datos personales del solicitante.", 7);
    return page;
}
}  // namespace

namespace {

// A number as the Python library writes it into content: six significant digits, at most six
// after the point, trailing zeros dropped, and no zero before the point (".85", "-0.5").
std::string generatorNumber(double v) {
    const double size = std::abs(v);
    if (size <= 1e-7) return "0";
    // Six decimals up to 1; above it, six less the integer part of log10, so 123.456789 gets four,
    // "123.4568". 0.85 prints "0.850000", loses its zeros, then its leading zero: ".85". "-0.5"
    // keeps its zero, the first character being '-'. A value just above 1e-7 prints "0.000000" and
    // ends as "0", one character, so it is not erased.
    const int decimals =
        size <= 1 ? 6 : std::clamp(6 - static_cast<int>(std::log10(size)), 0, 6);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    std::string s = buffer;
    if (decimals > 0) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (s.size() > 1 && s[0] == '0') s.erase(0, 1);
    return s;
}

// The library's rounded rectangle: m, l and c operators, closed with h, then `paint`.
std::string generatorRoundRect(double x, double y, double width, double height, double radius,
                               const char* paint) {
    // t = 0.4472 r is the control points' distance from each corner. The path starts on the bottom
    // edge at x + radius and runs counter-clockwise, each corner one c from one edge to the next,
    // then h and the paint operator: S, f or B.
    const double t = 0.4472 * radius;
    const double x0 = x, x1 = x0 + t, x2 = x0 + radius, x3 = x0 + width - radius,
                 x4 = x0 + width - t, x5 = x0 + width;
    const double y0 = y, y1 = y0 + t, y2 = y0 + radius, y3 = y0 + height - radius,
                 y4 = y0 + height - t, y5 = y0 + height;
    auto points = [](std::initializer_list<double> values) {
        std::string out;
        for (double v : values) out += (out.empty() ? "" : " ") + generatorNumber(v);
        return out;
    };
    return points({x2, y0}) + " m " + points({x3, y0}) + " l " +
           points({x4, y0, x5, y1, x5, y2}) + " c " + points({x5, y3}) + " l " +
           points({x5, y4, x4, y5, x3, y5}) + " c " + points({x2, y5}) + " l " +
           points({x1, y5, x0, y4, x0, y3}) + " c " + points({x0, y2}) + " l " +
           points({x0, y1, x1, y0, x2, y0}) + " c h " + paint + "\n";
}

}  // namespace

const std::vector<std::string>& boxDesignLabels() {
    static const std::vector<std::string> labels = {"Domicilio", "Provincia", "IBAN"};
    return labels;
}

FormSpec boxDesignPages(const std::vector<BoxDesign>& designs,
                        std::vector<std::vector<Rect>>* boxes) {
    FormSpec spec;
    spec.acroForm = false;
    // Every stream of these pages is stored as ASCII85 over Flate.
    spec.contentFilter = fixtures::ContentFilter::ascii85Flate;
    // boxes, when given, is cleared and then gets one list of three rectangles per design, in page
    // order.
    if (boxes) boxes->clear();
    // Bottoms and widths of the boxes: their edges fall on every phase of the pixels.
    const double bottoms[] = {700, 650.3, 601.7};
    const double widths[] = {380, 215.5, 301.25};
    for (const BoxDesign& d : designs) {
        FormPageSpec& page = spec.pages.emplace_back();
        std::string& g = page.graphics;
        // An identity cm and a text object that only sets font and leading come before the rest,
        // drawing nothing.
        g += "1 0 0 1 0 0 cm  BT /F1 12 Tf 14.4 TL ET\n";
        g += textOperators({40, 780, "SOLICITUD", 12});
        std::vector<Rect> drawn;
        for (std::size_t k = 0; k < boxDesignLabels().size(); ++k) {
            const Rect box{150, bottoms[k], widths[k], d.height};
            drawn.push_back(box);
            g += textOperators({40, box.y + (d.height - 6.5) / 2, boxDesignLabels()[k], 9});
            const std::string inside = generatorNumber(d.inside) + " g ";
            g += "q " + generatorNumber(d.lineWidth) + " w 0 G ";
            // A filled design paints inside and border with one B; otherwise the inside is filled
            // only when darker than white, and the border stroked on its own. q and Q keep each
            // box's line width and greys from reaching the next.
            if (d.filled) {
                g += inside +
                     generatorRoundRect(box.x, box.y, box.width, box.height, d.radius, "B");
            } else {
                if (d.inside < 1)
                    g += inside +
                         generatorRoundRect(box.x, box.y, box.width, box.height, d.radius, "f");
                g += generatorRoundRect(box.x, box.y, box.width, box.height, d.radius, "S");
            }
            g += "Q\n";
        }
        // The notice on data protection, in small print, under the boxes.
        for (int k = 0; k < 8; ++k)
            g += textOperators(
                {40, 540 - 10.0 * k,
                 "Texto informativo sobre el tratamiento de los datos personales del solicitante.",
                 7});
        if (boxes) boxes->push_back(std::move(drawn));
    }
    return spec;
}

FormSpec flatForm(FlatDesign design, int pageCount, std::optional<double> cornerShare) {
    // printed and manual have builders of their own; only the rounded design uses cornerShare, and
    // any design not matched earlier goes to tickGridPage.
    if (design == FlatDesign::printed) return printedFlatForm(pageCount);
    if (design == FlatDesign::manual) return manualPages(pageCount);
    FormSpec spec;
    spec.acroForm = false;
    for (int p = 0; p < pageCount; ++p)
        spec.pages.push_back(design == FlatDesign::rounded ? roundedPage(p, cornerShare)
                             : design == FlatDesign::tables ? tablesPage(p)
                                                            : tickGridPage(p));
    return spec;
}

const std::vector<std::string>& designFormLabels(FlatDesign design) {
    // Tick grids have no labels, and every design but tables and ticks gets printedFormLabels.
    if (design == FlatDesign::tables) return tableLabels();
    if (design == FlatDesign::ticks) {
        static const std::vector<std::string> none;
        return none;
    }
    return printedFormLabels();
}

std::optional<FlatDesign> flatDesign(std::string_view name) {
    // Any other name gives nullopt.
    if (name == "impreso") return FlatDesign::printed;
    if (name == "manual") return FlatDesign::manual;
    if (name == "redondeado") return FlatDesign::rounded;
    if (name == "tablas") return FlatDesign::tables;
    if (name == "casillas") return FlatDesign::ticks;
    return std::nullopt;
}

FormSpec manualPages(int pageCount) {
    FormSpec spec;
    spec.acroForm = false;
    static const char* words[] = {"el",        "sistema",   "de",       "la",      "firma",
                                  "documento", "usuario",   "con",      "que",     "se",
                                  "configura", "los",       "datos",    "en",      "para",
                                  "cada",      "procedimiento", "una",  "opcion",  "segun",
                                  "ventana",   "archivo",   "campo",    "menu",    "pulse"};
    // A fixed seed and a linear congruential step give each call the same words in the same order;
    // unsigned wrap-around keeps the step defined, and the bits from 16 up pick one of the 25
    // words.
    unsigned seed = 7;
    auto word = [&] {
        seed = seed * 1103515245u + 12345u;
        return std::string(words[(seed >> 16) % (sizeof words / sizeof *words)]);
    };
    // Words are added until the line reaches characters, so the last word can run past it.
    auto sentence = [&](std::size_t characters) {
        std::string line;
        while (line.size() < characters) line += (line.empty() ? "" : " ") + word();
        return line;
    };
    for (int p = 0; p < pageCount; ++p) {
        FormPageSpec& page = spec.pages.emplace_back();
        std::string& g = page.graphics;
        auto text = [&](double x, double y, const std::string& s, double size) {
            g += textOperators({x, y, s, size});
        };
        // Running header and footer over rules.
        text(56, 800, "Manual de usuario - Capitulo " + std::to_string(p / 20 + 1), 8);
        g += "0.5 w 56 795 m 539 795 l S 56 50 m 539 50 l S\n";
        text(290, 38, std::to_string(p + 1), 8);
        // Chapter p / 20 + 1 and section p % 20 + 1: page 25 is section 2.6.
        text(56, 770, std::to_string(p / 20 + 1) + "." + std::to_string(p % 20 + 1) + " " +
                          sentence(30),
             13);
        double y = 745;
        // p % 6 picks the page: 0 a long paragraph, 1 and 4 a table, 2 a figure, 3 a note, 5 text
        // only.
        const int kind = p % 6;
        auto paragraph = [&](int lines) {
            // Each line lowers y by 12 and each paragraph takes another 8: 14 lines from 745 leave
            // y at 569, 52 lines at 113.
            for (int k = 0; k < lines; ++k, y -= 12) text(56, y, sentence(95), 9.5);
            y -= 8;
        };
        paragraph(kind == 0 ? 52 : 14);
        if (kind == 1 || kind == 4) {
            // A ruled table: a header row on grey, short cells.
            const double top = y, rows = 8;
            // Eight rows of 18 pt from y: from 569 the rules run down to 425 and the text goes on
            // at 405.
            g += filled(56, top - 18, 483, 18, "0.85");
            g += "0.5 w 0 G\n";
            for (int r = 0; r <= rows; ++r)
                g += "56 " + number(top - 18 * r) + " m 539 " + number(top - 18 * r) + " l\n";
            for (double x : {56.0, 170.0, 300.0, 420.0, 539.0})
                g += number(x) + " " + number(top - 18 * rows) + " m " + number(x) + " " +
                     number(top) + " l\n";
            g += "S\n";
            const char* heads[] = {"Opcion", "Descripcion", "Valor", "Notas"};
            const double xs[] = {60, 174, 304, 424};
            for (int c = 0; c < 4; ++c) text(xs[c], top - 13, heads[c], 9);
            for (int r = 1; r < rows; ++r)
                for (int c = 0; c < 4; ++c) text(xs[c], top - 18 * r - 13, sentence(8), 8.5);
            y = top - 18 * rows - 20;
        } else if (kind == 2) {
            // A figure: a framed drawing of curves with its caption.
            g += "0.5 w 100 " + number(y - 200) + " 395 190 re S\n";
            g += "0.2 0.3 0.7 RG 1.5 w 200 " + number(y - 100) +
                 " m 200 " + number(y - 40) + " 300 " + number(y - 40) + " 300 " +
                 number(y - 100) + " c 300 " + number(y - 160) + " 400 " + number(y - 160) +
                 " 400 " + number(y - 100) + " c S 0 G\n";
            g += "q 0.9 g 320 " + number(y - 190) + " 150 60 re f Q\n";
            text(100, y - 215, "Figura " + std::to_string(p + 1) + ": " + sentence(40), 8.5);
            // Past the figure's frame and its caption at y - 215.
            y -= 235;
        } else if (kind == 3) {
            // A note in a box with rounded corners.
            g += roundedBox(56, y - 50, 483, 44, 6);
            text(66, y - 20, "Nota: " + sentence(80), 9);
            text(66, y - 34, sentence(85), 9);
            y -= 64;
        }
        // The rest of the page is filled down toward the footer rule at 50: at y 569 this is
        // min(14, 40), 14 lines; on a long page at 113, (113 - 70) / 12 - 1 = 2 lines.
        if (y > 80) paragraph(std::min(14, static_cast<int>((y - 70) / 12) - 1));
    }
    return spec;
}

}  // namespace formfixtures
