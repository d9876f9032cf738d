#pragma once

#include "kunden.h"
#include "merge.h"

#include <QDate>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>

// What "Platzhalter ersetzen" does, for the first customer in the list: the same three calls with
// the same arguments as Form1::cmdReplace_Click, on the letter control or on a document alone.
inline void mergeFirstCustomer(merge::TextControl& box, const QDate& today)
{
    customers::Kunden kunden;
    kunden.fill();
    const customers::TKunde& kunde = kunden(customers::Kunden::First);
    merge::ReplacePlaceholder(box, QStringLiteral("#ANSCHRIFT#"), kunde.Anschrift, 0, false);
    merge::ReplacePlaceholder(box, QStringLiteral("#BRIEFANREDE#"),
                              merge::GetSalutation(kunde.Anrede, kunde.Name), 0, false);
    merge::ReplacePlaceholder(box, QStringLiteral("#HEUTE#"), merge::formatDate(today), 0, false);
}

// How many placeholders the letter holds, to check that a merge replaced them all.
inline int countPlaceholders(const QTextDocument& document)
{
    int count = 0;
    for (const QString& p : {QStringLiteral("#ANSCHRIFT#"), QStringLiteral("#BRIEFANREDE#"),
                             QStringLiteral("#HEUTE#")}) {
        QTextCursor at = document.find(p, 0);
        while (!at.isNull()) {
            ++count;
            at = document.find(p, at.selectionEnd());
        }
    }
    return count;
}
