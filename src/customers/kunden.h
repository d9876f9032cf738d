#pragma once

#include <QString>

#include <array>

namespace customers {

// One customer as the letter needs them.
struct TKunde {
    QString Anrede;    // form of address, one word, compared without regard to case
    QString Name;      // display name, surname first; the list shows it
    QString Anschrift; // the whole address block, lines joined by CR LF, none at the ends
};

// The fixed directory, numbered 1 to 3 like the customer list's entries (list position p is
// entry p + 1).
class Kunden {
public:
    static constexpr int First = 1;
    static constexpr int Last = 3;

    // Puts the three built-in customers in place.
    void fill();

    const TKunde& operator()(int number) const { return entries_.at(number - First); }
    TKunde& operator()(int number) { return entries_.at(number - First); }

private:
    std::array<TKunde, Last - First + 1> entries_;
};

} // namespace customers
