/*
 * Checks the customer entries 1 to 3 that Kunden holds after fill(), one data row each: the number
 * goes in, and form of address, name and address block must come back exactly. The address is
 * listed as separate lines and joined only for the comparison.
 */
#include "kunden.h"

#include <QTest>

using customers::Kunden;

class TestKunden : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entries_data();
    void entries();
};

void TestKunden::entries_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("anrede");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("1: a man, five lines, an ampersand")
        << 1 << "Herr"
        << "Haberl Konrad"
        << QStringList{"Herrn", "Konrad Haberl", "Software-Entwicklung & Vertrieb",
                       "Kastanienweg 12", "D-11111 Beispielheim"};
    // QCOMPARE heeds letter case, so this row pins "frau" in Anrede although the address block
    // begins with "Frau".
    QTest::newRow("2: a woman, written in small letters")
        << 2 << "frau"
        << "Meier Gertrud"
        << QStringList{"Frau", "Gertrud Meier", "Am Rathaus 1", "00000 Meiershofen"};
    QTest::newRow("3: a firm") << 3 << "Firma"
                               << "Schmitt Felix GmbH"
                               << QStringList{"Firma", "Felix Schmitt GmbH", "Untere Strasse 188",
                                              "00000 WasWeisIchWo"};
}

void TestKunden::entries()
{
    QFETCH(int, number);
    QFETCH(QString, anrede);
    QFETCH(QString, name);
    QFETCH(QStringList, lines);

    // Built and filled anew for each row, before the first lookup, so no row depends on another.
    Kunden kunden;
    kunden.fill();
    QCOMPARE(kunden(number).Anrede, anrede);
    QCOMPARE(kunden(number).Name, name);
    // CR LF between neighbouring lines only: nothing before the first or after the last.
    QCOMPARE(kunden(number).Anschrift, lines.join(QStringLiteral("\r\n")));
}

QTEST_GUILESS_MAIN(TestKunden)
#include "tst_kunden.moc"
