/*
 * Paints the signing window's preview of a document into a y-up view: the background, then for
 * each page its sheet with a blurred shadow, the page's raster tiles or a note, the field marks
 * coloured by state, the signature copies and the ghost, the text boxes, their outlines and
 * handles, and a label under the page. paint() is the entry point, and the draw helpers hang off
 * it. It returns the tiles still wanted, nearest the view's centre first, marks as urgent those
 * with nothing to stand in for them, and may give a delay after which to paint again. Two caches
 * persist between paints: the shadow bitmap for one device pixel ratio, and a most-recently-used
 * list of look bitmaps capped by count and by bytes.
 */
#include "document/preview/PreviewPainter.h"

#include <cairo.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/Palette.h"
#include "signing/PangoText.h"
#include "signing/Rendering.h"

namespace {

using FieldMark = PreviewGeometry::FieldMark;
using State = FillItem::State;

// Sheet shadow: blur radius, offset downwards, opacity.
constexpr double shadowBlur = 14;
constexpr double shadowDrop = 3;
constexpr double shadowAlpha = 0.22;

// Look bitmaps: at most this many pixels each (a larger copy is drawn from a coarser bitmap) and
// this many bytes in all.
constexpr double maxLookPixels = 16.0 * 1024 * 1024;
// At four bytes per pixel, a bitmap at the pixel cap takes 64 MiB, so this budget holds one such
// bitmap beside smaller ones.
constexpr std::int64_t maxLookBytes = 96LL * 1024 * 1024;
// The eviction loop in lookImage always keeps the newest bitmap, even when that one alone breaks
// the count or byte cap.
constexpr std::size_t maxLooks = 48;

// At most this many tiles are drawn or asked for per page and paint.
constexpr int maxTilesPerPage = 400;

// The two fixed text colours of field marks.
const QColor suggestedText = QColor::fromRgbF(0.42f, 0.30f, 0.00f);
const QColor filledText = QColor::fromRgbF(0.03f, 0.24f, 0.09f);

QRectF qrect(const Rect& r) {
    return QRectF(r.x, r.y, r.width, r.height);
}

// Grows the rectangle by `d` on every side, and shrinks it when `d` is negative: (10, 10, 20, 20)
// grown by 3 is (7, 7, 26, 26).
Rect grown(const Rect& r, double d) {
    return {r.x - d, r.y - d, r.width + 2 * d, r.height + 2 * d};
}

// A pen of `width` with an optional dash given in points (Qt counts dashes in pen widths).
QPen pen(const QColor& color, double width, std::initializer_list<double> dash = {}) {
    QPen p(color, width);
    // Flat caps keep each dash at the length of the pattern, with nothing added at its ends.
    p.setCapStyle(Qt::FlatCap);
    p.setJoinStyle(Qt::MiterJoin);
    if (dash.size() > 0) {
        QList<qreal> pattern;
        // For example, a {3, 2} dash at width 1.2 becomes {2.5, 1.67} pen widths, which is still 3
        // and 2 points.
        for (double d : dash) pattern.append(d / width);
        p.setDashPattern(pattern);
        p.setDashOffset(0);
    }
    return p;
}

void roundedRect(QPainter& painter, const Rect& r, double radius, const QPen& stroke,
                 std::optional<QColor> fill = std::nullopt) {
    QPainterPath path;
    path.addRoundedRect(qrect(r), radius, radius);
    // The fill goes first so that the outline lies over it.
    if (fill) painter.fillPath(path, *fill);
    painter.strokePath(path, stroke);
}

// Text whose line box has its bottom-left corner at `at` (y-up), drawn upright.
void drawText(QPainter& painter, Point at, const QString& text, const QFont& font,
              const QColor& color) {
    // The metrics are taken for the painter's device so that they match the resolution actually
    // drawn at.
    QFontMetricsF metrics(font, painter.device());
    painter.save();
    // Qt puts the baseline at the origin. Raising it by the descent in y-up space puts the bottom
    // of the line box at `at`.
    painter.translate(at.x, at.y + metrics.descent());
    // The flip turns glyphs upright again inside the y-up view.
    painter.scale(1, -1);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPointF(0, 0), text);
    painter.restore();
}

// An image filling `target` (y-up), upright.
void drawImage(QPainter& painter, const Rect& target, const QImage& image) {
    painter.save();
    // The origin moves to the target's top edge (maxY in y-up) before the flip, so the image's
    // first row lands at the top.
    painter.translate(target.x, target.maxY());
    painter.scale(1, -1);
    painter.drawImage(QRectF(0, 0, target.width, target.height), image);
    painter.restore();
}

// A three-pass box blur of an alpha-only picture (premultiplied black), about a Gaussian of
// standard deviation `sigma` pixels.
void blur(QImage& image, double sigma) {
    // The half-width of the box comes from sigma. For sigma 7 (the shadow at ratio 1), sqrt(197) /
    // 2 ≈ 7.02 gives radius 7, a box 15 pixels wide. It is never below 1.
    int radius = std::max(1, static_cast<int>(std::lround(std::sqrt(4 * sigma * sigma + 1) / 2)));
    int w = image.width(), h = image.height();
    // The alpha goes into floats so that the six passes do not round at every step.
    std::vector<float> a(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) a[static_cast<std::size_t>(y) * w + x] = qAlpha(line[x]);
    }
    std::vector<float> tmp(a.size());
    auto pass = [&](bool horizontal) {
        int outer = horizontal ? h : w, inner = horizontal ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> float& {
                return horizontal ? a[static_cast<std::size_t>(o) * w + i]
                                  : a[static_cast<std::size_t>(i) * w + o];
            };
            auto out = [&](int i) -> float& {
                return horizontal ? tmp[static_cast<std::size_t>(o) * w + i]
                                  : tmp[static_cast<std::size_t>(i) * w + o];
            };
            double sum = 0;
            // The first window sums the samples from -radius to radius, counting those outside the
            // picture as zero, so the edges fade as if empty pixels surrounded the image.
            for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < inner) ? at(i) : 0;
            for (int i = 0; i < inner; ++i) {
                // Each output is the mean of its window. The window then slides by adding the
                // sample that enters and dropping the one that leaves, so a pass costs the same
                // whatever the radius.
                out(i) = static_cast<float>(sum / (2 * radius + 1));
                int add = i + radius + 1, drop = i - radius;
                if (add < inner) sum += at(add);
                if (drop >= 0) sum -= at(drop);
            }
        }
        // The swap makes the next pass read this result. After six passes, an even number, the
        // result is back in `a`.
        std::swap(a, tmp);
    };
    // Three box passes in each direction approach a Gaussian.
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Rounding can step just outside 0 to 255, hence the clamp. Pixels are written back as
            // premultiplied black carrying only the alpha.
            int alpha = std::clamp(
                static_cast<int>(std::lround(a[static_cast<std::size_t>(y) * w + x])), 0, 255);
            line[x] = qRgba(0, 0, 0, alpha);
        }
    }
}

}  // namespace

// --- Names and measures --------------------------------------------------------------------------

QString PreviewPainter::pageLabel(int pageIndex, int copies) {
    // The page index counts from zero and is shown from one: index 2 with 3 copies gives "Página 3
    // · 3 firmas".
    QString page = QStringLiteral("Página %1").arg(pageIndex + 1);
    if (copies == 0) return page;
    if (copies == 1) return page + QStringLiteral(" · firma");
    return page + QStringLiteral(" · %1 firmas").arg(copies);
}

double PreviewPainter::fieldFontSize(const FieldMark& mark, const Rect& r) {
    // A tick's font follows the view's scale of its box: ten page units shown at the view height.
    // A tick 12 high shown 24 high gets a size of 20. The divisor is never below 1.
    if (mark.tick) return r.height * 10 / std::max(1.0, mark.rect.height);
    // Text takes 60% of the box's view height, never less than 6: a 20-high box gets 12.
    return std::max(6.0, r.height * 0.6);
}

bool PreviewPainter::fieldTextCentred(const FieldMark& mark, const Rect& r, double size) {
    // For example, a size of 12 in a box 18 wide gives 19.2 > 18, so the text is centred.
    return mark.tick || size * 1.6 > r.width;
}

bool PreviewPainter::fieldMarkVisible(const FieldMark& mark) {
    // Marks filled or suggested always show. An `other` mark shows only when it is drawn on the
    // page and has no text.
    return mark.state != State::other || (mark.drawn && mark.text.empty());
}

QFont PreviewPainter::systemFont(double size, QFont::Weight weight, double logicalDpi) {
    QFont font;
    // A point of the drawing is a logical pixel; a fractional size goes in as points.
    size = std::max(size, 0.1);
    // A whole size is set exactly in pixels. A fractional one is converted to points through the
    // logical DPI, with 96 when that is unknown: 10.5 at 96 DPI gives 7.875 points, which is 10.5
    // pixels.
    if (std::abs(size - std::round(size)) < 1e-6)
        font.setPixelSize(static_cast<int>(std::lround(size)));
    else
        font.setPointSizeF(size * 72.0 / (logicalDpi > 0 ? logicalDpi : 96.0));
    font.setWeight(weight);
    return font;
}

// --- Painting ------------------------------------------------------------------------------------

PreviewPainter::Output PreviewPainter::paint(QPainter& painter, const PreviewGeometry& model,
                                             PreviewTiles* tiles, const Input& input) {
    Output output;
    const QPalette& pal = input.palette;
    const QColor accent = Palette::accent(pal);
    Size size = model.size();
    // With no device, 96 DPI stands in when sizing fonts.
    const double dpi = painter.device() ? painter.device()->logicalDpiY() : 96.0;

    // 1. The background over the whole view.
    painter.fillRect(QRectF(0, 0, size.width, size.height), input.background);

    // With no pages laid out, only the background is painted and the output stays empty.
    const std::vector<PreviewGeometry::Layout> layouts = model.layouts();
    if (layouts.empty()) return output;
    const std::vector<PreviewGeometry::Frame> frames = model.signatureFrames();
    const std::optional<PreviewGeometry::Look>& look = model.look();
    const std::optional<PreviewGeometry::Editor>& editor = model.editor();
    const std::optional<int> current = model.current();

    // The text mark hidden under an open inline editor.
    std::optional<int> editedText;
    // The editor's first id hides a text box only when some text box has that id; otherwise
    // nothing is hidden.
    if (editor && !editor->ids.empty()) {
        int first = editor->ids.front();
        for (const auto& t : model.texts())
            if (t.id == first) editedText = first;
    }

    for (const PreviewGeometry::Layout& layout : layouts) {
        const Rect& F = layout.frame;
        const int i = layout.index;
        // `view` maps a page-space rectangle through the layout's transform into view space.
        auto view = [&](const Rect& pageRect) { return layout.transform.apply(pageRect); };

        // 4. Sheet with its shadow.
        drawShadow(painter, F, input.devicePixelRatio);
        // The shadow goes first so that the sheet covers the shadow's inside, which the nine parts
        // never draw.
        painter.fillRect(qrect(F), Qt::white);

        // 5. This page's copies.
        std::vector<const PreviewGeometry::Frame*> pageFrames;
        for (const auto& f : frames)
            if (f.layout.index == i) pageFrames.push_back(&f);

        // 6. Clipped to the page.
        painter.save();
        // From here until the matching restore, content, marks, copies and text cannot spill past
        // the sheet. The outlines and handles drawn after the restore may.
        painter.setClipRect(qrect(F), Qt::IntersectClip);

        // 7. Page content.
        drawPageContent(painter, layout, tiles, input, output);

        // 8. Hover highlight.
        if (model.hovered() && !editor) {
            // The hover highlight shows only with no inline editor open, and only for an editable
            // mark on this page. The first match ends the search.
            for (const FieldMark& m : model.fieldMarks()) {
                if (m.id != *model.hovered() || m.pageIndex != i || !m.editable) continue;
                QColor fill = accent;
                fill.setAlphaF(0.08f);
                roundedRect(painter, grown(view(m.rect), 1.5), 3, pen(accent, 1.5), fill);
                break;
            }
        }

        // 9. `other` marks: only drawn boxes without text, as a faint dashed outline.
        for (const FieldMark& m : model.fieldMarks()) {
            if (m.pageIndex != i || m.state != State::other || !fieldMarkVisible(m)) continue;
            Rect r = view(m.rect).insetBy(0.5, 0.5);
            roundedRect(painter, r, 2.5,
                        pen(Palette::withAlpha(Palette::tertiaryLabel(pal), 0.45), 1, {2, 2}));
        }

        // 10, 11. The other marks with their colours and text.
        for (const FieldMark& m : model.fieldMarks()) {
            if (m.pageIndex != i || m.state == State::other) continue;
            // The half-point inset keeps a one-point line inside the mark's own box.
            Rect r = view(m.rect).insetBy(0.5, 0.5);
            switch (m.state) {
                case State::filled:
                    roundedRect(painter, r, 2.5,
                                pen(Palette::withAlpha(Palette::green(pal), 0.8), 1.2),
                                Palette::withAlpha(Palette::green(pal), 0.13));
                    break;
                case State::suggested:
                    roundedRect(painter, r, 2.5,
                                pen(Palette::withAlpha(Palette::orange(pal), 0.8), 1.2, {3, 2}),
                                Palette::withAlpha(Palette::yellow(pal), 0.2));
                    break;
                default:
                    roundedRect(painter, r, 2.5, pen(Palette::tertiaryLabel(pal), 1.2, {3, 2}),
                                Palette::withAlpha(Qt::white, 0.35));
                    break;
            }
            if (m.text.empty()) continue;
            double s = fieldFontSize(m, r);
            QFont font = systemFont(s, QFont::Medium, dpi);
            QFontMetricsF metrics(font, painter.device());
            QString text = QString::fromStdString(m.text);
            double width = metrics.horizontalAdvance(text);
            // Text that is not centred starts 3 points in from the left edge.
            double x = fieldTextCentred(m, r, s) ? r.midX() - width / 2 : r.minX() + 3;
            // The line box's bottom is placed so that the line is centred vertically in the mark.
            double y = r.midY() - metrics.height() / 2;
            painter.save();
            // Clipping to the mark cuts long text at its box instead of letting it run over.
            painter.setClipRect(qrect(r), Qt::IntersectClip);
            drawText(painter, {x, y}, text, font,
                     m.state == State::suggested ? suggestedText : filledText);
            painter.restore();
        }

        // 13, 14. Copies and the ghost, in the page's own turn.
        if (look) {
            // Copies draw at full opacity and the ghost at 0.4, both from the same cached look
            // bitmap. Copy boxes are already in view space, while the ghost's rectangle is mapped
            // through `view`.
            for (const auto* f : pageFrames)
                drawLook(painter, *look, model.lookGeneration(), f->box, layout.rotation,
                         input.devicePixelRatio, 1);
            if (const auto& ghost = model.ghost(); ghost && ghost->pageIndex == i)
                drawLook(painter, *look, model.lookGeneration(), view(ghost->rect), layout.rotation,
                         input.devicePixelRatio, 0.4);
        }

        // 15. Text of the text boxes, in page space.
        for (const auto& t : model.texts()) {
            if (t.pageIndex != i || (editedText && *editedText == t.id)) continue;
            QFont font(QString::fromLatin1(PangoText::fontFamily));
            // `t.size` is in page units. Converting it through the DPI makes the font that tall
            // before the page transform scales it with the page.
            font.setPointSizeF(std::max(0.1, t.size) * 72.0 / dpi);
            QFontMetricsF metrics(font, painter.device());
            const AffineTransform& T = layout.transform;
            painter.save();
            // Combining with the layout's transform makes the text scale and turn with the page.
            painter.setTransform(QTransform(T.a, T.b, T.c, T.d, T.tx, T.ty), true);
            // The baseline sits where the cap height is centred in the box.
            double baseline = t.rect.minY() + (t.rect.height - metrics.capHeight()) / 2;
            // The text starts 2 units in from the box's left edge.
            painter.translate(t.rect.minX() + 2, baseline);
            painter.scale(1, -1);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QPointF(0, 0), QString::fromStdString(t.text));
            painter.restore();
        }
        painter.restore();  // back from step 6

        // 16. Text box outlines.
        for (const auto& t : model.texts()) {
            if (t.pageIndex != i || (editedText && *editedText == t.id)) continue;
            Rect v = view(t.rect);
            // The selected text box gets handles; the others a faint dashed outline.
            if (model.selectedText() && *model.selectedText() == t.id)
                drawHandles(painter, v, accent);
            else
                roundedRect(painter, v, 2, pen(Palette::withAlpha(accent, 0.6), 1, {3, 2}));
        }

        // 17. Ghost outline.
        if (const auto& ghost = model.ghost(); look && ghost && ghost->pageIndex == i)
            roundedRect(painter, grown(view(ghost->rect), 3), 4,
                        pen(Palette::withAlpha(accent, 0.7), 1, {4, 3}));

        // 18. Copy outlines and the current copy's handles.
        for (const auto* f : pageFrames) {
            if (current && *current == f->index)
                drawHandles(painter, f->box, accent);
            else
                roundedRect(painter, grown(f->box, 3), 4,
                            pen(Palette::withAlpha(accent, 0.7), 1, {4, 3}));
        }

        // 19, 20. Page label under the page.
        int k = static_cast<int>(pageFrames.size());
        QString label = pageLabel(i, k);
        QFont font = systemFont(12, k == 0 ? QFont::Normal : QFont::DemiBold, dpi);
        double width = QFontMetricsF(font, painter.device()).horizontalAdvance(label);
        // The label sits 20 points below the sheet: minY is the bottom in y-up space.
        drawText(painter, {F.midX() - width / 2, F.minY() - 20}, label, font,
                 k == 0 ? Palette::secondaryLabel(pal) : accent);
    }
    return output;
}

void PreviewPainter::drawHandles(QPainter& painter, const Rect& rect, const QColor& accent) {
    // The handles frame the rectangle 3 points out, with a 10-point white circle ringed in the
    // accent colour at each corner.
    Rect r = grown(rect, 3);
    roundedRect(painter, r, 4, pen(accent, 2));
    const Point corners[4] = {
        {r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.minX(), r.maxY()}, {r.maxX(), r.maxY()}};
    for (const Point& c : corners) {
        QPainterPath oval;
        oval.addEllipse(QRectF(c.x - 5, c.y - 5, 10, 10));
        painter.fillPath(oval, Qt::white);
        painter.strokePath(oval, pen(accent, 2));
    }
}

void PreviewPainter::drawShadow(QPainter& painter, const Rect& frame, double dpr) {
    // A blurred square of 4P with the shadow's rectangle at [P, 3P]: its quadrants are the corners,
    // its middle row and column the edges; the inside is under the sheet.
    const double P = 2 * shadowBlur;
    // With P = 28, the bitmap is 112 pixels square at ratio 1 and 224 at ratio 2. It is rebuilt
    // only when the ratio changes.
    if (shadow_.isNull() || shadowRatio_ != dpr) {
        int side = static_cast<int>(std::ceil(4 * P * dpr));
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.fillRect(QRectF(P * dpr, P * dpr, 2 * P * dpr, 2 * P * dpr),
                       QColor::fromRgbF(0, 0, 0, static_cast<float>(shadowAlpha)));
        }
        // Sigma is half the blur length, in device pixels.
        blur(image, shadowBlur / 2 * dpr);
        shadow_ = image;
        shadowRatio_ = dpr;
    }
    // On whole points, so that the nine parts meet without seams.
    double x0 = std::round(frame.minX()), x1 = std::round(frame.maxX());
    // Subtracting shadowDrop lowers the shadow, since y grows upwards.
    double y0 = std::round(frame.minY() - shadowDrop), y1 = std::round(frame.maxY() - shadowDrop);
    Rect s{x0, y0, x1 - x0, y1 - y0};
    // Below 2P (56 points) in either direction, the 2P-square corners would overlap.
    if (s.width < 2 * P || s.height < 2 * P) {
        // Too small for the nine parts: the whole blurred square, stretched.
        drawImage(painter, grown(s, P), shadow_);
        return;
    }
    // `half` and `src` are measured in the bitmap's pixels, while `P` is measured in view points.
    const double half = 2 * P * dpr;  // a quadrant in source pixels
    const double src = 4 * P * dpr;
    auto part = [&](const Rect& target, QRectF source) {
        painter.save();
        painter.translate(target.x, target.maxY());
        painter.scale(1, -1);
        painter.drawImage(QRectF(0, 0, target.width, target.height), shadow_, source);
        painter.restore();
    };
    // L, R, B and T are the lower-left corners of the corner parts. Each corner part is 2P square
    // and straddles the shadow's edge, P inside and P outside.
    const double L = s.minX() - P, R = s.maxX() - P, B = s.minY() - P, T = s.maxY() - P;
    // Corners (source rows run top-down).
    part({L, T, 2 * P, 2 * P}, QRectF(0, 0, half, half));
    part({R, T, 2 * P, 2 * P}, QRectF(src - half, 0, half, half));
    part({L, B, 2 * P, 2 * P}, QRectF(0, src - half, half, half));
    part({R, B, 2 * P, 2 * P}, QRectF(src - half, src - half, half, half));
    // Edges: one source column or row stretched between the corners.
    double innerW = s.width - 2 * P, innerH = s.height - 2 * P;
    // The edges stretch the bitmap's column or row just before its middle, where the blur's
    // profile across the edge is complete.
    part({L + 2 * P, T, innerW, 2 * P}, QRectF(half - 1, 0, 1, half));
    part({L + 2 * P, B, innerW, 2 * P}, QRectF(half - 1, src - half, 1, half));
    part({L, B + 2 * P, 2 * P, innerH}, QRectF(0, half - 1, half, 1));
    part({R, B + 2 * P, 2 * P, innerH}, QRectF(src - half, half - 1, half, 1));
}

QString PreviewPainter::heavyPageNote() {
    return QStringLiteral("Página demasiado pesada para mostrarla.");
}

QString PreviewPainter::unshownPageNote() {
    return QStringLiteral("No se ha podido mostrar esta página.");
}

QString PreviewPainter::drawingPageNote() {
    return QStringLiteral("Dibujando la página…");
}

void PreviewPainter::drawPageNote(QPainter& painter, const Rect& frame, const QColor& color,
                                  double dpi, const QString& text) {
    // 13 points, smaller on a page too narrow for the line, never below 5.
    double size = 13;
    QFont font = systemFont(size, QFont::Normal, dpi);
    double width = QFontMetricsF(font, painter.device()).horizontalAdvance(text);
    // The `width > 0` test keeps the division below from ever running on zero.
    if (width > 0 && width > frame.width * 0.9) {
        size = std::max(5.0, size * frame.width * 0.9 / width);
        font = systemFont(size, QFont::Normal, dpi);
        width = QFontMetricsF(font, painter.device()).horizontalAdvance(text);
    }
    QFontMetricsF metrics(font, painter.device());
    drawText(painter, {frame.midX() - width / 2, frame.midY() - metrics.height() / 2}, text, font,
             color);
}

void PreviewPainter::drawPageContent(QPainter& painter, const PreviewGeometry::Layout& layout,
                                     PreviewTiles* tiles, const Input& input, Output& output) {
    // The negated comparisons also reject a NaN display size.
    if (!tiles || !(layout.displaySize.width > 0) || !(layout.displaySize.height > 0)) return;
    const Rect& F = layout.frame;
    // The sheet is white in light and dark appearance alike: a fixed grey reads on it.
    const QColor noteColour(96, 96, 96);
    const double dpi = painter.device() ? painter.device()->logicalDpiY() : 96.0;
    // A page too heavy to draw, or that cannot be shown at all, stays blank with a note; none of
    // its tiles is asked for again.
    if (tiles->isUnshown(layout.index)) {
        drawPageNote(painter, F, noteColour, dpi, unshownPageNote());
        return;
    }
    if (tiles->isHeavy(layout.index)) {
        drawPageNote(painter, F, noteColour, dpi, heavyPageNote());
        return;
    }
    // Raster pixels per display unit. A page 595 wide shown 297.5 wide at ratio 2 gives 1.0.
    double pixelScale = F.width / layout.displaySize.width * input.devicePixelRatio;
    // Tiles are cached under an integer key of the scale; a key that is not above zero draws
    // nothing.
    std::int64_t key = PreviewTiles::scaleKey(pixelScale);
    if (key <= 0) return;

    // The visible part of the page.
    double vx0 = std::max(F.minX(), input.visible.minX()),
           vx1 = std::min(F.maxX(), input.visible.maxX());
    double vy0 = std::max(F.minY(), input.visible.minY()),
           vy1 = std::min(F.maxY(), input.visible.maxY());
    // A page wholly outside the visible area draws no tiles and asks for none.
    if (!(vx0 < vx1) || !(vy0 < vy1)) return;
    Point centre{(vx0 + vx1) / 2, (vy0 + vy1) / 2};

    struct Span {
        int c0, c1, r0, r1;
        double k;  // view points per raster pixel
    };
    // The span finds the tile columns and rows that cover the visible part at a given scale. Rows
    // count down from the page's top, since `v` is measured from maxY.
    auto span = [&](std::int64_t scale) -> std::optional<Span> {
        double s = PreviewTiles::scaleOf(scale);
        double k = F.width / (layout.displaySize.width * s);
        if (!(k > 0) || !std::isfinite(k)) return std::nullopt;
        double rasterW = std::ceil(layout.displaySize.width * s);
        double rasterH = std::ceil(layout.displaySize.height * s);
        double t = PreviewTiles::tileSize;
        // The 1e6 cap bounds the counts before they are cast to int.
        int columns = static_cast<int>(std::min(1e6, std::ceil(rasterW / t)));
        int rows = static_cast<int>(std::min(1e6, std::ceil(rasterH / t)));
        double u0 = (vx0 - F.minX()) / k, u1 = (vx1 - F.minX()) / k;
        double v0 = (F.maxY() - vy1) / k, v1 = (F.maxY() - vy0) / k;
        Span sp;
        sp.k = k;
        sp.c0 = std::clamp(static_cast<int>(std::floor(u0 / t)), 0, std::max(0, columns - 1));
        sp.c1 = std::clamp(static_cast<int>(std::ceil(u1 / t)) - 1, 0, std::max(0, columns - 1));
        sp.r0 = std::clamp(static_cast<int>(std::floor(v0 / t)), 0, std::max(0, rows - 1));
        sp.r1 = std::clamp(static_cast<int>(std::ceil(v1 / t)) - 1, 0, std::max(0, rows - 1));
        // Past 400 tiles the span is refused. For the exact scale, that means the page draws no
        // tiles and asks for none.
        if (static_cast<long long>(sp.c1 - sp.c0 + 1) * (sp.r1 - sp.r0 + 1) > maxTilesPerPage)
            return std::nullopt;
        return sp;
    };
    // The size comes from the image, because a last row or column may hold a smaller tile. Tiles
    // are placed downwards from the page's top.
    auto target = [&](const Span& sp, int c, int r, const QImage& image) {
        double t = PreviewTiles::tileSize * sp.k;
        double w = image.width() * sp.k, h = image.height() * sp.k;
        return Rect{F.minX() + c * t, F.maxY() - r * t - h, w, h};
    };

    std::optional<Span> exact = span(key);
    if (!exact) return;
    // Each missing tile is paired with the squared distance from its centre to the centre of the
    // visible area.
    std::vector<std::pair<double, TileKey>> missing;
    for (int r = exact->r0; r <= exact->r1; ++r)
        for (int c = exact->c0; c <= exact->c1; ++c) {
            TileKey k{layout.index, key, c, r};
            if (tiles->contains(k)) continue;
            double t = PreviewTiles::tileSize * exact->k;
            double dx = F.minX() + (c + 0.5) * t - centre.x,
                   dy = F.maxY() - (r + 0.5) * t - centre.y;
            missing.push_back({dx * dx + dy * dy, k});
        }

    // What is missing is drawn meanwhile from the nearest scale cached.
    std::optional<Rect> drawingNote;  // where the page says it is being drawn
    if (!missing.empty()) {
        // The nearest cached scale is drawn first, stretched, and the exact tiles drawn later
        // cover it where they exist.
        std::optional<std::int64_t> near = tiles->nearestScale(layout.index, key);
        if (near) {
            if (std::optional<Span> sp = span(*near)) {
                painter.save();
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                for (int r = sp->r0; r <= sp->r1; ++r)
                    for (int c = sp->c0; c <= sp->c1; ++c)
                        if (const QImage* image = tiles->tile({layout.index, *near, c, r});
                            image && !image->isNull())
                            drawImage(painter, target(*sp, c, r, *image), *image);
                painter.restore();
            }
        }
        // Part of the page still to come, with nothing to show there meanwhile: past a moment,
        // that part says it is being drawn, until the page's last tile or its verdict comes
        // (the tiles that came first may be blank, or failed).
        if (!near) {
            const auto now = std::chrono::steady_clock::now();
            const auto since = tiles->waitedSince(layout.index).value_or(now);
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - since);
            if (waited >= drawingNoteDelay) {
                const double t = PreviewTiles::tileSize * exact->k;
                // The bounds start inverted so that the first missing tile sets them. The note
                // covers the union of the missing tiles, clipped to the visible area.
                double x0 = vx1, x1 = vx0, y0 = vy1, y1 = vy0;
                for (const auto& m : missing) {
                    const TileKey& k = m.second;
                    x0 = std::min(x0, std::max(vx0, F.minX() + k.column * t));
                    x1 = std::max(x1, std::min(vx1, F.minX() + (k.column + 1) * t));
                    y0 = std::min(y0, std::max(vy0, F.maxY() - (k.row + 1) * t));
                    y1 = std::max(y1, std::min(vy1, F.maxY() - k.row * t));
                }
                if (x0 < x1 && y0 < y1) drawingNote = Rect{x0, y0, x1 - x0, y1 - y0};
            } else {
                const auto left = drawingNoteDelay - waited;
                // The shortest wait across pages is kept, so painting repeats when the first note
                // falls due.
                if (!output.repaintIn || left < *output.repaintIn) output.repaintIn = left;
            }
        }
        // Tiles nearest the view's centre are asked for first.
        std::sort(missing.begin(), missing.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& m : missing) {
            output.wanted.push_back(m.second);
            // A tile is urgent only when no other scale can stand in for it meanwhile.
            if (!near) output.urgent.push_back(m.second);
        }
    }
    for (int r = exact->r0; r <= exact->r1; ++r)
        for (int c = exact->c0; c <= exact->c1; ++c)
            if (const QImage* image = tiles->tile({layout.index, key, c, r});
                image && !image->isNull())
                drawImage(painter, target(*exact, c, r, *image), *image);
    if (drawingNote) drawPageNote(painter, *drawingNote, noteColour, dpi, drawingPageNote());
}

void PreviewPainter::drawLook(QPainter& painter, const PreviewGeometry::Look& look,
                              std::uint64_t generation, const Rect& box, int rotation, double dpr,
                              double opacity) {
    // This guard also rejects a NaN or infinite area.
    if (!(box.width > 0) || !(box.height > 0) || !std::isfinite(box.width * box.height)) return;
    double w = box.width * dpr, h = box.height * dpr;
    // Both sides shrink by the same factor so that the area meets the cap and the aspect is kept:
    // 8000 × 4000 is 32M pixels, f ≈ 0.707, giving about 5657 × 2828.
    if (w * h > maxLookPixels) {
        double f = std::sqrt(maxLookPixels / (w * h));
        w *= f;
        h *= f;
    }
    // The sides are rounded and kept at 1 or more. The generation tells a changed look apart from
    // an earlier one of the same size.
    LookKey key{generation, std::max(1, static_cast<int>(std::lround(w))),
                std::max(1, static_cast<int>(std::lround(h))), rotation};
    // The page-space size of the copy: the box turned back by the page's rotation.
    Rect pageRect = (rotation == 90 || rotation == 270) ? Rect{0, 0, box.height, box.width}
                                                        : Rect{0, 0, box.width, box.height};
    const QImage& image = lookImage(look, key, pageRect);
    if (image.isNull()) return;
    painter.save();
    painter.setOpacity(opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    drawImage(painter, box, image);
    painter.restore();
}

const QImage& PreviewPainter::lookImage(const PreviewGeometry::Look& look, const LookKey& key,
                                        const Rect& pageRect) {
    // A hit is spliced to the front, which keeps the list in order of last use. Splicing keeps the
    // references to its entries valid.
    for (auto it = looks_.begin(); it != looks_.end(); ++it)
        if (it->first == key) {
            looks_.splice(looks_.begin(), looks_, it);
            return looks_.front().second;
        }
    // A size Qt cannot allocate gives a null image. It is cached like any other, and drawLook then
    // draws nothing.
    QImage image(key.width, key.height, QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull()) {
        image.fill(Qt::transparent);
        // Cairo draws straight into the QImage's pixels. Both formats are premultiplied 32-bit
        // ARGB in native byte order, and the row stride passed in is Qt's.
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            image.bits(), CAIRO_FORMAT_ARGB32, image.width(), image.height(),
            static_cast<int>(image.bytesPerLine()));
        cairo_t* cr = cairo_create(surface);
        Rendering::useUpwardY(cr, key.height);
        // The copy drawn at the origin of its own page space, turned as the page is shown and
        // scaled onto the bitmap.
        DisplaySpace space(pageRect, key.rotation);
        // The look's display-space bounds are scaled onto the whole bitmap.
        cairo_scale(cr, key.width / space.bounds.width, key.height / space.bounds.height);
        const AffineTransform& d = space.toDisplay;
        cairo_matrix_t m;
        cairo_matrix_init(&m, d.a, d.b, d.c, d.d, d.tx, d.ty);
        cairo_transform(cr, &m);
        look.draw(cr, pageRect, key.rotation);
        cairo_destroy(cr);
        // The flush makes cairo's drawing land in the image's bits before Qt reads them.
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    }
    looks_.emplace_front(key, std::move(image));
    lookBytes_ += looks_.front().second.sizeInBytes();
    // The oldest entries go first. The entry just made is never evicted, so the reference returned
    // is valid even when that entry alone breaks a cap.
    while (looks_.size() > 1 && (looks_.size() > maxLooks || lookBytes_ > maxLookBytes)) {
        lookBytes_ -= looks_.back().second.sizeInBytes();
        looks_.pop_back();
    }
    return looks_.front().second;
}
