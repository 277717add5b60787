/*
 * Converts lengths between twips and pixels, separately for each axis. Every conversion goes
 * through PerPixelX or PerPixelY, which ask the widget's screen for its logical resolution on each
 * call, so nothing is cached here.
 */
#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace {
const QScreen* ScreenOf(const QWidget* widget) {
    if (widget && widget->screen()) return widget->screen();
    return QGuiApplication::primaryScreen();
}
double DpiX(const QWidget* w) {
    const QScreen* s = ScreenOf(w);
    // With no screen at all 96 DPI stands in, which gives 1440 / 96 = 15 twips a pixel.
    return s ? s->logicalDotsPerInchX() : 96.0;
}
double DpiY(const QWidget* w) {
    const QScreen* s = ScreenOf(w);
    return s ? s->logicalDotsPerInchY() : 96.0;
}
}  // namespace

double Twips::PerPixelX(const QWidget* widget) {
    return kPerInch / DpiX(widget);
}
double Twips::PerPixelY(const QWidget* widget) {
    return kPerInch / DpiY(widget);
}
int Twips::ToPixelsX(double twips, const QWidget* widget) {
    // At 96 DPI, 22.5 twips are 1.5 pixels and 37.5 are 2.5; both give 2.
    return static_cast<int>(std::nearbyint(twips / PerPixelX(widget)));
}
int Twips::ToPixelsY(double twips, const QWidget* widget) {
    return static_cast<int>(std::nearbyint(twips / PerPixelY(widget)));
}
double Twips::FromPixelsX(double pixels, const QWidget* widget) {
    return pixels * PerPixelX(widget);
}
double Twips::FromPixelsY(double pixels, const QWidget* widget) {
    return pixels * PerPixelY(widget);
}
