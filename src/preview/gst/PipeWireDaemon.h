#pragma once

#include <QByteArray>

// The PipeWire daemon this program's PipeWire clients connect to, found where PipeWire's
// own library looks for it (PIPEWIRE_REMOTE, PIPEWIRE_RUNTIME_DIR, XDG_RUNTIME_DIR).
class PipeWireDaemon {
  public:
    // The path of its socket ("" when it cannot be told).
    static QByteArray SocketPath();
    // Whether the daemon is known to be gone: its socket is missing or refuses
    // connections. False when that cannot be told.
    static bool Gone();
    // Whether its socket is there but refuses connections (the daemon ended without
    // removing it). PipeWire's device provider then waits for ever when started.
    static bool Refuses();
};
