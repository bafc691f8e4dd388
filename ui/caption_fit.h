#pragma once

#include <QFont>
#include <QString>

class QAbstractButton;

// The stand-in faces run wider than the face the layout was drawn in, while the controls keep
// their sizes. A caption that would overrun its control gets its letters set closer, in
// quarter-pixel steps, down to one pixel a letter; its face and height stay.

// `font` as it is when `text` fits `room` pixels, else with the least tightening that fits (or
// the tightest, when none does).
QFont FittedFont(const QFont& font, const QString& text, int room);

// The width a push button or radio button leaves for its caption, as its style lays it out.
int CaptionRoom(QAbstractButton* button);

// Gives a button the fitted font for its caption.
void FitCaption(QAbstractButton* button);
