#pragma once

#include <QString>
#include <cstdio>
#include <memory>

#include "CommandLine.h"

class GstMediaServices;

// `quensel --record FILE`: a video without a window and without a display. The camera is
// chosen and started as --snap starts it; the recording runs until its duration ends or
// until SIGINT or SIGTERM, and its file is finished in every case it can be: also when
// the camera fails meanwhile.
class HeadlessRecord {
  public:
    HeadlessRecord(std::shared_ptr<GstMediaServices> media, CommandLine line,
                   QString settingsPath = QStringLiteral("Settings.txt"));

    // Records; messages go to `errors`. Exit code 0 recorded and finished; 1 the camera
    // was not found or failed, or the file could not be made or written.
    int Run(std::FILE* errors = stderr);

  private:
    void Warn(const QString& message) const;

    std::shared_ptr<GstMediaServices> media_;
    CommandLine line_;
    QString settingsPath_;
    std::FILE* errors_ = stderr;
};
