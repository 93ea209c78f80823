/*
 * Holds the painting helpers for the welcome scenes. fitHeight and scaleOf work as a pair: the
 * first bounds a widget's height between half and all of its natural height, and the second turns
 * the height it actually got into a drawing scale. applyMotion folds a MotionTarget into the
 * painter. shadow fakes a blur, and stroke draws a path only up to a given point along it.
 */
#include "settings/welcome/ScenePainting.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "settings/welcome/MotionTarget.h"

namespace {

// Rings of the painted shadow: enough for a smooth edge at these sizes.
constexpr int shadowRings = 10;

}  // namespace

namespace ScenePainting {

void fitHeight(QWidget& scene, int naturalHeight) {
    // With natural height 400 the widget may be 200 to 400 high; the vertical policy Maximum lets
    // layouts shrink it but not grow it.
    scene.setMinimumHeight(int(std::ceil(naturalHeight * leastScale)));
    scene.setMaximumHeight(naturalHeight);
    scene.setSizePolicy(scene.sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
}

double scaleOf(const QWidget& scene, int naturalHeight) {
    // A height of 300 against 400 gives 0.75. A natural height of zero or less gives 1 rather than
    // dividing by zero.
    return naturalHeight > 0 ? std::min(1.0, double(scene.height()) / naturalHeight) : 1.0;
}

void applyMotion(QPainter& painter, const MotionTarget& target, QPointF centre, bool yUp) {
    const double dy = target.translationY();
    painter.translate(target.translationX(), yUp ? -dy : dy);
    const double scale = target.scale();
    // The scale is applied about `centre` by moving it to the origin, scaling, and moving back, so
    // the element grows in place.
    if (scale != 1) {
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
    }
    // Opacity is multiplied, not set, so a target nested inside another (a field inside the card)
    // fades with its parent too.
    painter.setOpacity(painter.opacity() * std::clamp(target.opacity(), 0.0, 1.0));
}

void shadow(QPainter& painter, const QRectF& rect, double cornerRadius, double opacity,
            double radius, QPointF offset) {
    painter.save();
    painter.setPen(Qt::NoPen);
    const QRectF base = rect.translated(offset);
    // Concentric rounded rectangles, fainter outwards: a cheap blur.
    const double ringAlpha = opacity / shadowRings;
    for (int i = shadowRings; i >= 1; --i) {
        // With radius 16 the rings grow from +8 (i = 10) down to −6.4 (i = 1). Each ring adds
        // opacity/10 of black, so the shadow is darkest where all rings overlap and fades towards
        // the outermost edge.
        const double grow = radius * double(i) / shadowRings - radius / 2;
        painter.setBrush(QColor::fromRgbF(0, 0, 0, float(ringAlpha)));
        // Inner rings shrink the rect and can push the corner radius below zero, so it is held at
        // 0.
        const double corner = std::max(0.0, cornerRadius + grow);
        painter.drawRoundedRect(base.adjusted(-grow, -grow, grow, grow), corner, corner);
    }
    painter.restore();
}

QRectF rect(const SceneRect& r) { return {r.x, r.y, r.width, r.height}; }

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

void stroke(QPainter& painter, const ScenePath& path, double strokeEnd, const QColor& color,
            double width) {
    const std::vector<ScenePoint> points = path.prefix(strokeEnd);
    // A prefix with fewer than two points, for example at strokeEnd 0, draws nothing.
    if (points.size() < 2) return;
    QPainterPath line(QPointF(points.front().x, points.front().y));
    for (std::size_t i = 1; i < points.size(); ++i) line.lineTo(points[i].x, points[i].y);
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);
    painter.restore();
}

}  // namespace ScenePainting
