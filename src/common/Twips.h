#pragma once

class QWidget;

// Lengths on screen: 1440 twips make an inch; how many pixels that is follows the
// screen's logical resolution (15 twips a pixel at 96 DPI).
class Twips {
  public:
    static constexpr double kPerInch = 1440.0;

    // Twips per pixel, horizontally and vertically, on the screen `widget` is on
    // (the primary screen when it is null or not yet on a screen).
    static double PerPixelX(const QWidget* widget = nullptr);
    static double PerPixelY(const QWidget* widget = nullptr);

    // Twips to whole pixels, rounded to the nearest (halves to even).
    static int ToPixelsX(double twips, const QWidget* widget = nullptr);
    static int ToPixelsY(double twips, const QWidget* widget = nullptr);
    static double FromPixelsX(double pixels, const QWidget* widget = nullptr);
    static double FromPixelsY(double pixels, const QWidget* widget = nullptr);
};
