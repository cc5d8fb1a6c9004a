#pragma once

#include <QString>

namespace ombrelo {

// Where things live. The program's composition root installs the roots (the XDG folders on Linux);
// tests install temporary folders.
struct PathRoots {
    QString applicationSupport; // $XDG_DATA_HOME (~/.local/share): the user's data folder
    QString config;             // $XDG_CONFIG_HOME (~/.config)
    QString runtime;            // $XDG_RUNTIME_DIR, or a private folder under /tmp
    QString system;             // /var/lib/ombrelo
    QString cache;              // $XDG_CACHE_HOME (~/.cache); empty where nothing may be cached
};

namespace Paths {

PathRoots roots(); // throws std::logic_error before roots are installed
void setRoots(const PathRoots& roots);

QString applicationSupportDirectory();  // the user's data folder; stores add "Ombrelo"
QString dataRoot();                     // applicationSupportDirectory()/Ombrelo
QString configRoot();                   // config/Ombrelo
QString defaultsDirectory();            // configRoot()/defaults: one JSON file per defaults domain
QString runtimeRoot();                  // runtime/ombrelo
QString systemRoot();                   // /var/lib/ombrelo
QString cacheRoot();                    // cache/Ombrelo; empty without a cache root
QString temporaryDirectory();

} // namespace Paths

} // namespace ombrelo
