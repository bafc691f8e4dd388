/*
 * Fits button captions to their controls. CaptionRoom asks the button's style how wide the caption
 * may be, FittedFont tightens the letter spacing until the text's advance fits that width, and
 * FitCaption applies the result.
 */
#include "ui/caption_fit.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace {
constexpr qreal kStep = 0.25;
constexpr qreal kTightest = -1.0;
}  // namespace

QFont FittedFont(const QFont& font, const QString& text, int room) {
    QFont fitted = font;
    // Spacings of -0.25, -0.5, -0.75 and -1.0 are tried in turn. The loop stops once the text
    // fits, or after -1.0 has been set, so at most four spacings are ever applied.
    for (qreal spacing = -kStep;
         QFontMetrics(fitted).horizontalAdvance(text) > room && spacing >= kTightest;
         spacing -= kStep)
        fitted.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return fitted;
}

int CaptionRoom(QAbstractButton* button) {
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.text = button->text();
    const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
    return button->style()
        ->subElementRect(radio ? QStyle::SE_RadioButtonContents : QStyle::SE_PushButtonContents,
                         &opt, button)
        .width();
}

void FitCaption(QAbstractButton* button) {
    button->setFont(FittedFont(button->font(), button->text(), CaptionRoom(button)));
}
