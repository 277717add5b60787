#pragma once

#include <QByteArray>
#include <chrono>

// The PipeWire daemon this program's PipeWire clients connect to, found where PipeWire's
// own library looks for it (PIPEWIRE_REMOTE, PIPEWIRE_RUNTIME_DIR, XDG_RUNTIME_DIR).
class PipeWireDaemon {
  public:
    // The path of its socket ("" when it cannot be told).
    static QByteArray SocketPath();
    // Whether the daemon is known to be gone: its socket is missing or refuses
    // connections. False when that cannot be told.
    static bool Gone();
    // Whether there is no socket at all (no daemon runs, or it ended and removed it).
    static bool Missing();
    // Whether a client connecting now hears from the daemon within `bound`: false when
    // it cannot connect, and when the daemon takes the connection and never answers (it
    // is stopped, or stuck), where PipeWire's device provider would wait for ever, at
    // its start and when asked for its devices (0.3.65).
    static bool Answers(std::chrono::milliseconds bound);
    // How long the daemon is given to answer before its cameras are left out.
    static constexpr std::chrono::milliseconds kAnswerBound{2000};
};
