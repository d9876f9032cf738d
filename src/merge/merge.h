#pragma once

#include "textcontrol.h"

#include <QDate>
#include <QString>

namespace merge {

// Replaces every occurrence of placeholder in the letter (any letter case, inside words too) with
// replacement, which takes the placeholder's character formatting. A colour other than 0
// (0x00BBGGRR) and bold true are laid over that formatting. The caret goes back to the number it
// had, with nothing selected.
void ReplacePlaceholder(TextControl& rtf, QString placeholder, QString replacement, qint32 colour,
                        bool bold);

// "Sehr geehrter Herr Haberl," and its kin, from the form of address and the display name.
QString GetSalutation(QString anrede, QString name);

// The date as the letters write it, "dd.mm.yy", whatever the regional settings say.
QString formatDate(const QDate& date);

} // namespace merge
