/*
 * Builds the window's fonts and colours. Every font names the form's face, which Qt resolves
 * through the two registered substitutes in order. SetColours writes one text colour to three
 * palette roles.
 */
#include "ui/form_style.h"

#include <QPalette>
#include <QWidget>

void InstallFontSubstitutes() {
    QFont::insertSubstitutions(QString::fromUtf8(kFormFace), {kLayoutFace, kFallbackFace});
}

QFont FormFont(int pixelHeight, bool bold, bool italic) {
    QFont font(QString::fromUtf8(kFormFace));
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

void SetColours(QWidget* w, const QColor& text, const QColor* background) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    if (background) {
        p.setColor(QPalette::Window, *background);
        w->setAutoFillBackground(true);
    }
    w->setPalette(p);
}
