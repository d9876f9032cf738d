#pragma once

#include <QString>
#include <QWindow>

#include <functional>

namespace weblink {

// Puts "http://" in front unless the address begins with exactly those seven characters. Nothing
// else is looked at or changed.
QString withScheme(QString address);

// Hands an address to whatever opens it; the owner window is passed along for any dialog. The
// result says whether it was taken; callers may ignore it.
using Opener = std::function<bool(WId owner, const QString& address)>;

// The desktop's default browser.
bool openInBrowser(WId owner, const QString& address);

} // namespace weblink
