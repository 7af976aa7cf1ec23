#pragma once

#include <QString>

namespace kb {

// How the learner wants the program to reach the network.
struct ProxyChoice {
    enum class Mode {
        System, // the proxy variables, else the desktop's settings
        Direct, // straight to every server
        Manual, // through the proxy below
    };

    Mode mode = Mode::System;
    QString address; // "scheme://host:port"; only for Manual
    QString user;
    QString password; // never written to a settings file

    bool operator==(const ProxyChoice&) const = default;
};

} // namespace kb
