/*
 * Fills the fixed customer directory, building each address block from its separate lines.
 */
#include "kunden.h"

namespace customers {
namespace {

// Address lines are joined with CR LF, which the letter control turns into line breaks.
QString joinLines(std::initializer_list<const char*> lines)
{
    QString block;
    for (const char* line : lines) {
        // A break goes in only once the block has text, so four lines get three breaks and none
        // leads.
        if (!block.isEmpty())
            block += QLatin1String("\r\n");
        block += QString::fromUtf8(line);
    }
    return block;
}

} // namespace

// Overwrites whole entries, so a repeated call restores the same values; before the first, every
// field is an empty string.
void Kunden::fill()
{
    (*this)(1) = {QStringLiteral("Herr"), QStringLiteral("Haberl Konrad"),
                  joinLines({"Herrn", "Konrad Haberl", "Software-Entwicklung & Vertrieb",
                             "Kastanienweg 12", "D-11111 Beispielheim"})};
    (*this)(2) = {QStringLiteral("frau"), QStringLiteral("Meier Gertrud"),
                  joinLines({"Frau", "Gertrud Meier", "Am Rathaus 1", "00000 Meiershofen"})};
    (*this)(3) = {
        QStringLiteral("Firma"), QStringLiteral("Schmitt Felix GmbH"),
        joinLines({"Firma", "Felix Schmitt GmbH", "Untere Strasse 188", "00000 WasWeisIchWo"})};
}

} // namespace customers
