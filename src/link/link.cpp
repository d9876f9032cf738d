#include "link.h"

#include <QDesktopServices>
#include <QUrl>

namespace weblink {

QString withScheme(QString address)
{
    if (!address.startsWith(QLatin1String("http://"), Qt::CaseSensitive))
        address.prepend(QLatin1String("http://"));
    return address;
}

bool openInBrowser(WId, const QString& address)
{
    // The desktop opener finds the user's browser and starts it on its own; nothing waits for it.
    return QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

} // namespace weblink
